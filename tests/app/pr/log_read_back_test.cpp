// Reading pull-request log rows back: every stored form the log may hold, from older
// releases, newer ones or other hands. The fixture holds one row per case; a row's `at`
// starts with "keep" or "drop", and a kept row's `context_summary` is the compact text
// its event must read back as.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/pr/log.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/record/record.hpp"
#include "support/pr_log_fixture.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::log {
namespace {

namespace fs = std::filesystem;
namespace json = veltrix::json;
using veltrix::testing::kept_row_labels;
using veltrix::testing::pr_log_edge_rows;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Returns a reference into the document, so the document must outlive it. Both levels of "entries"
// must be there, since neither lookup is checked.
const json::Array& stored_rows(const json::Value& document) {
  return document.as_object().find("entries")->as_object().find("entries")->as_array();
}

// Rows are pasted in as raw JSON text without quoting, so each must be a valid JSON value: "7" and
// "null" give a list of [7,null].
std::string log_document(const std::vector<std::string>& rows) {
  std::string text = R"({"_veltrix_store_version": 1, "entries": {"entries": [)";
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? "," : "") + rows[i];
  return text + "]}}";
}

TEST(PrLogReadBack, EveryReadableRowAndNoOtherInFileOrder) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  const std::string text = read_file(pr_log_edge_rows());
  write_file(log, text);

  const auto entries = read_pr_log_entries(log);
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::string> read;
  for (const PrLogEntryDto& entry : *entries) {
    read.push_back(entry.at);
    EXPECT_EQ(veltrix::record::to_json_text(entry.event), entry.context_summary) << entry.at;
  }
  // Comparing whole vectors catches a missing row, an extra row and a changed order alike.
  EXPECT_EQ(read, kept_row_labels(text));
  EXPECT_EQ(read_file(log), text);
}

TEST(PrLogReadBack, WholeLogFailuresAndEmptyResults) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  // None of the three rows decodes: the first is a pr_merged without its number, the others are no
  // rows at all. The list itself is well formed, so the read succeeds with nothing in it.
  write_file(log, log_document({R"({"at":"a","event":{"kind":"pr_merged"},"context_summary":""})", "7", "null"}));
  auto entries = read_pr_log_entries(log);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_TRUE(entries->empty());

  // In each of these texts the inner list is missing or is not an array. That fails the whole
  // read, unlike a bad row, and the file must keep its bytes.
  for (const std::string text : {R"({"entries": {"entries": {}}})", R"({"entries": {"entries": null}})",
                                 R"({"entries": {}})", R"({"entries": []})", R"({"other": 1})"}) {
    write_file(log, text);
    entries = read_pr_log_entries(log);
    ASSERT_FALSE(entries) << text;
    EXPECT_EQ(entries.error(), "Activity history is invalid; its original file was preserved") << text;
    EXPECT_EQ(read_file(log), text);
  }
  // A log that does not exist reads as an empty one, not as an error.
  EXPECT_TRUE(read_pr_log_entries(dir / "missing.json").value().empty());
}

// The null has_pending_update makes the first file row undecodable, and 999,999 empty objects
// follow it. The whole pr_created entry goes with it, while the next entry, whose event is stored
// by position, is still read.
TEST(PrLogReadBack, AMillionRowListRefusedAtItsFirstRowDropsOnlyItsEntry) {
  std::string files = R"([{"artifact_id":{"kind":"prompt","slug":"x"},"relative_path":"p","last_pushed_sha":"h",)"
                      R"("has_pending_update":null})";
  // Each further element is the three characters ",{}", so reserving three million more avoids
  // repeated regrowth.
  files.reserve(files.size() + 1'000'000 * 3);
  for (int i = 1; i < 1'000'000; ++i) files += ",{}";
  files += "]";
  const std::string summary = R"({"number":1,"title":"t","body":"b","state":"open","files":)" + files +
                              R"(,"branch":"b","created_at":"c","html_url":"u"})";
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  write_file(log, log_document({R"({"at":"big","event":{"kind":"pr_created","pr":)" + summary +
                                    R"(},"context_summary":""})",
                                R"({"at":"after","event":["pr_merged",3],"context_summary":""})"}));
  const auto entries = read_pr_log_entries(log);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().at, "after");
}

// Mutated fixture rows and random values: the reader never fails the whole log for a
// row's sake, never crashes, and never writes.
TEST(PrLogReadBack, RandomRowsNeverTakeTheLogDownNorChangeTheFile) {
  const auto document = json::parse(read_file(pr_log_edge_rows()));
  const json::Array& rows = stored_rows(*document);
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(20261216);
  const std::vector<std::string> values = {"null",  "true", "-1",        "4294967296", "1.5",   "\"\"",
                                           "\"x\"", "[]",   "[null,[]]", "{}",         "{\"a\":{}}"};

  // Replaces, at a random depth, one member's or element's value by a random one.
  auto mutate = [&](json::Value value) {
    // Walks a pointer down into the copied row, so the parsed fixture rows stay unchanged for
    // later rounds. A non-empty row is entered at least once before the walk can stop, so it loses
    // a part and is not replaced as a whole.
    json::Value* at = &value;
    for (int depth = 0; depth < 6; ++depth) {
      if (at->is_object() && !at->as_object().empty()) {
        const json::Object& object = at->as_object();
        auto member = object.begin();
        std::advance(member, random() % object.size());
        // The member is picked through a const view, then looked up again by key to get a pointer
        // that can be written through.
        at = at->as_object().find(member->key);
      } else if (at->is_array() && !at->as_array().empty()) {
        at = &at->as_array()[random() % at->as_array().size()];
      } else {
        break;
      }
      // Stops one time in three after each step, so shallow members are hit more often than deep
      // ones, with six steps as the limit.
      if (random() % 3 == 0) break;
    }
    *at = *json::parse(values[random() % values.size()]);
    return value;
  };

  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> mutated;
    for (int i = 0; i < 20; ++i) mutated.push_back(json::write_compact(mutate(rows[random() % rows.size()])));
    const std::string text = log_document(mutated);
    write_file(log, text);
    const auto entries = read_pr_log_entries(log);
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_LE(entries->size(), mutated.size());
    // The result is discarded: building the view of whatever was decoded only has to finish.
    for (const PrLogEntryDto& entry : *entries) (void)read_view(entry);
    ASSERT_EQ(read_file(log), text);
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::log
