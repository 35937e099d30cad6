#pragma once
// The data-folder selection: which local git clone is the data folder, recorded in
// "data-folder.json" of the profile folder with the physical identity of the clone's
// folder and of its `.git` folder, so that a clone deleted and cloned again, or another
// folder moved in under the same path, is noticed before anything acts on it. Here are
// the identity, the decoding of the selection, the checks every caller shares with
// their one error type, the write of a first selection, and the mounted-clone slot.
//
// Two paths are the same path when their components are (`platform::same_path`):
// repeated separators and "." components do not count; "..", links and letter case are
// never resolved.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/saved_state/store.hpp"
#include "platform/file_identity.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::git {
struct RepoOrigin;  // app/git/origin.hpp
}

namespace veltrix_lib::data_folder::selection {

inline constexpr std::string_view kSelectionFile = "data-folder.json";

struct CloneIdentity {
  std::uint32_t version = 1;
  veltrix::platform::FilesystemIdentity root;  // the clone's folder
  veltrix::platform::FilesystemIdentity git;   // its `.git` folder
  bool operator==(const CloneIdentity&) const = default;
};

struct BoundClone {
  std::filesystem::path path;
  CloneIdentity identity;
  bool operator==(const BoundClone&) const = default;
};

// The error of every selection and clone check.
namespace selection_error {
struct Record {  // the file cannot be read or decoded
  saved_state::SavedStateFailure kind = saved_state::SavedStateFailure::invalid;
  bool operator==(const Record&) const = default;
};
struct CloneUnavailable {  // the clone's identity cannot be read
  bool operator==(const CloneUnavailable&) const = default;
};
struct CloneChanged {  // another clone lies at the path
  bool operator==(const CloneChanged&) const = default;
};
struct SelectionChanged {  // the file names another selection than the caller's
  bool operator==(const SelectionChanged&) const = default;
};
struct ActivationPending {  // a repository change still waits for its activation
  bool operator==(const ActivationPending&) const = default;
};
struct Storage {  // the identity could not be written
  bool operator==(const Storage&) const = default;
};
}  // namespace selection_error

using SelectionError =
    std::variant<selection_error::Record, selection_error::CloneUnavailable, selection_error::CloneChanged,
                 selection_error::SelectionChanged, selection_error::ActivationPending, selection_error::Storage>;

// The full display: "The saved repository selection needs recovery", "Could not verify
// the physical data clone", "The saved data clone was replaced", "The saved repository
// selection changed", "The selected repository still needs activation" or "Could not
// preserve the clone identity".
std::string_view display_text(const SelectionError& error);
// The display, except that `Record` shows its kind's own text ("Could not read saved
// state", ...), as the set-up warning and the command-line report do.
std::string_view reason_text(const SelectionError& error);
// The variant's name, with the kind in parentheses for `Record`: "Record(Invalid)".
std::string debug_text(const SelectionError& error);

// A clone on disk against the identity recorded for it.
enum class CloneCheck {
  same,         // the recorded clone, or nothing recorded
  unavailable,  // "Could not verify the physical data clone"
  changed,      // "The saved data clone was replaced"
};

// The check's display text; empty for `same`.
std::string_view display_text(CloneCheck check);
// `CloneUnavailable` or `CloneChanged`; none for `same`.
std::optional<SelectionError> check_error(CloneCheck check);

// The decoded selection: the folder as stored (never empty), its identity (none in a
// legacy record) and whether a repository change still waits for its activation.
struct SavedSelection {
  std::filesystem::path path;
  std::optional<CloneIdentity> identity;
  bool pending = false;
  bool operator==(const SavedSelection&) const = default;

