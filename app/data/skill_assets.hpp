#pragma once
// The files of a skill beside its SKILL.md (scripts, references, templates): named by
// a "/"-separated path below the skill folder, listed, read, created, saved, moved and
// deleted on the disk at every request, never through the workspace. Every operation
// works beneath the data root and follows no link: a shared clone can commit
// "docs -> ~/.ssh", and an asset named docs/… must then reach nothing. An empty root
// (no data folder mounted) reaches nothing either. None keeps state.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/artifact_id.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}

namespace veltrix_lib::commands::skill_assets {

// The asset name that is the skill's own file; docs/SKILL.md is an ordinary asset.
inline constexpr std::string_view kCanonicalName = "SKILL.md";

// An asset placed in the data folder.
struct AssetPath {
  std::filesystem::path absolute;  // the skill folder joined with the name
  std::string data_relative;       // contexts/<ctx>/skills/<name>/<rel>
};

// The asset's data-relative path for a skill identity ("/" throughout), none for any
// other kind. The name is not checked.
std::optional<std::string> skill_asset_path(const veltrix::model::ArtifactId& id, std::string_view rel);

// Where the asset `rel` of `skill` lies. Fails, in this order, with "skill assets
// exist only on a skill", the escape text of `artifact_disk_path`, or the texts of
// `validate_rel`.
std::expected<AssetPath, std::string> asset_path(const std::filesystem::path& data_root,
                                                 const veltrix::model::ArtifactId& skill, std::string_view rel);

// `asset_path`, then refuses the name "SKILL.md" exactly with "`SKILL.md` is the
// skill's canonical file, not an asset".
std::expected<AssetPath, std::string> editable_asset_path(const std::filesystem::path& data_root,
                                                          const veltrix::model::ArtifactId& skill,
                                                          std::string_view rel);

// Appends the files below the open folder `folder` to `list`, each as its path relative
// to that folder joined with "/", in listing order, depth first. Names beginning with
// ".", temporary siblings ("<x>.vx-tmp-<pid>-<n>"), links, FIFOs, sockets and devices
// are neither listed nor entered; a file whose path has a name that is not UTF-8 is left out, and so is the
// top-level "SKILL.md". Fails
// with "read <folder>: <error>" for the folder that could not be listed (`shown` names
// `folder`); what was appended stays.
std::expected<void, std::string> walk_folder_tree(int folder, const std::filesystem::path& shown,
                                                  std::vector<std::string>& list);

// The skill's assets in ascending byte order. A skill folder that is missing, is not a
// folder, or is or lies under a link lists as empty. Fails with the kind and escape
// texts of `asset_path`, or the walk's text.
std::expected<std::vector<std::string>, std::string> list_assets(const std::filesystem::path& data_root,
                                                                 const veltrix::model::ArtifactId& skill);

// The asset's text exactly as stored. Only a regular file is read, without blocking on
// a FIFO. Fails with the texts of `editable_asset_path`, the escape text and the
// asset's data-relative path for a link on the way or at the name, "read <path>:
// <error>", or "read <path>: stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_asset(const std::filesystem::path& data_root,
                                                   const veltrix::model::ArtifactId& skill, std::string_view rel);

// Records the asset as a self-write, then creates its missing folders and replaces it
// with `content` atomically. Fails with the escape text for a link on the way or at the
// name, "create <folder>: <error>" or "write <path>: <error>"; the previous file then
// stays whole.
std::expected<void, std::string> write_asset(fs::self_writes::RecentSelfWrites& self_writes,
                                             const std::filesystem::path& data_root, const AssetPath& asset,
                                             std::string_view content);

// A new empty asset, its folders made as needed. Fails with the texts of
// `editable_asset_path`, "an asset already exists at <rel>" (`rel` as given; a link
// there counts), the escape text, "create <folder>: <error>", or "write <path>: File
// exists" for a file that appeared meanwhile, whose content stays.
std::expected<void, std::string> create_asset(const std::filesystem::path& data_root,
                                              fs::self_writes::RecentSelfWrites& self_writes,
                                              const veltrix::model::ArtifactId& skill, std::string_view rel);

// Removes the asset file, or the link at its name, never a folder; folders that become
// empty stay. Fails with the texts of `editable_asset_path`, the escape text, or
// "remove <path>: <error>" ("Is a directory" for a folder).
std::expected<void, std::string> delete_asset(const std::filesystem::path& data_root,
                                              fs::self_writes::RecentSelfWrites& self_writes,
                                              const veltrix::model::ArtifactId& skill, std::string_view rel);

// Moves the asset `from` (a link there moves as the link) to `to`, never replacing:
// makes the folders of `to` first, which stay when the move fails. Fails with the texts
// of `editable_asset_path` for `from`, then for `to`, "an asset already exists at <to>"
// (a move onto itself too), the escape text, "create <folder>: <error>", or "rename
// <from path> -> <to path>: <error>".
std::expected<void, std::string> rename_asset(const std::filesystem::path& data_root,
                                              fs::self_writes::RecentSelfWrites& self_writes,
                                              const veltrix::model::ArtifactId& skill, std::string_view from,
                                              std::string_view to);

}  // namespace veltrix_lib::commands::skill_assets
