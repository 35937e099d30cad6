// Every case runs under both resolvers, openat2 and the component walk, which must
// give the same answers.
#include "platform/beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/as_nobody.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

using namespace std::string_view_literals;

// root/
//   top.txt, empty.txt, big.bin, a/b/file.txt, fifo
//   link_file -> top.txt, link_out -> ../outside, a/link_mid -> ../../outside,
//   dangling -> nowhere
// outside/secret.txt
class Beneath : public ::testing::TestWithParam<bool> {
 protected:
  // With the parameter true the component walk is forced, with false it is not. A fatal failure in
  // here, such as a folder that cannot be opened, makes the framework skip the test body, so the
  // bodies use fd() without checking it.
  void SetUp() override {
    force_component_walk(GetParam());
    fs::create_directories(root() / "a" / "b");
    write_file(root() / "top.txt", "top");
    write_file(root() / "empty.txt", "");
    write_file(root() / "big.bin", big_);
    write_file(root() / "a" / "b" / "file.txt", "deep");
    ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
    write_file(outside() / "secret.txt", "secret");
    fs::create_symlink("top.txt", root() / "link_file");
    fs::create_directory_symlink("../outside", root() / "link_out");
    fs::create_directory_symlink("../../outside", root() / "a" / "link_mid");
    fs::create_symlink("nowhere", root() / "dangling");
    auto opened = open_folder(root());
    ASSERT_TRUE(opened) << opened.error().message();
    root_fd_ = std::move(*opened);
  }
  // Runs even when SetUp failed. The choice of resolver is not held by the fixture, so without
  // this reset a forced walk would carry over into whatever runs next in the process.
  void TearDown() override { force_component_walk(false); }

  fs::path root() const { return dir_ / "root"; }
  fs::path outside() const { return dir_ / "outside"; }
  int fd() const { return root_fd_.get(); }

  // Declared before root_fd_ and so destroyed after it: the descriptor is closed by the time the
  // folder goes.
  TempDir dir_;
  FileDescriptor root_fd_;
  // Larger than one read, and not a multiple of a page.
  const std::string big_ = std::string(200'001, 'x');
};

// The suffix replaces a bare index, so a failure names its resolver, as in
// Resolvers/Beneath.<test>/ComponentWalk.
INSTANTIATE_TEST_SUITE_P(Resolvers, Beneath, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "ComponentWalk" : "Openat2"; });

// The inode of what `relative` names on disk, followed by nothing.
ino_t inode_of(const fs::path& path) {
  // Zeroed, so a failed lstat gives inode 0 on top of the recorded failure. lstat matters here:
  // stat would answer for a link's target, and a test could then not tell the two apart.
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

// The paths are views with a length, not C strings, because some cases carry a NUL byte inside the
// path that must reach the resolver.
struct PathCase {
  std::string_view relative;
  int code;                // 0 for success
  std::string_view names;  // on success: what it opens, relative to the root
};

// An open refused with the case's code, or a close-on-exec descriptor of what it names.
template <typename Opened>
void expect_opened(const Opened& file, const PathCase& c, const fs::path& root) {
  // The ASSERTs below leave this helper and not the test that called it, so one bad case does not
  // stop the loop over the others.
  if (c.code != 0) {
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().code, c.code) << file.error().message();
    return;
  }
  ASSERT_TRUE(file.has_value()) << file.error().message();
  struct stat status {};
  ASSERT_EQ(::fstat(file->get(), &status), 0);
  // Comparing inodes shows which entry was opened, however the path was spelled:
  // "./a//b/./file.txt" has to give the inode of a/b/file.txt. The name "." stands for the root
  // itself.
  EXPECT_EQ(status.st_ino, inode_of(root / c.names));
  EXPECT_NE(::fcntl(file->get(), F_GETFD) & FD_CLOEXEC, 0);
}

