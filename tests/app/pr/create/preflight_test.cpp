// The pure rules of a publication's preflight: the login a branch prefix names and the
// branch names formed with it, the request budget with its saturation, the rate-limit
// refusal with its text, and the origin it needs.
#include "app/pr/create/preflight.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/pr/create/buckets.hpp"
#include "app/pr/create/create_fixture.hpp"
#include "core/pr/branch.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::pr::create {
namespace {

using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;

TEST(PublicationPreflight, TheLoginOfABranchPrefix) {
  // The login is what lies between a leading "veltrix/" and a trailing slash, inner slashes
  // included, so "veltrix/a/b/" gives "a/b". A prefix missing either end comes back whole, and so
  // does "veltrix/", where one slash would have to serve as both ends and leave an empty login.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"veltrix/ann/", "ann"},  {"veltrix/a/b/", "a/b"},        {"weird", "weird"},
      {"veltrix/", "veltrix/"}, {"veltrix/ann", "veltrix/ann"}, {"team/ann/", "team/ann/"},
  };
  for (const auto& [prefix, login] : cases) EXPECT_EQ(login_of_prefix(prefix), login) << prefix;
}

TEST(PublicationPreflight, BranchNamesUnderTheLogin) {
  using veltrix::pr::branch::branch_slug;
  // The id differs from call to call, so it is taken once and reused in the expected names.
  const std::string id = short_id();
  // Runs of other characters become one dash and trailing ones are dropped; the two non-ASCII
  // letters count as such, hence "fix-n-code-stuff". The literal is split because a hex escape
  // would otherwise swallow the "c" of "code" as another digit.
  EXPECT_EQ(branch_slug(login_of_prefix("veltrix/ann/"),
                        "Fix: \xC3\x9Cn\xC3\xAF"
                        "code & stuff!!",
                        id),
            "veltrix/ann/fix-n-code-stuff-" + id);
  // A title with no usable character leaves the id alone, without a dash in front.
  EXPECT_EQ(branch_slug(login_of_prefix("veltrix/ann/"), "?!: --", id), "veltrix/ann/" + id);
  EXPECT_EQ(branch_slug(login_of_prefix("weird"), "Title", id), "veltrix/weird/title-" + id);
  // The id keeps two publications with the same title on different branches.
  EXPECT_NE(branch_slug("ann", "Same", short_id()), branch_slug("ann", "Same", short_id()));
}

TEST(PublicationPreflight, TheRequestBudgetSaturates) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The first count costs four requests each and the second six: 30 * 4 + 2 * 6 = 132.
  EXPECT_EQ(request_budget(30, 2), 132u);
  EXPECT_EQ(request_budget(0, 0), 0u);
  // The largest first count whose product still fits is exact, 1073741823 * 4 = 4294967292. One
  // more would wrap to 0 in 32 bits, and a wrapped budget would pass the rate-limit check, so it
  // has to stick at the maximum.
  EXPECT_EQ(request_budget(kMax / 4, 0), kMax / 4 * 4);
  EXPECT_EQ(request_budget(kMax / 4 + 1, 0), kMax);
  EXPECT_EQ(request_budget(0, kMax / 6 + 1), kMax);
  EXPECT_EQ(request_budget(kMax / 4, kMax / 6), kMax);  // each fits, the sum does not
}

TEST(PublicationPreflight, TheRateLimitRefusal) {
  // An unknown remaining count does not block a publication, and having exactly the needed number
  // is enough.
  EXPECT_THAT(within_rate_limit(std::nullopt, 132), Succeeds());
  EXPECT_THAT(within_rate_limit(132, 132), Succeeds());
  EXPECT_THAT(
      within_rate_limit(100, 132),
      FailsWith(PublicationError{PublicationError::Repository{
          PrPublicationFailure::RateLimit, "rate limit: GitHub rate limit too low (100 remaining; need 132)."}}));
}

TEST(PublicationPreflight, TheOriginIsRequired) {
  const git::RepoOrigin origin{"o", "r", "main", std::nullopt};
  EXPECT_THAT(require_origin(origin), veltrix::testing::SucceedsWith(origin));
  EXPECT_THAT(require_origin(std::nullopt),
              FailsWith(PublicationError{PublicationError::Categorized{
                  PrPublicationFailure::AccessRequired, "Origin not detected. Run the setup wizard first."}}));
}

}  // namespace
}  // namespace veltrix_lib::pr::create
