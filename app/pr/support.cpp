/*
 * Compares skill folders in the working tree with a git revision and answers whether side files
 * may be pushed. Both forms of skill_folder_scans feed scan_skill_folders, which walks the working
 * files, takes the revision's names from a ready listing or from one git call, compares the shared
 * files in one batch and then derives the operations. The single-skill functions are thin layers
 * over it. A scan's operations mean something only while its listed flag is true, so callers test
 * that first.
 */
#include "app/pr/support.hpp"

#include <algorithm>
#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/side_files/categories.hpp"
#include "app/side_files/memory_meta.hpp"
#include "app/side_files/workflow_denylist.hpp"
#include "app/side_files/workflow_type.hpp"
#include "app/data/data_files.hpp"
#include "app/data/skill_assets.hpp"
#include "app/data/workspace_state.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/conflict_markers.hpp"
#include "app/git/revisions.hpp"
#include "app/pr/clone_scope.hpp"
#include "core/origins.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::support {
namespace {
constexpr std::string_view kMain = "origin/main";
constexpr std::string_view kParseError = "ParseError";

using ipc::dto::pr::PrFileOp;

// The skill's folder, only for an identity whose names stay single path components.
std::optional<std::string> checked_skill_dir(const std::filesystem::path& data_root,
                                             const veltrix::model::ArtifactId& id) {
  if (!id.checked_disk_path(data_root)) return std::nullopt;
  return skill_repo_dir(id);
}

// The skill folder ("contexts/<context>/skills/<slug>/", four components) that the
// repository path `path` lies in, or none.
std::optional<std::string_view> skill_folder_of(std::string_view path) {
  // Each round moves end just past the next slash: for "contexts/a/skills/b/x/y.md" the fourth
  // stops after "b/" and gives "contexts/a/skills/b/". A path with fewer than four slashes lies in
  // no skill folder. The component names are not compared here; the caller's lookup does that.
  std::size_t end = 0;
  for (int component = 0; component < 4; ++component) {
    end = path.find('/', end);
    if (end == std::string_view::npos) return std::nullopt;
    ++end;
  }
  return path.substr(0, end);
}

// Why main's listing failed, or none when `origin/main` does not resolve at all (a
// clone never fetched), where main holding nothing is the true answer.
std::optional<std::string> listing_failure(const git::GitRunner& git, const std::filesystem::path& data_root,
                                           std::string_view revision, const git::GitError& failed) {
  // Only the name origin/main can be absent without that being an error. For it three cases are
  // told apart: resolving fails and its own message is given, it resolves and the listing's
  // message stands, or it names no commit and there is no failure.
  if (revision != kMain) return failed.message;
  auto main = git::origin_main_commit(git, data_root);
  if (!main) return std::move(main.error().message);
  if (*main) return failed.message;
  return std::nullopt;
}

SidecarPushCheck check_of(bool blocked) {
  if (!blocked) return {};
  return {true, std::string(kParseError)};
}
}  // namespace

std::optional<std::string> skill_repo_dir(const veltrix::model::ArtifactId& id) {
  if (id.kind() != veltrix::model::ArtifactKind::Skill) return std::nullopt;
  std::string path = clone_scope::repository_path(id);
  constexpr std::string_view kSkillFile = "SKILL.md";
  // Only the file name is cut, so "contexts/a/skills/b/SKILL.md" becomes "contexts/a/skills/b/".
  // The prefix search and the plain concatenations below rely on that final slash.
  if (path.ends_with(kSkillFile)) path.resize(path.size() - kSkillFile.size());
  return path;
}

std::expected<std::set<std::string>, std::string> skill_working_files(const std::filesystem::path& data_root,
                                                                      std::string_view folder) {
  std::set<std::string> files;
  if (folder.empty()) return files;
  const std::string skill_file = std::string(folder) + "SKILL.md";
  // Tested apart from the walk; if the walk names the file as well, the set keeps it once.
  if (commands::data_files::is_regular_file(data_root, skill_file)) files.insert(skill_file);
  auto root = veltrix::platform::open_folder(data_root);
  if (!root) return std::unexpected(root.error().message());
  auto opened = veltrix::platform::open_beneath(root->get(), folder, O_RDONLY | O_DIRECTORY);
  // A skill folder that is gone holds no files; one that cannot be opened is unread.
  if (!opened && opened.error().code == ENOENT) return files;
  if (!opened) return std::unexpected("read " + (data_root / folder).string() + ": " + opened.error().message());
  std::vector<std::string> below;
  if (auto walked = commands::skill_assets::walk_folder_tree(opened->get(), data_root / folder, below); !walked) {
    return std::unexpected(std::move(walked.error()));
  }
  // The walk's names are relative to the folder. The prefix turns them into repository paths, the
  // form git lists, so the two sets can be compared directly.
  for (const std::string& file : below) files.insert(std::string(folder) + file);
  return files;
}