// Paths that every operation resolves alike.
constexpr PathCase kPaths[] = {
    {"top.txt", 0, "top.txt"},
    {"a/b/file.txt", 0, "a/b/file.txt"},
    {"./a//b/./file.txt", 0, "a/b/file.txt"},
    {"/top.txt", 0, "top.txt"},
    {"a/../top.txt", 0, "top.txt"},
    {"a/b/../../top.txt", 0, "top.txt"},
    {"a/b/..", 0, "a"},
    {"", 0, "."},
    {".", 0, "."},
    {"..", EXDEV, ""},
    {"../outside/secret.txt", EXDEV, ""},
    {"a/../../x", EXDEV, ""},
    {"a/b/../../../root/top.txt", EXDEV, ""},
    {"link_file", ELOOP, ""},
    {"dangling", ELOOP, ""},
    {"link_out", ELOOP, ""},
    {"link_out/secret.txt", ELOOP, ""},
    {"a/link_mid/secret.txt", ELOOP, ""},
    {"a/link_mid/../b/file.txt", ELOOP, ""},
    {"missing", ENOENT, ""},
    {"missing/..", ENOENT, ""},
    {"top.txt/x", ENOTDIR, ""},
    {"top.txt/..", ENOTDIR, ""},
    {"top\0.txt"sv, EINVAL, ""},
    {"a/\0/b"sv, EINVAL, ""},
};

// A path may go up as long as it stays inside. "a/b/../../top.txt" goes to depth 2, back to 0 and
// passes, while "a/b/../../../root/top.txt" reaches -1 and gets EXDEV although it would come back
// into the root. Dots are not folded as text either: "top.txt/.." is ENOTDIR and
// "a/link_mid/../b/file.txt" is ELOOP, where folding would have hidden the file and the link. A
// leading slash counts from the root folder.
TEST_P(Beneath, OpenResolvesOnlyBeneathTheRootAndThroughNoLink) {
  // O_PATH | O_NOFOLLOW on its own would open a link itself.
  for (const int flags : {O_RDONLY, O_PATH, O_PATH | O_NOFOLLOW, O_RDONLY | O_NOFOLLOW}) {
    for (const PathCase& c : kPaths) {
      SCOPED_TRACE(std::string(c.relative) + " flags " + std::to_string(flags));
      expect_opened(open_beneath(fd(), c.relative, flags), c, root());
    }
  }
}

// Here links are followed, and ".." counts from where a link led. For "in_a/../../top.txt" the
// walk stands in a/b, goes up to a, then to the root, and finds top.txt; folding the text would
// have left the root instead. ELOOP now means a real cycle, a dangling link is ENOENT, and a link
// that leads outside is EXDEV.
TEST_P(Beneath, FollowingLinksStaysBeneathTheRoot) {
  fs::create_directory_symlink("a/b", root() / "in_a");
  fs::create_symlink("../top.txt", root() / "a" / "up");
  // An absolute target is refused with EXDEV, unlike a leading slash in the path the caller
  // passes, which is taken from the root.
  fs::create_symlink("/etc/hostname", root() / "absolute");
  fs::create_symlink("loop2", root() / "loop1");
  fs::create_symlink("loop1", root() / "loop2");
  const PathCase cases[] = {
      {"top.txt", 0, "top.txt"},
      {"link_file", 0, "top.txt"},
      {"in_a/file.txt", 0, "a/b/file.txt"},
      {"in_a/../../top.txt", 0, "top.txt"},
      {"a/up", 0, "top.txt"},
      {"in_a", 0, "a/b"},
      {"dangling", ENOENT, ""},
      {"link_out", EXDEV, ""},
      {"link_out/secret.txt", EXDEV, ""},
      {"a/link_mid/secret.txt", EXDEV, ""},
      {"a/link_mid/../b/file.txt", EXDEV, ""},
      {"absolute", EXDEV, ""},
      {"loop1", ELOOP, ""},
      {"..", EXDEV, ""},
      {"missing", ENOENT, ""},
      {"top.txt/x", ENOTDIR, ""},
      {"top\0.txt"sv, EINVAL, ""},
  };
  // O_NOFOLLOW is in the list to show that it does not change the answer: link_file must still
  // open top.txt with it.
  for (const int flags : {O_RDONLY, O_PATH, O_RDONLY | O_NOFOLLOW}) {
    for (const PathCase& c : cases) {
      SCOPED_TRACE(std::string(c.relative) + " flags " + std::to_string(flags));
      expect_opened(open_beneath_following_links(fd(), c.relative, flags), c, root());
    }
  }
}

