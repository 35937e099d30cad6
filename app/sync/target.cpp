/*
 * Gathers git and folder facts about sync targets from file status, `.git` lookups and one git
 * command. probe_git_kind classifies a single folder; refresh_target_git_kinds runs it over a
 * registry and saves the differences through storage::update_targets. That refresh probes
 * everything first and only then opens the transaction, whose edit just copies results by id.
 * is_skipped_path combines the name tests with a walk from a path up to the target's root.
 */
#include "app/sync/target.hpp"

#include <map>
#include <utility>

#include <sys/stat.h>

#include "app/sync/paths.hpp"
#include "app/sync/storage.hpp"
#include "app/target_scan/match_url.hpp"
#include "core/lower_case.hpp"
#include "core/text_lines.hpp"
#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::target {
namespace {

using veltrix::equals_ignoring_ascii_case;

// `path` without a trailing empty file name, so its parent is the folder above.
std::filesystem::path without_trailing_slash(std::filesystem::path path) {
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  // "a/b/" becomes "a/b". A root such as "/" also has an empty file name and is its own parent, so
  // the has_relative_path test is what ends the loop there.
  return path;
}

// "../src/a" gives "src". A component that is not UTF-8 is passed over too, so the result may be a
// deeper one.
std::optional<std::string> first_plain_component(const std::filesystem::path& relative) {
  for (std::string_view part : veltrix::platform::path_components(relative.native())) {
    if (part == "..") continue;
    if (veltrix::platform::is_valid_utf8(part)) return std::string(part);
  }
  return std::nullopt;
}

// Has the form in which the registry stores these values, so one comparison detects a change. Both
// fields empty stand for a folder without a usable git folder.
struct Probed {
  std::optional<GitTargetKind> kind;
  std::optional<std::string> main_repo;
  friend bool operator==(const Probed&, const Probed&) = default;
};

}  // namespace

bool has_git_dir(const std::filesystem::path& folder) {
  struct stat status {};
  // A dangling link named `.git` counts as absent, because stat follows it.
  return ::stat((folder / ".git").c_str(), &status) == 0;
}

std::optional<GitKindProbe> probe_git_kind(const std::filesystem::path& folder) {
  const auto folders = target_scan::match_url::git_folders(folder / ".git");
  if (!folders || !is_folder(folders->git)) return std::nullopt;
  if (!folders->common) return GitKindProbe{GitTargetKind::clone, std::nullopt};
  // With the slash kept, the parent of "/r/.git/" would be "/r/.git" instead of the repository
  // "/r".
  const std::filesystem::path common = without_trailing_slash(*folders->common);
  // A common folder that is its own parent, such as "/", has no repository above it to name.
  if (!is_folder(common) || !common.has_parent_path() || common.parent_path() == common) return std::nullopt;
  return GitKindProbe{GitTargetKind::worktree, common.parent_path()};
}

WorktreeListing worktree_list(const git::GitRunner& runner, const std::filesystem::path& repository,
                              const std::filesystem::path& path, std::chrono::milliseconds limit) {
  if (!is_folder(repository) || !has_git_dir(repository)) return WorktreeListing::unknown;
  auto command = git::git_command(runner, repository, {"worktree", "list", "--porcelain"});
  // Git honours variables such as GIT_DIR, which could point the command at a repository other
  // than the one named here.
  git::scrub_git_environment(command);
  auto output = git::run_git_with_timeout(runner, std::move(command), limit);
  if (!output || !output->status.success()) return WorktreeListing::unknown;
  const std::string text = veltrix::platform::decode_lossy(output->stdout_bytes);
  for (std::string_view line : veltrix::text_lines(text)) {
    if (!line.starts_with("worktree ")) continue;
    // "worktree " is 9 characters long, so the rest of the line is the path. The view points into
    // `text`, which must outlive the loop.
    const std::string_view listed = veltrix::platform::trim_white_space(line.substr(9));
    if (path_eq(std::filesystem::path(std::string(listed)), path)) return WorktreeListing::yes;
  }
  // Reached only after git ran successfully, so a failed query is never taken for an unlisted
  // worktree.
  return WorktreeListing::no;
}

