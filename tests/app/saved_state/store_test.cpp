/*
 * Checks how saved-state text is read, judged, written and copied aside, largely through tables of
 * cases laid out in temporary folders. A read goes from the file's bytes through JSON parsing and
 * the version check to an optional object: a missing file is a success without an object, while a
 * failure carries a kind that maps to a fixed message. The written form, the legacy copy and the
 * lookup of a single record are tested on their own. Expected texts are spelled out in full, so a
 * change in key order, indentation or wording fails here.
 */
#include "app/saved_state/store.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using veltrix::json::Value;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

TEST(SavedStateRead, ClassifiesTheContentOfAFile) {
  // `absent` and `present` are both successful reads that differ in whether an object came back;
  // `invalid` and `unsupported` are both errors and differ in their kind.
  enum Expect { absent, present, invalid, unsupported };
  struct Case {
    const char* label;
    std::optional<std::string> content;  // none: no file
    Expect expect;
  };
  // A version must be written as an unsigned integer: 1.0 and 1e0 are invalid although they equal
  // one, while 0 and 2 are well formed and merely unsupported. An object without the key is
  // accepted as legacy. The last case therefore passes with its 2, because a key in other case is
  // just an unknown member.
  const Case cases[] = {
      {"no file", std::nullopt, absent},
      {"empty object, legacy", "{}", present},
      {"records without version, legacy", R"({"targets": {}})", present},
      {"current", "{\"_veltrix_store_version\": 1, \"a\": [1]}", present},
      {"whitespace around", " \n\t{\"_veltrix_store_version\":1}\r\n ", present},
      {"byte-order mark", "\xEF\xBB\xBF{}", invalid},
      {"array", "[]", invalid},
      {"empty file", "", invalid},
      {"not JSON", "{", invalid},
      {"trailing text", "{} x", invalid},
      {"invalid UTF-8", "{\"a\": \"\xC3\x28\"}", invalid},
      {"version as text", R"({"_veltrix_store_version": "1"})", invalid},
      {"version 1.0", R"({"_veltrix_store_version": 1.0})", invalid},
      {"version 1e0", R"({"_veltrix_store_version": 1e0})", invalid},
      {"version -1", R"({"_veltrix_store_version": -1})", invalid},
      {"version true", R"({"_veltrix_store_version": true})", invalid},
      {"version null", R"({"_veltrix_store_version": null})", invalid},
      {"version 0", R"({"_veltrix_store_version": 0})", unsupported},
      {"version 2", R"({"_veltrix_store_version": 2})", unsupported},
      {"key differs in case", R"({"_Veltrix_store_version": 2})", present},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    if (c.content) write_file(dir / "state.json", *c.content);
    const auto read = read_saved_state_object(dir / "state.json");
    switch (c.expect) {
      case absent:
        ASSERT_THAT(read, Succeeds());
        // The read itself succeeded; the inner optional is what says there was no file.
        EXPECT_FALSE(read->has_value());
        break;
      case present:
        ASSERT_THAT(read, Succeeds());
        EXPECT_TRUE(read->has_value());
        break;
      case invalid:
      case unsupported:
        // This stops the test when the read succeeded, since error() may not be called on an
        // expected that holds a value.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.expect == invalid ? SavedStateFailure::invalid
                                                    : SavedStateFailure::unsupported_version);
        break;
    }
    if (c.content) {
      // Reading must not repair or rewrite the file, even when its content is refused.
      EXPECT_EQ(read_file(dir / "state.json"), *c.content);
    }
  }
}

TEST(SavedStateRead, AFolderOrAFileForAFolderIsUnreadable) {
  TempDir dir;
  fs::create_directory(dir / "state.json");
  write_file(dir / "plain", "{}");
  // The first path is a folder itself; the second has a plain file where its parent folder should
  // be. Neither may pass for a missing file, or a caller would start from an empty state.
  for (const fs::path& path : {dir / "state.json", dir / "plain" / "state.json"}) {
    SCOPED_TRACE(path.string());
    EXPECT_THAT(read_saved_state_object(path), FailsWith(SavedStateFailure::unreadable));
    EXPECT_THAT(read_saved_state_object_or_message(path), FailsWith("Could not read saved state"));
  }
}

