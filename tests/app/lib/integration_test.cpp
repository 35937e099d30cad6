/*
 * Checks the integration flags in their three places: as JSON text, as integration-flags.json in a
 * profile folder, and as state managed by the app. `flags_text` and `parse_flags` convert the
 * text, `write_flags` and `read_flags` carry it to and from the file, and
 * `record_removed_link_memories` adds to the count in the file and in the managed state. Parsing
 * reports a fault as no value, while reading the file turns that into the defaults. `manage_flags`
 * loads the file when it is called, so a test writes its starting file first.
 */
#include "app/lib/integration.hpp"

#include <gtest/gtest.h>

#include "app/test_app.hpp"
#include "platform/log.hpp"
#include "support/damaged_text.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::integration {

// Found by argument-dependent lookup, so failures print the flags.
void PrintTo(const IntegrationFlags& f, std::ostream* out) {
  *out << "{" << f.corvane_integration << ", " << f.ownership_notice_seen << ", " << f.removed_link_memories << "}";
}

namespace {

using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

TEST(IntegrationFlagsFile, IsPrettyWithoutVersionKeyOrFinalLineBreak) {
  EXPECT_EQ(flags_text(IntegrationFlags{}),
            "{\n  \"corvane_integration\": true,\n  \"ownership_notice_seen\": false,\n"
            "  \"removed_link_memories\": 0\n}");
  // 4294967295 is the largest 32-bit unsigned value; it is written as a plain number with all its
  // digits.
  EXPECT_EQ(flags_text(IntegrationFlags{false, true, 4294967295u}),
            "{\n  \"corvane_integration\": false,\n  \"ownership_notice_seen\": true,\n"
            "  \"removed_link_memories\": 4294967295\n}");
}

TEST(IntegrationFlagsFile, ReadsMembersInAnyOrderWithDefaults) {
  struct Case {
    std::string_view text;
    IntegrationFlags flags;
  };
  // A missing key takes its default, which for corvane_integration is true, so a text that names
  // just the notice gives {true, true, 0}. Unknown keys are skipped along with their nested
  // values. An array fills the fields by position: "[false]" sets the first one and leaves the
  // others at their defaults.
  for (const auto& [text, flags] : {
           Case{"{}", {true, false, 0}},
           Case{R"({"ownership_notice_seen": true})", {true, true, 0}},
           Case{R"({"removed_link_memories": 3, "corvane_integration": false})", {false, false, 3}},
           Case{R"({"unknown": [1, {"x": 2}], "ownership_notice_seen": true})", {true, true, 0}},
           Case{R"({"removed_link_memories": 4294967295})", {true, false, 4294967295u}},
           Case{" \n{\"corvane_integration\": false}\n\t ", {false, false, 0}},
           Case{"[]", {true, false, 0}},
           Case{"[false]", {false, false, 0}},
           Case{"[false, true, 7]", {false, true, 7}},
       }) {
    SCOPED_TRACE(text);
    auto read = parse_flags(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, flags);
  }
}

TEST(IntegrationFlagsFile, AnyFaultMakesTheWholeTextInvalid) {
  // No field is rescued from a faulty text. 4294967296 is one more than the count can hold, a
  // repeated key fails even when both values agree, "[1]" puts a number where the first flag
  // belongs, and "[true, true, 1, 2]" has one element too many. Text after the value and a leading
  // byte order mark fail as well.
  for (std::string_view text : {
           R"({"ownership_notice_seen": true, "ownership_notice_seen": true})",
           R"({"removed_link_memories": -1})",
           R"({"removed_link_memories": 4294967296})",
           R"({"removed_link_memories": 1.5})",
           R"({"corvane_integration": "yes"})",
           R"({"corvane_integration": null})",
           R"({"ownership_notice_seen": true} x)",
           R"({"ownership_notice_seen": true}{})",
           "\xEF\xBB\xBF{}",
           "[true, true, 1, 2]",
           "[1]",
           "\"flags\"",
           "null",
           "",
           "{",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_flags(text));
  }
}

TEST(IntegrationFlagsFile, ADamagedCopyOfAWrittenFileIsInvalidAsAWhole) {
  // All three values differ from the defaults, and the undamaged text is shown to parse first, so
  // each failure below comes from the damage.
  const std::string whole = flags_text(IntegrationFlags{false, true, 9});
  ASSERT_EQ(parse_flags(whole), (IntegrationFlags{false, true, 9}));
  for (const auto& damaged : veltrix::testing::damaged_json_texts(whole)) {
    SCOPED_TRACE(damaged.what);
    EXPECT_EQ(parse_flags(damaged.text), std::nullopt);
  }
}

TEST(IntegrationFlagsFile, AMissingOrInvalidFileReadsAsAllDefaults) {
  TempDir profile;
  EXPECT_EQ(read_flags(profile.path()), IntegrationFlags{});
  // The flag in this text is valid and false, but the negative count spoils the whole file, so
  // corvane_integration reads as true again.
  write_file(profile / "integration-flags.json", R"({"corvane_integration": false, "removed_link_memories": -4})");
  EXPECT_EQ(read_flags(profile.path()), IntegrationFlags{});
  write_file(profile / "integration-flags.json", R"({"corvane_integration": false, "removed_link_memories": 4})");
  EXPECT_EQ(read_flags(profile.path()), (IntegrationFlags{false, false, 4}));
  // The file has to go first, because a folder cannot be made under a name that is taken. A folder
  // in its place cannot be read as a file and gives the defaults too.
  std::filesystem::remove(profile / "integration-flags.json");
  std::filesystem::create_directory(profile / "integration-flags.json");
  EXPECT_EQ(read_flags(profile.path()), IntegrationFlags{});
}

TEST(IntegrationFlagsFile, WritesAtomicallyAndReadsBack) {
  TempDir profile;
  ASSERT_TRUE(write_flags(profile.path(), IntegrationFlags{false, true, 9}));
  EXPECT_EQ(read_file(profile / "integration-flags.json"), flags_text(IntegrationFlags{false, true, 9}));
  EXPECT_EQ(read_flags(profile.path()), (IntegrationFlags{false, true, 9}));
  // One entry means that no temporary file is left beside the finished one.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(profile.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(IntegrationFlagsFile, AFailedWriteNamesThePathAndChangesNothing) {
  TempDir root;
  const std::filesystem::path missing = root / "gone";
  auto written = write_flags(missing, IntegrationFlags{});
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("write " + (missing / "integration-flags.json").string() + ": "))
      << written.error();
  // Writing does not create a missing profile folder.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(RemovedLinkMemories, AddUpSaturatingInFileAndState) {
  TempDir profile;
  testing::TestApp test_app;
  // 4294967290 plus 10 would wrap around to 4 in 32 bits; the sum has to stop at 4294967295 in
  // both places.
  write_file(profile / "integration-flags.json", flags_text(IntegrationFlags{true, false, 4294967290u}));
  auto flags = manage_flags(test_app.app(), profile.path());
  record_removed_link_memories(test_app.app(), profile.path(), 10);
  EXPECT_EQ((*flags->lock())->removed_link_memories, 4294967295u);
  EXPECT_EQ(read_flags(profile.path()).removed_link_memories, 4294967295u);
}

