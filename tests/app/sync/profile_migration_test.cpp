#include "app/sync/profile_migration.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::profile_migration {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

TEST(KeptProfileRecords, MarkingSetsEveryKeptRecordAndKeepsTheRest) {
  struct Case {
    const char* label;
    std::string content;
    std::string expected;
  };
  const std::string head = "{\n  \"_veltrix_store_version\": 1,\n  \"kept_profile_records\": ";
  const std::string state = ",\n  \"state\": {\n    \"schema_version\": 5\n  }\n}";
  const Case cases[] = {
      {"some kept", R"({"state": {"schema_version": 5}, "kept_profile_records": {"a.json": false, "b.json": true}})",
       head + "{\n    \"a.json\": true,\n    \"b.json\": true\n  }" + state},
      {"no member", R"({"state": {"schema_version": 5}})", head + "{}" + state},
      {"not an object", R"({"state": {"schema_version": 5}, "kept_profile_records": [true]})", head + "{}" + state},
      {"a value not a boolean", R"({"state": {"schema_version": 5}, "kept_profile_records": {"a": false, "b": 1}})",
       head + "{}" + state},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "sync-state.json", c.content);
    ASSERT_TRUE(mark_kept_profile_records_reported(dir / "sync-state.json"));
    EXPECT_EQ(read_file(dir / "sync-state.json"), c.expected);
  }
}

TEST(KeptProfileRecords, DecodingIsLenient) {
  EXPECT_TRUE(decode_kept_profile_records(std::nullopt).empty());
  saved_state::StoreObject store;
  store.insert_or_assign("kept_profile_records", veltrix::json::Value("x"));
  EXPECT_TRUE(decode_kept_profile_records(store).empty());
}

}  // namespace
}  // namespace veltrix_lib::sync::profile_migration