TEST_P(Beneath, OpenCreatesOnlyBeneathTheRoot) {
  // O_EXCL makes the call fail if the file is there already, so success proves that this call
  // created it.
  auto created = open_beneath(fd(), "a/b/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0640);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_EQ(::write(created->get(), "n", 1), 1);
  EXPECT_EQ(testing::read_file(root() / "a" / "b" / "new.txt"), "n");
  EXPECT_EQ(fs::status(root() / "a" / "b" / "new.txt").permissions() & fs::perms::all,
            fs::perms(0640) & ~fs::perms(::umask(::umask(0))));

  struct Case {
    std::string_view relative;
    int code;
  };
  // These opens go without O_EXCL on purpose. With it, an existing link_file would be refused with
  // EEXIST merely for being there, and the case would say nothing about how links are treated.
  for (const auto [relative, code] : {Case{"link_out/planted", ELOOP}, Case{"a/link_mid/planted", ELOOP},
                                      Case{"link_file", ELOOP}, Case{"dangling", ELOOP},
                                      Case{"../outside/planted", EXDEV}}) {
    SCOPED_TRACE(relative);
    auto refused = open_beneath(fd(), relative, O_WRONLY | O_CREAT, 0600);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, code) << refused.error().message();
  }
  // The error code alone does not prove that nothing happened on the way. An open that went
  // through link_out would have left "planted" outside, and one that went through dangling would
  // have created "nowhere" in the root.
  EXPECT_FALSE(fs::exists(outside() / "planted"));
  EXPECT_FALSE(fs::exists(root() / "nowhere"));
  EXPECT_EQ(testing::read_file(root() / "top.txt"), "top");
}

// An entry that is a link is not described as one: link_file gives ELOOP, not a status of type
// S_IFLNK. The FIFO has no writer, so a plain blocking open for reading would hang here.
TEST_P(Beneath, StatSeesTheEntryItselfAndNeverBlocksOnAFifo) {
  struct Case {
    std::string_view relative;
    mode_t type;  // 0 when it fails with `code`
    int code;
  };
  for (const auto [relative, type, code] :
       {Case{"top.txt", S_IFREG, 0}, Case{"a", S_IFDIR, 0}, Case{"", S_IFDIR, 0}, Case{"fifo", S_IFIFO, 0},
        Case{"link_file", 0, ELOOP}, Case{"a/link_mid/secret.txt", 0, ELOOP}, Case{"missing", 0, ENOENT},
        Case{"..", 0, EXDEV}}) {
    SCOPED_TRACE(relative);
    auto status = stat_beneath(fd(), relative);
    if (code != 0) {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().code, code) << status.error().message();
      continue;
    }
    ASSERT_TRUE(status.has_value()) << status.error().message();
    // st_mode also carries the permission bits, so it is masked down to the type before it is
    // compared.
    EXPECT_EQ(status->st_mode & S_IFMT, type);
  }
  // Every path resolves as open_beneath resolves it.
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.relative);
    auto status = stat_beneath(fd(), c.relative);
    // Success is folded to 0, the value the table uses, so one comparison covers both outcomes.
    EXPECT_EQ(status.has_value() ? 0 : status.error().code, c.code);
  }
}

