/*
 * Runs append, read and clear on activity logs in temporary folders and compares the outcome as
 * values and, where the layout matters, as exact bytes. The list lies in an inner `entries` array
 * inside an outer `entries` object, next to a version member, and each append trims it from the
 * front down to the cap given. Files of the wrong shape must be refused and left untouched. A hook
 * counts how often an append decodes the history from the file, so the later tests depend on the
 * order of appends, clears and outside rewrites between two counts.
 */
#include "app/saved_state/activity_log.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/saved_state/store.hpp"
#include "core/json/reader.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using veltrix::json::Array;
using veltrix::json::Value;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

Value number(std::uint64_t n) { return Value::from_u64(n); }

TEST(ActivityLog, AFreshProfileReadsEmptyAndTheFirstAppendCreatesTheFile) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  // A missing file reads as an empty list, not as an error.
  EXPECT_EQ(read_activity_values(log), Array{});
  ASSERT_TRUE(append_activity_value(log, number(7), kActivityLogCap));
  // The whole text is compared, so the two-space indentation, the nesting and the absence of a
  // final newline are all fixed by this check.
  EXPECT_EQ(read_file(log),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": [\n      7\n"
            "    ]\n  }\n}");
  EXPECT_EQ(read_activity_values(log), (Array{number(7)}));
}

TEST(ActivityLog, TheCapDropsTheOldestEntries) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  // With a cap of 3, the fourth append drops 1 and the fifth drops 2, which leaves 3, 4 and 5.
  for (std::uint64_t n = 1; n <= 5; ++n) ASSERT_TRUE(append_activity_value(log, number(n), 3));
  EXPECT_EQ(read_activity_values(log), (Array{number(3), number(4), number(5)}));
}

TEST(ActivityLog, OtherMembersOfTheFileAndTheLogRecordSurvive) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  write_file(log, R"({"_veltrix_store_version": 1, "note": "x",
                      "entries": {"entries": ["odd", {"at": 5}], "since": "2026"}})");
  ASSERT_TRUE(append_activity_value(log, number(1), kActivityLogCap));
  // Members come out in key order, so `note` moves behind `entries` although it stood before it in
  // the input. Entries of unlike kinds, here a string and an object, are carried over as they are.
  EXPECT_EQ(read_file(log),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": [\n"
            "      \"odd\",\n      {\n        \"at\": 5\n      },\n      1\n    ],\n"
            "    \"since\": \"2026\"\n  },\n  \"note\": \"x\"\n}");
  // Clearing empties the inner list and nothing else: `since` and `note` must still be there.
  ASSERT_TRUE(clear_activity_values(log));
  EXPECT_EQ(read_file(log),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": [],\n"
            "    \"since\": \"2026\"\n  },\n  \"note\": \"x\"\n}");
}

TEST(ActivityLog, ClearingAMissingLogCreatesAnEmptyOne) {
  TempDir dir;
  // The file is written even though there was nothing to clear, in the same shape that an append
  // produces.
  ASSERT_TRUE(clear_activity_values(dir / "pr-log.json"));
  EXPECT_EQ(read_file(dir / "pr-log.json"),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": []\n  }\n}");
}

