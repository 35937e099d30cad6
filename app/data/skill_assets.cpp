/*
 * Lists, reads, writes, creates, deletes and renames the files that lie beside a skill's SKILL.md.
 * A caller's relative name is first resolved to an `AssetPath`: its absolute half serves messages
 * and self-write records, its data-relative half is what gets opened beneath the data root. Each
 * change is recorded as a self-write before the disk is touched and settled once it has succeeded;
 * a failed one stays unsettled. Listing walks open folder descriptors instead of path strings, so
 * a folder swapped for a link during the walk is not entered.
 */
#include "app/data/skill_assets.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/data/data_files.hpp"
#include "app/data/paths.hpp"
#include "app/fs/self_writes.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/path_components.hpp"
#include "platform/temp_sibling.hpp"
#include "platform/path_text.hpp"
#include "platform/rename.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::skill_assets {
namespace {

using veltrix::model::ArtifactId;
using veltrix::platform::SystemError;

constexpr std::string_view kNotASkill = "skill assets exist only on a skill";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// The skill's folder relative to the data root: its SKILL.md path without the name.
std::string skill_folder_relative(const ArtifactId& skill) {
  std::string relative = skill.relative_path();
  // Cuts at the last slash: "a/b/SKILL.md" becomes "a/b". The path must hold a slash.
  relative.resize(relative.rfind('/'));
  return relative;
}

using veltrix::platform::path_text;

// "<verb> <path>: <error>", or the escape text when a link stood on the way.
std::string failure(std::string_view verb, const std::filesystem::path& path, const SystemError& error,
                    const AssetPath& asset) {
  // The escape comes first because its message replaces the verb, path and system error
  // altogether.
  if (data_files::is_escape(error)) return data_files::escape_message(asset.data_relative);
  return std::string(verb) + " " + path_text(path) + ": " + data_files::error_text(error.code);
}

// Whether anything, a link included, holds the asset's name; a link on the way to it is
// the escape. An entry whose status cannot be read does not exist here: the write that
// follows reports why.
std::expected<bool, std::string> name_taken(const std::filesystem::path& data_root, const AssetPath& asset) {
  // Opened without making folders, so a missing parent simply means that the name is free.
  auto parent = data_files::open_parent(data_root, asset.data_relative, false);
  if (!parent) {
    if (data_files::is_escape(parent.error())) return std::unexpected(data_files::escape_message(asset.data_relative));
    return false;
  }
  struct stat status {};
  // The link itself is examined, not its target, so a dangling link still counts as holding the
  // name.
  return ::fstatat(parent->folder.get(), parent->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string already_exists(std::string_view rel) { return "an asset already exists at " + std::string(rel); }

// The walk below the open folder `folder`, whose path from the walk's root is
// `prefix` (empty for the root).
std::expected<void, std::string> walk(int folder, const std::filesystem::path& shown_folder,
                                      const std::string& prefix, std::vector<std::string>& list) {
  auto read_failure = [&](int code) { return "read " + path_text(shown_folder) + ": " + data_files::error_text(code); };
  // `fdopendir` takes over the descriptor it is given and `closedir` closes it. The duplicate
  // keeps `folder` open for the `fstatat` and `openat` calls below and for the caller.
  const int listing = ::dup(folder);
  if (listing < 0) return std::unexpected(read_failure(errno));
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    // Saved first, since `close` may overwrite `errno`.
    const int code = errno;
    ::close(listing);
    return std::unexpected(read_failure(code));
  }
  // Closes the listing on every return. The duplicate shares its read position with `folder`, so
  // the rewind that follows is what makes the listing start at the first entry.
  std::unique_ptr<DIR, int (*)(DIR*)> closer(entries, &::closedir);
  ::rewinddir(entries);
  for (;;) {
    // `readdir` returns null both at the end and on failure, and only `errno` tells them apart. It
    // is reset on each pass because calls made for the previous entry may have set it.
    errno = 0;
    const dirent* entry = ::readdir(entries);
    if (!entry) {
      if (errno != 0) return std::unexpected(read_failure(errno));
      return {};
    }
    const std::string_view name = entry->d_name;
    // The dot test also drops "." and "..", without which the recursion would re-enter the same
    // folders. A hidden folder is skipped with everything below it.
    if (name.starts_with('.') || veltrix::platform::is_temp_sibling(name)) continue;
    unsigned char type = entry->d_type;
    // Some file systems do not report a type in the listing, so it is then read from the entry
    // itself, without following a link.
    if (type == DT_UNKNOWN) {
      struct stat status {};
      if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since the listing
        return std::unexpected(read_failure(errno));
      }
      // `DT_LNK` here stands for anything that is neither folder nor regular file; the next test
      // drops it.
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
    }
    // Links, FIFOs, sockets and devices are no assets: reading one would follow it or block.
    if (type != DT_DIR && type != DT_REG) continue;
    // With prefix "docs", the entry "a.md" becomes "docs/a.md"; at the root it stays "a.md".
    const std::string relative = prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
    if (type == DT_DIR) {
      const std::filesystem::path inner = shown_folder / std::string(name);
      // Opened relative to the folder already held, and refusing a link, so the type read a moment
      // ago need not still be true.
      const int opened = ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (opened < 0) {
        // Replaced by a link since the listing: not entered.
        if (errno == ELOOP || errno == ENOTDIR) continue;
        return std::unexpected("read " + path_text(inner) + ": " + data_files::error_text(errno));
      }
      // Stays open until the recursion returns, as does the listing of each level, so the
      // descriptors in use grow with the depth of the tree.
      veltrix::platform::FileDescriptor child(opened);
      if (auto walked = walk(child.get(), inner, relative, list); !walked) return walked;
      continue;
    }
    // The whole relative path is compared, so only the skill's own canonical file is left out: a
    // file of that name in a subfolder is listed.
    if (!veltrix::platform::path_name_components(relative) || relative == kCanonicalName) continue;
    list.push_back(relative);
  }
}

}  // namespace

