/*
 * The body's result comes back through the child's exit status, where 255 is reserved for a failed
 * change of ids.
 */
#include "support/as_nobody.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltrix::testing {

int exit_code_as_nobody(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Supplementary groups first: root's would still open group-readable files.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(255);
    ::_exit(body() & 0xff);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  // A body that returns 255, or -1 after the 0xff mask, also ends here.
  if (WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

}  // namespace veltrix::testing
