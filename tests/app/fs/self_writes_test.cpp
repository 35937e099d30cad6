// The register of recent self-writes, driven by a clock the test sets.
#include "app/fs/self_writes.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace veltrix_lib::fs::self_writes
