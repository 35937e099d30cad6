#include "platform/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/path_components.hpp"

namespace veltrix::platform {
namespace {

std::atomic<bool> g_forced_walk{false};
// Set once the kernel has refused openat2 itself; never cleared, as a seccomp filter
// does not go away while the process runs.
std::atomic<bool> g_openat2_refused{false};

// The path as the error texts show it; a NUL would cut a log line short.
std::string shown(std::string_view relative) {
  std::string out;
  out.reserve(relative.size());
  for (const char c : relative) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

SystemError error_of(int code, std::string_view call, std::string_view relative) {
  return SystemError{.code = code, .operation = std::string(call) + " " + shown(relative)};
}


std::string joined(const std::vector<std::string_view>& parts) {
  if (parts.empty()) return ".";
  std::string out;
  for (const std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

long call_openat2(int dir, const char* path, int flags, mode_t mode, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  // openat2 refuses a mode without a flag that creates.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
  how.resolve = resolve;
  return ::syscall(SYS_openat2, dir, path, &how, sizeof how);
}

// ENOSYS or EPERM for a resolution that cannot be refused tells a filter apart from a
// file that the caller may not open.
bool kernel_refuses_openat2() {
  const long fd = call_openat2(AT_FDCWD, "/", O_PATH | O_CLOEXEC, 0, 0);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return false;
  }
  return errno == ENOSYS || errno == EPERM;
}

int retrying_openat(int dir, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name, flags, mode);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return fd;
}

// A folder beneath `dir` that is no link. With O_DIRECTORY the kernel answers a link
// with ENOTDIR even under O_NOFOLLOW, so a link is told apart to answer ELOOP as
// openat2 does.
int open_folder_component(int dir, const std::string& name, int flags) {
  const int fd = retrying_openat(dir, name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd >= 0 || errno != ENOTDIR) return fd;
  struct stat status {};
  if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    errno = ELOOP;
  } else {
    errno = ENOTDIR;
  }
  return -1;
}

// One folder beneath `dir`, made first when `create` (setting `*made` when this call
// made it), opened read-only so the caller can also flush it. `new_parent`: `dir` was
// made just now, so the name is most likely free.
int open_or_make_folder(int dir, const std::string& name, bool create, bool* made, bool new_parent = false) {
  // Most folders exist: the open comes first, as a mkdir locks the parent for writing;
  // in a folder made just now the mkdir comes first and spares a failing open.
  if (!create || !new_parent) {
    const int fd = open_folder_component(dir, name, O_RDONLY);
    if (fd >= 0 || !create || errno != ENOENT) return fd;
  }
  // EEXIST may be a folder, a file or a link made meanwhile; the open without following tells.
  if (::mkdirat(dir, name.c_str(), 0777) == 0) {
    if (made != nullptr) *made = true;
  } else if (errno != EEXIST) {
    return -1;
  }
  return open_folder_component(dir, name, O_RDONLY);
}

std::expected<FileDescriptor, SystemError> walk_open(int root, const std::vector<std::string_view>& parts,
                                                     int flags, mode_t mode, std::string_view relative) {
  // stack.back() is the folder reached so far; empty means the root itself, so a ".."
  // with nothing to pop would leave the root.
  std::vector<FileDescriptor> stack;
  const auto current = [&] { return stack.empty() ? root : stack.back().get(); };
  std::string name;
  const std::size_t folders = parts.empty() ? 0 : parts.size() - 1;
  for (std::size_t i = 0; i < folders; ++i) {
    if (parts[i] == "..") {
      if (stack.empty()) return std::unexpected(error_of(EXDEV, "open", relative));
      stack.pop_back();
      continue;
    }
    name.assign(parts[i]);
    // O_PATH needs no read permission, as the kernel's own lookup does not.
    const int fd = open_folder_component(current(), name, O_PATH);
    if (fd < 0) return std::unexpected(error_of(errno, "open", relative));
    stack.emplace_back(fd);
  }
  const bool up = !parts.empty() && parts.back() == "..";
  if (up) {
    if (stack.empty()) return std::unexpected(error_of(EXDEV, "open", relative));
    stack.pop_back();
  }
  // A string of its own: GCC 12 at -O3 takes an assignment of "." over the reused
  // `name` for a copy of unbounded size (a false -Wstringop-overflow).
  const std::string last = parts.empty() || up ? std::string(".") : std::string(parts.back());
  const int fd = retrying_openat(current(), last.c_str(), flags | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(error_of(errno, "open", relative));
  FileDescriptor file(fd);
  // With O_PATH, O_NOFOLLOW opens a link itself instead of refusing it.
  if ((flags & O_PATH) != 0) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return std::unexpected(error_of(errno, "fstat", relative));
    if (S_ISLNK(status.st_mode)) return std::unexpected(error_of(ELOOP, "open", relative));
  }
  return file;
}

// The same walk for a path whose links are followed while they stay beneath the
// root: each link found on the way is read and its target takes its place, so a
// relative target resolves from the link's folder and ".." may climb back to the root
// but never past it. An absolute target leaves the root (EXDEV), as openat2 says.
std::expected<FileDescriptor, SystemError> walk_open_following(int root, const std::vector<std::string_view>& parts,
                                                               int flags, mode_t mode, std::string_view relative) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit
  std::deque<std::string> pending(parts.begin(), parts.end());
  std::vector<FileDescriptor> stack;
  const auto current = [&] { return stack.empty() ? root : stack.back().get(); };
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      if (stack.empty()) return std::unexpected(error_of(EXDEV, "open", relative));
      stack.pop_back();
      continue;
    }
    struct stat status {};
    if (::fstatat(current(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
      if (++links > kMaxLinks) return std::unexpected(error_of(ELOOP, "open", relative));
      std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
      const ssize_t length = ::readlinkat(current(), name.c_str(), target.data(), target.size());
      if (length < 0) return std::unexpected(error_of(errno, "readlink", relative));
      target.resize(static_cast<std::size_t>(length));
      if (target.starts_with('/')) return std::unexpected(error_of(EXDEV, "open", relative));
      const std::vector<std::string_view> spliced = path_components(target);
      pending.insert(pending.begin(), spliced.begin(), spliced.end());
      continue;
    }
    if (pending.empty()) {
      // A link swapped in since the check above is refused, not followed.
      const int fd = retrying_openat(current(), name.c_str(), flags | O_NOFOLLOW, mode);
      if (fd < 0) return std::unexpected(error_of(errno, "open", relative));
      return FileDescriptor(fd);
    }
    const int fd = open_folder_component(current(), name, O_PATH);
    if (fd < 0) return std::unexpected(error_of(errno, "open", relative));
    stack.emplace_back(fd);
  }
  const int fd = retrying_openat(current(), ".", flags, mode);
  if (fd < 0) return std::unexpected(error_of(errno, "open", relative));
  return FileDescriptor(fd);
}

// openat2 with `resolve`, or none when the kernel refuses openat2 itself (a seccomp
// filter); the refusal is remembered for the rest of the process.
std::optional<std::expected<FileDescriptor, SystemError>> try_openat2(int root,
                                                                      const std::vector<std::string_view>& parts,
                                                                      int flags, mode_t mode, std::uint64_t resolve,
                                                                      std::string_view relative) {
  if (g_forced_walk.load() || g_openat2_refused.load()) return std::nullopt;
  const std::string path = joined(parts);
  for (;;) {
    const long fd = call_openat2(root, path.c_str(), flags, mode, resolve);
    if (fd >= 0) return FileDescriptor(static_cast<int>(fd));
    const int code = errno;
    if (code == EINTR || code == EAGAIN) continue;
    if (code != ENOSYS && code != EPERM) return std::unexpected(error_of(code, "open", relative));
    if (kernel_refuses_openat2()) {
      g_openat2_refused.store(true);
      return std::nullopt;
    }
    return std::unexpected(error_of(code, "open", relative));
  }
}

// The flags both resolvers are given: close-on-exec always, no controlling terminal
// unless O_PATH (which takes no other flags), and never O_NOFOLLOW, which would only
// make openat2 hand out a link opened with O_PATH.
int resolver_flags(int flags) {
  return (flags | O_CLOEXEC | ((flags & O_PATH) != 0 ? 0 : O_NOCTTY)) & ~O_NOFOLLOW;
}

}  // namespace

