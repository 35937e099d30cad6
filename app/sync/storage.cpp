/*
 * Reads and edits two records, the targets and the dismissed folders, that share one saved-state
 * file. Reads go through decoded_registry, which keeps decoded copies for the whole process.
 * Writes go through update_record, which decodes the state handed to it inside the transaction, so
 * an edit does not start from a kept copy. Edits that compare folders resolve paths on disk first
 * and carry the locations into the transaction. An edit with nothing to do may refuse with
 * kNothingToChange, which its caller turns back into an ordinary answer.
 */
#include "app/sync/storage.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <type_traits>
#include <utility>

#include <sys/stat.h>

#include "app/fs/path_identity.hpp"
#include "app/ipc/dto/sync.hpp"
#include "app/repository/access.hpp"
#include "app/saved_state/kept_texts.hpp"
#include "app/saved_state/transaction.hpp"
#include "app/sync/content_memo.hpp"
#include "app/sync/paths.hpp"
#include "core/record/record.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::storage {
namespace {

using saved_state::StoreObject;

// Decodes both records, applies `edit` to the one under `key` and stores it back,
// handing the written record to `written`.
template <class Blob, class Edit>
std::expected<Blob, std::string> update_record(const std::filesystem::path& path, std::string_view key,
                                               const Edit& edit) {
  Blob written;
  auto done = saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        // Both records are decoded although only one is edited: the other is decoded just for its
        // error, which stops the change. `current` must stay intact until both calls have read it.
        auto targets = SyncTargetsBlob::from_saved_state(current);
        if (!targets) return std::unexpected(std::move(targets.error()));
        auto dismissed = DismissedBlob::from_saved_state(current);
        if (!dismissed) return std::unexpected(std::move(dismissed.error()));
        Blob blob;
        if constexpr (std::is_same_v<Blob, SyncTargetsBlob>) {
          blob = std::move(*targets);
        } else {
          blob = std::move(*dismissed);
        }
        if (auto edited = edit(blob); !edited) return std::unexpected(std::move(edited.error()));
        // Starting from the current object carries over every member except `key`. With no stored
        // state the edit begins from an empty object.
        StoreObject next = current ? std::move(*current) : StoreObject{};
        next.insert_or_assign(std::string(key), veltrix::record::to_value(blob));
        // The move must follow to_value, which still reads the blob. The caller gets `written`
        // only when the whole transaction succeeded, so a failed save never hands out an edited
        // record.
        written = std::move(blob);
        return next;
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return written;
}

using path_identity::PathLocation;
using KnownLocations = std::map<std::string, PathLocation, std::less<>>;

// Refuses an edit that would change nothing; never shown.
constexpr std::string_view kNothingToChange = "nothing to change";

// The locations of the context's listed entries, resolved before a transaction.
std::expected<KnownLocations, std::string> listed_locations(const std::filesystem::path& path,
                                                            std::string_view context) {
  auto dismissed = load_dismissed(path);
  if (!dismissed) return std::unexpected(std::move(dismissed.error()));
  KnownLocations known;
  // A context without a list is no error and gives an empty map.
  if (const auto list = dismissed->by_context.find(std::string(context)); list != dismissed->by_context.end()) {
    for (const std::string& entry : list->second) known.try_emplace(entry, path_identity::locate_path(entry));
  }
  return known;
}

// An entry written after the resolution is taken as the canonical text it was stored as.
PathLocation location_of(const KnownLocations& known, const std::string& entry) {
  // The fallback builds the location from the text alone and does not look at the disk, so it can
  // be used inside an edit, where no folder may be probed.
  if (const auto found = known.find(entry); found != known.end()) return found->second;
  return PathLocation{entry, std::filesystem::path(entry)};
}

// The canonical form is preferred because location_of later takes a stored text as canonical when
// it has no resolved location for it.
std::string dismissed_text(const PathLocation& folder) {
  return veltrix::platform::decode_lossy(folder.canonical ? folder.canonical->native() : folder.given.native());
}

// Appends each folder unless the list already holds its location; gives whether the
// last folder was listed.
bool add_dismissed(DismissedBlob& dismissed, std::string_view context, const std::vector<PathLocation>& folders,
                   KnownLocations known) {
  bool listed = false;
  for (const PathLocation& folder : folders) {
    auto list = dismissed.by_context.find(std::string(context));
    // Compares locations, not spellings. For folders {A, A} on an empty list, the first pass
    // appends A and the second finds it, so one entry is stored and the result is true. No folders
    // at all give false.
    listed = list != dismissed.by_context.end() &&
             std::ranges::any_of(list->second, [&](const std::string& entry) {
               return path_identity::same_location(location_of(known, entry), folder);
             });
    if (listed) continue;
    // The context's key is created only once there is something to append, so a call that adds
    // nothing leaves no empty list behind.
    if (list == dismissed.by_context.end()) list = dismissed.by_context.try_emplace(std::string(context)).first;
    std::string text = dismissed_text(folder);
    // Must come before the text is moved into the list. It lets the next folder of the same call
    // be compared with this one's resolved location instead of its bare text.
    known.insert_or_assign(text, folder);
    list->second.push_back(std::move(text));
  }
  return listed;
}

// Kept apart from add_dismissed so that the disk lookups are finished before a transaction begins.
std::vector<PathLocation> located(const std::vector<std::filesystem::path>& folders) {
  std::vector<PathLocation> locations;
  locations.reserve(folders.size());
  for (const auto& folder : folders) locations.push_back(path_identity::locate_path(folder));
  return locations;
}

// Both records of a registry file.
struct DecodedRegistry {
  SyncTargetsBlob targets;
  DismissedBlob dismissed;
};

// The registry file as last decoded. Many paths read it (each log entry naming a
// target among them), while it changes only when a target does.
struct KeptRegistry {
  std::filesystem::path path;
  content_memo::Identity identity;
  bool settled = false;  // its last change was past the timestamp granularity when read
  // The raw content `decoded` came from. It allows reuse when the identity alone cannot prove that
  // the file is unchanged.
  std::string bytes;
  DecodedRegistry decoded;
};

// The function-local static is built on first use, which C++ makes thread-safe, and all readers in
// the process share this one instance.
saved_state::KeptTexts<KeptRegistry>& kept_registries() {
  static saved_state::KeptTexts<KeptRegistry> kept(8);
  return kept;
}

// Any stat failure gives none, not only a missing file, so callers must not read none as proof of
// absence.
std::optional<struct stat> status_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

// The file's records: the kept ones while the file keeps a settled identity or the bytes
// they were decoded from, else decoded again. A failure is never kept.
std::expected<DecodedRegistry, std::string> decoded_registry(const std::filesystem::path& path) {
  auto& kept = kept_registries();
  // Taken before the status and the read, so the settled test below measures against a moment no
  // later than either.
  const std::int64_t started = content_memo::read_started();
  const std::optional<struct stat> before = status_of(path);
  // Without a status the kept identity cannot be checked. The read below then decides whether the
  // file is missing or unreadable.
  if (before) {
    const content_memo::Identity identity = content_memo::identity_of(*before);
    // The cheapest path: a settled entry with the same identity is served without opening the
    // file. An unsettled one is passed over, because a second change within the same timestamp
    // step could leave the identity equal.
    auto hit = kept.read(
        path, [&](const KeptRegistry& entry) { return entry.settled && entry.identity == identity; },
        [](const KeptRegistry& entry) { return entry.decoded; });
    if (hit) return std::move(*hit);
  }
  auto content = saved_state::read_saved_state(path);
  if (!content) return std::unexpected(std::move(content.error()));
  // A missing file gives two empty records, and nothing is kept for it.
  if (!*content) return DecodedRegistry{};
  // Equal bytes decode to equal records, so parsing is skipped. The code still goes on to the keep
  // below, where an entry first read too soon after a change can become settled.
  std::optional<DecodedRegistry> decoded = kept.read(
      path, [&](const KeptRegistry& entry) { return entry.bytes == **content; },
      [](const KeptRegistry& entry) { return entry.decoded; });
  if (!decoded) {
    auto store = saved_state::parse_saved_state_object_or_message(*content);
    if (!store) return std::unexpected(std::move(store.error()));
    auto targets = SyncTargetsBlob::from_saved_state(*store);
    if (!targets) return std::unexpected(std::move(targets.error()));
    auto dismissed = DismissedBlob::from_saved_state(*store);
    if (!dismissed) return std::unexpected(std::move(dismissed.error()));
    decoded = DecodedRegistry{std::move(*targets), std::move(*dismissed)};
  }
  // Kept only under an identity the whole read saw.
  const std::optional<struct stat> after = status_of(path);
  // If the file changed during the read, the bytes could belong to either state. The records are
  // still returned, just not kept.
  if (before && after && content_memo::identity_of(*before) == content_memo::identity_of(*after)) {
    // With a start of 105, a change that settles at 100 makes the entry settled, while one that
    // settles at 110 leaves it to the byte comparison. `*decoded` is copied here because the
    // return below moves it out; the content is no longer needed and can be moved.
    kept.keep(KeptRegistry{path, content_memo::identity_of(*after), content_memo::settles_at(*after) < started,
                           std::move(**content), *decoded});
  }
  return std::move(*decoded);
}

}  // namespace

