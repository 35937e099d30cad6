#pragma once
// The user's base folders: roaming application data, local application data and the
// home folder, from the XDG base-directory variables and HOME.
#include <expected>
#include <filesystem>
#include <string>

namespace veltrix::platform {

enum class KnownFolder {
  roaming_app_data,  // $XDG_CONFIG_HOME, else $HOME/.config
  local_app_data,    // $XDG_STATE_HOME, else $HOME/.local/state
  profile,           // $HOME
};

// The system does not report the folder: the XDG variable is unusable and HOME is
// unset, empty or not an absolute path.
struct FolderNotReported {
  bool operator==(const FolderNotReported&) const = default;
};

// The folder as the environment names it now; it may not exist yet. An XDG variable
// that is unset, empty or relative is ignored, as the base-directory rules say. Reads
// the environment only, creates nothing.
std::expected<std::filesystem::path, FolderNotReported> known_folder(KnownFolder folder);

// Why `folder` is not reported, as one text: "the user's configuration folder is
// unknown: neither XDG_CONFIG_HOME nor HOME names an absolute folder" and its siblings.
std::string unreported_text(KnownFolder folder);

}  // namespace veltrix::platform