TEST(ActivityLog, AnInvalidHistoryIsRefusedByEveryOperationAndLeftAsItWas) {
  struct Case {
    const char* label;
    std::string content;
    std::string expected;
  };
  const std::string invalid = "Activity history is invalid; its original file was preserved";
  // The first five parse as a store but have no array at the inner `entries`, so they get the
  // history message. Two of those carry no version member and are still judged by their shape. A
  // file that exists with just its version is invalid, unlike a missing file, which reads as
  // empty.
  const Case cases[] = {
      {"only the version key", R"({"_veltrix_store_version": 1})", invalid},
      {"entries not an object", R"({"_veltrix_store_version": 1, "entries": []})", invalid},
      {"no inner list", R"({"_veltrix_store_version": 1, "entries": {}})", invalid},
      {"inner list not an array", R"({"entries": {"entries": {}}})", invalid},
      {"inner list null", R"({"entries": {"entries": null}})", invalid},
      {"not JSON", "{", "Saved state is invalid; its original file was preserved"},
      {"another version", R"({"_veltrix_store_version": 2, "entries": {"entries": []}})",
       "Saved state requires a different Veltrix version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path log = dir / "sync-log.json";
    write_file(log, c.content);
    EXPECT_THAT(read_activity_values(log), FailsWith(c.expected));
    EXPECT_THAT(append_activity_value(log, number(1), kActivityLogCap), FailsWith(c.expected));
    EXPECT_THAT(clear_activity_values(log), FailsWith(c.expected));
    // Compared after all three operations, so a refused append or clear that had rewritten the
    // file would show here.
    EXPECT_EQ(read_file(log), c.content);
  }
}

TEST(ActivityLog, ConcurrentAppendsKeepExactlyTheNewestEntries) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  constexpr std::uint64_t kThreads = 8;
  constexpr std::uint64_t kEach = 30;  // 240 appends for a cap of 200
  std::vector<std::thread> threads;
  // Each thread writes its own slot, so no lock is needed, and the slots are read after the joins.
  std::vector<std::string> failures(kThreads);
  for (std::uint64_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint64_t i = 0; i < kEach; ++i) {
        veltrix::json::Object entry;
        entry.insert_or_assign("thread", number(t));
        entry.insert_or_assign("seq", number(i));
        if (auto added = append_activity_value(log, Value(std::move(entry)), kActivityLogCap); !added) {
          failures[t] = added.error();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");

  const auto entries = read_activity_values(log);
  ASSERT_THAT(entries, Succeeds());
  // 240 entries were appended, so exactly 40 must have been dropped to meet the cap of 200.
  ASSERT_EQ(entries->size(), kActivityLogCap);
  // No append was lost: each thread's kept entries are the unbroken tail of its own.
  std::map<std::uint64_t, std::vector<std::uint64_t>> kept;
  for (const Value& entry : *entries) {
    kept[entry.as_object().find("thread")->as_u64()].push_back(entry.as_object().find("seq")->as_u64());
  }
  for (const auto& [thread, seqs] : kept) {
    SCOPED_TRACE(thread);
    // A thread with 25 entries left must hold 5 to 29, since 30 - 25 + 0 = 5 for the first. A gap,
    // a duplicate or a wrong order breaks the sequence.
    for (std::size_t k = 0; k < seqs.size(); ++k) EXPECT_EQ(seqs[k], kEach - seqs.size() + k);
  }
}

// Counts the appends that decode a log's history from the file while it lives.
class ParseCount {
 public:
  // The hook captures this object's address, so the destructor has to clear it before the address
  // goes stale. Copying is disabled for the same reason: a copy's destructor would clear the hook
  // under the original.
  ParseCount() {
    testing::on_history_parsed([this] { ++count_; });
  }
  ~ParseCount() { testing::on_history_parsed({}); }
  ParseCount(const ParseCount&) = delete;
  ParseCount& operator=(const ParseCount&) = delete;
  // Reading also resets, so each check counts just what happened since the one before.
  int take() { return std::exchange(count_, 0); }

 private:
  int count_ = 0;
};

// An entry with nesting, escapes and non-ASCII text, so its placed text is not trivial.
Value rich_entry(std::uint64_t n) {
  veltrix::json::Object event;
  event.insert_or_assign("kind", Value("pushed"));
  event.insert_or_assign("note", Value("line\none \"q\" \u00e9 " + std::to_string(n)));
  event.insert_or_assign("paths", Value(Array{Value("a/b"), Value(Array{}), Value(veltrix::json::Object{})}));
  veltrix::json::Object entry;
  entry.insert_or_assign("at", Value("2026-12-29T05:00:00Z"));
  // Every third entry has null here, so the log holds both null and string values in the same
  // place.
  entry.insert_or_assign("context", n % 3 == 0 ? Value(nullptr) : Value("acme"));
  entry.insert_or_assign("event", Value(std::move(event)));
  entry.insert_or_assign("seq", number(n));
  return Value(std::move(entry));
}

// After its first append, a log this process wrote is appended to without decoding the
// history, however long it is, and the file is byte for byte what the store's writer
// makes of it, the members around the list kept.
TEST(ActivityLog, AppendsToALogThisProcessWroteDecodeNothingAndWriteTheStoreText) {
  struct Case {
    const char* label;
    std::string content;  // none written when empty
  };
  // In the second case `aa` holds a list that is also named `entries` and comes before the real
  // one. An append that looked for the name alone would add to the wrong list.
  const Case cases[] = {
      {"no file", ""},
      {"members around the list",
       R"({"_veltrix_store_version": 1, "a": [1, {"b": null}], "z": "x",
           "entries": {"aa": {"entries": []}, "entries": ["odd"], "zz": true}})"},
      {"a legacy file", R"({"entries": {"entries": [3]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path log = dir / "sync-log.json";
    if (!c.content.empty()) write_file(log, c.content);
    Array expected = c.content.empty() ? Array{} : *read_activity_values(log);
    ParseCount parses;
    std::uint64_t n = 0;
    // Keeps a plain model of the log beside the file: the batch is added to `expected`, which is
    // then cut from the front to the cap, just as the file should be.
    const auto append = [&](std::size_t count) {
      Array batch;
      for (std::size_t i = 0; i < count; ++i) batch.push_back(rich_entry(++n));
      for (const Value& entry : batch) expected.push_back(entry);
      ASSERT_THAT(append_activity_values(log, std::move(batch), kActivityLogCap), Succeeds());
      if (expected.size() > kActivityLogCap) {
        expected.erase(expected.begin(), expected.end() - static_cast<std::ptrdiff_t>(kActivityLogCap));
      }
    };
    append(1);
    // The first append decodes once, and that holds for the case with no file as well.
    EXPECT_EQ(parses.take(), 1);
    // Past the cap, in single appends and a batch longer than the cap.
    for (int i = 0; i < 230; ++i) append(1);
    // Just the last 200 of these 205 can remain. Over the whole run 1 + 230 + 205 + 3 = 439
    // entries are made, so the file ends up with numbers 240 to 439.
    append(kActivityLogCap + 5);
    append(3);
    EXPECT_EQ(parses.take(), 0);
    const std::string text = read_file(log);
    auto store = parse_saved_state_object_or_message(text);
    ASSERT_THAT(store, Succeeds());
    // Parsing the text and printing it again must give the same bytes, which catches wrong
    // indentation that a comparison of values would miss.
    EXPECT_EQ(text, write_saved_state_pretty(**store));
    EXPECT_EQ(read_activity_values(log), expected);
    if (!c.content.empty() && c.content.find("\"zz\"") != std::string::npos) {
      EXPECT_EQ(*(*store)->find("z"), Value("x"));
      EXPECT_EQ(*(*store)->find("entries")->as_object().find("zz"), Value(true));
    }
  }
}

// Any other writer of the file makes the next append decode it again: the process's
// own clear, a rewrite from outside in another layout, an invalid file (refused and
// left as it is) and one put back as this process wrote it.
TEST(ActivityLog, ALogChangedBehindTheKeptTextIsDecodedAgain) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  ParseCount parses;
  ASSERT_THAT(append_activity_value(log, number(1), kActivityLogCap), Succeeds());
  ASSERT_THAT(append_activity_value(log, number(2), kActivityLogCap), Succeeds());
  // Two appends, one decode: the second works from what the first one kept.
  EXPECT_EQ(parses.take(), 1);

  ASSERT_THAT(clear_activity_values(log), Succeeds());
  ASSERT_THAT(append_activity_value(log, number(3), kActivityLogCap), Succeeds());
  // The clear and the append after it add up to one decode.
  EXPECT_EQ(parses.take(), 1);
  EXPECT_EQ(read_activity_values(log), (Array{number(3)}));

  write_file(log, R"({"_veltrix_store_version":1,"entries":{"entries":[3,4]},"kept":1})");
  ASSERT_THAT(append_activity_value(log, number(5), kActivityLogCap), Succeeds());
  EXPECT_EQ(parses.take(), 1);
  EXPECT_EQ(read_activity_values(log), (Array{number(3), number(4), number(5)}));
  const std::string mine = read_file(log);
  // The outside text had no space after the colon, so finding one shows that the append wrote the
  // whole file anew in the store's layout and kept the foreign member.
  EXPECT_NE(mine.find("\"kept\": 1"), std::string::npos);

  const std::string invalid = R"({"_veltrix_store_version": 1, "entries": []})";
  write_file(log, invalid);
  EXPECT_THAT(append_activity_value(log, number(6), kActivityLogCap),
              FailsWith("Activity history is invalid; its original file was preserved"));
  EXPECT_EQ(read_file(log), invalid);
  // The refused append counts as well, since the file had to be decoded to find it invalid.
  EXPECT_EQ(parses.take(), 1);

  write_file(log, mine);
  ASSERT_THAT(append_activity_value(log, number(7), kActivityLogCap), Succeeds());
  EXPECT_EQ(parses.take(), 0);
  // The list goes on from 3, 4, 5 with 7, so the refused 6 has left no trace.
  EXPECT_EQ(read_activity_values(log), (Array{number(3), number(4), number(5), number(7)}));
}

}  // namespace
}  // namespace veltrix_lib::saved_state
