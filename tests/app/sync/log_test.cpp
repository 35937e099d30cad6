#include "app/sync/log.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/saved_state/opaque_event.hpp"
#include "core/json/reader.hpp"
#include "support/temp_dir.hpp"

// A stand-in for the sync event record: it knows two kinds and refuses every other.
namespace veltrix_lib::sync::log::testing {
struct TestEvent {
  struct Pushed {
    std::string path;
    friend bool operator==(const Pushed&, const Pushed&) = default;
  };
  struct Removed {
    std::string path;
    friend bool operator==(const Removed&, const Removed&) = default;
  };
  std::variant<Pushed, Removed> value;
  friend bool operator==(const TestEvent&, const TestEvent&) = default;
};
}  // namespace veltrix_lib::sync::log::testing

namespace veltrix::record {
template <>
inline const auto record_of<veltrix_lib::sync::log::testing::TestEvent> = [] {
  using T = veltrix_lib::sync::log::testing::TestEvent;
  return tagged_union("TestEvent", "veltrix_lib::sync::log::testing", &T::value, rename_all(snake_case),
                      tag("kind"), variant<T::Pushed>("Pushed", "", field("path", &T::Pushed::path)),
                      variant<T::Removed>("Removed", "", field("path", &T::Removed::path)));
}();
}  // namespace veltrix::record

namespace veltrix_lib::sync::log {
namespace {

namespace fs = std::filesystem;
using testing::TestEvent;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

using saved_state::testing::opaque;

TEST(SyncLog, TheFileHasItsExactWrittenForm) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  ASSERT_TRUE(append_sync_log_entry(
      log, {"2026-03-01T10:00:00Z", "alpha", opaque(R"({"kind": "pushed", "path": "a.md", "bytes": 12})")},
      200));
  ASSERT_TRUE(append_sync_log_entry(log, {"2026-03-01T10:00:01Z", std::nullopt, opaque(R"({"kind": "idle"})")},
                                    200));
  EXPECT_EQ(read_file(log),
            "{\n"
            "  \"_veltrix_store_version\": 1,\n"
            "  \"entries\": {\n"
            "    \"entries\": [\n"
            "      {\n"
            "        \"at\": \"2026-03-01T10:00:00Z\",\n"
            "        \"context\": \"alpha\",\n"
            "        \"event\": {\n"
            "          \"bytes\": 12,\n"
            "          \"kind\": \"pushed\",\n"
            "          \"path\": \"a.md\"\n"
            "        }\n"
            "      },\n"
            "      {\n"
            "        \"at\": \"2026-03-01T10:00:01Z\",\n"
            "        \"context\": null,\n"
            "        \"event\": {\n"
            "          \"kind\": \"idle\"\n"
            "        }\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  const auto entries = read_sync_log_entries(log);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].context, "alpha");
  EXPECT_EQ((*entries)[1], (SyncLogEntryDto{"2026-03-01T10:00:01Z", std::nullopt, opaque(R"({"kind": "idle"})")}));
}

TEST(SyncLog, UndecodableEntriesAreSkippedOnReadAndKeptInTheFile) {
  using Entry = SyncLogEntry<TestEvent>;
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  const std::string stored = R"({"_veltrix_store_version": 1, "entries": {"entries": [
      {"at": "t1", "context": "alpha", "event": {"kind": "pushed", "path": "a"}},
      {"at": "t2", "event": {"kind": "removed", "path": "b"}},
      {"at": "t3", "context": null, "event": {"kind": "pushed", "path": "c"}, "extra": [1]},
      ["t4", "beta", {"kind": "removed", "path": "d"}],
      ["t5", null, {"kind": "pushed", "path": "e"}],
      {"at": "u1", "context": "alpha", "event": {"kind": "renamed", "path": "a"}},
      {"at": 5, "context": "alpha", "event": {"kind": "pushed", "path": "a"}},
      {"at": "u3", "context": 7, "event": {"kind": "pushed", "path": "a"}},
      {"at": "u4", "context": "alpha"},
      {"context": "alpha", "event": {"kind": "pushed", "path": "a"}},
      {"at": "u6", "context": "alpha", "event": "pushed"},
      ["u7", {"kind": "pushed", "path": "a"}],
      ["u8", null, {"kind": "pushed", "path": "a"}, 1],
      "u9", 10, null, true
  ]}})";
  write_file(log, stored);

  const auto entries = saved_state::read_activity_log<Entry>(log);
  ASSERT_TRUE(entries);
  const std::vector<Entry> expected = {
      {"t1", "alpha", {TestEvent::Pushed{"a"}}},   {"t2", std::nullopt, {TestEvent::Removed{"b"}}},
      {"t3", std::nullopt, {TestEvent::Pushed{"c"}}}, {"t4", "beta", {TestEvent::Removed{"d"}}},
      {"t5", std::nullopt, {TestEvent::Pushed{"e"}}},
  };
  EXPECT_EQ(*entries, expected);

  // The stored values go back unchanged behind the new one.
  ASSERT_TRUE(saved_state::append_activity_entry(log, Entry{"t6", "alpha", {TestEvent::Removed{"f"}}}, 200));
  const auto values = saved_state::read_activity_values(log);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 18u);
  auto before = veltrix::json::parse(stored)->as_object().find("entries")->as_object().find("entries")->as_array();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), values->begin()));
  EXPECT_EQ(saved_state::read_activity_log<Entry>(log)->back(), (Entry{"t6", "alpha", {TestEvent::Removed{"f"}}}));
}

TEST(SyncLog, TheOpaqueEventTakesAnyObjectOnly) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  write_file(log, R"({"entries": {"entries": [
      {"at": "a", "event": {"kind": "anything", "n": 1}},
      {"at": "b", "event": {}},
      {"at": "c", "event": ["kind"]},
      {"at": "d", "event": null}
  ]}})");
  const auto entries = read_sync_log_entries(log);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].at, "a");
  EXPECT_EQ((*entries)[1].at, "b");
}

TEST(SyncLog, AFullLogDropsItsOldestEntryForTheNewOne) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  std::string stored = R"({"_veltrix_store_version": 1, "entries": {"entries": [)";
  for (int n = 0; n < 200; ++n) {
    if (n > 0) stored += ",";
    stored += R"({"at": ")" + std::to_string(n) + R"(", "context": null, "event": {"kind": "k"}})";
  }
  stored += "]}}";
  write_file(log, stored);
  ASSERT_TRUE(append_sync_log_entry(log, {"new", std::nullopt, opaque(R"({"kind": "k"})")}, 200));
  const auto entries = read_sync_log_entries(log);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 200u);
  EXPECT_EQ(entries->front().at, "1");
  EXPECT_EQ(entries->back().at, "new");
}

TEST(SyncLog, ClearingKeepsOtherMembersAndRefusesAnInvalidLog) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  ASSERT_TRUE(clear_sync_log_file(log));
  EXPECT_EQ(read_file(log), "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": []\n  }\n}");
  EXPECT_EQ(read_sync_log_entries(log)->size(), 0u);

  write_file(log, R"({"_veltrix_store_version": 1})");
  EXPECT_EQ(clear_sync_log_file(log).error(), "Activity history is invalid; its original file was preserved");
  EXPECT_EQ(read_file(log), R"({"_veltrix_store_version": 1})");
}

}  // namespace
}  // namespace veltrix_lib::sync::log