std::expected<void, std::string> decode_targets_file(const std::optional<StoreObject>& store) {
  // The targets record is tried first, so when both are damaged the caller sees its text.
  if (auto targets = SyncTargetsBlob::from_saved_state(store); !targets) {
    return std::unexpected(std::move(targets.error()));
  }
  if (auto dismissed = DismissedBlob::from_saved_state(store); !dismissed) {
    return std::unexpected(std::move(dismissed.error()));
  }
  return {};
}

// decoded_registry hands out its own copy of the pair, so moving one record out does not disturb
// the kept one.
std::expected<SyncTargetsBlob, std::string> load_targets(const std::filesystem::path& path) {
  auto decoded = decoded_registry(path);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::move(decoded->targets);
}

std::expected<DismissedBlob, std::string> load_dismissed(const std::filesystem::path& path) {
  auto decoded = decoded_registry(path);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::move(decoded->dismissed);
}

// The blob type and the key must belong together: update_record picks the record by type but
// stores it under the key, so a mismatch would overwrite the other record.
std::expected<SyncTargetsBlob, std::string> update_targets(const std::filesystem::path& path,
                                                           const TargetsEdit& edit) {
  return update_record<SyncTargetsBlob>(path, kTargetsKey, edit);
}

std::expected<DismissedBlob, std::string> update_dismissed(const std::filesystem::path& path,
                                                           const DismissedEdit& edit) {
  return update_record<DismissedBlob>(path, kDismissedKey, edit);
}