  // The recorded identity against the clone on disk; `same` without one.
  CloneCheck check_identity() const;
};

// The identity of the clone at `path`, read twice (folder, `.git`, folder, `.git`), so
// that a folder swapped during the reading is noticed: "The clone changed during
// inspection". Links are followed; a folder or `.git` that is not a directory fails with
// "The clone directory is not a directory"; other failures with the system's text.
// Each volume is the file system's id (`platform::stable_volume`).
std::expected<CloneIdentity, std::string> inspect_clone(const std::filesystem::path& path);

// `path` with its identity, or `CloneUnavailable`.
std::expected<BoundClone, SelectionError> identify_clone(const std::filesystem::path& path);

// The clone at `clone.path` against `clone.identity`.
CloneCheck compare_clone_identity(const BoundClone& clone);

// Decodes the store object of "data-folder.json" (none: no file). Nothing is selected
// when there is no document, or "path" is null without identity and journal; a path
// without "clone_schema_version" and "clone_identity" is a legacy selection. Every
// broken rule gives `invalid`, a schema or identity version the program does not know
// `unsupported_version`; a journal under "replacement" must be sound and name this
// selection as its destination.
std::expected<std::optional<SavedSelection>, saved_state::SavedStateFailure> read_clone_identity(
    const std::optional<saved_state::StoreObject>& document);

// Reads `file` through the store and decodes it; a store failure is `Record` with its
// kind. Unless `allow_pending`, a selection whose change is pending is `ActivationPending`.
std::expected<std::optional<SavedSelection>, SelectionError> read_saved_selection(const std::filesystem::path& file,
                                                                                 bool allow_pending);

// The check before `folder` is mounted: a saved selection of the same path whose clone
// is the recorded one. Fails with "Restore the saved repository selection before
// activation" (no such selection) or the identity check's display text.
inline constexpr std::string_view kRestoreSelection = "Restore the saved repository selection before activation";
std::expected<void, std::string> require_saved_selection(const std::filesystem::path& file,
                                                         const std::filesystem::path& folder);

// Records `fresh` as the selection of `file` in one store transaction, provided the
// file still holds `expected` (both absent, or the same path, pending flag and identity)
// and the clone on disk is `fresh`. Sets "clone_schema_version" 1, "path" and
// "clone_identity"; every other key is kept. Fails with the store's texts, "The saved
// repository selection needs recovery", "The saved repository selection changed", the
// clone check's text, or "Could not encode data path" (not UTF-8); nothing is written then.
std::expected<void, std::string> write_selection(const std::filesystem::path& file,
                                                 const std::optional<SavedSelection>& expected,
                                                 const BoundClone& fresh);

// The first selection of `folder`: nothing is replaced (another saved folder is
// `SelectionChanged`), the same folder with an unchanged clone writes nothing, and a
// missing identity is written; a failed write is `Storage`. Answers the selection as
// recorded.
std::expected<BoundClone, SelectionError> save_first_selection(const std::filesystem::path& file,
                                                               const std::filesystem::path& folder);

// The repository an origin URL names, GitHub first, then an Azure DevOps Server: or
// "The repository remote is unsupported", also for a URL holding a control character,
// "#" or "?".
std::expected<git::RepoOrigin, std::string> parse_clone_origin(std::string_view url);

// Process-wide managed state: one mutex around the optional clone that the running
// workspace was activated from. An empty slot is healthy. A poisoned lock reads as
// `unavailable`.
class MountedClone {
 public:
  MountedClone() = default;
  explicit MountedClone(std::optional<BoundClone> mounted) : slot_(std::move(mounted)) {}

  // Records `clone` after checking it on disk (without the lock); fails with
  // `unavailable` or `changed` and then keeps the earlier content.
  std::expected<void, CloneCheck> set(BoundClone clone);
  // Inspects the recorded clone while holding the lock.
  CloneCheck check();
  // A copy of the recorded clone, checked on disk after the lock is released; none
  // for an empty slot.
  std::expected<std::optional<BoundClone>, CloneCheck> verified_clone();
  // Whether the slot holds exactly `clone`, without looking at the disk.
  bool records(const BoundClone& clone);

 private:
  veltrix::platform::Guarded<std::optional<BoundClone>> slot_;
};

}  // namespace veltrix_lib::data_folder::selection
