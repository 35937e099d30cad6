#include "platform/wipe.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrix::platform {
namespace {

// Every byte of the block `text` holds, past its size too.
std::string block_of(const std::string& text) { return std::string(text.data(), text.capacity()); }

TEST(WipeAllocation, ZeroesTheSpareCapacityAndKeepsTheBlock) {
  for (std::size_t size : {3u, 15u, 100u, 5000u}) {
    SCOPED_TRACE(size);
    std::string text(size, 's');
    text.resize(size / 2);  // what an erase leaves behind the new end
    const char* block = text.data();
    const std::size_t capacity = text.capacity();
    wipe_allocation(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.data(), block);
    EXPECT_EQ(text.capacity(), capacity);
    EXPECT_EQ(block_of(text), std::string(capacity, '\0'));
  }
}

TEST(SecretText, AMoveLeavesNothingBehind) {
  SecretText first("s3cret");
  EXPECT_EQ(first.view(), "s3cret");
  SecretText second(std::move(first));
  EXPECT_EQ(second.view(), "s3cret");
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): the point of the test
  SecretText third("other");
  third = std::move(second);
  EXPECT_EQ(third.view(), "s3cret");
  EXPECT_TRUE(second.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(SecretText().empty());
}

}  // namespace
}  // namespace veltrix::platform