// Joins `rel` as given, without the validation that `asset_path` applies, and does not touch the
// disk.
std::optional<std::string> skill_asset_path(const ArtifactId& id, std::string_view rel) {
  if (id.kind() != veltrix::model::ArtifactKind::Skill) return std::nullopt;
  return skill_folder_relative(id) + "/" + std::string(rel);
}

std::expected<AssetPath, std::string> asset_path(const std::filesystem::path& data_root, const ArtifactId& skill,
                                                 std::string_view rel) {
  if (skill.kind() != veltrix::model::ArtifactKind::Skill) return std::unexpected(std::string(kNotASkill));
  auto folder = artifact_disk_path(data_root, skill);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto relative = validate_rel(rel);
  if (!relative) return std::unexpected(std::move(relative.error()));
  // Both halves are built from the validated `relative`, not from the raw `rel`, so they name the
  // same file.
  return AssetPath{*folder / *relative, skill_folder_relative(skill) + "/" + *relative};
}

std::expected<AssetPath, std::string> editable_asset_path(const std::filesystem::path& data_root,
                                                          const ArtifactId& skill, std::string_view rel) {
  auto asset = asset_path(data_root, skill, rel);
  // Only the top-level name is refused, in line with the walk: "docs/SKILL.md" passes this test.
  if (asset && rel == kCanonicalName) {
    return std::unexpected(std::string("`SKILL.md` is the skill's canonical file, not an asset"));
  }
  return asset;
}

// Paths are appended relative to `folder`. After a failure `list` still holds what was found
// before it.
std::expected<void, std::string> walk_folder_tree(int folder, const std::filesystem::path& shown_folder,
                                                  std::vector<std::string>& list) {
  return walk(folder, shown_folder, "", list);
}

std::expected<std::vector<std::string>, std::string> list_assets(const std::filesystem::path& data_root,
                                                                 const ArtifactId& skill) {
  if (skill.kind() != veltrix::model::ArtifactKind::Skill) return std::unexpected(std::string(kNotASkill));
  auto path = artifact_disk_path(data_root, skill);
  if (!path) return std::unexpected(std::move(path.error()));
  std::vector<std::string> list;
  auto root = veltrix::platform::open_folder(data_root);
  // A data root that cannot be opened gives an empty list, not an error.
  if (!root) return list;
  auto folder = veltrix::platform::open_beneath(root->get(), skill_folder_relative(skill), O_RDONLY | O_DIRECTORY);
  if (!folder) {
    const int code = folder.error().code;
    // A skill whose folder is absent, is no folder, or lies behind a link has no assets to show;
    // other failures, such as denied permission, are reported.
    if (code == ENOENT || code == ENOTDIR || data_files::is_escape(folder.error())) return list;
    return std::unexpected("read " + path_text(*path) + ": " + data_files::error_text(code));
  }
  if (auto walked = walk_folder_tree(folder->get(), *path, list); !walked) return std::unexpected(walked.error());
  // `readdir` promises no order. The comparison is by character code, so "B.md" comes before
  // "a.md".
  std::ranges::sort(list);
  return list;
}

std::expected<std::string, std::string> read_asset(const std::filesystem::path& data_root, const ArtifactId& skill,
                                                   std::string_view rel) {
  auto asset = editable_asset_path(data_root, skill, rel);
  if (!asset) return std::unexpected(std::move(asset.error()));
  auto bytes = data_files::read(data_root, asset->data_relative);
  if (!bytes) return std::unexpected(failure("read", asset->absolute, bytes.error(), *asset));
  // Refused rather than repaired: text with replaced bytes, once saved back, would overwrite the
  // original content.
  if (!veltrix::platform::is_valid_utf8(*bytes)) {
    return std::unexpected("read " + path_text(asset->absolute) + ": " + std::string(kNotUtf8));
  }
  return std::move(*bytes);
}

