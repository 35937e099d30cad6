/*
 * Checks repository paths and puts files of the data clone back to a revision's content. For a
 * skill folder, `origin_main_skill_files` first reads git and the disk into a plan,
 * `write_repo_files` then restores the listed files, and `remove_skill_extras` deletes the rest
 * and prunes empty folders; single files go through `write_or_remove_repo_file`. The resulting
 * rows tell `upstream_target_layout` which sync copies lost their source. `RecentSelfWrites` is
 * shared by these steps: a path or its folder is recorded before the disk changes and settled
 * after the change succeeded.
 */
#include "app/pr/clone_files.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/data/context_relative_path.hpp"
#include "app/data/data_files.hpp"
#include "app/data/target_layout.hpp"
#include "app/fs/self_writes.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/files.hpp"
#include "app/git/revisions.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/memory_legacy.hpp"
#include "app/pr/support.hpp"
#include "core/json/render.hpp"
#include "core/lower_case.hpp"
#include "core/model/identifiers.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/folder_entries.hpp"
#include "platform/path_components.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::git {
namespace {

using veltrix::model::ArtifactId;
using veltrix::model::ArtifactKind;
namespace data_files = commands::data_files;

// The longest repository path, the system's own limit of a path.
constexpr std::size_t kMaxRepoPathBytes = 4096;

// Characters no checked-out name may hold on any system git runs on.
constexpr std::string_view kRefusedCharacters("\\\0\n\r\"*:<>?|", 11);

// For example "write" with the path /d/a.md gives "write /d/a.md failed: " and the system's error
// text.
std::string failed(std::string_view what, const std::filesystem::path& path, int code) {
  return std::string(what) + " " + path.string() + " failed: " + data_files::error_text(code);
}

// Windows ignores trailing dots and spaces in a name, and "git~1" is the usual short name of
// ".git" there. So ".GIT. " is cut to ".GIT" and matches.
bool is_git_folder_name(std::string_view segment) {
  while (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) segment.remove_suffix(1);
  return veltrix::equals_ignoring_ascii_case(segment, ".git") || veltrix::equals_ignoring_ascii_case(segment, "git~1");
}

// Prunes the folder `name` of the open folder `parent`; `shown` names it in messages.
std::expected<void, std::string> prune_at(int parent, const std::string& name, const std::filesystem::path& shown) {
  // Opening by name from the parent's descriptor keeps the walk inside the folder already opened,
  // even if a path above it is renamed or replaced by a link meanwhile.
  const int opened = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) {
    // Gone, a link, or no folder: nothing to prune.
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return {};
    return std::unexpected(failed("read dir", shown, errno));
  }
  veltrix::platform::FileDescriptor folder(opened);
  auto entries = veltrix::platform::list_folder_entries(folder.get());
  if (!entries) return std::unexpected(failed("read dir", shown, entries.error().code));
  for (const auto& entry : *entries) {
    // A link is an entry of its own: never entered, and it keeps its folder.
    if (entry.type != veltrix::platform::FolderEntry::Type::folder) continue;
    // Sub-folders go first, because a folder holding only empty folders must end up empty itself.
    // The first failure stops the walk, and folders already removed stay removed.
    if (auto pruned = prune_at(folder.get(), entry.name, shown / entry.name); !pruned) return pruned;
  }
  // The first listing is out of date once sub-folders were pruned. With b empty inside a, the
  // first listing of a shows b and the second shows nothing, so a is removed too.
  auto left = veltrix::platform::list_folder_entries(folder.get());
  if (!left) return std::unexpected(failed("read dir", shown, left.error().code));
  if (!left->empty()) return {};
  // This removes a folder only while it is empty: if a file appeared after the second listing, the
  // call fails and the file is kept.
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(failed("remove dir", shown, errno));
  return {};
}

}  // namespace