// The transaction's second look compares in pieces: every difference counts, also one
// past the first piece, and a long file reads back whole.
TEST(SavedStateRead, AFileReadsAsExactlyItsBytes) {
  // 200002 bytes in all. With pieces of 65536 bytes, the length at which the last case cuts, the
  // final byte lies in the fourth piece, so a comparison that stops early misses it.
  const std::string longer = std::string(200000, 'a') + "{}";
  struct Case {
    const char* label;
    std::optional<std::string> on_disk, expected;  // none: no file
    bool same;
  };
  // In the last case the expected text ends exactly where a piece does while the file goes on, so
  // a match up to that boundary must not count as the same.
  const Case cases[] = {
      {"both none", std::nullopt, std::nullopt, true},
      {"a file where none was", "{}", std::nullopt, false},
      {"none where a file was", std::nullopt, "{}", false},
      {"the same", "{}", "{}", true},
      {"the same, long", longer, longer, true},
      {"one more byte", "{} ", "{}", false},
      {"one byte fewer", "{", "{}", false},
      {"the last byte of a long file", longer, longer.substr(0, longer.size() - 1) + "]", false},
      {"cut at the first piece", longer, longer.substr(0, 65536), false},
  };
  for (const auto& [label, on_disk, expected, same] : cases) {
    SCOPED_TRACE(label);
    TempDir dir;
    const fs::path file = dir / "state.json";
    if (on_disk) write_file(file, *on_disk);
    EXPECT_THAT(saved_state_reads_as(file, expected), veltrix::testing::SucceedsWith(same));
    EXPECT_THAT(read_saved_state(file), veltrix::testing::SucceedsWith(on_disk));
  }
  TempDir dir;
  fs::create_directory(dir / "folder");
  // A path that cannot be read is an error, not `false`, so that it is not mistaken for a file
  // that changed.
  EXPECT_THAT(saved_state_reads_as(dir / "folder", "{}"), FailsWith("Could not read saved state"));
}

TEST(SavedStateRead, FailureKindsHaveTheirMessages) {
  EXPECT_EQ(failure_message(SavedStateFailure::unreadable), "Could not read saved state");
  EXPECT_EQ(failure_message(SavedStateFailure::invalid),
            "Saved state is invalid; its original file was preserved");
  EXPECT_EQ(failure_message(SavedStateFailure::unsupported_version),
            "Saved state requires a different Veltrix version");
  EXPECT_THAT(parse_saved_state_object_or_message(std::string("[]")),
              FailsWith("Saved state is invalid; its original file was preserved"));
}

TEST(SavedStateRead, ARepeatedKeyKeepsItsLastValue) {
  // The version is first 2 and then 1. The text passes only because the later value wins; with the
  // first one kept it would be an unsupported version. In the same way "a" ends as 2.
  const auto read = check_store_version(
      std::string(R"({"_veltrix_store_version": 2, "a": 1, "a": 2, "_veltrix_store_version": 1})"));
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(*(*read)->find("a"), Value::from_u64(2));
}

// `text` must be a JSON object: the expectation records a failure without leaving the function,
// and the value is taken right after it.
StoreObject parse_object(std::string_view text) {
  auto parsed = veltrix::json::parse(text);
  EXPECT_TRUE(parsed && parsed->is_object());
  return parsed->as_object();
}

TEST(SavedStateWrite, ThePrettyFormSortsKeysAndEndsWithoutALineBreak) {
  EXPECT_EQ(write_saved_state_pretty(parse_object(R"({"entries": [], "_veltrix_store_version": 1})")),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": []\n}");
  // Keys sort by their bytes at each level: "0" is 0x30, "A" is 0x41 and "b" is 0x62, and inside
  // "b" the "a" comes before "z". Array elements keep their order, empty containers stay on one
  // line, and é is written as it is while the quote is escaped.
  EXPECT_EQ(write_saved_state_pretty(parse_object(
                R"({"b": {"z": "é\"", "a": [1, -2, 0.5, true, null, {}]}, "A": {}, "0": 1})")),
            "{\n"
            "  \"0\": 1,\n"
            "  \"A\": {},\n"
            "  \"b\": {\n"
            "    \"a\": [\n"
            "      1,\n"
            "      -2,\n"
            "      0.5,\n"
            "      true,\n"
            "      null,\n"
            "      {}\n"
            "    ],\n"
            "    \"z\": \"é\\\"\"\n"
            "  }\n"
            "}");
  // The writer adds no version key of its own; an empty object stays empty.
  EXPECT_EQ(write_saved_state_pretty({}), "{}");
}