// The cases include an empty file, which must read as an empty string and not as a failure, and
// one of 200,001 bytes, which one read is not meant to cover.
TEST_P(Beneath, ReadGivesTheWholeFileAndItsStatus) {
  struct Case {
    std::string_view relative;
    std::string_view text;
  };
  for (const auto [relative, text] : {Case{"top.txt", "top"}, Case{"a/b/file.txt", "deep"},
                                      Case{"a/../top.txt", "top"}, Case{"empty.txt", ""},
                                      Case{"big.bin", big_}}) {
    SCOPED_TRACE(relative);
    struct stat status {};
    // The status comes from the same call as the text, so a caller needs no second lookup that
    // might find another file under the name. The next test leaves this argument out.
    auto read = read_file_beneath(fd(), relative, &status);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, text);
    EXPECT_EQ(status.st_size, static_cast<off_t>(text.size()));
    EXPECT_TRUE(S_ISREG(status.st_mode));
  }
}

// Folders, the root itself under the empty path included, give EISDIR, while a FIFO gives EINVAL.
// Path errors keep the codes that open_beneath gives for them.
TEST_P(Beneath, ReadRefusesWhatIsNotARegularFileBeneathTheRoot) {
  struct Case {
    std::string_view relative;
    int code;
  };
  for (const auto [relative, code] :
       {Case{"a", EISDIR}, Case{"", EISDIR}, Case{"fifo", EINVAL}, Case{"missing", ENOENT},
        Case{"link_file", ELOOP}, Case{"link_out/secret.txt", ELOOP}, Case{"a/link_mid/secret.txt", ELOOP},
        Case{"../outside/secret.txt", EXDEV}, Case{"a/../../x", EXDEV}, Case{"top\0.txt"sv, EINVAL}}) {
    SCOPED_TRACE(relative);
    // The steady clock is used because a change of the system time during the call cannot move it.
    const auto start = std::chrono::steady_clock::now();
    auto read = read_file_beneath(fd(), relative);
    // A FIFO without a writer would block a plain open forever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code, code) << read.error().message();
  }
}

