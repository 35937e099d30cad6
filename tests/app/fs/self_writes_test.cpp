// The register of recent self-writes, driven by a clock the test sets; the settles on
// real files in a temporary folder.
#include "app/fs/self_writes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace veltrix_lib::fs::self_writes {
namespace {

using namespace std::chrono_literals;
using std::filesystem::path;

class SelfWrites : public ::testing::Test {
 protected:
  void advance(std::chrono::nanoseconds by) { now_ += by; }

  std::chrono::steady_clock::time_point now_{std::chrono::seconds(1000)};
  RecentSelfWrites writes_{[this] { return now_; }};
};

TEST_F(SelfWrites, AnEntryLivesBelowItsTtl) {
  EXPECT_EQ(writes_.ttl(), 2s);
  writes_.record("/data/a.md");
  EXPECT_TRUE(writes_.is_recent("/data/a.md"));
  advance(1900ms);
  EXPECT_TRUE(writes_.is_recent("/data/a.md"));
  advance(100ms);  // expires_at equals the clock
  EXPECT_FALSE(writes_.is_recent("/data/a.md"));
}

TEST_F(SelfWrites, RecordAtTakesItsOwnLifetimeAndInstant) {
  writes_.record_at("/data/a.md", 5s, now_ - 4s);
  EXPECT_TRUE(writes_.is_recent("/data/a.md"));
  advance(1s);
  EXPECT_FALSE(writes_.is_recent("/data/a.md"));
}

TEST_F(SelfWrites, ComparesByComponents) {
  struct Case {
    path recorded;
    path asked;
    bool recent;
  };
  const Case cases[] = {
      {"/data/notes", "/data/notes/a.md", true},  // a folder covers what is inside it
      {"/data/notes/a.md", "/data/notes", false},
      {"/data/notes", "/data/notes-old/a.md", false},
      {"/data//notes/", "/data/notes/./a.md", true},
      {"/data/notes/a.md", "/data/notes/A.md", false},
      {"/data/notes/../a.md", "/data/a.md", false},
  };
  for (const auto& [recorded, asked, recent] : cases) {
    SCOPED_TRACE(recorded.native() + " then " + asked.native());
    RecentSelfWrites writes([this] { return now_; });
    writes.record(recorded);
    EXPECT_EQ(writes.is_recent(asked), recent);
  }
}

TEST_F(SelfWrites, ForgetRemovesOnlyEqualPaths) {
  writes_.record("/data/notes");
  writes_.record("/data/notes/a.md");
  writes_.record("/data/other.md");
  writes_.forget("/data/notes/");
  EXPECT_FALSE(writes_.is_recent("/data/notes/b.md"));
  EXPECT_TRUE(writes_.is_recent("/data/notes/a.md"));
  EXPECT_TRUE(writes_.is_recent("/data/other.md"));
}

TEST_F(SelfWrites, ForgetAlsoRemovesExpiredEntries) {
  writes_.record_at("/data/a.md", 1s, now_ - 5s);
  writes_.forget("/data/a.md");
  writes_.record_at("/data/a.md", 1s, now_ - 5s);
  EXPECT_FALSE(writes_.is_recent("/data/a.md"));
}

TEST_F(SelfWrites, LongRecordRenewedWithTheTtl) {
  writes_.record_at("/data", 190s, now_);
  EXPECT_TRUE(writes_.is_recent("/data/contexts/x/values.yaml"));
  advance(500ms);
  writes_.forget("/data");
  writes_.record("/data");
  advance(1900ms);
  EXPECT_TRUE(writes_.is_recent("/data/a.md"));
  advance(100ms);
  EXPECT_FALSE(writes_.is_recent("/data/a.md"));
}

TEST_F(SelfWrites, RepeatedRecordsExpireOneByOne) {
  writes_.record("/data/a.md");
  advance(1s);
  writes_.record("/data/a.md");
  advance(1s);  // the first has expired, the second lives
  EXPECT_TRUE(writes_.is_recent("/data/a.md"));
  advance(999ms);
  EXPECT_TRUE(writes_.is_recent("/data/a.md"));
  advance(1ms);
  EXPECT_FALSE(writes_.is_recent("/data/a.md"));
}

TEST_F(SelfWrites, ALongRunOfWritesDropsOnlyExpiredEntries) {
  writes_.record_at("/data/root", 60s, now_);
  for (int i = 0; i < 6000; ++i) {
    writes_.record("/data/copies/c-" + std::to_string(i) + ".md");
    advance(1ms);
  }
  // About the last ttl's worth is held, never a live entry dropped.
  EXPECT_LT(writes_.entries_held(), 5000u);
  EXPECT_TRUE(writes_.is_recent("/data/root/any.md"));
  EXPECT_FALSE(writes_.is_recent("/data/copies/c-3999.md"));
  EXPECT_TRUE(writes_.is_recent("/data/copies/c-4001.md"));
  EXPECT_TRUE(writes_.is_recent("/data/copies/c-5999.md"));
  EXPECT_EQ(writes_.records_made(), 6001u);
}

// Our writes of real files, settled once written.
class SettledSelfWrites : public SelfWrites {
 protected:
  void write_ours(const path& file, std::string_view text) {
    writes_.record(file);
    veltrix::testing::write_file(file, text);
    writes_.settle(file);
  }
  void remove_ours(const path& file) {
    writes_.record(file);
    std::filesystem::remove_all(file);
    writes_.settle(file);
  }

