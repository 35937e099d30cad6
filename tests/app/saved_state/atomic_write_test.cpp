/*
 * Tests replacing a file by writing a temporary sibling and renaming it over the target: what the
 * target holds afterwards, how the temporary is named and what a failed rename leads to. The files
 * are real and lie in temporary folders; a test that has to watch or steer the rename, the clock
 * or the sleeps passes in seams that wrap or replace the system's. Temporary names contain a
 * counter shared by the whole process, so tests compare counters with one another and not with
 * fixed numbers. The last tests cover the variants that must not replace an existing name.
 */
#include "app/saved_state/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using veltrix::platform::SystemError;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Every name in `dir` that holds the temporary fragment.
std::vector<std::string> temp_siblings(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".vx-tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// A rename that goes to the system and remembers the temporary names it was given.
struct RecordingRename {
  std::vector<std::string> from;
  // The seams point back to this recorder, so it must outlive the writes that use them. Everything
  // except the rename stays as the system provides it.
  AtomicWriteSeams seams() {
    AtomicWriteSeams seams = system_seams();
    seams.rename = [this](int dir, const std::string& temp, const std::string& to) {
      // The name is stored before the rename is tried, so it is known even when the rename fails.
      from.push_back(temp);
      return system_seams().rename(dir, temp, to);
    };
    return seams;
  }
};

// For `state.json` in process 41 this gives `state.json.vx-tmp-41-`, after which the counter
// follows.
std::string temp_prefix(std::string_view base) {
  return std::string(base) + ".vx-tmp-" + std::to_string(::getpid()) + "-";
}

// The name must have been made from the same base, because the prefix is cut off by length alone:
// `state.json.vx-tmp-41-8` with base `state.json` gives 8. A remainder that does not start with a
// number makes `stoull` throw.
std::uint64_t counter_of(const std::string& temp, std::string_view base) {
  return std::stoull(temp.substr(temp_prefix(base).size()));
}

TEST(WriteFileAtomic, TheTargetHoldsExactlyTheNewBytesAndNoTemporaryIsLeft) {
  struct Case {
    const char* label;
    std::optional<std::string> before;
    std::string after;
  };
  // The length is given because the text starts with a zero byte; without it the string would be
  // empty.
  const std::string binary("\0\xff\r\n{}", 6);
  // The replaced and emptied cases go from a longer text to a shorter one, so a leftover tail of
  // the old content would show.
  for (const auto& c : {Case{"new file", std::nullopt, "{\n  \"a\": 1\n}"},
                        Case{"replaced", "old content that is longer", "new"},
                        Case{"emptied", "old", ""}, Case{"any bytes", "x", binary}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    if (c.before) write_file(dir / "state.json", *c.before);
    ASSERT_TRUE(write_file_atomic(dir / "state.json", c.after));
    EXPECT_EQ(read_file(dir / "state.json"), c.after);
    EXPECT_TRUE(temp_siblings(dir.path()).empty());
  }
}

TEST(WriteFileAtomic, InPiecesTheTargetHoldsThemAllOrStaysAsItWas) {
  TempDir dir;
  write_file(dir / "state.json", "old");
  ASSERT_THAT(write_file_atomic_in_pieces(dir / "state.json",
                                          [](const PutBytes& put) -> std::expected<void, SystemError> {
                                            for (const char* piece : {"{", "\"a\": 1", "}"}) {
                                              // The producer passes on a failed put at once, so no
                                              // further piece is sent after an error.
                                              if (auto put_one = put(piece); !put_one) return put_one;
                                            }
                                            return {};
                                          }),
              Succeeds());
  EXPECT_EQ(read_file(dir / "state.json"), "{\"a\": 1}");

  // A failure after some pieces went out leaves the file as it was and no temporary.
  const auto failed = write_file_atomic_in_pieces(dir / "state.json",
                                                  [](const PutBytes& put) -> std::expected<void, SystemError> {
                                                    if (auto put_one = put("half"); !put_one) return put_one;
                                                    return std::unexpected(SystemError{.code = ENOSPC, .operation = "x"});
                                                  });
  ASSERT_FALSE(failed);
  // The caller receives the producer's own error code, not one made up for the failed write.
  EXPECT_EQ(failed.error().code, ENOSPC);
  EXPECT_EQ(read_file(dir / "state.json"), "{\"a\": 1}");
  EXPECT_TRUE(temp_siblings(dir.path()).empty());
}

TEST(WriteFileAtomic, TemporaryNamesCarryThePidAndAProcessWideCounter) {
  TempDir dir;
  RecordingRename recording;
  ASSERT_TRUE(write_file_atomic(dir / "pr-log.json", "1", recording.seams()));
  fs::create_directory(dir / "other");
  ASSERT_TRUE(write_file_atomic(dir / "other" / "state.json", "2", recording.seams()));
  ASSERT_EQ(recording.from.size(), 2u);
  ASSERT_TRUE(recording.from[0].starts_with(temp_prefix("pr-log.json"))) << recording.from[0];
  ASSERT_TRUE(recording.from[1].starts_with(temp_prefix("state.json"))) << recording.from[1];
  // The two writes differ in folder and base name, yet the numbers are consecutive. That holds as
  // long as nothing else in the process writes between them.
  EXPECT_EQ(counter_of(recording.from[1], "state.json"),
            counter_of(recording.from[0], "pr-log.json") + 1);
}

TEST(WriteFileAtomic, ALongNameIsCutAtACharacterBoundaryForItsTemporary) {
  // 2-byte characters, so every cut length lands on either side of a boundary.
  for (std::size_t chars : {100u, 120u, 127u}) {
    std::string base;
    for (std::size_t i = 0; i < chars; ++i) base += "\xc3\xa9";
    SCOPED_TRACE(base.size());
    // The bases are 200, 240 and 254 bytes long. A file name may have 255 bytes, so the longest
    // cannot take the suffix without being shortened, and a cut inside a two-byte character would
    // leave invalid UTF-8.
    const std::string temp = temp_sibling_name(base);
    EXPECT_LE(temp.size(), 255u);
    EXPECT_TRUE(veltrix::platform::is_valid_utf8(temp)) << temp;
    EXPECT_NE(temp.find(".vx-tmp-" + std::to_string(::getpid()) + "-"), std::string::npos);
    TempDir dir;
    write_file(dir / base, "old");
    // The shortening concerns the temporary alone; the target keeps its full name.
    ASSERT_TRUE(write_file_atomic(dir / base, "new"));
    EXPECT_EQ(read_file(dir / base), "new");
  }
}

TEST(WriteFileAtomic, ATargetWithoutAFinalNameUsesArtifactAndFailsCleanly) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  RecordingRename recording;
  // The empty last component makes a path that ends in a slash and so has no file name. The
  // temporary is then created inside `folder`, and the rename that follows fails.
  const auto written = write_file_atomic(dir.path() / "folder" / "", "x", recording.seams());
  ASSERT_FALSE(written);
  ASSERT_EQ(recording.from.size(), 1u);
  EXPECT_TRUE(recording.from[0].starts_with("artifact.vx-tmp-")) << recording.from[0];
  EXPECT_TRUE(temp_siblings(dir / "folder").empty());
}

TEST(WriteFileAtomic, ANameThatIsNotUnicodeGetsTheArtifactTemporaryName) {
  TempDir dir;
  RecordingRename recording;
  // The byte 0xff cannot occur in UTF-8. The target still gets this exact name; just its temporary
  // falls back to `artifact`.
  const std::string name = "state-\xff.json";
  ASSERT_TRUE(write_file_atomic(dir / name, "x", recording.seams()));
  ASSERT_EQ(recording.from.size(), 1u);
  EXPECT_TRUE(recording.from[0].starts_with(temp_prefix("artifact"))) << recording.from[0];
  EXPECT_EQ(read_file(dir / name), "x");
}

TEST(WriteFileAtomic, ABareNameIsReplacedInTheCurrentFolder) {
  TempDir dir;
  const fs::path start = fs::current_path();
  fs::current_path(dir.path());
  const auto written = write_file_atomic("bare.json", "{}");
  // The current folder belongs to the whole process, so it is restored before the first assertion,
  // which could leave the test early.
  fs::current_path(start);
  ASSERT_THAT(written, Succeeds());
  EXPECT_EQ(read_file(dir / "bare.json"), "{}");
  EXPECT_TRUE(temp_siblings(dir.path()).empty());
}

TEST(WriteFileAtomic, TakenTemporaryNamesAreSkippedAndLinksNeverFollowed) {
  TempDir dir;
  write_file(dir / "victim", "precious");
  RecordingRename recording;
  ASSERT_TRUE(write_file_atomic(dir / "state.json", "first", recording.seams()));
  // The counter rises by one for each name tried, so the coming names can be worked out from the
  // last one used.
  const std::uint64_t next = counter_of(recording.from.back(), "state.json") + 1;
  // A shared clone could hold links under the names the writer will pick next.
  for (std::uint64_t n = next; n < next + 3; ++n) {
    fs::create_symlink(dir / "victim", dir / (temp_prefix("state.json") + std::to_string(n)));
  }
  fs::create_directory(dir / (temp_prefix("state.json") + std::to_string(next + 3)));
  ASSERT_TRUE(write_file_atomic(dir / "state.json", "second", recording.seams()));
  // If the first write used 7, links hold 8 to 10 and a folder holds 11, so the writer must settle
  // on 12.
  EXPECT_EQ(counter_of(recording.from.back(), "state.json"), next + 4);
  EXPECT_EQ(read_file(dir / "state.json"), "second");
  // A writer that opened one of the planted links would have put its text in this file.
  EXPECT_EQ(read_file(dir / "victim"), "precious");
}

TEST(WriteFileAtomic, ALinkAtTheTargetIsReplacedNotFollowed) {
  TempDir dir;
  write_file(dir / "victim", "precious");
  fs::create_symlink(dir / "victim", dir / "side.yaml");
  auto folder = veltrix::platform::open_folder(dir.path());
  ASSERT_THAT(folder, Succeeds());
  ASSERT_TRUE(write_file_atomic(folder->get(), "side.yaml", "mine"));
  // The rename replaces the folder's entry for the name, so the link itself disappears and the
  // file it pointed to keeps its text.
  EXPECT_FALSE(fs::is_symlink(dir / "side.yaml"));
  EXPECT_EQ(read_file(dir / "side.yaml"), "mine");
  EXPECT_EQ(read_file(dir / "victim"), "precious");
}

TEST(WriteFileAtomic, TheFolderFormRefusesAnythingButOnePlainName) {
  TempDir dir;
  auto folder = veltrix::platform::open_folder(dir.path());
  ASSERT_THAT(folder, Succeeds());
  // The last name is built with its length, so that the zero byte inside it reaches the check
  // instead of ending the name at "a".
  for (std::string_view name : {std::string_view(""), std::string_view("."),
                                std::string_view(".."), std::string_view("a/b"),
                                std::string_view("a\0b", 3)}) {
    SCOPED_TRACE(std::string(name));
    const auto written = write_file_atomic(folder->get(), name, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, EINVAL);
  }
  // A refused name must leave nothing behind, not even a temporary.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WriteFileAtomic, TheReplacedFilesPermissionsAreKept) {
  TempDir dir;
  write_file(dir / "script.sh", "old");
  // 0750 differs from the mode a fresh file gets below, so a match means that the mode was carried
  // over from the replaced file.
  fs::permissions(dir / "script.sh", fs::perms(0750));
  ASSERT_TRUE(write_file_atomic(dir / "script.sh", "new"));
  EXPECT_EQ(fs::status(dir / "script.sh").permissions(), fs::perms(0750));

  // The mask is fixed so that a fresh file's mode is known to be 0644 whatever the test was
  // started with. It is put back afterwards because it applies to the whole process.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file_atomic(dir / "fresh.json", "{}"));
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "fresh.json").permissions(), fs::perms(0644));
}