// The cases share one root and their order counts: "x/y/z" has to make three levels, after which
// "x/y" finds its folders there and must succeed all the same. The empty path makes nothing and
// answers the root.
TEST_P(Beneath, MakeFoldersCreatesEachMissingLevelAndAnswersTheInnermost) {
  struct Case {
    std::string_view relative;
    std::string_view innermost;
  };
  for (const auto [relative, innermost] : {Case{"x/y/z", "x/y/z"}, Case{"x/y", "x/y"}, Case{"a/b", "a/b"},
                                           Case{"./n//m/", "n/m"}, Case{"a/../q", "q"}, Case{"", "."}}) {
    SCOPED_TRACE(relative);
    auto folder = make_folders_beneath(fd(), relative);
    ASSERT_TRUE(folder) << folder.error().message();
    ASSERT_TRUE(fs::is_directory(root() / innermost));
    struct stat status {};
    ASSERT_EQ(::fstat(folder->get(), &status), 0);
    EXPECT_EQ(status.st_ino, inode_of(root() / innermost));
  }
  // The answer is a folder handle to work beneath.
  auto folder = make_folders_beneath(fd(), "x/y/z");
  ASSERT_THAT(folder, Succeeds());
  // Creating a file relative to the returned handle shows that it can serve as the start of
  // further work without going through the path again.
  FileDescriptor file(::openat(folder->get(), "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  EXPECT_TRUE(file.is_open());
  // Syncing asks more of the handle than openat does: Linux refuses to sync through an O_PATH
  // descriptor.
  EXPECT_TRUE(sync_to_disk(folder->get()));
  EXPECT_TRUE(fs::exists(root() / "x" / "y" / "z" / "f"));
}

// A chain opened from a folder the caller holds: only the rest is opened or made, and a
// failure names the whole path.
TEST_P(Beneath, AFolderChainContinuesBelowAnOpenStart) {
  FileDescriptor a(::openat(fd(), "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(a.is_open());
  std::size_t made = 0;
  // The last argument says how many leading names of the path the start already stands for. With
  // 1, "a" is taken as open, so "b" and "new" are handled: two descriptors come back, and since b
  // existed, one folder is counted as made.
  auto rest = open_folder_chain_beneath(a.get(), "a/b/new", true, &made, 1);
  ASSERT_TRUE(rest) << rest.error().message();
  ASSERT_EQ(rest->size(), 2u);
  EXPECT_EQ(made, 1u);
  struct stat status {};
  ASSERT_EQ(::fstat(rest->back().get(), &status), 0);
  EXPECT_EQ(status.st_ino, inode_of(root() / "a/b/new"));

  // Without leave to create, a missing level is ENOENT, and the count may be null. The message
  // still says "a/none", not just "none", though the call began inside a.
  auto missing = open_folder_chain_beneath(a.get(), "a/none", false, nullptr, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(missing.error().operation, "open a/none");
  auto linked = open_folder_chain_beneath(a.get(), "a/link_mid", true, nullptr, 1);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().code, ELOOP);
  // The operation is "mkdir" because the call was allowed to create, even though what stopped it
  // was a link already in place.
  EXPECT_EQ(linked.error().operation, "mkdir a/link_mid");
}

// A chain below a folder the caller just made makes before it opens: whatever sits at
// the name meanwhile gives the answer an open-first chain gives, and only the folders
// made are counted.
TEST_P(Beneath, AChainBelowANewFolderAnswersAsAnyChain) {
  // The table holds for both values of new_root. The flag may change the order of the steps, but
  // not the answer, the error or the count.
  struct Case {
    std::string_view relative;
    int code;  // 0: opened
    std::size_t made;
  };
  const Case cases[] = {
      {"a/b", 0, 0},          // both there
      {"a/b/x/y", 0, 2},      // two made below one there
      {"a/link_mid/z", ELOOP, 0},
      {"top.txt/z", ENOTDIR, 0},
      {"fresh/deeper", 0, 2},
  };
  for (const bool new_root : {false, true}) {
    for (const auto& [relative, code, made] : cases) {
      SCOPED_TRACE(std::string(relative) + (new_root ? " below a new root" : ""));
      // Both passes must start from the same tree. If the first pass left a/b/x/y behind, the
      // second would find it and count 0 folders made instead of 2. The error_code overload
      // reports through its argument, so a failed removal does not throw.
      std::error_code ignored;
      fs::remove_all(root() / "a" / "b" / "x", ignored);
      fs::remove_all(root() / "fresh", ignored);
      std::size_t counted = 0;
      auto chain = open_folder_chain_beneath(fd(), relative, true, &counted, 0, new_root);
      // Checked before the outcome, since the refused cases have an expected count too: they must
      // leave it at 0.
      EXPECT_EQ(counted, made);
      if (code != 0) {
        ASSERT_FALSE(chain);
        EXPECT_EQ(chain.error().code, code);
        EXPECT_EQ(chain.error().operation, "mkdir " + std::string(relative));
        continue;
      }
      ASSERT_TRUE(chain) << chain.error().message();
      struct stat status {};
      // The last descriptor of the chain is the innermost folder, so its inode is compared with
      // that of the whole path.
      ASSERT_EQ(::fstat(chain->back().get(), &status), 0);
      EXPECT_EQ(status.st_ino, inode_of(root() / relative));
    }
  }
}

// A file in the place of the last folder is ENOTDIR, where a bare mkdir would say EEXIST. A link
// is ELOOP, even if it leads to a folder, so an existing link_out does not pass as a folder
// already made.
TEST_P(Beneath, MakeFoldersGoesThroughNoLinkAndNoFile) {
  struct Case {
    std::string_view relative;
    int code;
  };
  for (const auto [relative, code] :
       {Case{"top.txt", ENOTDIR}, Case{"top.txt/sub", ENOTDIR}, Case{"a/b/file.txt/sub", ENOTDIR},
        Case{"fifo/sub", ENOTDIR}, Case{"link_out", ELOOP}, Case{"link_out/sub", ELOOP},
        Case{"a/link_mid/sub", ELOOP}, Case{"dangling/sub", ELOOP}, Case{"..", EXDEV},
        Case{"a/../../planted", EXDEV}, Case{"p\0q"sv, EINVAL}}) {
    SCOPED_TRACE(relative);
    auto folder = make_folders_beneath(fd(), relative);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().code, code) << folder.error().message();
  }
  // Each of these is a place where a wrong turn would leave a trace: through link_out, up past the
  // root, through the dangling link, and at "p" if the path were cut at its NUL byte.
  EXPECT_FALSE(fs::exists(outside() / "sub"));
  EXPECT_FALSE(fs::exists(dir_ / "planted"));
  EXPECT_FALSE(fs::exists(root() / "nowhere"));
  EXPECT_FALSE(fs::exists(root() / "p"));
}

// The walk must not need more than the kernel's own lookup does: a folder that its
// reader may search but not list is still a way through.
TEST_P(Beneath, AFolderThatMaySearchButNotListIsPassed) {
  write_file(root() / "locked" / "f", "inside");
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::permissions(root(), fs::perms(0755));
  // 0711 gives others the search bit without the read bit: they can reach a name they know but
  // cannot list the folder. Opening such a folder with O_RDONLY fails for them.
  fs::permissions(root() / "locked", fs::perms(0711));
  fs::permissions(root() / "locked" / "f", fs::perms(0644));
  // This is the counter-check: if the child still had its owner's or root's rights, it could read
  // this file, and the success on locked/f would prove nothing.
  fs::permissions(root() / "top.txt", fs::perms(0600));
  // Copied into a plain int so that the lambda captures a number and not the fixture.
  const int root_fd = fd();
  // The child answers with an exit code, so each step has its own: 1 for the read, 2 for the stat,
  // 3 when top.txt was not refused with EACCES.
  EXPECT_EQ(testing::exit_code_as_nobody([root_fd] {
              auto read = read_file_beneath(root_fd, "locked/f");
              if (!read || *read != "inside") return 1;
              auto status = stat_beneath(root_fd, "locked/f");
              if (!status) return 2;
              auto refused = read_file_beneath(root_fd, "top.txt");
              if (refused || refused.error().code != EACCES) return 3;
              return 0;
            }),
            0);
}

TEST(ReadToEnd, ReadsPastTheSizeHintAndReportsAFailedRead) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  FileDescriptor reader(ends[0]);
  {
    // The writer lives in its own block because a pipe reports its end once no write end is open.
    // Held any longer, it would leave the read below waiting. The 5000 bytes fit into the pipe's
    // buffer, so the write does not block although nobody reads yet.
    const FileDescriptor writer(ends[1]);
    const std::string text(5000, 'p');
    ASSERT_EQ(::write(writer.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // A pipe has no size: the hint is 0 and the text still comes whole.
  auto read = read_to_end(reader.get(), 0);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, std::string(5000, 'p'));
  // A failure must come back as an error and not as an empty text. Without a path to name, the
  // operation is just "read".
  auto failed = read_to_end(-1, 10);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, EBADF);
  EXPECT_EQ(failed.error().operation, "read");
}

// The scan's read of a regular file: its size is the hint, and the file may have
// changed since the size was taken.
TEST(ReadRegularToEnd, ReadsTheFileWhateverItsSizeBecame) {
  // The hint may be wrong either way. With a hint of 10 the read must go on to all 70,000 bytes;
  // with a hint of 4096 for "short" the answer must be 5 bytes long, with no padding up to the
  // hint.
  TempDir dir;
  struct Case {
    std::string name;
    std::string text;
    std::size_t hint;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"as stated", std::string(4096, 'a'), 4096},
      {"grown since", std::string(70000, 'b'), 10},
      {"shrunk since", "short", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file gets its final content before it is opened; the change since the size was taken is
    // played by the hint alone.
    write_file(dir.path() / c.name, c.text);
    const FileDescriptor file(::open((dir.path() / c.name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.is_open());
    auto read = read_regular_to_end(file.get(), c.hint);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, c.text);
  }
  auto failed = read_regular_to_end(-1, 10);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, EBADF);
}

}  // namespace
}  // namespace veltrix::platform