TEST(LegacyCopy, IsMadeOnceAndAnIdenticalCopyIsAccepted) {
  TempDir dir;
  const fs::path path = dir / "sync-log.json";
  ASSERT_TRUE(preserve_legacy_state(path, "{\"old\": 1}"));
  EXPECT_EQ(read_file(dir / "sync-log.json.legacy-v0"), "{\"old\": 1}");
  // The copy now exists with the same bytes, so asking again succeeds, which lets an interrupted
  // update be repeated.
  ASSERT_TRUE(preserve_legacy_state(path, "{\"old\": 1}"));
  EXPECT_EQ(read_file(dir / "sync-log.json.legacy-v0"), "{\"old\": 1}");
}

TEST(LegacyCopy, RefusesACopyThatDiffersOrCannotBeRead) {
  struct Case {
    const char* label;
    void (*make)(const fs::path& copy);
  };
  // Each case puts something under the copy's name beforehand. "longer" and "shorter" catch a
  // comparison that looks only at the common part; the dangling link catches a check that follows
  // the link and takes the name for free.
  const Case cases[] = {
      {"other bytes", [](const fs::path& copy) { write_file(copy, "{\"old\": 2}"); }},
      {"longer", [](const fs::path& copy) { write_file(copy, "{\"old\": 1} "); }},
      {"shorter", [](const fs::path& copy) { write_file(copy, "{\"old\""); }},
      {"a folder", [](const fs::path& copy) { fs::create_directory(copy); }},
      {"a dangling link", [](const fs::path& copy) { fs::create_symlink("nowhere", copy); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path copy = dir / "state.json.legacy-v0";
    c.make(copy);
    const auto kept = preserve_legacy_state(dir / "state.json", "{\"old\": 1}");
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), "The previous-state recovery copy needs review");
    // Just the cases with a plain file have bytes to compare, and those must not have been
    // overwritten by the new copy. is_regular_file follows links, so links are ruled out
    // separately.
    if (fs::is_regular_file(copy) && !fs::is_symlink(copy)) {
      EXPECT_NE(read_file(copy), "{\"old\": 1}");
    }
  }
}

TEST(LegacyCopy, APathWithoutAFileNameOrACopyThatCannotBeCreatedFails) {
  TempDir dir;
  // These paths end in a separator, in ".." and at the root, so there is no file name to which the
  // copy's suffix could be added.
  for (const fs::path& path : {dir.path() / "", dir / "a" / "..", fs::path("/")}) {
    SCOPED_TRACE(path.string());
    EXPECT_THAT(preserve_legacy_state(path, "{}"), FailsWith("Invalid saved-state path"));
  }
  // 250 bytes fit a name; with ".legacy-v0" they do not.
  EXPECT_THAT(preserve_legacy_state(dir / std::string(250, 'n'), "{}"),
              FailsWith("Could not preserve the previous saved state"));
  // The missing parent folder is not created for the copy.
  EXPECT_THAT(preserve_legacy_state(dir / "absent" / "state.json", "{}"),
              FailsWith("Could not preserve the previous saved state"));
  // None of the failed attempts left a file or folder behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

struct Counter {
  std::uint64_t n = 0;
};

// The kind is checked before as_u64 is called, so the text "7" is refused and not converted.
std::expected<Counter, std::string> decode_counter(const Value& value) {
  if (value.kind() != Value::Kind::unsigned_integer) return std::unexpected("invalid type: expected u64");
  return Counter{value.as_u64()};
}

TEST(RecordLookup, DefaultsRequirementsAndUndecodableRecords) {
  const StoreObject store = parse_object(R"({"good": 7, "bad": "7"})");
  const auto lookup = [](const std::optional<StoreObject>& from, std::string_view key,
                         MissingRecord missing) {
    // The fallback is 5 and the stored record 7, so the number that comes back tells which of the
    // two was used.
    return record_from_saved_state(from, key, missing, decode_counter, Counter{5});
  };
  // `required` applies only to a store that exists: without a file the default is returned,
  // whereas the empty store below fails for its missing record.
  EXPECT_EQ(lookup(std::nullopt, "good", MissingRecord::required)->n, 5u);
  EXPECT_EQ(lookup(store, "good", MissingRecord::required)->n, 7u);
  EXPECT_EQ(lookup(store, "absent", MissingRecord::allowed)->n, 5u);
  EXPECT_THAT(lookup(StoreObject{}, "absent", MissingRecord::required),
              FailsWith("Saved state is missing a required record"));
  // `allowed` excuses a missing record, not one that cannot be decoded. The decoder's own message
  // is replaced by the general one.
  EXPECT_THAT(lookup(store, "bad", MissingRecord::allowed),
              FailsWith("Saved state is invalid; its original file was preserved"));
}

}  // namespace
}  // namespace veltrix_lib::saved_state
