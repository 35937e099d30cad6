/*
 * Exercises the lock that open_lock_file takes and the probe that asks about it without keeping
 * it. Locks are held by scoped objects, so leaving a block releases them, while the file itself
 * stays on disk. Rivals are tried both from a forked child and from a second descriptor in the
 * same process.
 */
#include "platform/lock_file.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using testing::TempDir;

// What a second process sees when it tries the lock: runs the attempt in a forked
// child and returns its verdict through the exit status.
enum class Seen { locked = 10, sharing_violation = 11, other_failure = 12 };

Seen attempt_in_child(const fs::path& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const auto lock = open_lock_file(path);
    // _exit ends the child at once, without destructors or exit handlers, so it never runs on into
    // the rest of the parent's test.
    if (lock) ::_exit(static_cast<int>(Seen::locked));
    ::_exit(static_cast<int>(lock.error().kind == LockFailureKind::sharing_violation
                                 ? Seen::sharing_violation
                                 : Seen::other_failure));
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only if the child exited by itself; a status of 10 then
  // becomes Seen::locked.
  EXPECT_TRUE(WIFEXITED(status));
  return static_cast<Seen>(WEXITSTATUS(status));
}

TEST(LockFile, AHeldLockIsASharingViolationForASecondProcess) {
  TempDir dir;
  const fs::path path = dir / "instance.lock";
  {
    auto held = open_lock_file(path);
    ASSERT_TRUE(held) << held.error().error.message();
    EXPECT_EQ(attempt_in_child(path), Seen::sharing_violation);
  }
  // Closing the descriptor released it; the file stays.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(attempt_in_child(path), Seen::locked);
}

TEST(LockFile, TwoDescriptorsInOneProcessExcludeEachOther) {
  TempDir dir;
  auto folder = open_folder(dir.path());
  ASSERT_THAT(folder, Succeeds());
  auto first = open_lock_file(folder->get(), "4312.lock");
  ASSERT_THAT(first, Succeeds());
  EXPECT_TRUE(fs::exists(dir / "4312.lock"));
  // Close-on-exec keeps a program started later from inheriting the descriptor.
  EXPECT_NE(::fcntl(first->fd(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(first->fd(), F_GETFL) & O_ACCMODE, O_RDWR);
  // The first lock was opened by name beneath a folder descriptor and this one by full path, yet
  // both reach the same file. Classic POSIX record locks belong to the process and would let the
  // second attempt succeed.
  const auto second = open_lock_file(dir / "4312.lock");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LockFailureKind::sharing_violation);
}

TEST(LockFile, AMissingFolderIsASystemFailure) {
  TempDir dir;
  // The "instances" folder was never made, and opening a lock does not create it, hence ENOENT.
  const auto lock = open_lock_file(dir / "instances" / "1.lock");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockFailureKind::system);
  EXPECT_EQ(lock.error().error.code, ENOENT);
}

TEST(ProbeLockFile, HeldNotHeldAndMissing) {
  TempDir dir;
  const fs::path path = dir / "instances" / "77.lock";
  EXPECT_EQ(probe_lock_file(path), LockProbe::not_held);  // missing folder
  fs::create_directory(dir / "instances");
  EXPECT_EQ(probe_lock_file(path), LockProbe::not_held);  // missing file
  EXPECT_FALSE(fs::exists(path)) << "a probe creates nothing";

  {
    auto held = open_lock_file(path);
    ASSERT_THAT(held, Succeeds());
    EXPECT_EQ(probe_lock_file(path), LockProbe::held);
    EXPECT_EQ(probe_lock_file(path), LockProbe::held) << "a probe releases nothing";
  }
  EXPECT_EQ(probe_lock_file(path), LockProbe::not_held);  // left behind by an ended holder
  // The lock taken here is a temporary and is released at the end of the statement.
  EXPECT_TRUE(open_lock_file(path)) << "a probe leaves no lock behind";
}

TEST(ProbeLockFile, OtherOpenFailuresAreFailures) {
  TempDir dir;
  // Following this link never reaches a file, so the open fails with ELOOP. That differs from a
  // missing file, which the probe reports as not held.
  fs::create_symlink("1.lock", dir / "1.lock");  // a link to itself
  const auto probe = probe_lock_file(dir / "1.lock");
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().code, ELOOP);
}

}  // namespace
}  // namespace veltrix::platform
