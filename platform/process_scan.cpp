/*
 * Reads processes from /proc. The listing walks the numeric folder names and passes each id to
 * read_process, which opens that process's folder once and takes the state, the user and the
 * executable link through it. A process that vanishes on the way counts as absent, not as an
 * error. A refused executable link only leaves the name unset, while other failures travel up as a
 * SystemError and end the whole scan.
 */
#include "platform/process_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>

#include "platform/file_descriptor.hpp"

namespace veltrix::platform {
namespace {

constexpr std::string_view deleted_mark = " (deleted)";

// ENOENT is the answer for a missing folder or link, ESRCH the one for reading through a folder
// whose process has ended.
bool gone(int code) { return code == ENOENT || code == ESRCH; }

// The whole of a small /proc file, read through the open folder of the process.
std::expected<std::string, SystemError> read_proc_file(int process_dir, const char* name) {
  FileDescriptor fd(::openat(process_dir, name, O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return std::unexpected(last_system_error("open", name));
  std::string text;
  char buffer[4096];
  while (true) {
    // Files in /proc do not announce their size, so the text is read until a read gives 0.
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::unexpected(last_system_error("read", name));
    if (count == 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

// The value after "<key>:" on its line of a /proc status file, or empty.
std::string_view status_field(std::string_view status, std::string_view key) {
  std::size_t start = 0;
  while (start < status.size()) {
    std::size_t end = status.find('\n', start);
    if (end == std::string_view::npos) end = status.size();
    const std::string_view line = status.substr(start, end - start);
    // The colon test keeps a key from matching a longer one that starts with it, and the size test
    // comes first so that indexing the line stays in range.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      std::string_view value = line.substr(key.size() + 1);
      while (!value.empty() && (value.front() == '\t' || value.front() == ' ')) value.remove_prefix(1);
      return value;
    }
    start = end + 1;
  }
  return {};
}

template <class Number>
std::optional<Number> leading_number(std::string_view text) {
  Number value{};
  // Parsing stops at the first character that is no digit, so "1000\t1000" gives 1000. A caller
  // that needs the whole text to be a number must check that itself.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::string exe_base_name(std::string target) {
  // The mark goes first, as it follows the file name: "/usr/bin/app (deleted)" becomes
  // "/usr/bin/app" and then "app".
  if (target.ends_with(deleted_mark)) target.resize(target.size() - deleted_mark.size());
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

}  // namespace

std::expected<std::optional<ProcessEntry>, SystemError> read_process(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  // Reading through one open folder keeps every answer about the same process even if
  // the id is reused meanwhile.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) {
    if (gone(errno)) return std::nullopt;
    return std::unexpected(last_system_error("open", folder));
  }

  auto status = read_proc_file(dir.get(), "status");
  if (!status) {
    if (gone(status.error().code)) return std::nullopt;
    status.error().operation += " of " + folder;
    return std::unexpected(std::move(status.error()));
  }
  const std::string_view state = status_field(*status, "State");
  // The value starts with the state letter, as in "S (sleeping)"; Z is a zombie and X a dead
  // process.
  if (state.empty() || state.front() == 'Z' || state.front() == 'X') return std::nullopt;
  // The Uid line holds several ids, the real one first, and leading_number takes just that one.
  const auto real_uid = leading_number<uid_t>(status_field(*status, "Uid"));
  if (!real_uid) return std::unexpected(SystemError{.code = EIO, .operation = "parse Uid of " + folder});

  ProcessEntry entry{.pid = pid, .exe_name = std::nullopt, .real_uid = *real_uid};
  std::string target(4096, '\0');
  const ssize_t length = ::readlinkat(dir.get(), "exe", target.data(), target.size());
  if (length < 0) {
    // A kernel thread has no executable; a process that ended since has none left.
    if (gone(errno)) return std::nullopt;
    // Reading the link takes more rights than reading the status, so the id and user are still
    // reported, without a name.
    if (errno == EACCES || errno == EPERM) return entry;
    return std::unexpected(last_system_error("readlink exe of", folder));
  }
  target.resize(static_cast<std::size_t>(length));
  entry.exe_name = exe_base_name(std::move(target));
  return entry;
}

std::expected<std::vector<ProcessEntry>, SystemError> list_processes() {
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return std::unexpected(last_system_error("opendir", "/proc"));
  std::vector<ProcessEntry> processes;
  while (true) {
    // readdir gives null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each turn because read_process may have set it since.
    errno = 0;
    const dirent* item = ::readdir(proc.get());
    if (item == nullptr) {
      if (errno != 0) return std::unexpected(last_system_error("readdir", "/proc"));
      return processes;
    }
    const std::string_view name(item->d_name);
    const auto pid = leading_number<pid_t>(name);
    // Printing the number back and comparing rejects names that merely start with digits, such as
    // "12ab".
    if (!pid || std::to_string(*pid) != name) continue;  // not a process folder
    auto process = read_process(*pid);
    if (!process) return std::unexpected(std::move(process.error()));
    // An empty optional is a process that has ended or has no executable.
    if (*process) processes.push_back(std::move(**process));
  }
}

}  // namespace veltrix::platform
