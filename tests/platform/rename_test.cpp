/*
 * Covers the renames that refuse or replace a destination, the flushes to disk, and the
 * FileDescriptor that owns an open file or folder. Failures are matched by their errno value, and
 * the files are then read back to show that a refused rename changed nothing. The renames are
 * tried both with full paths and with names beneath open folder descriptors.
 */
#include "platform/rename.hpp"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/file_descriptor.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;

namespace fs = std::filesystem;

// Matches a SystemError by its code alone, for use inside FailsWith.
auto HasCode(int code) { return ::testing::Field(&SystemError::code, code); }
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(RenameNoReplace, RefusesAnExistingDestinationAndLeavesBothIntact) {
  TempDir dir;
  write_file(dir / "from", "new");
  write_file(dir / "to", "old");
  const auto moved = rename_no_replace(dir / "from", dir / "to");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().code, EEXIST) << moved.error().message();
  EXPECT_EQ(read_file(dir / "from"), "new");
  EXPECT_EQ(read_file(dir / "to"), "old");
}

TEST(RenameNoReplace, RefusesAnExistingFolderToo) {
  TempDir dir;
  fs::create_directory(dir / "from");
  fs::create_directory(dir / "to");
  // The file inside shows that the destination keeps its contents as well as its place.
  write_file(dir / "to" / "kept", "x");
  EXPECT_THAT(rename_no_replace(dir / "from", dir / "to"), FailsWith(HasCode(EEXIST)));
  EXPECT_TRUE(fs::is_directory(dir / "from"));
  EXPECT_EQ(read_file(dir / "to" / "kept"), "x");
}

TEST(RenameNoReplace, MovesBeneathOpenFolders) {
  TempDir dir;
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  write_file(dir / "a" / "note.md", "text");
  auto a = open_folder(dir / "a");
  auto b = open_folder(dir / "b");
  ASSERT_TRUE(a && b);
  // Both names are relative, each to the folder descriptor before it, so the move crosses from "a"
  // to "b".
  ASSERT_TRUE(rename_no_replace(a->get(), "note.md", b->get(), "moved.md"));
  EXPECT_FALSE(fs::exists(dir / "a" / "note.md"));
  EXPECT_EQ(read_file(dir / "b" / "moved.md"), "text");
}

TEST(RenameNoReplace, MissingSourceAndNulInNameFail) {
  TempDir dir;
  write_file(dir / "a", "x");
  EXPECT_THAT(rename_no_replace(dir / "absent", dir / "b"), FailsWith(HasCode(ENOENT)));
  // Cut at the NUL, this would move "a" to "b".
  const fs::path with_nul = (dir / "a").native() + std::string("\0tail", 5);
  // The explicit length of 5 keeps the NUL and the text after it in the name; built from a plain C
  // string, the suffix would be empty and the path would just name "a".
  EXPECT_THAT(rename_no_replace(with_nul, dir / "b"), FailsWith(HasCode(EINVAL)));
  EXPECT_EQ(read_file(dir / "a"), "x");
  EXPECT_FALSE(fs::exists(dir / "b"));
}

TEST(RenameReplacing, ReplacesTheDestinationInOneStep) {
  TempDir dir;
  write_file(dir / "state.json.tmp", "new");
  write_file(dir / "state.json", "old");
  auto folder = open_folder(dir.path());
  ASSERT_THAT(folder, Succeeds());
  ASSERT_TRUE(rename_replacing(folder->get(), "state.json.tmp", folder->get(), "state.json"));
  EXPECT_EQ(read_file(dir / "state.json"), "new");
  EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));

  // The same replacement again, now through the overload that takes full paths.
  write_file(dir / "other", "again");
  ASSERT_TRUE(rename_replacing(dir / "other", dir / "state.json"));
  EXPECT_EQ(read_file(dir / "state.json"), "again");
}

TEST(RenameReplacing, RefusesToPutAFileOverAFolder) {
  TempDir dir;
  write_file(dir / "file", "x");
  write_file(dir / "folder" / "inside", "y");
  EXPECT_THAT(rename_replacing(dir / "file", dir / "folder"), FailsWith(HasCode(EISDIR)));
  EXPECT_EQ(read_file(dir / "folder" / "inside"), "y");
}

TEST(SyncToDisk, FlushesFilesAndFoldersAndReportsABadDescriptor) {
  TempDir dir;
  write_file(dir / "f", "x");
  const FileDescriptor file(::open((dir / "f").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(sync_to_disk(file.get()));
  EXPECT_TRUE(sync_folder(dir.path()));
  // -1 is never an open descriptor, so the flush fails with EBADF.
  EXPECT_THAT(sync_to_disk(-1), FailsWith(HasCode(EBADF)));
  EXPECT_THAT(sync_folder(dir / "absent"), FailsWith(HasCode(ENOENT)));
  // A regular file is refused as a folder, even though it exists and could be flushed as a file.
  EXPECT_THAT(sync_folder(dir / "f"), FailsWith(HasCode(ENOTDIR)));
}

TEST(FileDescriptor, ClosesWhenDestroyedAndMovesOwnership) {
  TempDir dir;
  // Declared outside the block, so the number can still be examined after its owner is gone.
  int raw = -1;
  {
    auto folder = open_folder(dir.path());
    ASSERT_THAT(folder, Succeeds());
    FileDescriptor moved = std::move(*folder);
    // The source gives up the descriptor when moved from, so a single owner is left to close it.
    EXPECT_FALSE(folder->is_open());
    raw = moved.get();
    EXPECT_NE(::fcntl(raw, F_GETFD) & FD_CLOEXEC, 0);
  }
  // Asking for the flags of a closed descriptor fails with EBADF, which shows that the destructor
  // closed it. Nothing may open a descriptor between the block and this line, since the kernel
  // could hand out the same number again.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace veltrix::platform
