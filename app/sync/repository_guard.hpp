#pragma once
// The git view of the repository around a target folder: where its `.git` entry, index,
// HEAD and common folder are, where the folder lies in the working tree, and which
// agent-tool paths git tracks there. A file the repository tracks is the repository's,
// so the sync writers ask the view before touching a path. A view is built with two git
// runs (one while the repository has no index yet) and kept between runs: while the
// `.git` entry, the index, HEAD and the common folder's `objects` and `refs` stay as
// they were, the same view is reused without git.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace veltrix_lib::git {
class GitRunner;  // app/git/runner.hpp
}

namespace veltrix_lib::sync::repository_guard {

inline constexpr const char* kRepositoryGuardModule = "veltrix_lib::sync::repository_guard";

// A file's stamp as the view compares it. git replaces the index and HEAD by rename and
// a file time moves only at the kernel's tick, so the inode is part of it.
struct FileStamp {
  bool present = false;
  std::uint64_t size = 0;  // the index's only; 0 for the others
  std::int64_t modified_ns = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Immutable once built; shared between the runtime's table and its readers.
struct RepositoryView {
  std::filesystem::path git_entry;  // the `.git` folder or file found walking up
  FileStamp git_entry_stamp;        // links not followed
  std::filesystem::path common_dir;  // absolute, as git names them
  std::filesystem::path index_path;
  FileStamp index_stamp;  // links followed, with the size
  std::filesystem::path head_path;
  FileStamp head_stamp;  // links not followed
  std::string prefix;    // the folder inside the working tree: "" or "a/b/"
  std::set<std::string> tracked;        // path keys of tracked agent-tool files
  std::set<std::string> skill_folders;  // skill folder keys of those
};

// What looking at one folder gives.
struct NoRepository {  // no `.git` entry up to "/"
  friend bool operator==(const NoRepository&, const NoRepository&) = default;
};
struct Guarded {
  std::shared_ptr<const RepositoryView> view;  // never null
  friend bool operator==(const Guarded&, const Guarded&) = default;
};
struct Failed {
  std::string error;  // "<.git entry>: <reason>"
  friend bool operator==(const Failed&, const Failed&) = default;
};
using RepositoryState = std::variant<NoRepository, Guarded, Failed>;

// The last run's result of one folder, with the flag its caller gave it.
struct FolderView {
  bool flag = false;
  RepositoryState state;
  friend bool operator==(const FolderView&, const FolderView&) = default;
};
// Folder (as `folder_key` text) to its last result.
using RepositoryViews = std::unordered_map<std::string, FolderView>;

// A target's exclude lines, shared by the answers kept for reuse and the cycle's
// registrations: at a team's size each set holds thousands of lines. Never null.
using ExcludeLines = std::shared_ptr<const std::set<std::string>>;

// The table key of a folder: its lexically normal text without a trailing "/", so two
// spellings with the same components find one entry.
std::string folder_key(const std::filesystem::path& folder);

// Provider name ("claude", "codex", "antigravity") to target-relative paths.
using ProviderPaths = std::map<std::string, std::set<std::string>>;

// What the last pass recorded for one target, for its row in the targets list: why its
// passes are skipped, and per provider the target-relative paths its repository
// publishes and the changed leftovers in a published skill folder.
struct RepositoryStatus {
  std::optional<std::string> error;
  ProviderPaths published;
  ProviderPaths leftovers;
  friend bool operator==(const RepositoryStatus&, const RepositoryStatus&) = default;
};

// Every provider's paths together, ascending, each once.
std::vector<std::string> all_paths(const ProviderPaths& paths);

// The stamp of `path` now, links followed and the size kept; absent when unreadable.
FileStamp read_stamp(const std::filesystem::path& path);
// The stamp of the entry `path` itself, a link not followed; size 0.
FileStamp read_entry_stamp(const std::filesystem::path& path);

// The plain components of `relative` joined with "/", ASCII lower-cased; root, "." and
// ".." components are left out. Both the tracked names and the asked paths go through it.
std::string path_key(const std::filesystem::path& relative);

// "<first>/skills/<third>" for a key of four or more parts whose first part is exactly
// ".claude" or ".agents" and whose second is "skills"; none otherwise.
std::optional<std::string> skill_key(std::string_view key);

enum class PathSetAnswer : std::uint8_t { not_tracked = 0, tracked = 1, in_tracked_skill_folder = 2 };

// Whether the view tracks `relative`, or a skill folder it lies in.
PathSetAnswer path_set_contains(const RepositoryView& view, const std::filesystem::path& relative);

// Whether the index file's stamp now equals the one the view recorded (both absent,
// or both present and equal).
bool index_unchanged(const RepositoryView& view);

// The repository around `folder`: walks up from the folder itself to the first `.git`
// entry (an entry that cannot be examined for a reason other than not existing counts),
// reuses `previous` when it names the same entry and nothing it stamped changed, else
// asks git (two runs, each under the clone verification limit; the listing is skipped
// while nothing stands at the index path, which git reads as an empty index). Outside a
// repository no git runs. A failure is "<.git entry>: " and the reason: "git did not name the
// repository", "git answered a path that is not UTF-8", "the .git entry has no folder",
// "git answered for another repository (<top>); this .git cannot be read", "git
// rev-parse exited with status N" or "git ls-files exited with status N" (git's own
// text goes to the log only), the runner's and the identity read's texts.
RepositoryState repository_view(const git::GitRunner& git, const std::filesystem::path& folder,
                                const std::shared_ptr<const RepositoryView>& previous);

// Whether `last` still describes `folder` without asking git: no `.git` entry up to "/"
// for a folder outside a repository, the same entry with nothing stamped changed for a
// guarded one; never for a failed one.
bool view_still_holds(const std::filesystem::path& folder, const RepositoryState& last);

struct ViewRequest {
  std::filesystem::path folder;
  bool flag = false;
};
struct RefreshedView {
  std::filesystem::path folder;
  bool flag = false;
  RepositoryState state;
};

// Each folder's new result, in request order, built from the view `last` holds for it
// (an error holds none, so its next view is built from scratch). One folder's failure
// does not stop the others. Takes no lock.
std::vector<RefreshedView> refresh_views(const git::GitRunner& git, const std::vector<ViewRequest>& folders,
                                         const RepositoryViews& last);

// A copy of the table; the views themselves are shared.
RepositoryViews clone_views(const RepositoryViews& views);

}  // namespace veltrix_lib::sync::repository_guard
