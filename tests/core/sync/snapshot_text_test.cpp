// A snapshot's text gives back exactly what it was given, in every form that holds it,
// and is saved and read as a plain string.
#include "core/sync/snapshot_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "core/content_hash.hpp"
#include "core/json/reader.hpp"
#include "core/record/record.hpp"
#include "core/sync/sync_state_records.hpp"

namespace veltrix::sync {
namespace {

// Exactly 64 lower-case hex digits. The near misses below are made from it by changing one
// character or the length.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(SnapshotText, GivesBackEveryTextAsGivenThroughCopiesAndMoves) {
  std::string upper = kHash;
  upper[10] = 'A';  // packed, it would come back in lower case
  std::string not_hex = kHash;
  not_hex[63] = 'g';
  // The lengths lie on both sides of 32, the number of bytes that 64 hex digits pack into, and of
  // 64 itself: kHash.substr(1) has 63 characters and kHash + "0" has 65. `not_hex` has the right
  // length but one character, the last, that is no hex digit, so a check that stops early would
  // miss it.
  const std::string texts[] = {"",
                               "h1",
                               "2026-12-31T17:32:14.123456789Z",
                               std::string(31, 'x'),
                               std::string(32, 'x'),
                               kHash,
                               upper,
                               not_hex,
                               kHash.substr(1),
                               kHash + "0",
                               std::string(300, 'y')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const SnapshotText held(text);
    EXPECT_EQ(held.str(), text);
    EXPECT_EQ(held.size(), text.size());
    EXPECT_EQ(held.empty(), text.empty());
    EXPECT_EQ(held, text);
    EXPECT_EQ(held, std::string_view(text));

    SnapshotText copy = held;
    EXPECT_EQ(copy, held);
    SnapshotText moved = std::move(copy);
    EXPECT_EQ(moved.str(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    copy = moved;               // assigned over an empty one, and back over itself
    copy = copy;
    EXPECT_EQ(copy.str(), text);
    // Starts from a long text so that assigning each of the shorter or packed ones has to replace
    // what was held, with nothing of the old text left.
    SnapshotText over("a text of another length, long enough for the heap: ............");
    over = held;
    EXPECT_EQ(over.str(), text);
  }
}

TEST(SnapshotText, ComparesByTheTextEachSpells) {
  const std::string one = file_hash_for_sync("one\n");
  const std::string two = file_hash_for_sync("two\n");
  std::string upper = one;
  // std::toupper takes an int that must fit an unsigned char; hex digits are ASCII, so the plain
  // char can be passed without a cast.
  std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  // Case matters, so a hash and its upper-case spelling are different texts though they stand for
  // the same number. A hash without its first digit also differs from the full one.
  for (const auto& [a, b, equal] : {Case{one, one, true}, Case{one, two, false}, Case{"hash", "hash", true},
                                    Case{"hash", "other", false}, Case{one, upper, false}, Case{"", "", true},
                                    Case{"", one, false}, Case{one.substr(1), one, false}}) {
    SCOPED_TRACE(a + " / " + b);
    EXPECT_EQ(SnapshotText(a) == SnapshotText(b), equal);
    // Checked in both orders because the two sides may be held in different forms.
    EXPECT_EQ(SnapshotText(b) == SnapshotText(a), equal);
    EXPECT_EQ(SnapshotText(a) == b, equal);
  }
}

TEST(SnapshotText, IsSavedAndReadAsAString) {
  FileSyncSnapshot snapshot{"2026-12-31T17:32:14Z", "2026-12-30T10:00:00.5Z", kHash, "", "h\"1", std::nullopt};
  const std::string saved = record::to_json_text(snapshot);
  // The saved hash is its 64 digits in full; how the text is held in memory must not show in the
  // file. The next check does the same for a quote, which has to be escaped.
  EXPECT_NE(saved.find("\"data_hash\":\"" + kHash + "\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"target_hash\":\"h\\\"1\""), std::string::npos) << saved;
  const auto read = record::decode<FileSyncSnapshot>(json::parse(saved).value());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, snapshot);
  // The number 1 is the only value here that is not a string, so it is what makes the decoding
  // fail; the empty strings are accepted values.
  EXPECT_FALSE(record::decode<FileSyncSnapshot>(
      json::parse(R"({"last_synced_at":1,"data_mtime":"","data_hash":"","target_mtime":"","target_hash":""})")
          .value()));
}

}  // namespace
}  // namespace veltrix::sync
