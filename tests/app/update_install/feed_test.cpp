// Release versions and the feed document: which release is newer, and what a feed
// offers this platform.
#include "app/update_install/feed.hpp"
#include "support/expected_matchers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrix_lib::update_install::feed {
namespace {

using veltrix::testing::Succeeds;

// Each row holds one rule: a pre-release ranks below its own release but above an older one, build
// metadata is ignored, and numeric parts compare as numbers, so 10 is above 9. A longer
// pre-release beats its own prefix, and a numeric identifier ranks below a word.
TEST(UpdateVersions, FollowSemanticVersionPrecedence) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::strong_ordering order;
  };
  for (const Case& c : {
           Case{"2.2.0-rc.1", "2.1.0", std::strong_ordering::greater},
           Case{"2.2.0-rc.1", "2.2.0", std::strong_ordering::less},
           Case{"2.1.0+b", "2.1.0", std::strong_ordering::equal},
           Case{"2.1.10", "2.1.9", std::strong_ordering::greater},
           Case{"1.0.0-alpha", "1.0.0-alpha.1", std::strong_ordering::less},
           Case{"1.0.0-alpha.1", "1.0.0-alpha.beta", std::strong_ordering::less},
           Case{"1.0.0-beta.2", "1.0.0-beta.11", std::strong_ordering::less},
           Case{"1.0.0-rc.1", "1.0.0-beta.11", std::strong_ordering::greater},
       }) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    auto a = parse_version(c.a);
    auto b = parse_version(c.b);
    // Both must parse before the comparison dereferences them.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare(*a, *b), c.order);
  }
  // Refused are a wrong number of parts, leading zeros, an empty pre-release or build part, a
  // leading "v", an empty text and a part that is no number.
  for (std::string_view unreadable : {"2.2", "2.2.0.1", "02.1.0", "2.1.0-", "2.1.0-01", "2.1.0+", "v2.1.0", "", "2.1.x"}) {
    EXPECT_FALSE(parse_version(unreadable)) << unreadable;
  }
}

TEST(UpdateFeed, ReadsTheReleaseOfferedToThePlatform) {
  const std::string entry = R"({"url":"https://updates.veltrix.test/veltrix-2.2.0","signature":"c2ln"})";
  auto offered = read_feed(R"({"version":"2.2.0","pub_date":"2026-12-01T00:00:00Z","notes":"n","platforms":{"linux-x86_64":)" +
                               entry + "}}",
                           "linux-x86_64");
  ASSERT_THAT(offered, Succeeds());
  // The result has two layers: the outer one says whether the feed was readable, the inner one
  // whether it offers this platform anything.
  ASSERT_TRUE(*offered);
  EXPECT_EQ((*offered)->version, "2.2.0");
  EXPECT_EQ((*offered)->url, "https://updates.veltrix.test/veltrix-2.2.0");
  EXPECT_EQ((*offered)->signature, "c2ln");

  // A readable feed without this platform is a success with no offer, not an error.
  auto other_platform = read_feed(R"({"version":"2.2.0","platforms":{"linux-aarch64":)" + entry + "}}", "linux-x86_64");
  ASSERT_THAT(other_platform, Succeeds());
  EXPECT_FALSE(*other_platform);

  // Each body breaks one thing: the JSON itself, the top-level shape, a missing or short version,
  // missing platforms, notes of the wrong type, a plain http address or a missing signature. The
  // bad notes reject the feed even though it has no platform entry.
  for (const std::string& body : {
           std::string("[]"),
           std::string("not json"),
           std::string(R"({"platforms":{}})"),
           std::string(R"({"version":"2.2","platforms":{}})"),
           std::string(R"({"version":"2.2.0"})"),
           std::string(R"({"version":"2.2.0","notes":5,"platforms":{}})"),
           std::string(R"({"version":"2.2.0","platforms":{"linux-x86_64":{"url":"http://x/p","signature":"c2ln"}}})"),
           std::string(R"({"version":"2.2.0","platforms":{"linux-x86_64":{"url":"https://x/p"}}})"),
       }) {
    EXPECT_FALSE(read_feed(body, "linux-x86_64")) << body;
  }
}

TEST(UpdateFeed, NamesThePlatformByTheMachine) {
  EXPECT_TRUE(platform_key().starts_with("linux-"));
  // The prefix alone is 6 characters, so a machine name has to follow it.
  EXPECT_GT(platform_key().size(), 6u);
}

}  // namespace
}  // namespace veltrix_lib::update_install::feed
