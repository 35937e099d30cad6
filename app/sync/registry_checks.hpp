#pragma once
// The checks and look-ups that the target registry's adds, reconfigurations and
// removals share, with their refusal texts.
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "app/sync/storage.hpp"

namespace veltrix_lib::commands::target {

inline constexpr std::string_view kGlobalReadOnly = "the built-in global auto-target is read-only";

// "unknown target id `<id>`".
std::string unknown_target(std::string_view id);

// The first target with `id`, contexts in slug order, lists in order.
std::optional<veltrix_lib::sync::storage::FoundTarget> find_target(const veltrix_lib::sync::SyncTargetsBlob& targets,
                                                                   std::string_view id);

// Whether `contexts/<context>` beneath `data_root` is a folder, read without following
// a link. A context that is not one plain path component never names a path.
bool context_folder_exists(const std::filesystem::path& data_root, std::string_view context);

// `context_folder_exists`, or "context `<context>` does not exist".
std::expected<void, std::string> check_context_folder(const std::filesystem::path& data_root,
                                                      std::string_view context);

// Whether `path` names a folder (links followed): "target path is unreachable: " and
// why ("not an absolute path", or the system's text: a NUL is "Invalid argument"), or
// "target path is not a directory". A relative path would resolve against the
// process's working folder, another one at each launch.
std::expected<void, std::string> check_target_folder(std::string_view path);

inline constexpr std::string_view kRootFolderTarget = "the root folder `/` cannot be a sync target";
inline constexpr std::string_view kDataFolderTarget =
    "the data folder and the folders inside it cannot be sync targets: the sync would write into the clone";
inline constexpr std::string_view kHoldsDataFolderTarget =
    "a folder that holds the data folder cannot be a sync target";

inline constexpr std::string_view kSystemFolderTarget =
    "a folder of /proc, /sys or /dev cannot be a sync target: they are the system's, not files";

// Whether resolving `path` (absolute) passes through /proc, /sys or /dev: the path as
// written, or any link on its way, followed one component at a time as the kernel does.
bool reaches_system_folder(std::string_view path);

// Whether `path` may be a sync target beside the data clone at `data_root` (empty: none
// mounted): `/`, a path that names /proc, /sys or /dev or reaches them through a link
// on its way (`/proc/self/cwd` is the process's working folder), the clone itself, a
// folder inside it and one that holds it are refused with the texts above. Links are
// resolved first. With `may_hold_data_folder` (the home folder of the auto-target) a
// folder that holds the clone passes. The sync's writer asks the same of every folder
// it writes beneath.
std::expected<void, std::string> check_target_root(const std::filesystem::path& path,
                                                   const std::filesystem::path& data_root,
                                                   bool may_hold_data_folder = false);

// The one check of a folder offered as a sync target, whatever the door (an add, a
// move, a resume, a manual validation, a dismissed candidate): `check_target_folder`,
// then `check_target_root` beside each clone of `clones` that is not empty (the mounted
// clone, and a data folder that an argument names), in that order.
std::expected<void, std::string> check_target_path(std::string_view path,
                                                   std::initializer_list<std::filesystem::path> clones);

}  // namespace veltrix_lib::commands::target
