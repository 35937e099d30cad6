/*
 * Checks, on real files in a temporary folder, that a directory's identity is the same through a
 * symlink, changes when the folder is removed and made again under its old name, and is refused
 * for a file, a fifo, a link to a file and a missing path.
 */
#include "app/fs/identity.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace veltrix_lib::fs::identity {
namespace {

namespace stdfs = std::filesystem;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

TEST(DirectoryIdentity, LinksAreFollowedAndAFolderMadeAgainDiffers) {
  TempDir dir;
  stdfs::create_directory(dir / "real");
  stdfs::create_directory_symlink(dir / "real", dir / "link");
  auto real = directory_identity(dir / "real");
  ASSERT_TRUE(real) << real.error();
  auto linked = directory_identity(dir / "link");
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(*real, *linked);

  stdfs::remove(dir / "real");
  // ext4 hands the inode to the next folder at once; only a later birth time tells.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stdfs::create_directory(dir / "real");
  auto again = directory_identity(dir / "real");
  ASSERT_TRUE(again) << again.error();
  // The path has not changed, so a comparison by name alone would call these equal.
  EXPECT_NE(*again, *real);
}

TEST(DirectoryIdentity, AnythingButAFolderIsRefused) {
  TempDir dir;
  write_file(dir / "file", "x");
  // Opening a fifo for plain reading waits for a writer. None comes here, so a lookup that opened
  // it that way would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  stdfs::create_symlink(dir / "file", dir / "file-link");
  for (const char* name : {"file", "fifo", "file-link"}) {
    SCOPED_TRACE(name);
    auto identity = directory_identity(dir / name);
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error(), "The clone directory is not a directory");
  }
  // A missing path fails with the system's own text, not with the refusal above.
  auto missing = directory_identity(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace veltrix_lib::fs::identity
