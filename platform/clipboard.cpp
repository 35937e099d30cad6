/*
 * Builds two clipboard texts from URIs; the second puts its separator before each item, so no line
 * feed ends it.
 */
#include "platform/clipboard.hpp"

namespace veltrix::platform {

std::string uri_list_text(std::span<const std::string> uris) {
  std::string out;
  for (const std::string& uri : uris) out += uri + "\r\n";
  return out;
}

std::string gnome_copied_files_text(std::span<const std::string> uris) {
  std::string out = "copy";
  for (const std::string& uri : uris) out += "\n" + uri;
  return out;
}

}  // namespace veltrix::platform
