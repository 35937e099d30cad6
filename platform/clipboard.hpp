#pragma once
// How the program puts files on the desktop clipboard: as a list of file URIs that a
// file manager pastes as copies. The clipboard is a set of functions so that tests and
// the test bridge record what would be placed instead of taking the user's clipboard.
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace veltrix::platform {

// The step at which placing files failed; callers word their text by it.
enum class ClipboardStep { open, empty, copy };

struct ClipboardFailure {
  ClipboardStep step = ClipboardStep::open;
  std::string reason;  // why, for the user: "no display", "the clipboard refused the data"
  friend bool operator==(const ClipboardFailure&, const ClipboardFailure&) = default;
};

struct Clipboard {
  // Replaces the clipboard's content with `uris` (file URIs, in order) as copied files.
  // Called on the thread that runs the toolkit's main loop, which then serves the data
  // to other programs. Fails at the step that went wrong; the old content may be gone.
  std::function<std::expected<void, ClipboardFailure>(const std::vector<std::string>& uris)> place_file_uris;
};

// The "text/uri-list" form of `uris`: each URI followed by CRLF.
std::string uri_list_text(std::span<const std::string> uris);

// The "x-special/gnome-copied-files" form of `uris`: "copy", then "\n" and each URI.
std::string gnome_copied_files_text(std::span<const std::string> uris);

}  // namespace veltrix::platform
