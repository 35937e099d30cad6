// The bridge's HTTP helpers: percent-decoding, query parameters, header names.
#include <gtest/gtest.h>

#include "support/http_server.hpp"

namespace veltrix::testing::http {
namespace {

TEST(PercentDecode, TurnsEscapesIntoBytesAndLeavesBrokenOnesAlone) {
  struct Case {
    std::string_view text;
    bool plus_is_space;
    std::string decoded;
  };
  for (const Case& c : {
           Case{"/a%2Fb", false, "/a/b"},
           Case{"%2e%2E", false, ".."},
           Case{"a+b", false, "a+b"},
           Case{"a+b", true, "a b"},
           Case{"%", false, "%"},
           Case{"%4", false, "%4"},
           Case{"%zz%41", false, "%zzA"},
           Case{"%00", false, std::string(1, '\0')},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_decode(c.text, c.plus_is_space), c.decoded);
  }
}

TEST(RequestFields, QueryValuesAndHeadersByName) {
  Request request;
  request.query = "a=1&token=ab%2Bc+d&token=second&flag";
  request.headers = {{"X-Veltrix-Bridge-Token", "t"}, {"x-veltrix-bridge-token", "later"}};
  EXPECT_EQ(request.query_value("token"), "ab+c d");
  EXPECT_EQ(request.query_value("flag"), "");
  EXPECT_EQ(request.query_value("missing"), std::nullopt);
  EXPECT_EQ(request.header("x-veltrix-bridge-token"), "t");
  EXPECT_EQ(request.header("x-veltrix-bridge"), std::nullopt);
  EXPECT_TRUE(same_header_name("Content-Length", "content-length"));
  EXPECT_FALSE(same_header_name("Content-Length", "content-lengths"));
}

}  // namespace
}  // namespace veltrix::testing::http
