#pragma once
// Runs a piece of a test as the unprivileged user "nobody", for the file permission
// cases that root (which the tests run as) would pass straight through.
#include <functional>

namespace veltrix::testing {

// The user and group id that the child takes.
inline constexpr unsigned kNobody = 65534;

// Forks, drops the child's group and user id to `kNobody`, runs `body` there and
// answers its result (0..254) through the exit status. Answers -1 when the child
// could not drop its ids or did not exit normally. Paths `body` uses must be
// reachable by "nobody" (a TempDir is 0700: open it up first).
int exit_code_as_nobody(const std::function<int()>& body);

}  // namespace veltrix::testing
