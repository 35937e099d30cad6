#pragma once
// The running processes as /proc shows them: id, executable name and real user, for
// telling which processes are instances of a program run by the same user.
#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.hpp"

namespace veltrix::platform {

struct ProcessEntry {
  pid_t pid = 0;
  // The final component of the executable's path, without the " (deleted)" mark of a
  // replaced or removed file. None when the system refuses to say (another user's
  // process, or one that made itself unreadable).
  std::optional<std::string> exe_name;
  uid_t real_uid = 0;
};

// The process `pid`, or none when it does not exist, has ended (a zombie) or has no
// executable (a kernel thread). Fails with the system's error for anything else.
std::expected<std::optional<ProcessEntry>, SystemError> read_process(pid_t pid);

// Every live process with an executable, in /proc order, this one included. Processes
// that end during the scan are left out. Fails when /proc cannot be read.
std::expected<std::vector<ProcessEntry>, SystemError> list_processes();

}  // namespace veltrix::platform