TEST(WriteFileAtomic, AMissingFolderFailsWithTheSystemCode) {
  TempDir dir;
  const auto written = write_file_atomic(dir / "absent" / "state.json", "x");
  ASSERT_FALSE(written);
  // The writer does not create the missing folder; the system's code reaches the caller.
  EXPECT_EQ(written.error().code, ENOENT);
}

// A clock that only moves when the writer sleeps, and a rename that fails on demand.
struct BlockedSystem {
  MonotonicClock::time_point now{};
  int attempts = 0;
  int sleeps = 0;
  std::optional<int> fail_with = EBUSY;  // none: the rename succeeds
  // Each test has its own register, so targets blocked in one test cannot shorten the retries in
  // another.
  BlockedRenames blocked;

  // The callbacks and the register pointer refer to this object, so it has to stay in place while
  // a write runs. Sleeping moves `now` forward, which brings the retry deadline closer without
  // real waiting.
  AtomicWriteSeams seams() {
    return {
        .rename = [this](int dir, const std::string& from,
                         const std::string& to) -> std::expected<void, SystemError> {
          ++attempts;
          if (fail_with) return std::unexpected(SystemError{.code = *fail_with, .operation = "renameat"});
          return system_seams().rename(dir, from, to);
        },
        .now = [this] { return now; },
        .sleep = [this](MonotonicClock::duration pause) {
          ++sleeps;
          now += pause;
        },
        .blocked = &blocked,
    };
  }
  // Runs one write and tells how many rename attempts it made.
  int write(const fs::path& target, bool& ok) {
    // Just the attempts start again with each write; the clock, the number of sleeps and the
    // register carry over, which the tests of expiry need.
    attempts = 0;
    ok = write_file_atomic(target, "new", seams()).has_value();
    return attempts;
  }
};

