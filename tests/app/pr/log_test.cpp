#include "app/pr/log.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/saved_state/opaque_event.hpp"
#include "core/json/reader.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::log {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

using saved_state::testing::opaque;

TEST(PrLog, TheFileHasItsExactWrittenForm) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  const PrLogEntryDto entry{"2026-03-01T10:00:00Z", opaque(R"({"kind": "pr_created", "number": 42})"),
                            "PR #42 «Ünïcode»"};
  ASSERT_TRUE(append_pr_log_entry(log, entry, 200));
  EXPECT_EQ(read_file(log),
            "{\n"
            "  \"_veltrix_store_version\": 1,\n"
            "  \"entries\": {\n"
            "    \"entries\": [\n"
            "      {\n"
            "        \"at\": \"2026-03-01T10:00:00Z\",\n"
            "        \"context_summary\": \"PR #42 «Ünïcode»\",\n"
            "        \"event\": {\n"
            "          \"kind\": \"pr_created\",\n"
            "          \"number\": 42\n"
            "        }\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  const auto entries = read_pr_log_entries(log);
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, std::vector<PrLogEntryDto>{entry});
}

TEST(PrLog, EntriesDecodeByKeyOrByPositionWithARequiredSummary) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  write_file(log, R"({"entries": {"entries": [
      {"at": "a", "event": {"kind": "k"}, "context_summary": ""},
      ["b", {"kind": "k"}, "summary"],
      {"at": "u1", "event": {"kind": "k"}},
      {"at": "u2", "event": {"kind": "k"}, "context_summary": null},
      ["u3", "summary", {"kind": "k"}],
      ["u4", {"kind": "k"}]
  ]}})");
  const auto entries = read_pr_log_entries(log);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].context_summary, "");
  EXPECT_EQ((*entries)[1].context_summary, "summary");
}

TEST(PrLog, ClearingAMissingLogCreatesItAndAnInvalidOneStays) {
  TempDir dir;
  ASSERT_TRUE(clear_pr_log_file(dir / "pr-log.json"));
  EXPECT_EQ(read_file(dir / "pr-log.json"),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": []\n  }\n}");
  write_file(dir / "pr-log.json", R"({"entries": []})");
  EXPECT_EQ(append_pr_log_entry(dir / "pr-log.json", {"a", opaque("{}"), ""}, 200).error(),
            "Activity history is invalid; its original file was preserved");
  EXPECT_EQ(read_file(dir / "pr-log.json"), R"({"entries": []})");
}

}  // namespace
}  // namespace veltrix_lib::pr::log
