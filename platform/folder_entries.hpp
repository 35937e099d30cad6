#pragma once
// The entries of an open folder with what each one is, links not followed: the one
// listing for callers that must tell a real folder from a link to one, and beneath it
// the plain reader the walks over thousands of folders call for speed.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.hpp"

namespace veltrix::platform {

struct FolderEntry {
  enum class Type { folder, link, regular, other };
  std::string name;
  Type type = Type::other;
};

// Every entry of the open folder `folder` but "." and "..", in listing order, from its
// beginning; the descriptor is not consumed. Fails with the error of "opendir",
// "readdir" or, for an entry whose type the listing does not give, "fstatat <name>".
std::expected<std::vector<FolderEntry>, SystemError> list_folder_entries(int folder);

// Reads the entries of the open `folder` from where its reading stands, "." and ".."
// left out: each name, NUL-terminated, and its type as the listing gives it (a DT_*
// value, DT_UNKNOWN where the file system tells none). False, with errno set, when the
// listing fails.
bool read_folder_entries(int folder, const std::function<void(std::string_view name, unsigned char type)>& take);

}  // namespace veltrix::platform