std::expected<bool, std::string> set_target_paused(const std::filesystem::path& path, std::string_view target_id,
                                                   bool paused) {
  // Tells the edit's own refusal apart from a failure that comes after the target was found.
  bool found = false;
  auto written = update_targets(path, [&](SyncTargetsBlob& targets) -> std::expected<void, std::string> {
    for (auto& [context, list] : targets.by_context) {
      for (PersistedTarget& target : list) {
        if (target.id != target_id) continue;
        target.paused = paused;
        found = true;
        // Stops at the first match, so a later target with the same id keeps its value.
        return {};
      }
    }
    return std::unexpected(std::string(kNothingToChange));
  });
  if (written) return true;
  // Only an unfound id becomes false. If the save fails after the edit set the flag, `found` is
  // true and the error is passed on.
  if (!found && written.error() == kNothingToChange) return false;
  return std::unexpected(std::move(written.error()));
}

std::expected<void, std::string> set_worktree_dirs(const std::filesystem::path& path,
                                                   const std::vector<std::string>& target_ids,
                                                   const std::vector<std::string>& names) {
  bool changed = false;
  auto written = update_targets(path, [&](SyncTargetsBlob& targets) -> std::expected<void, std::string> {
    for (auto& [context, list] : targets.by_context) {
      for (PersistedTarget& target : list) {
        // Names are compared in order, so {x, y} and {y, x} count as different. With ids {a, b}
        // and names {wt}, where a already holds {wt} and b holds none, only b is assigned; if both
        // held {wt}, the edit would refuse and the call would still succeed.
        if (target.worktree_dirs == names || std::ranges::find(target_ids, target.id) == target_ids.end()) continue;
        target.worktree_dirs = names;
        changed = true;
      }
    }
    if (!changed) return std::unexpected(std::string(kNothingToChange));
    return {};
  });
  if (written || (!changed && written.error() == kNothingToChange)) return {};
  return std::unexpected(std::move(written.error()));
}

bool is_target_folder(const std::filesystem::path& root, const std::filesystem::path& folder) {
  // System calls end a path at its first NUL, so "/a\0b" would be looked up as "/a" and could
  // match the wrong target.
  if (!folder.is_absolute() || folder.native().find('\0') != std::string::npos) return false;
  return path_identity::paths_refer_to_same_location(root, folder) || path_eq(root, folder);
}

std::vector<std::string> target_ids_at_folder(const SyncTargetsBlob& targets, const std::filesystem::path& folder) {
  std::vector<std::string> ids;
  for (const auto& [context, list] : targets.by_context) {
    for (const PersistedTarget& target : list) {
      // Each comparison may go to disk, so this must not be called from an edit.
      if (is_target_folder(target.path, folder)) ids.push_back(target.id);
    }
  }
  return ids;
}

std::optional<FoundTarget> find_target_by_path(const SyncTargetsBlob& targets, const std::filesystem::path& folder,
                                               std::optional<std::string_view> ignored_id) {
  for (const auto& [context, list] : targets.by_context) {
    for (const PersistedTarget& target : list) {
      // Skipped before the comparison, so the ignored target costs no path lookup.
      if (ignored_id && target.id == *ignored_id) continue;
      if (is_target_folder(target.path, folder)) {
        // Copies the context and the target, so the result does not depend on how long `targets`
        // lives.
        return FoundTarget{context, target};
      }
    }
  }
  return std::nullopt;
}