void force_component_walk(bool on) { g_forced_walk.store(on); }

std::expected<FileDescriptor, SystemError> open_beneath(int root, std::string_view relative, int flags,
                                                        mode_t mode) {
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(error_of(EINVAL, "open", relative));
  flags = resolver_flags(flags);
  const std::vector<std::string_view> parts = path_components(relative);
  if (auto opened = try_openat2(root, parts, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS,
                                relative)) {
    return std::move(*opened);
  }
  return walk_open(root, parts, flags, mode, relative);
}

std::expected<FileDescriptor, SystemError> open_beneath_following_links(int root, std::string_view relative, int flags,
                                                                        mode_t mode) {
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(error_of(EINVAL, "open", relative));
  flags = resolver_flags(flags);
  const std::vector<std::string_view> parts = path_components(relative);
  if (auto opened = try_openat2(root, parts, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, relative)) {
    return std::move(*opened);
  }
  return walk_open_following(root, parts, flags, mode, relative);
}

std::expected<struct stat, SystemError> stat_beneath(int root, std::string_view relative) {
  auto file = open_beneath(root, relative, O_PATH);
  if (!file) return std::unexpected(std::move(file.error()));
  struct stat status {};
  if (::fstat(file->get(), &status) != 0) return std::unexpected(error_of(errno, "fstat", relative));
  return status;
}

