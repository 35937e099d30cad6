/*
 * Works out which agent-tool paths git tracks around a folder, asking git only when file stamps no
 * longer match. `repository_view` finds the `.git` entry, hands back the previous view if
 * `unchanged` accepts it, and otherwise lets `build_view` question git. Tracked names and the
 * paths asked about later both pass through `path_key`, so `path_set_contains` is a plain set
 * lookup on equal spellings. No state is kept here between calls: the caller passes in the earlier
 * view or table and stores the result. A rebuild makes a new const view, so holders of the old one
 * see no change under them.
 */
#include "app/sync/repository_guard.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <expected>
#include <utility>

#include <fmt/format.h>

#include "app/fs/identity.hpp"
#include "app/git/runner.hpp"
#include "core/lower_case.hpp"
#include "core/text_lines.hpp"
#include "platform/log.hpp"
#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::repository_guard {
namespace {

namespace fs = std::filesystem;
using git::GitRunner;

// Folds the file time into one nanosecond count: 2 s and 5 ns become 2000000005. Without
// `with_size` the size stays 0, so comparing two such stamps rests on presence, time and inode
// alone.
FileStamp stamp_of(const struct stat& status, bool with_size) {
  return FileStamp{true, with_size ? static_cast<std::uint64_t>(status.st_size) : 0,
                   static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(status.st_ino)};
}

// Follows links, so a linked `objects` or `refs` folder still counts as a folder.
bool is_folder(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The first `.git` entry from `folder` up to "/"; an entry that exists but cannot be
// examined still ends the walk, and git then says what is wrong with it.
std::optional<fs::path> find_git_entry(const fs::path& folder) {
  std::error_code error;
  fs::path at = fs::absolute(folder, error);
  if (error) at = folder;
  at = at.lexically_normal();
  // A trailing slash leaves an empty last component, and the first step up from "/w/repo/" would
  // then be "/w/repo", looking at the same folder twice. The second condition leaves "/" itself
  // alone.
  if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();
  for (;;) {
    fs::path entry = at / ".git";
    struct stat status {};
    if (::lstat(entry.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR)) return entry;
    fs::path parent = at.parent_path();
    // The parent of "/" is "/" itself, so this comparison is what ends the walk at the root.
    if (parent.empty() || parent == at) return std::nullopt;
    at = std::move(parent);
  }
}

// True only if everything the view was built from still looks the same. An absent index may match
// an absent stamp, since a repository without an index has a valid view, but an absent HEAD fails
// even if it was absent at build time. The `objects` and `refs` folders are checked for presence
// only; their contents may grow without a rebuild.
bool unchanged(const RepositoryView& view) {
  if (read_entry_stamp(view.git_entry) != view.git_entry_stamp) return false;
  if (read_stamp(view.index_path) != view.index_stamp) return false;
  const FileStamp head = read_entry_stamp(view.head_path);
  if (!head.present || head != view.head_stamp) return false;
  return is_folder(view.common_dir / "objects") && is_folder(view.common_dir / "refs");
}

// git's standard output, or the reason. Git's own words go to the log only: they can
// name anything git read, and the reason reaches the interface.
std::expected<std::string, std::string> run_view_git(const GitRunner& git, const fs::path& folder,
                                                     std::string_view verb, std::vector<std::string> arguments) {
  git::GitCommand command = git::git_command(git, folder, std::move(arguments));
  // Inherited git variables such as GIT_DIR could point git at a repository other than the one
  // around `folder`, so they are cleared before the run.
  git::scrub_git_environment(command);
  auto output = git::run_git_with_timeout(git, std::move(command), git::clone_verification_limit);
  if (!output) return std::unexpected(std::move(output.error().message));
  if (output->status.success()) return std::move(output->stdout_bytes);
  // A run ended by a signal has no exit status worth showing, so the signal is looked at first.
  const std::string reason = output->status.signal != 0
                                 ? fmt::format("git {} was ended by signal {}", verb, output->status.signal)
                                 : fmt::format("git {} exited with status {}", verb, output->status.code);
  const std::string said = veltrix::platform::decode_lossy(output->stderr_bytes);
  const std::string_view trimmed = veltrix::platform::trim_white_space(said);
  const std::string_view first_line = trimmed.substr(0, trimmed.find('\n'));
  veltrix::platform::log_warn(kRepositoryGuardModule, "{}: {}: {}", veltrix::platform::decode_lossy(folder.native()),
                              reason, first_line);
  return std::unexpected(reason);
}

// Nothing at all stands at `path`, not even a dangling link; any other failure to look
// is git's to report.
bool no_entry(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// Expects a key already lower-cased by `path_key`. The three tool folders count only at the start
// of the key, while the two file names count at any depth: "docs/agents.md" is kept,
// "docs/.claude/x" is not.
bool kept_key(std::string_view key) {
  if (key.starts_with(".claude/") || key.starts_with(".agents/") || key.starts_with(".codex/")) return true;
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  return name == "agents.md" || name == "claude.md";
}

// Runs git twice: rev-parse to locate the repository, then ls-files to list what it tracks. Any
// failure returns a reason and no partial view.
std::expected<RepositoryView, std::string> build_view(const GitRunner& git, const fs::path& folder,
                                                      const fs::path& git_entry) {
  RepositoryView view;
  view.git_entry = git_entry;
  // Stamped before git is asked, so an entry replaced during the runs no longer matches and the
  // next check rebuilds the view.
  view.git_entry_stamp = read_entry_stamp(git_entry);

  // Each option prints its own line in the order given here, and the indexes into `lines` below
  // depend on that order.
  auto named = run_view_git(git, folder, "rev-parse",
                            {"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-path", "index",
                             "--git-path", "HEAD", "--git-common-dir", "--show-prefix"});
  if (!named) return std::unexpected(std::move(named.error()));
  if (!veltrix::platform::is_valid_utf8(*named)) return std::unexpected("git answered a path that is not UTF-8");
  const std::vector<std::string_view> lines = veltrix::text_lines(*named);
  if (lines.size() < 4 || lines[0].empty() || lines[1].empty() || lines[2].empty() || lines[3].empty()) {
    return std::unexpected("git did not name the repository");
  }
  const fs::path top(lines[0]);
  view.index_path = fs::path(lines[1]);
  view.head_path = fs::path(lines[2]);
  view.common_dir = fs::path(lines[3]);
  // At the top of the working tree the prefix line is blank, so a missing fifth line is read as an
  // empty prefix and not as an error.
  view.prefix = lines.size() > 4 ? std::string(lines[4]) : std::string();

  const fs::path holder = git_entry.parent_path();
  if (holder.empty()) return std::unexpected("the .git entry has no folder");
  auto top_identity = veltrix_lib::fs::identity::directory_identity(top);
  if (!top_identity) return std::unexpected(std::move(top_identity.error()));
  auto holder_identity = veltrix_lib::fs::identity::directory_identity(holder);
  if (!holder_identity) return std::unexpected(std::move(holder_identity.error()));
  // When a `.git` folder is not a valid repository, git goes on searching upwards and may answer
  // for an outer one: for "/w/inner/.git" it could name "/w". Comparing directory identities
  // instead of text also lets two spellings of one folder match, as through a link.
  if (*top_identity != *holder_identity) {
    return std::unexpected("git answered for another repository (" + std::string(lines[0]) +
                           "); this .git cannot be read");
  }

  // Must come before ls-files. If the index changes during the listing, the older stamp differs
  // from the file and the next check rebuilds; a stamp taken afterwards would vouch for a stale
  // list.
  view.index_stamp = read_stamp(view.index_path);
  view.head_stamp = read_entry_stamp(view.head_path);
  // git reads a missing index as an empty one: a repository nothing was added to yet
  // tracks nothing, and an index made later changes the stamp, which rebuilds the view.
  if (!view.index_stamp.present && no_entry(view.index_path)) return view;

  // With -z the names come verbatim and NUL-terminated, so spaces, quotes and line breaks in a
  // name need no decoding.
  auto listed = run_view_git(git, folder, "ls-files", {"-c", "core.quotepath=off", "ls-files", "-z"});
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // No copy can carry a name that is not UTF-8, so such a file collides with none.
    if (name.empty() || !veltrix::platform::is_valid_utf8(name)) continue;
    std::string key = path_key(fs::path(name));
    if (!kept_key(key)) continue;
    // The skill folder is derived first because the next statement moves `key` away.
    if (auto skill = skill_key(key)) view.skill_folders.insert(std::move(*skill));
    view.tracked.insert(std::move(key));
  }
  return view;
}

}  // namespace

std::string folder_key(const std::filesystem::path& folder) {
  std::string key = folder.lexically_normal().native();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// The set merges a path shared by several providers into one and gives the ascending order.
std::vector<std::string> all_paths(const ProviderPaths& paths) {
  std::set<std::string> joined;
  for (const auto& [provider, set] : paths) joined.insert(set.begin(), set.end());
  return {joined.begin(), joined.end()};
}

FileStamp read_stamp(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return stamp_of(status, true);
}

FileStamp read_entry_stamp(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {};
  return stamp_of(status, false);
}

// ".." is dropped, not resolved: "a/../b" gives "a/b". Lower-casing makes "CLAUDE.md" and
// "claude.md" one key, so names differing only in ASCII case count as the same place.
std::string path_key(const std::filesystem::path& relative) {
  std::string key;
  for (const std::string_view part : veltrix::platform::path_components(relative.native())) {
    if (part == "..") continue;
    if (!key.empty()) key += '/';
    key += veltrix::to_lower_ascii(part);
  }
  return key;
}

// ".claude/skills/pdf/skill.md" has four parts and gives ".claude/skills/pdf".
// ".claude/skills/notes.md" has three and gives none, because a file directly under `skills`
// belongs to no skill folder.
std::optional<std::string> skill_key(std::string_view key) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = key.find('/', start);
    parts.push_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 4 || (parts[0] != ".claude" && parts[0] != ".agents") || parts[1] != "skills") {
    return std::nullopt;
  }
  return std::string(parts[0]) + "/skills/" + std::string(parts[2]);
}

