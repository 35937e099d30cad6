#pragma once
// The built interface's files as the bridge serves them: a request path is resolved
// only beneath the interface folder, every component a plain name, and opened without
// following any link (platform/beneath.hpp), so neither `..` nor a link inside the
// folder can reach a file outside it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_descriptor.hpp"

namespace veltrix_bridge {

enum class StaticRefusal {
  not_found,  // no such regular file beneath the folder
  forbidden,  // the path names "..", holds a NUL, leaves the folder or meets a link
  failed,     // the file could not be read
};

struct StaticFile {
  std::string content_type;
  std::string bytes;
};

class StaticFiles {
 public:
  // Opens `folder` for the lifetime of the object. Fails with the system's text.
  static std::expected<StaticFiles, std::string> open(const std::filesystem::path& folder);

  // The file named by the decoded request path `path` ("/", a path ending in "/" and ""
  // name "index.html" of that folder). Empty components and "." are skipped.
  std::expected<StaticFile, StaticRefusal> read(std::string_view path) const;

 private:
  explicit StaticFiles(veltrix::platform::FileDescriptor root) : root_(std::move(root)) {}
  veltrix::platform::FileDescriptor root_;
};

// The media type for a file name's extension; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view name);

}  // namespace veltrix_bridge
