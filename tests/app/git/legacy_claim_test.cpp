/*
 * Checks the parsing of a small JSON claim, a version and an account, by comparing the whole
 * result for each text with either the expected claim or one fixed error.
 */
#include "app/git/legacy_claim.hpp"

#include <string>

#include <gtest/gtest.h>

namespace veltrix_lib::git::credentials {
namespace {

TEST(LegacyClaimReader, ExactlyTheTwoMembersAndNothingAfterTheValue) {
  using Read = std::expected<LegacyClaim, std::string>;
  // Every refusal carries this same message, so the comparison in the loop covers the error text
  // as well.
  const Read invalid = std::unexpected(std::string("Invalid legacy credential claim"));
  const Read claim_x = LegacyClaim{1, "x"};
  struct Case {
    std::string_view text;
    Read expected;
  };
  // Members may come in either order or as a two-element array, and only whitespace may follow.
  // Version 2 is read as it stands, so judging the version is not the parser's part. An extra or
  // repeated member, a key differing in case, a wrong value type and a leading byte order mark are
  // refused.
  for (const Case& c : {Case{R"({"version":1,"account":"x"})", claim_x}, Case{"{\"account\":\"x\",\"version\":1}\n", claim_x},
                        Case{R"([1,"x"])", claim_x}, Case{" [1,\"x\"] \r\n\t", claim_x},
                        Case{R"({"version":2,"account":"x"})", LegacyClaim{2, "x"}},
                        Case{R"({"version":1,"account":"x","extra":0})", invalid},
                        Case{R"({"version":1,"account":"x","Version":1})", invalid},
                        Case{R"({"version":1,"account":"x"}x)", invalid},
                        Case{R"({"version":1,"account":"x"}{})", invalid}, Case{R"({"version":1})", invalid},
                        Case{R"({"account":"x"})", invalid}, Case{R"([1])", invalid}, Case{R"([1,"x",0])", invalid},
                        Case{R"({"version":1,"account":"x","account":"y"})", invalid},
                        Case{R"({"version":"1","account":"x"})", invalid}, Case{R"({"version":1,"account":7})", invalid},
                        Case{"\xEF\xBB\xBF{\"version\":1,\"account\":\"x\"}", invalid}, Case{"", invalid},
                        Case{"null", invalid}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_legacy_claim(c.text), c.expected);
  }
}

}  // namespace
}  // namespace veltrix_lib::git::credentials