  veltrix::testing::TempDir dir_;
  path file_ = dir_ / "a.md";
};

// However late the watcher asks, a file that is still what we left is ours; anything
// else done to it since is not, even within the ttl of our record.
TEST_F(SettledSelfWrites, AFileIsOursWhileItIsWhatWeLeft) {
  struct Case {
    const char* label;
    std::function<void()> then;
    bool ours;
  };
  const Case cases[] = {
      {"asked an hour later", [this] { advance(std::chrono::hours(1)); }, true},
      {"rewritten in place by another program",
       [this] { veltrix::testing::write_file(file_, "theirs, longer\n"); }, false},
      {"replaced by a rename",
       [this] {
         veltrix::testing::write_file(dir_ / "staged", "ours\n");
         std::filesystem::rename(dir_ / "staged", file_);
       },
       false},
      {"its time set back",
       [this] {
         const struct timespec times[2] = {{1, 0}, {1, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
       },
       false},
      {"removed", [this] { std::filesystem::remove(file_); }, false},
      // Until our second write is settled, its record speaks for it.
      {"written by us again", [this] {
         writes_.record(file_);
         veltrix::testing::write_file(file_, "ours again, longer\n");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_ours(file_, "ours\n");
    c.then();
    EXPECT_EQ(writes_.is_recent(file_), c.ours);
    writes_.forget(file_);
  }
}

TEST_F(SettledSelfWrites, ARemovalIsOursUntilSomethingIsThereAgain) {
  write_ours(file_, "ours\n");
  remove_ours(file_);
  advance(std::chrono::hours(1));
  EXPECT_TRUE(writes_.is_recent(file_));
  veltrix::testing::write_file(file_, "theirs\n");
  EXPECT_FALSE(writes_.is_recent(file_));

  // What lay inside a folder we removed: ours while the folder is gone.
  const path folder = dir_ / "skill";
  veltrix::testing::write_file(folder / "SKILL.md", "x\n");
  remove_ours(folder);
  advance(std::chrono::hours(1));
  EXPECT_TRUE(writes_.is_recent(folder / "SKILL.md"));
  veltrix::testing::write_file(folder / "SKILL.md", "theirs\n");
  EXPECT_FALSE(writes_.is_recent(folder / "SKILL.md"));
}

// A pull records the whole clone: within it a settled file that changed since stays
// ours while that record lives, and only then does its own stamp decide.
TEST_F(SettledSelfWrites, AFolderRecordStillCoversASettledFileThatChanged) {
  writes_.record(dir_.path());
  write_ours(file_, "ours\n");
  veltrix::testing::write_file(file_, "changed, longer\n");
  EXPECT_TRUE(writes_.is_recent(file_));
  advance(2s);
  EXPECT_FALSE(writes_.is_recent(file_));
}

TEST_F(SettledSelfWrites, SettledPathsThatChangedAreDroppedAsTheyPileUp) {
  for (int i = 0; i < 1500; ++i) {
    const path file = dir_ / ("f-" + std::to_string(i) + ".md");
    write_ours(file, "ours\n");
    if (i < 1000) veltrix::testing::write_file(file, "theirs, longer\n");
  }
  EXPECT_EQ(writes_.settles_held(), 500u);  // the thousand changed ones are gone
  advance(std::chrono::hours(1));
  EXPECT_TRUE(writes_.is_recent(dir_ / "f-1499.md"));
  EXPECT_FALSE(writes_.is_recent(dir_ / "f-0.md"));
}

}  // namespace
}  // namespace veltrix_lib::fs::self_writes