TEST(RemovedLinkMemories, ChangeNothingOnceTheNoticeIsAccepted) {
  TempDir profile;
  testing::TestApp test_app;
  // The second flag is true, so the count stays at 2 instead of rising to 7. Comparing the whole
  // text shows that the file is unchanged as well.
  const std::string accepted = flags_text(IntegrationFlags{true, true, 2});
  write_file(profile / "integration-flags.json", accepted);
  auto flags = manage_flags(test_app.app(), profile.path());
  record_removed_link_memories(test_app.app(), profile.path(), 5);
  EXPECT_EQ((*flags->lock())->removed_link_memories, 2u);
  EXPECT_EQ(read_file(profile / "integration-flags.json"), accepted);
}

TEST(RemovedLinkMemories, GoToTheFileWhileNoStateIsManaged) {
  TempDir profile;
  testing::TestApp test_app;
  // Adding zero does not even create the file. The two calls after it start from the defaults and
  // build on what the file holds: 0 + 3 = 3, then 3 + 4 = 7.
  record_removed_link_memories(test_app.app(), profile.path(), 0);
  EXPECT_FALSE(std::filesystem::exists(profile / "integration-flags.json"));
  record_removed_link_memories(test_app.app(), profile.path(), 3);
  record_removed_link_memories(test_app.app(), profile.path(), 4);
  EXPECT_EQ(read_flags(profile.path()), (IntegrationFlags{true, false, 7}));
}

TEST(RemovedLinkMemories, AFailureIsOnlyAWarning) {
  TempDir root;
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = root / "logs"}));
  testing::TestApp test_app;
  // State is managed but the folder is missing, so the write fails. The count in memory then stays
  // 0 and does not run ahead of the file.
  auto flags = test_app.app().manage(std::make_shared<ManagedFlags>());
  record_removed_link_memories(test_app.app(), root / "missing", 3);
  veltrix::platform::shutdown_log();
  EXPECT_EQ((*flags->lock())->removed_link_memories, 0u);
  const std::string log = read_file(root / "logs" / "veltrix.log");
  EXPECT_NE(log.find("[warning] [veltrix_lib::integration] could not record the removed link memories: write "),
            std::string::npos)
      << log;
}

TEST(FlagReaders, ReadFalseWithoutState) {
  testing::TestApp test_app;
  // False although the flag's own default is true: without managed state the reader does not fall
  // back to the record's defaults.
  EXPECT_FALSE(corvane_integration_enabled(test_app.app()));
  EXPECT_FALSE(ownership_notice_seen(test_app.app()));
  test_app.app().manage(std::make_shared<ManagedFlags>(IntegrationFlags{true, true, 0}));
  EXPECT_TRUE(corvane_integration_enabled(test_app.app()));
  EXPECT_TRUE(ownership_notice_seen(test_app.app()));
}

}  // namespace
}  // namespace veltrix_lib::integration
