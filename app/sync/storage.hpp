#pragma once
// Reading and changing the target registry in "sync-targets.json". Every change is
// one saved-state transaction whose edit is applied to the records as they are on
// disk inside it, so two changes made at once never lose one another.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/saved_state/store.hpp"
#include "app/sync/targets.hpp"

namespace veltrix_lib::ipc::dto::sync {
struct SyncTargetDto;  // app/ipc/dto/sync.hpp
}

namespace veltrix_lib::sync::storage {

// Decodes both records of the file's store object (or none) and keeps neither:
// success or the first failure text.
std::expected<void, std::string> decode_targets_file(const std::optional<saved_state::StoreObject>& store);

// The registry, or the dismissed folders, of the file at `path`; a missing file or
// record gives the empty one. A damaged record of either kind fails both with the
// store's invalid-file text. Takes no lock. The decoded file is kept in memory and
// served again while the file keeps its identity (device, inode, size, modification
// and change time; a racily clean one is compared by its bytes).
std::expected<SyncTargetsBlob, std::string> load_targets(const std::filesystem::path& path);
std::expected<DismissedBlob, std::string> load_dismissed(const std::filesystem::path& path);

// Changes the decoded record in place, or refuses with a text. Runs under the store
// lock: it must take no runtime mutex, probe no folder and start no transaction.
using TargetsEdit = std::function<std::expected<void, std::string>(SyncTargetsBlob& targets)>;
using DismissedEdit = std::function<std::expected<void, std::string>(DismissedBlob& dismissed)>;

// One transaction: decodes both records (a damaged one refuses the change, so a
// damaged file is never overwritten), applies `edit` to the "targets" record and
// writes it, keeping "dismissed" as it is and every other member. Answers the
// written registry. Fails with the store's, the transaction's or the edit's text.
std::expected<SyncTargetsBlob, std::string> update_targets(const std::filesystem::path& path,
                                                           const TargetsEdit& edit);

// The same for the "dismissed" record.
std::expected<DismissedBlob, std::string> update_dismissed(const std::filesystem::path& path,
                                                           const DismissedEdit& edit);

// Sets `paused` of the first target with `target_id` (contexts in slug order, lists in
// order; ids byte for byte) in one "targets" transaction, also when it had that value.
// An id that is not registered refuses the edit: nothing is written and the answer is
// false. Fails with the transaction's texts.
std::expected<bool, std::string> set_target_paused(const std::filesystem::path& path, std::string_view target_id,
                                                   bool paused);

// Sets `names` as the worktree folders of the targets with these ids, in one "targets"
// transaction on the registry as it is then; an id gone meanwhile is passed over and
// nothing is written when no target's names differ. Fails with the transaction's texts.
std::expected<void, std::string> set_worktree_dirs(const std::filesystem::path& path,
                                                   const std::vector<std::string>& target_ids,
                                                   const std::vector<std::string>& names);

// Whether the target root `root` is the folder `folder`: both name one location, or
// their comparison forms are equal. A folder that is not absolute, or holds a NUL, is
// no target's. Resolves paths on disk.
bool is_target_folder(const std::filesystem::path& root, const std::filesystem::path& folder);

// The ids of the targets rooted at `folder`, contexts in slug order, lists in order.
std::vector<std::string> target_ids_at_folder(const SyncTargetsBlob& targets, const std::filesystem::path& folder);

struct FoundTarget {
  std::string context;
  PersistedTarget target;
};

// The first target (contexts in slug order, lists in order) other than `ignored_id`
// whose root refers to the same location as `folder` or equals it under `path_eq`.
// Resolves paths on disk.
std::optional<FoundTarget> find_target_by_path(const SyncTargetsBlob& targets, const std::filesystem::path& folder,
                                               std::optional<std::string_view> ignored_id = std::nullopt);

// Adds `folder` to the context's dismissed list in memory, unless an entry refers to
// the same location: its canonical text, else its own (bytes that are not UTF-8
// replaced). Answers whether it was already listed. Resolves paths on disk, so it is
// not for use inside a transaction.
bool dismiss_path(DismissedBlob& dismissed, std::string_view context, const std::filesystem::path& folder);
void dismiss_paths(DismissedBlob& dismissed, std::string_view context,
                   const std::vector<std::filesystem::path>& folders);

// The same on the file, in one "dismissed" transaction. The folders and the listed
// entries are resolved before it; an entry another writer added meanwhile is compared
// by its text.
std::expected<void, std::string> dismiss_candidate(const std::filesystem::path& path, std::string_view context,
                                                   const std::filesystem::path& folder);
std::expected<void, std::string> dismiss_candidates(const std::filesystem::path& path, std::string_view context,
                                                    const std::vector<std::filesystem::path>& folders);

// Removes every entry of the context that refers to the same location as `folder`, and
// the context's key when its list becomes empty; saves also when nothing matched.
std::expected<void, std::string> undismiss_candidate(const std::filesystem::path& path, std::string_view context,
                                                     const std::filesystem::path& folder);

// Removes the context's whole dismissed list in one transaction and answers it (empty,
// and nothing written, when there was none).
std::expected<std::vector<std::string>, std::string> take_dismissed(const std::filesystem::path& path,
                                                                    std::string_view context);

// Gives taken entries back, as `dismiss_candidates` adds folders.
std::expected<void, std::string> restore_dismissed_candidates(const std::filesystem::path& path,
                                                              std::string_view context,
                                                              const std::vector<std::string>& entries);

// The interface's row of a stored target of `context`: the stored settings, and what
// the folder is now: its canonical text, whether the root entry itself is a symbolic
// link (false when it cannot be read), whether it is missing or no folder (links
// followed). Not read-only, no repository facts. Never fails.
ipc::dto::sync::SyncTargetDto persisted_target_dto(const PersistedTarget& target, std::string_view context);

}  // namespace veltrix_lib::sync::storage
