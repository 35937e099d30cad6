// The one base64 of the program: the encoder, and the strict decoder that takes only
// canonical padded text of the standard alphabet.
#include "core/base64.hpp"

#include <gtest/gtest.h>

#include "core/form_urlencoded.hpp"

namespace veltrix {
namespace {

TEST(Base64, EveryLengthRoundTrips) {
  std::string bytes;
  for (int n = 0; n < 70; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    bytes += static_cast<char>(n * 37 + 11);
  }
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64_decode("+/+/"), std::string("\xfb\xff\xbf"));
}

TEST(Base64, OnlyCanonicalPaddedTextDecodes) {
  const std::string_view refused[] = {"abc", "YQ", "YQ=", "YQ==\n", "YQ==YQ==", "Y===", "====", "YR==", "YWJ=", "YQ-_",
                                "Y Q==", "=YQ=", "YQ=a", std::string_view("YQ\0=", 4)};
  for (std::string_view text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_decode(text), std::nullopt);
  }
  EXPECT_EQ(base64_decode("YQ=="), "a");
  EXPECT_EQ(base64_decode("YWI="), "ab");
  EXPECT_EQ(base64_decode(""), "");
}

TEST(FormUrlencoded, KeepsOnlyTheUnreservedFormCharacters) {
  EXPECT_EQ(form_urlencoded("team1:veltrix/dev1/my-flow"), "team1%3Aveltrix%2Fdev1%2Fmy-flow");
  EXPECT_EQ(form_urlencoded("a b*-._~+%é"), "a+b*-._%7E%2B%25%C3%A9");
  EXPECT_EQ(form_urlencoded(""), "");
}

}  // namespace
}  // namespace veltrix
