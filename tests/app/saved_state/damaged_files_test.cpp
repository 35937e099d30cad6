// A saved file cut short or with a damaged byte is refused as a whole: never read as
// another valid file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/saved_state/activity_log.hpp"
#include "app/failure_printers.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/reader.hpp"
#include "support/damaged_text.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::json::Value;
using veltrix::testing::damaged_json_texts;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;
using veltrix::testing::TempDir;

// One log entry with a kind, a time and two path texts. The paths are full of JSON punctuation and
// escaped quotes, so damage can also land on characters that look like structure but lie inside a
// string.
Value entry(std::string kind, std::string at) {
  veltrix::json::Object object;
  object.insert_or_assign("kind", Value(std::move(kind)));
  object.insert_or_assign("at", Value(std::move(at)));
  object.insert_or_assign("paths", Value(veltrix::json::Array{Value("a, b: {c}"), Value("[\"d\"]")}));
  return Value(std::move(object));
}

TEST(DamagedFiles, TheSavedStateStoreRefusesEveryDamagedCopy) {
  TempDir dir;
  const std::filesystem::path file = dir / "state.json";
  ASSERT_THAT(append_activity_value(file, entry("synced", "2026-12-16T10:00:00Z"), kActivityLogCap), Succeeds());
  const std::string whole = veltrix::testing::read_file(file);
  // The undamaged text has to pass first; otherwise a check that refuses everything would satisfy
  // the loop below.
  ASSERT_THAT(check_store_version(whole), Succeeds());
  for (const auto& damaged : damaged_json_texts(whole)) {
    SCOPED_TRACE(damaged.what);
    EXPECT_THAT(check_store_version(damaged.text), FailsWith(SavedStateFailure::invalid));
  }
}

TEST(DamagedFiles, AnActivityLogRefusesEveryDamagedCopy) {
  TempDir dir;
  const std::filesystem::path log = dir / "sync-log.json";
  ASSERT_THAT(append_activity_value(log, entry("synced", "2026-12-16T10:00:00Z"), kActivityLogCap), Succeeds());
  // A second entry, with another kind and a later time, lets damage fall between two entries as
  // well as inside one.
  ASSERT_THAT(append_activity_value(log, entry("conflict_detected", "2026-12-16T10:01:00Z"), kActivityLogCap),
              Succeeds());
  const std::string whole = veltrix::testing::read_file(log);
  for (const auto& damaged : damaged_json_texts(whole)) {
    SCOPED_TRACE(damaged.what);
    // The damaged text goes through the file because this reader takes a path. `whole` was read
    // before the loop, so each copy has only its own damage and none from the round before.
    veltrix::testing::write_file(log, damaged.text);
    EXPECT_THAT(read_activity_values(log), FailsWith(std::string(kInvalid)));
  }
}

}  // namespace
}  // namespace veltrix_lib::saved_state
