#pragma once
// The entries of an open folder with what each one is, links not followed: the one
// listing for callers that must tell a real folder from a link to one.
#include <expected>
#include <string>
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

}  // namespace veltrix::platform
