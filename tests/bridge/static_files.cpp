/*
 * Turns a request path into a file's bytes and media type, or one of three refusals. The path is
 * first reduced to plain components as text, then read beneath the folder descriptor that open()
 * obtained and the object owns. Both stages can refuse: the text stage by its own rules, the read
 * through its error code. The media type is taken from the reduced path, so a request for a folder
 * gets the type of its index page.
 */
#include "static_files.hpp"

#include <array>
#include <cerrno>
#include <utility>

#include "platform/beneath.hpp"

namespace veltrix_bridge {
namespace {

// The relative path beneath the folder, or the refusal of a path that tries to leave it.
std::expected<std::string, StaticRefusal> relative_path(std::string_view path) {
  // A NUL would end the name early wherever it is handed on as a C string, so the name checked
  // here and the name opened could differ.
  if (path.find('\0') != std::string_view::npos) return std::unexpected(StaticRefusal::forbidden);
  std::string out;
  std::string_view last;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    last = path.substr(start, end - start);
    // Refused even where the path would stay inside, as in "a/../b". Only a whole component
    // counts, so "a..b" passes as a plain name.
    if (last == "..") return std::unexpected(StaticRefusal::forbidden);
    if (!last.empty() && last != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(last);
    }
    // "docs//a/" gives the components "docs", "", "a" and "", so out is "docs/a" and last is
    // empty, which leads to "docs/a/index.html" below.
    if (end == path.size()) break;
    start = end + 1;
  }
  // A path ending in a folder's name asks for that folder's page.
  if (last.empty() || last == ".") {
    // For "" and "/" out is still empty and gets no separator, which keeps the result relative.
    if (!out.empty()) out.push_back('/');
    out.append("index.html");
  }
  return out;
}

StaticRefusal refusal_of(const veltrix::platform::SystemError& error) {
  switch (error.code) {
    case ELOOP:  // a link on the way
    case EXDEV: return StaticRefusal::forbidden;
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case EINVAL: return StaticRefusal::not_found;  // EINVAL: a pipe or a device, not a file
    // Other errors, such as EACCES, stay apart from not_found, so an unreadable file is not
    // reported as a missing one.
    default: return StaticRefusal::failed;
  }
}

}  // namespace

std::expected<StaticFiles, std::string> StaticFiles::open(const std::filesystem::path& folder) {
  auto root = veltrix::platform::open_folder(folder);
  if (!root) return std::unexpected("open " + folder.string() + ": " + root.error().message());
  return StaticFiles(std::move(*root));
}

std::expected<StaticFile, StaticRefusal> StaticFiles::read(std::string_view path) const {
  auto relative = relative_path(path);
  if (!relative) return std::unexpected(relative.error());
  auto bytes = veltrix::platform::read_file_beneath(root_.get(), *relative);
  if (!bytes) return std::unexpected(refusal_of(bytes.error()));
  StaticFile out;
  out.content_type = std::string(content_type_for(*relative));
  out.bytes = std::move(*bytes);
  return out;
}

std::string_view content_type_for(std::string_view name) {
  struct Type {
    std::string_view extension;
    std::string_view media;
  };
  static constexpr std::array kTypes{
      Type{".html", "text/html; charset=utf-8"},
      Type{".js", "text/javascript; charset=utf-8"},
      Type{".mjs", "text/javascript; charset=utf-8"},
      Type{".css", "text/css; charset=utf-8"},
      Type{".json", "application/json"},
      Type{".map", "application/json"},
      Type{".svg", "image/svg+xml"},
      Type{".png", "image/png"},
      Type{".jpg", "image/jpeg"},
      Type{".jpeg", "image/jpeg"},
      Type{".gif", "image/gif"},
      Type{".ico", "image/x-icon"},
      Type{".webp", "image/webp"},
      Type{".woff", "font/woff"},
      Type{".woff2", "font/woff2"},
      Type{".ttf", "font/ttf"},
      Type{".wasm", "application/wasm"},
      Type{".txt", "text/plain; charset=utf-8"},
  };
  // The folder part is cut off first, so that the dot in "v1.2/readme" is not taken for the start
  // of an extension. Of several dots the last one counts: "app.js.map" is looked up as ".map".
  const std::size_t slash = name.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = file.substr(dot);
  // The comparison is exact, so "A.PNG" gets the fallback type.
  for (const Type& type : kTypes) {
    if (type.extension == extension) return type.media;
  }
  return "application/octet-stream";
}

}  // namespace veltrix_bridge
