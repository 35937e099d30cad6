// The UUID text reader and the random maker.
#include "core/uuid.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace veltrix {
namespace {

// Whatever form comes in, the answer is the lower-case hyphenated one.
TEST(ReadUuid, FourFormsInEitherCase) {
  const std::string canonical = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  for (std::string_view text : {"0f1e2d3c4b5a49788a6b5c4d3e2f1a0b", "0F1E2D3C4B5A49788A6B5C4D3E2F1A0B",
                                "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b", "0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B",
                                "{0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b}", "{0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B}",
                                "urn:uuid:0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b",
                                "urn:uuid:0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_uuid(text), canonical);
  }
  // Version digit 0 is accepted, so the reader judges the layout and the hex digits, not the
  // version.
  EXPECT_EQ(read_uuid("00000000-0000-0000-0000-000000000000"), "00000000-0000-0000-0000-000000000000");
  // In order: 31 digits, 33 digits, a hyphen one place late, braces around the URN form, a letter
  // past `f`, a trailing space, and empty text. None is trimmed or repaired.
  for (std::string_view text : {"0f1e2d3c4b5a49788a6b5c4d3e2f1a0", "0f1e2d3c4b5a49788a6b5c4d3e2f1a0bb",
                                "0f1e2d3c4-b5a-4978-8a6b-5c4d3e2f1a0b",
                                "{urn:uuid:0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b}",
                                "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0g", "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b ", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_uuid(text), std::nullopt);
  }
}

TEST(RandomUuid, VersionFourLowerCase) {
  const std::string made = random_uuid_v4();
  // Equality with its own reading shows that the maker already writes the canonical form, since
  // upper case or another layout would come back changed.
  EXPECT_EQ(read_uuid(made), made);
  EXPECT_EQ(made[14], '4');
  EXPECT_NE(made, random_uuid_v4());
}

// The version and variant bits are set on the random bytes, and no two tokens meet.
TEST(RandomUuid, ManyCarryTheVersionAndVariantAndNeverRepeat) {
  std::set<std::string> made;
  for (int i = 0; i < 2000; ++i) {
    const std::string uuid = random_uuid_v4();
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '4') << uuid;
    // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version; index 19 opens the
    // fourth (14 + 4 + 1). The variant fixes the top two bits of that digit to 10, which leaves 8,
    // 9, a or b.
    EXPECT_NE(std::string_view("89ab").find(uuid[19]), std::string_view::npos) << uuid;
    made.insert(uuid);
  }
  EXPECT_EQ(made.size(), 2000u);
}

// A batch is as many UUIDs as asked, across the runs of random bytes it asks for, each
// a version 4 UUID of its own bytes.
TEST(RandomUuid, ABatchIsAsManyFreshVersionFourUuids) {
  std::set<std::string> made;
  std::size_t asked = 0;
  // Zero must give an empty batch, and 255, 256 and 257 step across a power of two, where an error
  // in splitting the work would lose or add one.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{256},
                                  std::size_t{257}, std::size_t{2000}}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> batch = random_uuids_v4(count);
    ASSERT_EQ(batch.size(), count);
    for (const std::string& uuid : batch) {
      ASSERT_EQ(read_uuid(uuid), uuid);
      EXPECT_EQ(uuid[14], '4') << uuid;
      EXPECT_NE(std::string_view("89ab").find(uuid[19]), std::string_view::npos) << uuid;
      made.insert(uuid);
    }
    asked += count;
  }
  // `made` outlives the loop, so a UUID repeated between two batches fails here just as one
  // repeated within a batch does: 2769 are asked for in total.
  EXPECT_EQ(made.size(), asked);
}

}  // namespace
}  // namespace veltrix