// An exact match wins over the folder match. With only ".claude/skills/pdf/skill.md" tracked, that
// path answers `tracked`, while ".claude/skills/pdf/extra.md" answers `in_tracked_skill_folder`.
PathSetAnswer path_set_contains(const RepositoryView& view, const std::filesystem::path& relative) {
  if (view.tracked.empty() && view.skill_folders.empty()) return PathSetAnswer::not_tracked;
  const std::string key = path_key(relative);
  if (view.tracked.contains(key)) return PathSetAnswer::tracked;
  if (const auto skill = skill_key(key); skill && view.skill_folders.contains(*skill)) {
    return PathSetAnswer::in_tracked_skill_folder;
  }
  return PathSetAnswer::not_tracked;
}

bool index_unchanged(const RepositoryView& view) { return read_stamp(view.index_path) == view.index_stamp; }

// The walk is repeated each time, so a `.git` that has since appeared in a nearer folder is
// noticed even if the recorded one is untouched.
bool view_still_holds(const std::filesystem::path& folder, const RepositoryState& last) {
  const std::optional<fs::path> entry = find_git_entry(folder);
  if (std::holds_alternative<NoRepository>(last)) return !entry;
  const auto* guarded = std::get_if<Guarded>(&last);
  return guarded != nullptr && entry && guarded->view->git_entry == *entry && unchanged(*guarded->view);
}

