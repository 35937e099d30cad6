#include "core/content_hash.hpp"

#include <gtest/gtest.h>

namespace veltrix {
namespace {

TEST(ContentHash, LineEndingsByteOrderMarkAndTrailingLineFeedsDoNotCount) {
  const std::string base = file_hash_for_sync("a\nb");
  for (std::string_view text : {"a\r\nb\r\n", "a\nb", "a\rb\n\n\n", "\xEF\xBB\xBF" "a\r\nb\r\n",
                                "\xEF\xBB\xBF" "a\rb\n\n\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(file_hash_for_sync(text), base);
  }
  const std::string empty = sha256_hex("");
  EXPECT_EQ(empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (std::string_view text : {"", "\xEF\xBB\xBF", "\r\n\r\n", "\n\n\n", "\r"}) {
    EXPECT_EQ(file_hash_for_sync(text), empty);
  }
}

TEST(ContentHash, OtherDifferencesCount) {
  EXPECT_NE(file_hash_for_sync("a \n"), file_hash_for_sync("a\n"));
  EXPECT_NE(file_hash_for_sync("\na"), file_hash_for_sync("a"));
  EXPECT_NE(file_hash_for_sync("a\xEF\xBB\xBF"), file_hash_for_sync("a"));
  // Latin-1 bytes are hashed as they are, line endings included.
  EXPECT_NE(file_hash_for_sync("caf\xE9\r\n"), file_hash_for_sync("caf\xE9\n"));
  EXPECT_EQ(file_hash_for_sync("caf\xE9\r\n"), sha256_hex("caf\xE9\r\n"));
  EXPECT_NE(sha256_hex("a\r\n"), sha256_hex("a\n"));
}

}  // namespace
}  // namespace veltrix
