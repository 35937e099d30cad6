#include "app/saved_state/activity_log.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
  EXPECT_EQ(read_activity_values(log), Array{});
  ASSERT_TRUE(append_activity_value(log, number(7), kActivityLogCap));
  EXPECT_EQ(read_file(log),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": [\n      7\n"
            "    ]\n  }\n}");
  EXPECT_EQ(read_activity_values(log), (Array{number(7)}));
}

TEST(ActivityLog, TheCapDropsTheOldestEntries) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  for (std::uint64_t n = 1; n <= 5; ++n) ASSERT_TRUE(append_activity_value(log, number(n), 3));
  EXPECT_EQ(read_activity_values(log), (Array{number(3), number(4), number(5)}));
}

TEST(ActivityLog, OtherMembersOfTheFileAndTheLogRecordSurvive) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  write_file(log, R"({"_veltrix_store_version": 1, "note": "x",
                      "entries": {"entries": ["odd", {"at": 5}], "since": "2026"}})");
  ASSERT_TRUE(append_activity_value(log, number(1), kActivityLogCap));
  EXPECT_EQ(read_file(log),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": [\n"
            "      \"odd\",\n      {\n        \"at\": 5\n      },\n      1\n    ],\n"
            "    \"since\": \"2026\"\n  },\n  \"note\": \"x\"\n}");
  ASSERT_TRUE(clear_activity_values(log));
  EXPECT_EQ(read_file(log),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": [],\n"
            "    \"since\": \"2026\"\n  },\n  \"note\": \"x\"\n}");
}

TEST(ActivityLog, ClearingAMissingLogCreatesAnEmptyOne) {
  TempDir dir;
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
    EXPECT_EQ(read_file(log), c.content);
  }
}

TEST(ActivityLog, ConcurrentAppendsKeepExactlyTheNewestEntries) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  constexpr std::uint64_t kThreads = 8;
  constexpr std::uint64_t kEach = 30;  // 240 appends for a cap of 200
  std::vector<std::thread> threads;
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
  ASSERT_EQ(entries->size(), kActivityLogCap);
  // No append was lost: each thread's kept entries are the unbroken tail of its own.
  std::map<std::uint64_t, std::vector<std::uint64_t>> kept;
  for (const Value& entry : *entries) {
    kept[entry.as_object().find("thread")->as_u64()].push_back(entry.as_object().find("seq")->as_u64());
  }
  for (const auto& [thread, seqs] : kept) {
    SCOPED_TRACE(thread);
    for (std::size_t k = 0; k < seqs.size(); ++k) EXPECT_EQ(seqs[k], kEach - seqs.size() + k);
  }
}

}  // namespace
}  // namespace veltrix_lib::saved_state