// Works on the text alone and does not look at the disk, so an accepted path may still lead
// through a link; the functions that open files deal with that.
std::expected<std::filesystem::path, std::string> git_repo_path(const std::filesystem::path& data_root,
                                                                std::string_view path) {
  auto invalid = [&] { return std::unexpected("invalid path: " + std::string(path)); };
  // No name git or a file system keeps is this long, and a control character reaches the
  // log and the screen as it is: both are quoted, cut short, and refused.
  if (path.size() > kMaxRepoPathBytes || veltrix::model::holds_control_character(path)) {
    // At most 64 bytes of the path are quoted, and the ellipsis shows that something was cut: a
    // path of 5000 bytes yields its first 64 and the mark.
    return std::unexpected("invalid path: " + veltrix::json::quote_debug(path.substr(0, 64)) +
                           (path.size() > 64 ? "\u2026" : ""));
  }
  // The refused set is built with an explicit length of 11, which keeps its NUL byte and the
  // characters after it in the search.
  if (path.empty() || path.find_first_of(kRefusedCharacters) != std::string_view::npos) {
    return invalid();
  }
  std::filesystem::path joined = data_root;
  std::size_t start = 0;
  // The comparison includes the end so that a trailing slash is caught: "a/" gives "a", then start
  // is 2, equal to the size, and the empty last segment is refused. For "a", start becomes 2 with
  // size 1 and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == ".." || is_git_folder_name(segment)) return invalid();
    joined /= std::string(segment);
    start = end + 1;
  }
  return joined;
}

std::expected<void, std::string> write_repo_file(fs::self_writes::RecentSelfWrites& self_writes,
                                                 const std::filesystem::path& data_root, std::string_view path,
                                                 std::string_view bytes) {
  const std::filesystem::path clone_path = data_root / std::string(path);
  // Recorded before the write, since the watcher may see the change before the call returns.
  self_writes.record(clone_path);
  auto written = data_files::write(data_root, path, bytes);
  // A failure at the stat step comes after the bytes are in place, so it counts as success and is
  // settled like one. The other failures return an error and leave the path unsettled.
  if (written || written.error().step == data_files::WriteFailure::Step::stat) {
    self_writes.settle(clone_path);
    return {};  // a failed stat: written; only its time is unknown
  }
  switch (written.error().step) {
    case data_files::WriteFailure::Step::create_parent:
      return std::unexpected(failed("create dir", clone_path.parent_path(), written.error().error.code));
    case data_files::WriteFailure::Step::write:
      return std::unexpected(failed("write", clone_path, written.error().error.code));
    case data_files::WriteFailure::Step::stat: break;
  }
  // The stat step returned above and the other two return in the switch, so control cannot get
  // here.
  std::unreachable();
}

std::expected<RevertKind, std::string> write_or_remove_repo_file(const std::filesystem::path& data_root,
                                                                 fs::self_writes::RecentSelfWrites& self_writes,
                                                                 std::string_view path,
                                                                 const std::optional<std::string>& bytes) {
  // Checked for both outcomes, so a removal accepts no path that a write would refuse. The joined
  // path serves messages and self-write records; the file calls take the root and the relative
  // path.
  auto clone_path = git_repo_path(data_root, path);
  if (!clone_path) return std::unexpected(std::move(clone_path.error()));
  if (bytes) {
    if (auto written = write_repo_file(self_writes, data_root, path, *bytes); !written) {
      return std::unexpected(std::move(written.error()));
    }
    return RevertKind::Wrote;
  }
  // Looked up before recording: a path with nothing there must leave no self-write behind, or a
  // later change by someone else could be taken for ours.
  auto status = data_files::entry_status(data_root, path);
  if (!status && status.error().code == ENOENT) return RevertKind::Noop;
  if (!status) return std::unexpected(failed("remove", *clone_path, status.error().code));
  self_writes.record(*clone_path);
  if (auto removed = data_files::remove(data_root, path); !removed) {
    return std::unexpected(failed("remove", *clone_path, removed.error().code));
  }
  // Reached only after the removal succeeded.
  self_writes.settle(*clone_path);
  return RevertKind::Deleted;
}