bool dismiss_path(DismissedBlob& dismissed, std::string_view context, const std::filesystem::path& folder) {
  KnownLocations known;
  if (const auto list = dismissed.by_context.find(std::string(context)); list != dismissed.by_context.end()) {
    // add_dismissed resolves nothing itself, so every listed entry is located here first.
    for (const std::string& entry : list->second) known.try_emplace(entry, path_identity::locate_path(entry));
  }
  return add_dismissed(dismissed, context, {path_identity::locate_path(folder)}, std::move(known));
}

void dismiss_paths(DismissedBlob& dismissed, std::string_view context,
                   const std::vector<std::filesystem::path>& folders) {
  // Each call sees what the earlier ones added, but locates the whole list again. With 10 entries
  // and 3 new, distinct folders that is 10, 11 and 12 entries plus the 3 folders, 36 lookups.
  for (const auto& folder : folders) dismiss_path(dismissed, context, folder);
}

std::expected<void, std::string> dismiss_candidate(const std::filesystem::path& path, std::string_view context,
                                                   const std::filesystem::path& folder) {
  return dismiss_candidates(path, context, {folder});
}

std::expected<void, std::string> dismiss_candidates(const std::filesystem::path& path, std::string_view context,
                                                    const std::vector<std::filesystem::path>& folders) {
  auto known = listed_locations(path, context);
  if (!known) return std::unexpected(std::move(known.error()));
  const std::vector<PathLocation> locations = located(folders);
  auto written = update_dismissed(path, [&](DismissedBlob& dismissed) -> std::expected<void, std::string> {
    // The answer is ignored and the edit succeeds either way, so folders that were all listed
    // already still lead to a save. `known` is copied because add_dismissed extends its own map.
    add_dismissed(dismissed, context, locations, *known);
    return {};
  });
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<void, std::string> undismiss_candidate(const std::filesystem::path& path, std::string_view context,
                                                     const std::filesystem::path& folder) {
  auto known = listed_locations(path, context);
  if (!known) return std::unexpected(std::move(known.error()));
  const PathLocation location = path_identity::locate_path(folder);
  auto written = update_dismissed(path, [&](DismissedBlob& dismissed) -> std::expected<void, std::string> {
    const auto list = dismissed.by_context.find(std::string(context));
    if (list == dismissed.by_context.end()) return {};
    // Several spellings of one location all go, not just the first.
    std::erase_if(list->second, [&](const std::string& entry) {
      return path_identity::same_location(location_of(*known, entry), location);
    });
    if (list->second.empty()) dismissed.by_context.erase(list);
    return {};
  });
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<std::vector<std::string>, std::string> take_dismissed(const std::filesystem::path& path,
                                                                    std::string_view context) {
  std::vector<std::string> taken;
  bool absent = false;
  auto written = update_dismissed(path, [&](DismissedBlob& dismissed) -> std::expected<void, std::string> {
    const auto list = dismissed.by_context.find(std::string(context));
    if (list == dismissed.by_context.end()) {
      absent = true;
      return std::unexpected(std::string(kNothingToChange));
    }
    // Must precede the erase, which destroys the list.
    taken = std::move(list->second);
    dismissed.by_context.erase(list);
    return {};
  });
  if (!written) {
    if (absent && written.error() == kNothingToChange) return std::vector<std::string>{};
    return std::unexpected(std::move(written.error()));
  }
  // Reached only after the save succeeded; a failed one answers its error, not the entries already
  // moved here.
  return taken;
}

std::expected<void, std::string> restore_dismissed_candidates(const std::filesystem::path& path,
                                                              std::string_view context,
                                                              const std::vector<std::string>& entries) {
  // Each text is resolved again, so an entry whose location was dismissed anew in the meantime is
  // not doubled, and one whose canonical path has changed is stored under the new text.
  return dismiss_candidates(path, context, std::vector<std::filesystem::path>(entries.begin(), entries.end()));
}

ipc::dto::sync::SyncTargetDto persisted_target_dto(const PersistedTarget& target, std::string_view context) {
  ipc::dto::sync::SyncTargetDto row;
  row.id = target.id;
  row.context = std::string(context);
  row.path = target.path;
  auto [label, label_fault] = shown_label(target);
  row.label = std::move(label);
  row.label_fault = std::move(label_fault);
  row.added_at = target.added_at;
  row.paused = target.paused;
  // Set before the early return below, so that a path which cannot be looked up is reported as
  // missing.
  row.root_missing = true;
  // The system would read a path with a NUL as the shorter one before it.
  if (target.path.find('\0') != std::string::npos) return row;
  row.canonical_path = path_identity::canonical_path_text(target.path);
  struct stat entry {};
  // lstat looks at the entry itself and the later stat at what it leads to. A link to an existing
  // folder gives true here and not missing; a dangling link gives true here and missing.
  row.is_reparse_point = ::lstat(target.path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
  struct stat folder {};
  row.root_missing = ::stat(target.path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode);
  return row;
}

}  // namespace veltrix_lib::sync::storage