namespace {

// The scans of `ids` against `revision`, whose whole tree is `listing` when given; else
// the folders are listed at `revision` by name.
std::vector<SkillFolderScan> scan_skill_folders(const git::GitRunner& git, const std::filesystem::path& data_root,
                                                const std::vector<veltrix::model::ArtifactId>& ids,
                                                const std::optional<std::vector<std::string>>& extra_paths,
                                                std::string_view revision, const git::TreeListing* listing) {
  // One scan for each id, in the order of ids. An id without a usable folder keeps its empty,
  // listed scan.
  std::vector<SkillFolderScan> scans(ids.size());
  std::vector<std::optional<std::string>> folders;
  // Holds a list of indexes because the same skill may be asked for twice: its folder is then
  // listed once and the names go to both scans.
  std::map<std::string, std::vector<std::size_t>> by_folder;  // a folder to the scans of it
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Pushed before the skip below, so that folders[i] always belongs to ids[i], with nullopt for
    // an id that has no folder.
    folders.push_back(checked_skill_dir(data_root, ids[i]));
    if (!folders.back()) continue;
    auto working = skill_working_files(data_root, *folders.back());
    if (working) {
      scans[i].working_files = std::move(*working);
    } else {
      // Files that could not be read are no files gone: the scan is not to be trusted.
      scans[i].listed = false;
      scans[i].listing_failure = {SkillScanFailure::Source::walk, std::move(working.error())};
    }
    by_folder[*folders.back()].push_back(i);
  }
  if (by_folder.empty()) return scans;

  if (listing != nullptr) {
    // The files below each folder, as `ls-tree -r --name-only` names them: no trees.
    for (const auto& [folder, scanned] : by_folder) {
      // Paths sharing a prefix stand together in the sorted listing, so the run starts at
      // lower_bound and ends at the first path without it. The folder's final slash keeps
      // "contexts/a/skills/b/" from taking in "contexts/a/skills/b2/x.md".
      for (auto entry = listing->lower_bound(folder); entry != listing->end() && entry->first.starts_with(folder);
           ++entry) {
        if (entry->second.type == "tree") continue;
        for (std::size_t i : scanned) scans[i].main_files.insert(entry->first);
      }
    }
  } else {
    // One listing of every folder, each path handed to the folder it lies in.
    std::vector<std::string> pathspecs;
    for (const auto& [folder, scanned] : by_folder) pathspecs.push_back(folder);
    // When origin/main does not resolve, listing_failure gives none and neither branch runs.
    // main_files then stays empty, nothing is shared, and each working file ends up as a create.
    if (auto listed = git::ls_tree_names(git, data_root, revision, pathspecs)) {
      for (std::string& path : *listed) {
        auto folder = skill_folder_of(path);
        auto owner = folder ? by_folder.find(std::string(*folder)) : by_folder.end();
        // Drops a path that lies in no requested folder.
        if (owner == by_folder.end()) continue;
        for (std::size_t i : owner->second) scans[i].main_files.insert(path);
      }
    } else if (auto failure = listing_failure(git, data_root, revision, listed.error())) {
      // Goes over all scans, so one for an id without a folder is marked unlisted as well.
      for (SkillFolderScan& scan : scans) {
        if (!scan.listed) continue;  // its own walk failed first
        scan.listed = false;
        scan.listing_failure = {SkillScanFailure::Source::git, *failure};
      }
    }
  }
  // Only a file on both sides needs its content compared: one batch for all of them.
  std::vector<std::string> shared;
  for (const auto& [folder, scanned] : by_folder) {
    // Scans of one folder are made the same way, so the first stands for the others and no path
    // enters the batch twice.
    const SkillFolderScan& scan = scans[scanned.front()];
    // set_intersection needs both ranges sorted alike, which two sets of strings are.
    std::ranges::set_intersection(scan.working_files, scan.main_files, std::back_inserter(shared));
  }
  const auto equal = git::working_files_match_revision(git, data_root, revision, shared, listing);
  if (!equal) {
    // Without main's contents every shared file would read as updated.
    for (SkillFolderScan& scan : scans) {
      if (!scan.listed) continue;  // its own walk failed first
      scan.listed = false;
      scan.listing_failure = {SkillScanFailure::Source::git, equal.error().message};
    }
    return scans;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!folders[i]) continue;
    SkillFolderScan& scan = scans[i];
    // With working files A and B and main files B and C, A is created, B is updated only if its
    // content differs, and C is deleted. Deletes come after the creates and updates.
    for (const std::string& path : scan.working_files) {
      if (!scan.main_files.contains(path)) {
        scan.operations.push_back({path, PrFileOp::Create});
      } else if (auto found = equal->find(path); found == equal->end() || !found->second) {
        // A path missing from the batch's result counts as different, so a file that was not
        // compared is published rather than passed over.
        scan.operations.push_back({path, PrFileOp::Update});
      }
    }
    // extra_paths replaces main's list and does not add to it: a file on main that it leaves out
    // is not deleted, and a present but empty list deletes nothing. The set removes duplicates and
    // sorts the deletes. The list is taken as given for each id, with no filter by folder.
    const std::set<std::string> gone = extra_paths ? std::set<std::string>(extra_paths->begin(), extra_paths->end())
                                                   : scan.main_files;
    for (const std::string& path : gone) {
      if (!scan.working_files.contains(path)) scan.operations.push_back({path, PrFileOp::Delete});
    }
  }
  return scans;
}

}  // namespace