std::expected<void, std::string> prune_empty_dirs(const std::filesystem::path& data_root, std::string_view folder) {
  // The trailing slashes go so that the last name can be split off: "skills/a/" becomes
  // "skills/a", while "/" becomes empty and ends the call.
  std::string relative(folder);
  while (relative.ends_with('/')) relative.pop_back();
  if (relative.empty()) return {};  // never the data root itself
  const std::filesystem::path shown = data_root / relative;
  auto parent = data_files::open_parent(data_root, relative, false);
  if (!parent) {
    // A missing parent, or a path that `is_escape` reports, means there is nothing to prune here
    // and is no failure.
    if (parent.error().code == ENOENT || data_files::is_escape(parent.error())) return {};
    return std::unexpected(failed("read dir", shown, parent.error().code));
  }
  // Pruning starts from the open parent, because the folder itself can only be removed by name
  // from there.
  return prune_at(parent->folder.get(), parent->name, shown);
}

std::optional<ArtifactId> skill_id_for_own_skill_md(std::string_view path) {
  const std::string converted = git_path(path);
  auto id = veltrix::workspace::classify_path(converted);
  if (!id || id->kind() != ArtifactKind::Skill) return std::nullopt;
  // Several paths can belong to one skill, so the id is turned back into its own repository path
  // and compared byte for byte; an asset of the skill fails this test.
  if (pr::clone_scope::repository_path(*id) != converted) return std::nullopt;
  return id;
}

// Reading everything first means that a missing blob or a refused path fails before any file is
// touched.
std::expected<SkillFolderPlan, std::string> origin_main_skill_files(const GitRunner& git,
                                                                    const std::filesystem::path& data_root,
                                                                    std::string_view revision,
                                                                    const ArtifactId& skill) {
  auto folder = pr::support::skill_repo_dir(skill);
  if (!folder) return std::unexpected(skill.relative_path() + " is not a skill");
  auto listed = ls_tree_names(git, data_root, revision, *folder);
  if (!listed) {
    return std::unexpected("git ls-tree origin/main -- " + *folder + " failed: " + listed.error().message);
  }
  auto blobs = git_cat_file_batch(git, data_root, revision, *listed);
  if (!blobs) return std::unexpected("git cat-file --batch origin/main failed: " + blobs.error().message);

  SkillFolderPlan plan;
  plan.data_root = data_root;
  plan.folder_path = *folder;
  plan.folder = data_root / *folder;
  for (const std::string& path : *listed) {
    auto blob = blobs->find(path);
    // A listed path without content fails the whole plan; skipping it would leave the local file
    // in a state that matches neither side.
    if (blob == blobs->end() || !blob->second) return std::unexpected("origin/main carries no blob for " + path);
    auto clone_path = git_repo_path(data_root, path);
    if (!clone_path) return std::unexpected(std::move(clone_path.error()));
    plan.files.push_back({path, std::move(*clone_path), *blob->second});
  }
  auto working = pr::support::skill_working_files(data_root, *folder);
  if (!working) return std::unexpected(std::move(working.error()));
  for (const std::string& path : *working) {
    // Extras are what the disk has and the revision lacks. If the revision lists SKILL.md and a.md
    // and the disk holds SKILL.md and b.md, both listed files are restored and b.md alone is an
    // extra.
    if (std::ranges::find(*listed, path) != listed->end()) continue;
    auto clone_path = git_repo_path(data_root, path);
    if (!clone_path) return std::unexpected(std::move(clone_path.error()));
    plan.extras.push_back({path, std::move(*clone_path)});
  }
  return plan;
}

std::expected<std::vector<RevertedPath>, std::string> write_repo_files(fs::self_writes::RecentSelfWrites& self_writes,
                                                                       const SkillFolderPlan& plan) {
  // The folder is recorded as well as each file, since the first write may have to create it.
  self_writes.record(plan.folder);
  std::vector<RevertedPath> rows;
  for (const auto& file : plan.files) {
    if (auto written = write_repo_file(self_writes, plan.data_root, file.path, file.bytes); !written) {
      // The rows gathered so far are dropped with the error, although their files stay written.
      return std::unexpected(std::move(written.error()));
    }
    rows.push_back({file.path, RevertKind::Wrote});
  }
  return rows;
}