namespace {

// Records the self-write, then writes through `put` (the replacing or the creating
// writer of `data_files`), naming the failed step; settles what it wrote.
template <class Put>
std::expected<void, std::string> put_asset(fs::self_writes::RecentSelfWrites& self_writes,
                                           const AssetPath& asset, Put put) {
  // Comes before the write, so the record already exists when the change reaches the disk.
  self_writes.record(asset.absolute);
  auto written = put();
  if (written || written.error().step == data_files::WriteFailure::Step::stat) {
    self_writes.settle(asset.absolute);
    return {};  // a failed stat: written; only its time is unknown, and nothing here needs it
  }
  switch (written.error().step) {
    case data_files::WriteFailure::Step::create_parent:
      return std::unexpected(failure("create", asset.absolute.parent_path(), written.error().error, asset));
    case data_files::WriteFailure::Step::write:
      return std::unexpected(failure("write", asset.absolute, written.error().error, asset));
    // Already answered by the early return above; listed only so that the switch names each step.
    case data_files::WriteFailure::Step::stat: break;
  }
  std::unreachable();
}

}  // namespace

// Takes a path already resolved, so refusing SKILL.md is up to whoever made `asset`, as
// `editable_asset_path` does.
std::expected<void, std::string> write_asset(fs::self_writes::RecentSelfWrites& self_writes,
                                             const std::filesystem::path& data_root, const AssetPath& asset,
                                             std::string_view content) {
  return put_asset(self_writes, asset, [&] { return data_files::write(data_root, asset.data_relative, content); });
}

std::expected<void, std::string> create_asset(const std::filesystem::path& data_root,
                                              fs::self_writes::RecentSelfWrites& self_writes,
                                              const ArtifactId& skill, std::string_view rel) {
  auto asset = editable_asset_path(data_root, skill, rel);
  if (!asset) return std::unexpected(std::move(asset.error()));
  // Gives the plain "already exists" text. The write itself still goes through the creating
  // writer, not the replacing one.
  auto taken = name_taken(data_root, *asset);
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (*taken) return std::unexpected(already_exists(rel));
  return put_asset(self_writes, *asset, [&] { return data_files::write_new(data_root, asset->data_relative, ""); });
}

std::expected<void, std::string> delete_asset(const std::filesystem::path& data_root,
                                              fs::self_writes::RecentSelfWrites& self_writes,
                                              const ArtifactId& skill, std::string_view rel) {
  auto asset = editable_asset_path(data_root, skill, rel);
  if (!asset) return std::unexpected(std::move(asset.error()));
  self_writes.record(asset->absolute);
  auto removed = data_files::remove(data_root, asset->data_relative);
  // Returns before `settle`, leaving the record made above unsettled.
  if (!removed) return std::unexpected(failure("remove", asset->absolute, removed.error(), *asset));
  self_writes.settle(asset->absolute);
  return {};
}

std::expected<void, std::string> rename_asset(const std::filesystem::path& data_root,
                                              fs::self_writes::RecentSelfWrites& self_writes,
                                              const ArtifactId& skill, std::string_view from, std::string_view to) {
  auto source = editable_asset_path(data_root, skill, from);
  if (!source) return std::unexpected(std::move(source.error()));
  auto destination = editable_asset_path(data_root, skill, to);
  if (!destination) return std::unexpected(std::move(destination.error()));
  // Renaming a file to its own name is refused here too, since the source itself holds that name.
  auto taken = name_taken(data_root, *destination);
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (*taken) return std::unexpected(already_exists(to));

  // A link on the way to the source refuses the move before anything is made; any
  // other failure to reach it is the move's own.
  auto source_parent = data_files::open_parent(data_root, source->data_relative, false);
  if (!source_parent && data_files::is_escape(source_parent.error())) {
    return std::unexpected(data_files::escape_message(source->data_relative));
  }
  // Missing destination folders are made here, after the checks for a taken name and for links, so
  // those refusals leave the disk unchanged.
  auto destination_parent = data_files::open_parent(data_root, destination->data_relative, true);
  if (!destination_parent) {
    return std::unexpected(
        failure("create", destination->absolute.parent_path(), destination_parent.error(), *destination));
  }

  // A move changes both places, so both paths are recorded before it and settled after it.
  self_writes.record(source->absolute);
  self_writes.record(destination->absolute);
  const std::string both = "rename " + path_text(source->absolute) + " -> " + path_text(destination->absolute) + ": ";
  // The failure put off above is reported here with both paths, like a failure of the move.
  if (!source_parent) return std::unexpected(both + data_files::error_text(source_parent.error().code));
  // The earlier name check may be out of date by now, so the move itself must not replace
  // anything. It works on the two opened parents rather than resolving the paths again.
  auto moved = veltrix::platform::rename_no_replace(source_parent->folder.get(), source_parent->name,
                                                    destination_parent->folder.get(), destination_parent->name);
  if (!moved) return std::unexpected(both + data_files::error_text(moved.error().code));
  self_writes.settle(source->absolute);
  self_writes.settle(destination->absolute);
  return {};
}

}  // namespace veltrix_lib::commands::skill_assets
