#include "app/triage/prefs.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace veltrix_lib::triage::prefs {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

TEST(TriagePrefs, TheInboxIsRememberedInItsExactFormKeepingOtherMembers) {
  TempDir dir;
  const auto file = dir / "com.veltrix.app" / "triage-prefs.json";
  ASSERT_TRUE(store_triage_inbox(file, "/srv/share/inbox \"q\""));
  EXPECT_EQ(read_file(file), "{\n  \"_veltrix_store_version\": 1,\n  \"inbox\": \"/srv/share/inbox \\\"q\\\"\"\n}");

  write_file(file, R"({"_veltrix_store_version": 1, "inbox": "/old", "zz": true})");
  ASSERT_TRUE(store_triage_inbox(file, "/home/u/Inbox"));
  EXPECT_EQ(read_file(file),
            "{\n  \"_veltrix_store_version\": 1,\n  \"inbox\": \"/home/u/Inbox\",\n  \"zz\": true\n}");

  write_file(file, R"({"_veltrix_store_version": 2})");
  EXPECT_EQ(store_triage_inbox(file, "/x").error(), "Saved state requires a different Veltrix version");
}

}  // namespace
}  // namespace veltrix_lib::triage::prefs