std::expected<std::string, SystemError> read_file_beneath(int root, std::string_view relative,
                                                          struct stat* status) {
  auto file = open_beneath(root, relative, O_RDONLY | O_NONBLOCK);
  if (!file) return std::unexpected(std::move(file.error()));
  struct stat own {};
  if (::fstat(file->get(), &own) != 0) return std::unexpected(error_of(errno, "fstat", relative));
  if (S_ISDIR(own.st_mode)) return std::unexpected(error_of(EISDIR, "read", relative));
  if (!S_ISREG(own.st_mode)) return std::unexpected(error_of(EINVAL, "read", relative));

  auto text = read_regular_to_end(file->get(), static_cast<std::size_t>(own.st_size));
  if (!text) return std::unexpected(error_of(text.error().code, "read", relative));
  if (status != nullptr) *status = own;
  return text;
}

std::expected<std::string, SystemError> read_to_end(int fd, std::size_t size_hint) {
  std::string text;
  // One byte past the hint sees the end without a second call, or a file that grew.
  std::size_t capacity = size_hint + 1;
  std::size_t used = 0;
  text.resize(capacity);
  for (;;) {
    const ssize_t got = ::read(fd, text.data() + used, capacity - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_system_error("read"));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used == capacity) {
      capacity *= 2;
      text.resize(capacity);
    }
  }
  text.resize(used);
  return text;
}

std::expected<std::string, SystemError> read_regular_to_end(int fd, std::size_t size) {
  std::string text;
  text.resize(size + 1);
  for (;;) {
    const ssize_t got = ::read(fd, text.data(), text.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_system_error("read"));
    }
    if (static_cast<std::size_t>(got) <= size) {
      text.resize(static_cast<std::size_t>(got));
      return text;
    }
    break;
  }
  // Grown since its size was taken: the rest as any file's.
  auto rest = read_to_end(fd, size);
  if (!rest) return rest;
  text += *rest;
  return text;
}

std::expected<void, SystemError> write_all(int fd, std::string_view bytes, std::string_view operand) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_system_error("write", operand));
    }
    if (written == 0) {
      std::string operation = "write";
      if (!operand.empty()) operation.append(" ").append(operand);
      return std::unexpected(SystemError{.code = EIO, .operation = operation + " (no bytes accepted)"});
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<std::vector<FileDescriptor>, SystemError> open_folder_chain_beneath(int root, std::string_view relative,
                                                                                 bool create, std::size_t* made,
                                                                                 std::size_t skip, bool new_root) {
  const std::string_view call = create ? "mkdir" : "open";
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(error_of(EINVAL, call, relative));
  std::vector<FileDescriptor> chain;
  const auto current = [&] { return chain.empty() ? root : chain.back().get(); };
  std::string name;
  std::size_t index = 0;
  bool new_parent = new_root;
  for (const std::string_view part : path_components(relative)) {
    if (part == "..") return std::unexpected(error_of(EXDEV, call, relative));
    if (index++ < skip) continue;
    name.assign(part);
    bool made_now = false;
    const int fd = open_or_make_folder(current(), name, create, &made_now, new_parent);
    if (fd < 0) return std::unexpected(error_of(errno, call, relative));
    chain.emplace_back(fd);
    new_parent = made_now;
    if (made_now && made != nullptr) ++*made;
  }
  return chain;
}

std::expected<FileDescriptor, SystemError> make_folders_beneath(int root, std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(error_of(EINVAL, "mkdir", relative));
  std::vector<FileDescriptor> stack;
  const auto current = [&] { return stack.empty() ? root : stack.back().get(); };
  std::string name;
  for (const std::string_view part : path_components(relative)) {
    if (part == "..") {
      if (stack.empty()) return std::unexpected(error_of(EXDEV, "mkdir", relative));
      stack.pop_back();
      continue;
    }
    name.assign(part);
    const int fd = open_or_make_folder(current(), name, true, nullptr);
    if (fd < 0) return std::unexpected(error_of(errno, "open", relative));
    stack.emplace_back(fd);
  }
  if (!stack.empty()) return std::move(stack.back());
  const int fd = retrying_openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(error_of(errno, "open", relative));
  return FileDescriptor(fd);
}

}  // namespace veltrix::platform
