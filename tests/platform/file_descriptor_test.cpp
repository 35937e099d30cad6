#include "platform/file_descriptor.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace veltrix::platform {
namespace {

// The size of this process's descriptor table, as the kernel reports it.
long table_size() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("FDSize:")) return std::stol(line.substr(7));
  }
  return -1;
}

long open_descriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
}

// Runs the growth in a forked child, whose limit and table are its own, and answers 0
// when it held, or which check failed.
int grow_in_child(long ask_times, long limit_times) {
  const pid_t child = ::fork();
  if (child == 0) {
    const long before = table_size();
    if (before <= 0) ::_exit(1);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    const long ask = before * ask_times;
    long bound = ask;
    if (limit_times > 0) {
      bound = before * limit_times;
      limit.rlim_cur = static_cast<rlim_t>(bound);
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
    } else if (limit.rlim_cur != RLIM_INFINITY && static_cast<long>(limit.rlim_cur) < ask) {
      ::_exit(0);  // nothing to show under this machine's limit
    }
    const long open = open_descriptors();
    grow_descriptor_table(static_cast<int>(ask));
    const long after = table_size();
    if (after < bound) ::_exit(4);
    if (limit_times > 0 && after >= ask) ::_exit(5);
    if (open_descriptors() != open) ::_exit(6);
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status);
}

TEST(DescriptorTable, GrowsToTheCountAskedOrTheOpenFilesLimitAndLeavesNothingOpen) {
  EXPECT_EQ(grow_in_child(8, 0), 0) << "grown to the count asked";
  EXPECT_EQ(grow_in_child(16, 4), 0) << "grown only as far as the limit";
  EXPECT_EQ(grow_in_child(1, 0), 0) << "a table already that large";
}

}  // namespace
}  // namespace veltrix::platform
