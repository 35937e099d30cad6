// The UUID text reader and the random maker.
#include "core/uuid.hpp"

#include <gtest/gtest.h>

namespace veltrix {
namespace {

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
  EXPECT_EQ(read_uuid("00000000-0000-0000-0000-000000000000"), "00000000-0000-0000-0000-000000000000");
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
  EXPECT_EQ(read_uuid(made), made);
  EXPECT_EQ(made[14], '4');
  EXPECT_NE(made, random_uuid_v4());
}

}  // namespace
}  // namespace veltrix