RepositoryState repository_view(const git::GitRunner& git, const std::filesystem::path& folder,
                                const std::shared_ptr<const RepositoryView>& previous) {
  const std::optional<fs::path> entry = find_git_entry(folder);
  if (!entry) return NoRepository{};
  // The entry must match as well as the stamps: a new nested repository leaves the outer one's
  // files unchanged, yet the old view no longer applies.
  if (previous && previous->git_entry == *entry && unchanged(*previous)) return Guarded{previous};
  auto built = build_view(git, folder, *entry);
  if (!built) return Failed{veltrix::platform::decode_lossy(entry->native()) + ": " + built.error()};
  return Guarded{std::make_shared<const RepositoryView>(std::move(*built))};
}

std::vector<RefreshedView> refresh_views(const git::GitRunner& git, const std::vector<ViewRequest>& folders,
                                         const RepositoryViews& last) {
  std::vector<RefreshedView> refreshed;
  refreshed.reserve(folders.size());
  for (const ViewRequest& request : folders) {
    std::shared_ptr<const RepositoryView> previous;
    if (const auto found = last.find(folder_key(request.folder)); found != last.end()) {
      // A folder last seen outside a repository or failed leaves `previous` null, which forces a
      // build if an entry is found now.
      if (const auto* guarded = std::get_if<Guarded>(&found->second.state)) previous = guarded->view;
    }
    refreshed.push_back(RefreshedView{request.folder, request.flag, repository_view(git, request.folder, previous)});
  }
  return refreshed;
}

RepositoryViews clone_views(const RepositoryViews& views) { return views; }

}  // namespace veltrix_lib::sync::repository_guard
