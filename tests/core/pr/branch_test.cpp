// Branch names of new pull requests: the title's slug between the user and a short id.
#include "core/pr/branch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrix::pr::branch {
namespace {

TEST(BranchSlug, TitlesAndTheirBranchNames) {
  struct Case {
    std::string title;
    std::string branch;
  };
  // Each run of characters other than ASCII letters and digits becomes one dash, and none is left
  // at either end. The bytes of an accented letter count as such a run. A title with nothing
  // usable gives no slug, and its dash goes too: `!!!` leads to `veltrix/u/abcd1234`.
  const Case cases[] = {
      {"Fix: \xC3\x9Cn\xC3\xAF" "code & spaces!!", "veltrix/u/fix-n-code-spaces-abcd1234"},
      {"--Add new prompt for Reviews--", "veltrix/u/add-new-prompt-for-reviews-abcd1234"},
      {"!!!", "veltrix/u/abcd1234"},
      {"", "veltrix/u/abcd1234"},
      {"\xC3\xA9t\xC3\xA9", "veltrix/u/t-abcd1234"},
      {"Update categories registry and memory metadata for the review flow",
       "veltrix/u/update-categories-registry-and-memory-me-abcd1234"},
      // The 40th character is a "-": the cut leaves 39.
      {"Update categories registry and memory m etadata", "veltrix/u/update-categories-registry-and-memory-m-abcd1234"},
  };
  for (const auto& [title, branch] : cases) {
    SCOPED_TRACE(title);
    EXPECT_EQ(branch_slug("u", title, "abcd1234"), branch);
  }
}

TEST(BranchSlug, SlugsKeepTheirShape) {
  EXPECT_EQ(title_slug("Update categories registry and memory metadata for the review flow").size(), 40u);
  EXPECT_EQ(title_slug("Update categories registry and memory m etadata").size(), 39u);
  // Blanks and dashes side by side form a single run, hence a single dash.
  EXPECT_EQ(title_slug("a  --  b"), "a-b");
  EXPECT_EQ(title_slug("ABC123"), "abc123");
}

TEST(BranchSlug, UserAndShortIdGoInUnchanged) {
  // Only the title is lowercased and cut; the capitals, dash and underscore in the other two parts
  // stay.
  EXPECT_EQ(branch_slug("Me-Too", "x", "AB_12"), "veltrix/Me-Too/x-AB_12");
}

}  // namespace
}  // namespace veltrix::pr::branch
