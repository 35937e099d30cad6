/*
 * Pins down which remote texts are read as a GitHub owner and repository and which give no value.
 * The first test feeds whole URLs to parse_github_origin, the second feeds split_github_owner_repo
 * just the owner/repo path. Both compare with an exact GitHubRepository or std::nullopt, so a
 * half-filled result would fail too.
 */
#include "core/github_origin.hpp"

#include <gtest/gtest.h>

namespace veltrix {
namespace {

TEST(GitHubOrigin, RecognisesTheTwoFormsOnly) {
  struct Case {
    std::string_view url;
    std::optional<GitHubRepository> expected;
  };
  const GitHubRepository acme{"Acme", "Prompts"};
  for (const auto& [url, expected] : {
           // The accepted rows share one answer: outer whitespace, trailing slashes and a .git
           // suffix drop out while the capitals stay. Acme/.git is refused because nothing is left
           // of the repository name once the suffix goes.
           Case{"https://github.com/Acme/Prompts", acme},
           Case{"  https://github.com/Acme/Prompts.git/\n", acme},
           Case{"git@github.com:Acme/Prompts.git/", acme},
           Case{"git@github.com:Acme/Prompts", acme},
           Case{"https://github.com/Acme/Prompts//", acme},
           Case{"https://github.com/Acme/Prompts/tree/main", std::nullopt},
           Case{"https://github.com/Acme", std::nullopt},
           Case{"https://github.com/Acme/", std::nullopt},
           Case{"https://github.com/Acme/.git", std::nullopt},
           Case{"https://github.com//Prompts", std::nullopt},
           Case{"https://github.com/Acme/Prompts/", acme},
           Case{"https://github.com/Acme/Prompts/x/", std::nullopt},
           Case{"ssh://git@github.com/Acme/Prompts.git", std::nullopt},
           Case{"http://github.com/Acme/Prompts", std::nullopt},
           Case{"https://GITHUB.COM/Acme/Prompts", std::nullopt},
           Case{"https://gitlab.com/Acme/Prompts", std::nullopt},
           Case{"https://github.com.evil.example/Acme/Prompts", std::nullopt},
       }) {
    SCOPED_TRACE(url);
    EXPECT_EQ(parse_github_origin(url), expected);
  }
}

TEST(GitHubOrigin, SplitsOwnerAndRepository) {
  EXPECT_EQ(split_github_owner_repo("a/b.git"), (GitHubRepository{"a", "b"}));
  // No slash, so there is no owner to split off.
  EXPECT_EQ(split_github_owner_repo(".git"), std::nullopt);
  EXPECT_EQ(split_github_owner_repo("a/b/"), (GitHubRepository{"a", "b"}));
  EXPECT_EQ(split_github_owner_repo("a/b/c"), std::nullopt);
  EXPECT_EQ(split_github_owner_repo("a//"), std::nullopt);
}

}  // namespace
}  // namespace veltrix