std::vector<SkillFolderScan> skill_folder_scans(const git::GitRunner& git, const std::filesystem::path& data_root,
                                                const std::vector<veltrix::model::ArtifactId>& ids,
                                                const std::optional<std::vector<std::string>>& extra_paths) {
  // Without a listing, the folders are listed by name at origin/main, and a failure there is
  // sorted out by listing_failure.
  return scan_skill_folders(git, data_root, ids, extra_paths, kMain, nullptr);
}

std::vector<SkillFolderScan> skill_folder_scans(const git::GitRunner& git, const std::filesystem::path& data_root,
                                                const std::vector<veltrix::model::ArtifactId>& ids,
                                                std::string_view main_commit, const git::TreeListing& main_listing) {
  // The commit and the listing must belong together: names come from main_listing and contents are
  // compared at main_commit, so a pair from two different commits would give wrong operations.
  return scan_skill_folders(git, data_root, ids, std::nullopt, main_commit, &main_listing);
}

SkillFolderScan skill_folder_scan(const git::GitRunner& git, const std::filesystem::path& data_root,
                                  const veltrix::model::ArtifactId& id,
                                  const std::optional<std::vector<std::string>>& extra_paths) {
  // front() is valid because one id gives exactly one scan, even when it is not a skill.
  return std::move(skill_folder_scans(git, data_root, {id}, extra_paths).front());
}

std::expected<std::vector<SkillFileOp>, SkillScanFailure> skill_folder_file_ops(
    const git::GitRunner& git, const std::filesystem::path& data_root, const veltrix::model::ArtifactId& id,
    const std::optional<std::vector<std::string>>& extra_paths) {
  SkillFolderScan scan = skill_folder_scan(git, data_root, id, extra_paths);
  // A walk failure and a git failure both end here. An id that is not a skill passes, with an
  // empty list of operations.
  if (!scan.listed) return std::unexpected(std::move(scan.listing_failure));
  return std::move(scan.operations);
}

std::expected<bool, std::string> skill_delete_is_phantom(const git::GitRunner& git,
                                                         const std::filesystem::path& data_root,
                                                         const veltrix::model::ArtifactId& id) {
  if (id.kind() != veltrix::model::ArtifactKind::Skill) return false;
  const auto folder = checked_skill_dir(data_root, id);
  if (!folder) return true;
  const std::string skill_file = *folder + "SKILL.md";
  // The working tree is asked first, so a skill still on disk is answered without running git.
  if (commands::data_files::is_regular_file(data_root, skill_file)) return false;
  auto listed = git::ls_tree_names(git, data_root, kMain, skill_file);
  if (!listed) {
    if (auto failure = listing_failure(git, data_root, kMain, listed.error())) return std::unexpected(std::move(*failure));
    // origin/main names no commit here, so there is nothing on main to delete.
    return true;
  }
  // Compared with the exact one-path list: an empty answer, or one naming anything else, makes the
  // delete a phantom.
  return *listed != std::vector<std::string>{skill_file};
}

SidecarPushCheck categories_push_check(const std::filesystem::path& data_root) {
  return check_of(commands::categories::registry_push_blocked(data_root));
}

SidecarPushCheck memory_meta_push_check(const std::filesystem::path& data_root) {
  return check_of(commands::memory_meta::memory_meta_push_blocked(data_root));
}

SidecarPushCheck workflow_type_push_check(const std::filesystem::path& data_root, std::string_view relative) {
  return check_of(commands::workflow_type::workflow_type_push_blocked(data_root, relative));
}

SidecarPushCheck origins_push_check(const std::filesystem::path& data_root, std::string_view relative) {
  // An empty root is answered as not blocked before any read, so the relative path is not looked
  // up on its own.
  if (data_root.empty()) return {};
  auto bytes = commands::data_files::read(data_root, relative);
  if (!bytes) return {};
  // One failing test is enough to block. UTF-8 is tested first, so the marker count and the parser
  // see only valid text.
  return check_of(!veltrix::platform::is_valid_utf8(*bytes) || git::count_conflict_markers(*bytes) > 0 ||
                  !veltrix::origins::parse_origins_file(*bytes));
}

SidecarPushCheck denylist_push_check(const std::filesystem::path& data_root) {
  return check_of(commands::workflow_denylist::denylist_push_blocked(data_root));
}

}  // namespace veltrix_lib::pr::support
