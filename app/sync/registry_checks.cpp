/*
 * Decides whether a folder may serve as a sync target, and looks up targets and context folders
 * for the registry commands. A path passes two stages: `check_target_folder` asks whether it is
 * absolute and a reachable directory, then `check_target_root` refuses locations by where they
 * lie, namely the filesystem root, system folders and places that overlap the data folder.
 * `check_target_path` runs both stages against several clones. Refusals travel back as the error
 * text of an `expected`, and nothing here writes to disk or keeps state between calls.
 */
#include "app/sync/registry_checks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "app/data/data_files.hpp"
#include "app/fs/path_identity.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::commands::target {
namespace {

std::unexpected<std::string> unreachable(std::string_view why) {
  return std::unexpected("target path is unreachable: " + std::string(why));
}

// Matches whole components: "/proc" and "/proc/1" count, "/process" does not. The equality test
// comes first, so `path[top.size()]` is read only when the path is longer than `top`.
bool names_system_folder(std::string_view path) {
  for (std::string_view top : {"/proc", "/sys", "/dev"}) {
    if (path == top || (path.starts_with(top) && path[top.size()] == '/')) return true;
  }
  return false;
}

}  // namespace

// Resolves the path one component at a time, testing each prefix before its link is read, so a
// path that merely passes through a system folder counts too: "/proc/../home" is true at "/proc".
// Leading slashes are dropped, so a relative path would be walked as if it began at "/"; callers
// must pass an absolute one.
bool reaches_system_folder(std::string_view path) {
  std::vector<std::string> pending;  // components still to walk, the next one last
  auto push_components = [&pending](std::string_view text) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t slash = std::min(text.find('/', start), text.size());
      if (slash > start) pieces.emplace_back(text.substr(start, slash - start));
      start = slash + 1;
    }
    // Reversed because `pending` is popped from the back: "a/b" is stored as b, a, and a link's
    // components are walked before what followed the link.
    pending.insert(pending.end(), pieces.rbegin(), pieces.rend());
  };
  push_components(path);
  std::string resolved;  // "" is "/"
  for (int links = 0; !pending.empty();) {
    const std::string piece = std::move(pending.back());
    pending.pop_back();
    if (piece == ".") continue;
    if (piece == "..") {
      // Drops the last component: "/a/b" becomes "/a", "/a" becomes "", and ".." at the root stays
      // there.
      resolved.resize(resolved.rfind('/') == std::string::npos ? 0 : resolved.rfind('/'));
      continue;
    }
    const std::string candidate = resolved + "/" + piece;
    if (names_system_folder(candidate)) return true;
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(candidate.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
      resolved = candidate;  // no link (or none readable): the folder check judges it
      continue;
    }
    if (++links > 40) return false;  // a loop: the folder check reports it
    const std::string_view text(target.data(), static_cast<std::size_t>(length));
    // An absolute link restarts at the root; a relative one continues from `resolved`, which still
    // names the folder holding the link.
    if (text.starts_with('/')) resolved.clear();
    push_components(text);
  }
  return names_system_folder(resolved.empty() ? "/" : resolved);
}

std::string unknown_target(std::string_view id) { return "unknown target id `" + std::string(id) + "`"; }

std::optional<veltrix_lib::sync::storage::FoundTarget> find_target(const veltrix_lib::sync::SyncTargetsBlob& targets,
                                                                   std::string_view id) {
  for (const auto& [context, list] : targets.by_context) {
    for (const auto& target : list) {
      if (target.id == id) return veltrix_lib::sync::storage::FoundTarget{context, target};
    }
  }
  return std::nullopt;
}

bool context_folder_exists(const std::filesystem::path& data_root, std::string_view context) {
  // Keeps a name such as "../x" from leading the lookup out of "contexts/".
  if (!veltrix::model::is_single_path_component(context)) return false;
  auto folder = data_files::stat(data_root, "contexts/" + std::string(context));
  return folder && S_ISDIR(folder->st_mode);
}

std::expected<void, std::string> check_context_folder(const std::filesystem::path& data_root,
                                                      std::string_view context) {
  if (context_folder_exists(data_root, context)) return {};
  return std::unexpected("context `" + std::string(context) + "` does not exist");
}

std::expected<void, std::string> check_target_folder(std::string_view path) {
  // `c_str()` would end at the NUL, so `stat` would judge a shorter path than the one given.
  if (path.find('\0') != std::string_view::npos) return unreachable(data_files::error_text(EINVAL));
  if (!std::filesystem::path(path).is_absolute()) return unreachable("not an absolute path");
  struct stat folder {};
  if (::stat(std::string(path).c_str(), &folder) != 0) return unreachable(data_files::error_text(errno));
  if (!S_ISDIR(folder.st_mode)) return std::unexpected(std::string("target path is not a directory"));
  return {};
}

std::expected<void, std::string> check_target_root(const std::filesystem::path& path,
                                                   const std::filesystem::path& data_root, bool may_hold_data_folder) {
  // Comes before the data folder comparison, since "/" holds every folder and
  // `may_hold_data_folder` would let it through.
  if (path_identity::nesting_of(path, "/") == path_identity::Nesting::same) {
    return std::unexpected(std::string(kRootFolderTarget));
  }
  if (path.is_absolute() && reaches_system_folder(path.native())) return std::unexpected(std::string(kSystemFolderTarget));
  if (data_root.empty()) return {};
  switch (path_identity::nesting_of(path, data_root)) {
    case path_identity::Nesting::same:
    case path_identity::Nesting::inside: return std::unexpected(std::string(kDataFolderTarget));
    case path_identity::Nesting::holds:
      if (may_hold_data_folder) return {};
      return std::unexpected(std::string(kHoldsDataFolderTarget));
    case path_identity::Nesting::apart: return {};
  }
  std::unreachable();
}

}  // namespace veltrix_lib::commands::target

namespace veltrix_lib::commands::target {

std::expected<void, std::string> check_target_path(std::string_view path,
                                                   std::initializer_list<std::filesystem::path> clones) {
  if (auto folder = check_target_folder(path); !folder) return folder;
  bool judged = false;
  for (const std::filesystem::path& clone : clones) {
    if (clone.empty()) continue;
    judged = true;
    if (auto root = check_target_root(path, clone); !root) return root;
  }
  // With no clone to compare, the root and system folder refusals still have to run.
  if (!judged) return check_target_root(path, {});
  return {};
}

}  // namespace veltrix_lib::commands::target
