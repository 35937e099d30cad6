/*
 * Checks that files and folders are told apart by volume, inode and birth time, read through an
 * open descriptor. identity_of opens a path and reads its identity, and inode_of unpacks the inode
 * for comparison with stat. Where the file system keeps no birth time, the checks that depend on
 * it are left out. A bad descriptor must give EBADF.
 */
#include "platform/file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file_descriptor.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

using veltrix::testing::FailsWith;

namespace fs = std::filesystem;
using testing::TempDir;

FilesystemIdentity identity_of(const fs::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.is_open()) << path;
  const auto identity = file_identity(fd.get());
  // The message is streamed only when the check fails, so error() is not called on a result that
  // holds a value.
  EXPECT_TRUE(identity.has_value()) << identity.error().message();
  // After a failed read the test is already marked failed and goes on with an empty identity.
  return identity.value_or(FilesystemIdentity{});
}

std::uint64_t inode_of(const FilesystemIdentity& identity) {
  std::uint64_t inode = 0;
  // The lowest byte comes first: 0x34, 0x12 and six zeros give 0x1234. Each byte is widened before
  // the shift, because an int could not be shifted by 32 or more.
  for (std::size_t i = 0; i < 8; ++i) inode |= std::uint64_t{identity.file_id[i]} << (8 * i);
  return inode;
}

TEST(FileIdentity, CarriesDeviceInodeAndBirthTime) {
  TempDir dir;
  testing::write_file(dir / "f", "x");
  const auto identity = identity_of(dir / "f");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &info), 0);
  EXPECT_EQ(identity.volume, info.st_dev);
  EXPECT_EQ(inode_of(identity), info.st_ino);
  for (std::size_t i = 8; i < 16; ++i) EXPECT_EQ(identity.file_id[i], 0);

  if (identity.created == 0) GTEST_SKIP() << "this file system keeps no birth time";
  // 100 ns ticks since 1601: the file was born within the last minute.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Cutting to whole seconds can put now_ticks up to one second behind the clock, which is why the
  // upper bound below allows one second more.
  const std::uint64_t now_ticks =
      (std::chrono::duration_cast<std::chrono::seconds>(now).count() + 11644473600ull) * 10'000'000ull;
  EXPECT_LE(identity.created, now_ticks + 10'000'000ull);
  // The minute is added on the left rather than subtracted from now_ticks, so the unsigned values
  // cannot wrap below zero.
  EXPECT_GE(identity.created + 60 * 10'000'000ull, now_ticks);
}

TEST(FileIdentity, SameFolderThroughTwoDescriptorsIsEqualOthersDiffer) {
  TempDir dir;
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  EXPECT_EQ(identity_of(dir / "a"), identity_of(dir / "a"));
  EXPECT_NE(identity_of(dir / "a"), identity_of(dir / "b"));
}

TEST(FileIdentity, AFolderRemovedAndMadeAgainIsAnotherFolder) {
  TempDir dir;
  fs::create_directory(dir / "clone");
  const auto before = identity_of(dir / "clone");
  fs::remove(dir / "clone");
  // Birth times come from the kernel's coarse clock, one tick of a few milliseconds: a
  // folder made again within the same tick, on the same inode, looks the same. Any
  // real replacement takes longer than that.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fs::create_directory(dir / "clone");
  const auto after = identity_of(dir / "clone");

  const bool same_inode = inode_of(before) == inode_of(after);
  RecordProperty("inode_reused", same_inode ? "yes" : "no");
  RecordProperty("birth_time", before.created != 0 ? "yes" : "no");
  if (before.created == 0 && same_inode) {
    GTEST_SKIP() << "no birth time and the inode was reused: nothing tells the folders apart";
  }
  EXPECT_NE(before, after);
  // A different inode alone would satisfy the check above, so the birth time is also compared by
  // itself.
  if (before.created != 0) {
    EXPECT_NE(before.created, after.created);
  }
}

TEST(FileIdentity, ABadDescriptorFails) {
  const auto identity = file_identity(-1);
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().code, EBADF);
}

TEST(StableVolume, OneFileSystemGivesOneNonZeroVolume) {
  TempDir dir;
  fs::create_directory(dir / "a");
  testing::write_file(dir / "a" / "f", "x");
  const FileDescriptor a(::open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC));
  const FileDescriptor f(::open((dir / "a" / "f").c_str(), O_RDONLY | O_CLOEXEC));
  const auto of_a = stable_volume(a.get());
  const auto of_f = stable_volume(f.get());
  ASSERT_TRUE(of_a) << of_a.error().message();
  ASSERT_TRUE(of_f) << of_f.error().message();
  EXPECT_NE(*of_a, 0u);
  EXPECT_EQ(*of_a, *of_f);
  // Asking again through the same descriptor must give the same volume. A failure would show as 0,
  // which the volume was just checked not to be.
  EXPECT_EQ(stable_volume(a.get()).value_or(0), *of_a);
  EXPECT_THAT(stable_volume(-1), FailsWith(::testing::Field(&SystemError::code, EBADF)));
}

}  // namespace
}  // namespace veltrix::platform