RenameTarget key_of(const fs::path& target) {
  // The key names the folder by device and inode and not by its path. It has to match what the
  // writer registers, or the `contains` checks would say nothing. The target itself need not
  // exist, since the parent is what gets looked up.
  struct stat folder{};
  EXPECT_EQ(::stat(target.parent_path().c_str(), &folder), 0);
  return {.device = folder.st_dev, .folder = folder.st_ino, .name = target.filename().string()};
}

TEST(WriteFileAtomic, ABlockedRenameRetriesForASecondThenOnceWhileRegistered) {
  using std::chrono::milliseconds;
  // These three codes count as a temporary block and are retried.
  for (int code : {EBUSY, ETXTBSY, EACCES}) {
    SCOPED_TRACE(code);
    TempDir dir;
    const fs::path target = dir / "state.json";
    write_file(target, "old");
    BlockedSystem system;
    system.fail_with = code;
    bool ok = true;

    // 25 ms apart from 0 to the deadline at 1 s inclusive.
    EXPECT_EQ(system.write(target, ok), 41);
    EXPECT_FALSE(ok);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(temp_siblings(dir.path()).empty());
    EXPECT_TRUE(system.blocked.contains(key_of(target)));

    // Registered at 1 s: one attempt each until it is 5 s old.
    system.now += milliseconds(4999);
    EXPECT_EQ(system.write(target, ok), 1);
    // The entry is now exactly 5 s old and no longer counts, so the full second of retries
    // returns. The single failed attempt 1 ms earlier cannot have renewed it.
    system.now += milliseconds(1);
    EXPECT_EQ(system.write(target, ok), 41);
    EXPECT_FALSE(ok);

    // A success clears the entry, so the next blocked write waits the full second.
    system.fail_with = std::nullopt;
    // The write before this one registered the target again, so this is the one attempt a
    // registered target gets, and it succeeds.
    EXPECT_EQ(system.write(target, ok), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(system.blocked.contains(key_of(target)));
    system.fail_with = code;
    EXPECT_EQ(system.write(target, ok), 41);
  }
}

TEST(WriteFileAtomic, OtherRenameFailuresStopAtOnceAndStayOutOfTheRegister) {
  // A code of 0 stands for a failure that came without a system code.
  for (int code : {EXDEV, ENOENT, EISDIR, 0}) {
    SCOPED_TRACE(code);
    TempDir dir;
    const fs::path target = dir / "state.json";
    BlockedSystem system;
    system.fail_with = code;
    bool ok = true;
    EXPECT_EQ(system.write(target, ok), 1);
    EXPECT_FALSE(ok);
    // No sleep at all shows that the writer stopped because of the code, not because a deadline
    // had passed.
    EXPECT_EQ(system.sleeps, 0);
    EXPECT_FALSE(system.blocked.contains(key_of(target)));
    EXPECT_TRUE(temp_siblings(dir.path()).empty());
  }
}

TEST(BlockedRenames, AnEntryLeavesWhenItIsFiveSecondsOld) {
  BlockedRenames blocked;
  const RenameTarget a{.device = 1, .folder = 2, .name = "a"};
  const RenameTarget b{.device = 1, .folder = 2, .name = "b"};
  const MonotonicClock::time_point at{};
  blocked.insert(a, at);
  blocked.insert(b, at + std::chrono::seconds(1));
  EXPECT_TRUE(blocked.purge_and_find(a, at + std::chrono::milliseconds(4999)));
  // The limit is exclusive: found at 4999 ms, gone at 5000 ms. The entry for `b` was made a second
  // later, so it is 4 s old here and survives the purge until 6 s.
  EXPECT_FALSE(blocked.purge_and_find(a, at + std::chrono::seconds(5)));
  EXPECT_TRUE(blocked.contains(b));
  EXPECT_FALSE(blocked.purge_and_find(b, at + std::chrono::seconds(6)));
}

TEST(RenameNoReplace, AnExistingDestinationStays) {
  TempDir dir;
  write_file(dir / "from", "new");
  write_file(dir / "to", "old");
  ASSERT_FALSE(rename_no_replace(dir / "from", dir / "to"));
  // A refused rename must leave both files alone: the source is still there and the destination
  // keeps its text.
  EXPECT_EQ(read_file(dir / "from"), "new");
  EXPECT_EQ(read_file(dir / "to"), "old");
}

TEST(WriteNewFileAtomic, CreatesTheFileAndNeverReplacesWhatHoldsTheName) {
  TempDir dir;
  write_file(dir / "victim", "precious");
  write_file(dir / "taken.md", "kept");
  fs::create_symlink(dir / "victim", dir / "link.md");
  fs::create_directory(dir / "folder.md");
  auto folder = veltrix::platform::open_folder(dir.path());
  ASSERT_THAT(folder, Succeeds());

  ASSERT_TRUE(write_new_file_atomic(folder->get(), "new.md", "fresh"));
  EXPECT_EQ(read_file(dir / "new.md"), "fresh");
  // A file, a link and a folder all count as holding the name. The link is not followed, so the
  // file behind it stays as it was.
  for (std::string_view name : {"taken.md", "link.md", "folder.md"}) {
    SCOPED_TRACE(std::string(name));
    const auto written = write_new_file_atomic(folder->get(), name, "mine");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, EEXIST);
  }
  EXPECT_EQ(read_file(dir / "taken.md"), "kept");
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  EXPECT_EQ(read_file(dir / "victim"), "precious");
  // The temporaries of the refused writes must be gone as well as that of the successful one.
  EXPECT_TRUE(temp_siblings(dir.path()).empty());

  // A name with a slash is refused with the same code as in the replacing form.
  const auto bad = write_new_file_atomic(folder->get(), "a/b", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, EINVAL);
}

}  // namespace
}  // namespace veltrix_lib::saved_state