std::expected<std::vector<RevertedPath>, std::string> remove_skill_extras(
    fs::self_writes::RecentSelfWrites& self_writes, const SkillFolderPlan& plan) {
  // This one record stands for the extras inside the folder too; they are not recorded one by one,
  // only settled after removal.
  self_writes.record(plan.folder);
  std::vector<RevertedPath> rows;
  for (const auto& extra : plan.extras) {
    if (auto removed = data_files::remove(plan.data_root, extra.path); !removed) {
      return std::unexpected(failed("remove", extra.clone_path, removed.error().code));
    }
    self_writes.settle(extra.clone_path);
    rows.push_back({extra.path, RevertKind::Deleted});
  }
  // The result is kept until the end, because even a failed pruning may have removed folders that
  // still need settling.
  auto pruned = prune_empty_dirs(plan.data_root, plan.folder_path);
  // A folder settled as removed covers what lay inside it: the highest one the pruning
  // took above each extra.
  for (const auto& extra : plan.extras) {
    // Climbs from the extra's folder while folders are gone. If x/y/f.md was removed and another
    // file keeps x, then y is missing and x exists, so y is settled. It stays empty when the
    // extra's own folder survived.
    std::filesystem::path highest;
    for (auto folder = extra.clone_path.parent_path();
         veltrix::platform::path_is_under(folder.native(), plan.folder.native()); folder = folder.parent_path()) {
      std::error_code error;
      // The status is read without following links, so a dangling link counts as present. Any
      // other error also ends the climb, and the folder is not taken for removed.
      if (std::filesystem::symlink_status(folder, error).type() != std::filesystem::file_type::not_found) break;
      highest = folder;
    }
    if (!highest.empty()) self_writes.settle(highest);
  }
  if (!pruned) return std::unexpected(std::move(pruned.error()));
  return rows;
}

std::set<CopyKey> upstream_target_layout(const std::vector<RevertedPath>& rows) {
  std::set<CopyKey> keys;
  for (const RevertedPath& row : rows) {
    // Wrote and Noop rows removed no source, so no copy follows from them.
    if (row.kind != RevertKind::Deleted) continue;
    if (auto skill = skill_id_for_own_skill_md(row.path)) {
      if (auto key = commands::context_relative_path(*skill)) keys.emplace(key->context, key->prefix);
      // A skill's SKILL.md stops here even without a key, so it is not mapped a second time as an
      // ordinary path.
      continue;
    }
    if (auto mapped = sync::map_for_push(sync::Provider::claude, row.path)) {
      keys.emplace(mapped->context, mapped->relative);
    }
  }
  return keys;
}

// Duplicates are kept: if both the AGENTS.md and the legacy CLAUDE.md of one memory are given, it
// appears twice.
std::vector<ArtifactId> memory_path_filter(const std::vector<std::string>& paths) {
  std::vector<ArtifactId> memories;
  for (const std::string& path : paths) {
    auto id = veltrix::workspace::classify_path(path);
    if (id && id->kind() == ArtifactKind::Memory) {
      memories.push_back(std::move(*id));
    } else if (auto legacy = pr::memory_legacy::memory_id_from_legacy_path(path)) {
      memories.push_back(std::move(*legacy));
    }
  }
  return memories;
}

void collect_memory_ids(const std::vector<std::string>& listed, const std::set<std::string>& listed_set,
                        std::set<veltrix::model::ArtifactId>& ids) {
  for (const std::string& path : listed) {
    auto memory = pr::memory_legacy::memory_id_from_legacy_path(path);
    // A memory with both files in the revision adds nothing here, since its AGENTS.md is found in
    // `listed_set`. Ids already in the set stay, so several listings can be merged.
    if (memory && !listed_set.contains(pr::clone_scope::repository_path(*memory))) ids.insert(std::move(*memory));
  }
}

}  // namespace veltrix_lib::git