std::vector<std::string> worktree_parent_candidates(const PersistedTarget& target) {
  if (target.git_kind == GitTargetKind::worktree && target.git_main_repo) return {*target.git_main_repo};
  return {};
}

void refresh_target_git_kinds(const std::filesystem::path& targets_file, SyncTargetsBlob& targets) {
  std::map<std::string, Probed> changed;
  for (auto& [context, list] : targets.by_context) {
    for (PersistedTarget& entry : list) {
      // A missing folder keeps its stored kind; probing it would wrongly clear the kind.
      if (!is_folder(entry.path)) continue;
      Probed probed;
      if (auto kind = probe_git_kind(entry.path)) {
        probed.kind = kind->kind;
        if (kind->main_repo) probed.main_repo = veltrix::platform::decode_lossy(kind->main_repo->native());
      }
      // A folder that exists but has lost its `.git` probes as empty, differs from a stored kind
      // and so clears it.
      if (probed == Probed{entry.git_kind, entry.git_main_repo}) continue;
      entry.git_kind = probed.kind;
      entry.git_main_repo = probed.main_repo;
      changed.insert_or_assign(entry.id, std::move(probed));
    }
  }
  // The caller's registry is already updated here, whether or not the save below succeeds.
  if (changed.empty()) return;
  // Dropped on failure: the next cycle probes the same difference again.
  (void)storage::update_targets(targets_file, [&](SyncTargetsBlob& stored) -> std::expected<void, std::string> {
    for (auto& [context, list] : stored.by_context) {
      for (PersistedTarget& entry : list) {
        auto probed = changed.find(entry.id);
        if (probed == changed.end()) continue;
        entry.git_kind = probed->second.kind;
        entry.git_main_repo = probed->second.main_repo;
      }
    }
    return {};
  });
}

bool is_folder(const std::filesystem::path& path) {
  struct stat status {};
  return is_folder(path, status);
}

bool is_folder(const std::filesystem::path& path, struct stat& status) {
  // `status` is meaningful only if stat succeeded; for an existing file it is filled although the
  // answer is false.
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_agent_tool_dir_name(std::string_view name) {
  // A quick filter: ".codex" has 6 characters and the other three have 7. A tool name of another
  // length would need this test widened.
  if (name.size() != 6 && name.size() != 7) return false;
  for (std::string_view tool : {".codex", ".claude", ".agents", ".gemini"}) {
    if (equals_ignoring_ascii_case(name, tool)) return true;
  }
  return false;
}

bool name_in_list(const std::filesystem::path& relative, const std::vector<std::string>& names) {
  if (names.empty()) return false;
  // Only the leading component counts: with names {"wt"}, "wt/a" matches and "src/wt/a" does not.
  const auto first = first_plain_component(relative);
  if (!first) return false;
  for (const std::string& name : names) {
    if (name == *first) return true;
  }
  return false;
}

bool is_skipped_path(const std::filesystem::path& root, const std::filesystem::path& relative,
                     const std::vector<std::string>& worktree_dirs) {
  // Tested first, so an agent-tool folder is kept even when `worktree_dirs` names it.
  if (auto first = first_plain_component(relative); first && is_agent_tool_dir_name(*first)) return false;
  if (name_in_list(relative, worktree_dirs)) return true;
  // The walk starts above the path: "lib/x/a.txt" tests root/lib/x, then root/lib, and stops at
  // the root.
  std::filesystem::path folder = without_trailing_slash(root / relative).parent_path();
  while (true) {
    // Must come before the `.git` test. A target that is itself a checkout has `.git` in its root,
    // and every path in it would otherwise be skipped.
    if (veltrix::platform::same_path(folder.native(), root.native())) return false;
    if (has_git_dir(folder)) return true;
    // Ends the walk at the top of the file system if the root was never met.
    if (!folder.has_relative_path()) return false;
    std::filesystem::path parent = folder.parent_path();
    if (parent == folder) return false;
    folder = std::move(parent);
  }
}

}  // namespace veltrix_lib::sync::target
