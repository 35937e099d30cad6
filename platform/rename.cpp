/*
 * Sends every rename through one helper, which picks the system call by its flags and turns a
 * failure into a SystemError. The overloads without folder descriptors pass AT_FDCWD, and the call
 * name handed along serves only the error text.
 */
#include "platform/rename.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

namespace veltrix::platform {
namespace {

// c_str() would silently cut such a name short and act on another file.
bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

std::expected<void, SystemError> rename_with(unsigned int flags, const char* call, int from_dir,
                                             const std::filesystem::path& from, int to_dir,
                                             const std::filesystem::path& to) {
  // Stays EINVAL when a name holds a NUL: no system call runs then, and errno would be left over
  // from something else.
  int code = EINVAL;
  if (!holds_nul(from) && !holds_nul(to)) {
    // Without flags the plain renameat is enough, so a replacing rename does not depend on
    // renameat2 being supported.
    const int result = flags == 0 ? ::renameat(from_dir, from.c_str(), to_dir, to.c_str())
                                  : ::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), flags);
    if (result == 0) return {};
    // Copied at once, since building the strings below may change errno.
    code = errno;
  }
  return std::unexpected(SystemError{
      .code = code, .operation = std::string(call) + " " + from.string() + " -> " + to.string()});
}

}  // namespace

std::expected<void, SystemError> rename_no_replace(int from_dir, const std::filesystem::path& from,
                                                   int to_dir, const std::filesystem::path& to) {
  // The flag makes the existence test and the move one step in the kernel; a separate check
  // beforehand would leave a gap in which another process could create the destination.
  return rename_with(RENAME_NOREPLACE, "renameat2", from_dir, from, to_dir, to);
}

std::expected<void, SystemError> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  return rename_no_replace(AT_FDCWD, from, AT_FDCWD, to);
}

std::expected<void, SystemError> rename_replacing(int from_dir, const std::filesystem::path& from,
                                                  int to_dir, const std::filesystem::path& to) {
  return rename_with(0, "renameat", from_dir, from, to_dir, to);
}

std::expected<void, SystemError> rename_replacing(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  return rename_replacing(AT_FDCWD, from, AT_FDCWD, to);
}

}  // namespace veltrix::platform
