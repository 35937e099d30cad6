/*
 * Starts real child processes and checks what list_processes and read_process report about them.
 * Child holds a process that is past its exec, while the zombie and vanished cases fork directly
 * because they depend on when the child is reaped. A process that is gone or a zombie is a
 * successful answer with no entry, not an error.
 */
#include "platform/process_scan.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;

// A child running `program` with `argument`, started once exec has succeeded and
// killed and reaped at the end of the test.
class Child {
 public:
  Child(const fs::path& program, const char* argument) {
    int ready[2];
    // O_CLOEXEC makes a successful exec close the child's write end. Without it the running
    // program would keep the pipe open and the read below would block.
    EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string name = program.filename().string();
      char* const argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>(argument), nullptr};
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
    ::close(ready[1]);
    // The parent has closed its own write end by now, so the read returns 0 once the child's copy
    // is closed too.
    char byte;
    EXPECT_EQ(::read(ready[0], &byte, 1), 0) << "exec finished, closing the pipe";
    ::close(ready[0]);
  }
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Returns a copy of the entry, or none when the list has no such pid.
std::optional<ProcessEntry> find(const std::vector<ProcessEntry>& processes, pid_t pid) {
  const auto found = std::ranges::find(processes, pid, &ProcessEntry::pid);
  if (found == processes.end()) return std::nullopt;
  return *found;
}

TEST(ProcessScan, FindsAStartedChildWithItsExecutableNameAndUser) {
  const Child child("/bin/sleep", "30");
  const auto processes = list_processes();
  ASSERT_TRUE(processes) << processes.error().message();
  const auto entry = find(*processes, child.pid());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->exe_name, "sleep");
  EXPECT_EQ(entry->real_uid, ::getuid());

  const auto self = find(*processes, ::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->exe_name, fs::read_symlink("/proc/self/exe").filename().string());
}

TEST(ProcessScan, AReplacedExecutableKeepsItsNameWithoutTheDeletedMark) {
  testing::TempDir dir;
  // A private copy can be deleted while it runs, and its name differs from "sleep".
  fs::copy_file("/bin/sleep", dir / "veltrix");
  fs::permissions(dir / "veltrix", fs::perms::owner_all);
  const Child child(dir / "veltrix", "30");
  // The child is already running this file, so the kernel keeps it alive and marks the link target
  // with " (deleted)".
  fs::remove(dir / "veltrix");
  ASSERT_TRUE(fs::read_symlink("/proc/" + std::to_string(child.pid()) + "/exe")
                  .string()
                  .ends_with(" (deleted)"));
  const auto entry = read_process(child.pid());
  // The outer check says the read worked, the inner one that a process was found.
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->exe_name, "veltrix");
}

// The state letter of a process, from the field after the parenthesised name.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name may itself hold a ")", so the last one is searched for. In "12 (sleep) S 1" it stands
  // at index 9, and the state letter two further on at 11.
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST(ProcessScan, SkipsAZombieChild) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (state_of(child) != 'Z' && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(state_of(child), 'Z');

  const auto processes = list_processes();
  ASSERT_THAT(processes, Succeeds());
  EXPECT_FALSE(find(*processes, child));
  const auto entry = read_process(child);
  ASSERT_THAT(entry, Succeeds());
  EXPECT_FALSE(*entry);
  // Reaped last, because reaping removes the zombie that the checks above need.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
}

TEST(ProcessScan, AVanishedProcessIsNone) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const auto entry = read_process(child);
  ASSERT_THAT(entry, Succeeds());
  EXPECT_FALSE(*entry);
}

}  // namespace
}  // namespace veltrix::platform
