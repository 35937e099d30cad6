/*
 * Checks how the chosen inbox folder is kept in triage-prefs.json. store_triage_inbox takes the
 * path of the file, while save_triage_inbox and read_triage_inbox take the folder that holds it.
 * Saving can fail with a reason, but reading gives a plain string and falls back to the product's
 * default.
 */
#include "app/triage/prefs.hpp"

#include <string>

#include <gtest/gtest.h>

#include "app/lib/product.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::triage::prefs {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

TEST(TriagePrefs, TheInboxIsRememberedInItsExactFormKeepingOtherMembers) {
  TempDir dir;
  const auto file = dir / "com.veltrix.app" / "triage-prefs.json";
  // The parent folder does not exist yet, so storing has to create it.
  ASSERT_TRUE(store_triage_inbox(file, "/srv/share/inbox \"q\""));
  EXPECT_EQ(read_file(file), "{\n  \"_veltrix_store_version\": 1,\n  \"inbox\": \"/srv/share/inbox \\\"q\\\"\"\n}");

  // Compact input comes back indented by two spaces with no final line feed, and the unknown
  // member "zz" survives.
  write_file(file, R"({"_veltrix_store_version": 1, "inbox": "/old", "zz": true})");
  ASSERT_TRUE(store_triage_inbox(file, "/home/u/Inbox"));
  EXPECT_EQ(read_file(file),
            "{\n  \"_veltrix_store_version\": 1,\n  \"inbox\": \"/home/u/Inbox\",\n  \"zz\": true\n}");

  // A file marked with another store version is refused.
  write_file(file, R"({"_veltrix_store_version": 2})");
  EXPECT_THAT(store_triage_inbox(file, "/x"), FailsWith("Saved state requires a different Veltrix version"));
}

TEST(TriagePrefs, AnUnusableFileReadsAsTheDefault) {
  const std::string fallback(lib::product::kTriageInbox);
  // A value the door would refuse, written by hand, is not used either.
  for (const char* content : {R"({"inbox": 7})", R"({"inbox": ""})", R"({"inbox": " \t "})", R"({"other": "x"})",
                              "{broken", R"({"_veltrix_store_version": 2, "inbox": "/srv/in"})", "[]",
                              R"({"inbox": "relative/in"})", R"({"inbox": ".."})", R"({"inbox": "/srv/../etc"})",
                              R"({"inbox": "/srv/in\r\nFORGED"})", R"({"inbox": "/srv/\u001b[2J"})"}) {
    TempDir dir;
    write_file(dir / "triage-prefs.json", content);
    EXPECT_EQ(read_triage_inbox(dir.path()), fallback) << content;
  }
  // No file at all gives the same default as a bad one.
  TempDir none;
  EXPECT_EQ(read_triage_inbox(none.path()), fallback);
}

TEST(TriagePrefs, SavingTrimsAndBlanksLeaveTheFileAsItWas) {
  TempDir dir;
  ASSERT_TRUE(save_triage_inbox(dir.path(), "  /mnt/share/in \n"));
  EXPECT_EQ(read_triage_inbox(dir.path()), "/mnt/share/in");
  // Taken after the good save, to show that the refused blank leaves the same bytes.
  const std::string before = read_file(dir / "triage-prefs.json");
  EXPECT_THAT(save_triage_inbox(dir.path(), " \t\n"), FailsWith("The inbox folder is empty"));
  EXPECT_EQ(read_file(dir / "triage-prefs.json"), before);

  // With nothing saved before, a refusal must not create the file either.
  TempDir fresh;
  EXPECT_THAT(save_triage_inbox(fresh.path(), ""), FailsWith("The inbox folder is empty"));
  EXPECT_FALSE(std::filesystem::exists(fresh / "triage-prefs.json"));
}

}  // namespace
}  // namespace veltrix_lib::triage::prefs
