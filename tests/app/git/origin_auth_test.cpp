// The credentials git gets for the data clone's origin, and the origin readers around them.
#include "app/git/origin_auth.hpp"

#include <gtest/gtest.h>

#include "app/git/credentials.hpp"
#include "app/git/repository.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/memory_credentials.hpp"

namespace veltrix_lib::git {
namespace {

using veltrix::testing::Succeeds;

namespace testing = veltrix::testing;
using testing::MemoryCredentialStore;

using Pairs = std::vector<EnvironmentPair>;

const RepoOrigin kAcmeData{"Acme", "Data", "main", std::nullopt};

// A store holding `token` (none: nothing) for Acme/Data.
std::shared_ptr<MemoryCredentialStore> store_with(std::optional<std::string> token) {
  auto store = std::make_shared<MemoryCredentialStore>();
  if (token) store->put(*git::credentials::repository_credential_account(kAcmeData), *token);
  return store;
}

Pairs header_for(std::string_view encoded) {
  return {{"GIT_CONFIG_COUNT", "1"},
          {"GIT_CONFIG_KEY_0", "http.https://github.com/.extraHeader"},
          {"GIT_CONFIG_VALUE_0", "Authorization: Basic " + std::string(encoded)}};
}

TEST(GitAuthForOrigin, AnExplicitTokenNeverAsksTheStore) {
  auto store = store_with("stored");
  auto pairs = git_auth_for_origin(*store, "https://github.com/Acme/Data", "tok");
  EXPECT_EQ(pairs, header_for("eC1hY2Nlc3MtdG9rZW46dG9r"));
  EXPECT_EQ(store->opened(), 0);
}

TEST(GitAuthForOrigin, TheStoredCredentialOfTheRepository) {
  struct Case {
    std::string origin;
    std::optional<std::string> token;
    bool fails;
    std::optional<Pairs> pairs;
    bool asked;
  };
  const std::string encoded = "eC1hY2Nlc3MtdG9rZW46c3RvcmVk";  // "x-access-token:stored"
  for (const auto& [origin, token, fails, pairs, asked] : {
           Case{"https://github.com/Acme/Data", "stored", false, header_for(encoded), true},
           Case{"https://github.com/acme/data", "stored", false, header_for(encoded), true},
           Case{"git@github.com:Acme/Data", "stored", false, std::nullopt, true},
           Case{"https://github.com/Acme/Data", std::nullopt, false, std::nullopt, true},
           Case{"https://github.com/Acme/Data", "stored", true, std::nullopt, true},
           Case{"https://gitlab.example/Acme/Data", "stored", false, std::nullopt, false},
           Case{"https://ado.example.test/tfs/c/Acme/_git/Data", "stored", false, std::nullopt, false},
       }) {
    SCOPED_TRACE(origin);
    auto store = store_with(token);
    store->fail({.read = fails});
    EXPECT_EQ(git_auth_for_origin(*store, origin, std::nullopt), pairs);
    EXPECT_EQ(store->opened(), asked ? 1 : 0);
  }
}

TEST(LegacyToken, ReadsTheGithubPatEntry) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    MemoryCredentialStore::Failures failures;
    std::expected<std::optional<std::string>, std::string> answer;
  };
  const Case cases[] = {
      {"a stored token", "legacy-token", {}, std::optional<std::string>("legacy-token")},
      {"no entry", std::nullopt, {}, std::optional<std::string>()},
      {"the store does not open", "legacy-token", {.open = true},
       std::unexpected("keyring open failed: injected open failure")},
      {"the read fails", "legacy-token", {.read = true}, std::unexpected("keyring read failed: injected read failure")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCredentialStore store;
    if (c.stored) store.put("github-pat", *c.stored);
    store.put("github-repository-other", "not this one");
    store.fail(c.failures);
    auto token = read_legacy_token(store);
    ASSERT_EQ(token.has_value(), c.answer.has_value());
    if (!token) {
      EXPECT_EQ(token.error(), c.answer.error());
    } else if (*token) {
      EXPECT_EQ((*token)->view(), **c.answer);
    } else {
      EXPECT_EQ(*c.answer, std::nullopt);
    }
  }
}

class OriginReaders : public ::testing::Test {
 protected:
  testing::GitRepos repos;
  std::filesystem::path clone = repos.published_clone({{"a.md", "a\n"}});
  GitRunner git{repos.environment()};
  void set_url(const std::string& url) { repos.git(clone, {"remote", "set-url", "origin", url}); }
};

TEST_F(OriginReaders, TheOriginUrlTrimmed) {
  set_url("https://github.com/Acme/Data.git \n");
  EXPECT_EQ(pr::repository::read_origin_url(git, clone), "https://github.com/Acme/Data.git");
  repos.git(clone, {"remote", "remove", "origin"});
  EXPECT_EQ(pr::repository::read_origin_url(git, clone), std::nullopt);
  EXPECT_EQ(pr::repository::read_origin_url(git, repos.root() / "missing"), std::nullopt);
}

TEST_F(OriginReaders, AuthenticationForTheClonesOrigin) {
  auto stored = store_with("stored");
  MemoryCredentialStore& store = *stored;
  set_url("https://github.com/Acme/Data.git");
  EXPECT_EQ(pr::repository::git_auth_for_clone(git, store, clone, "tok"),
            header_for("eC1hY2Nlc3MtdG9rZW46dG9r"));
  EXPECT_EQ(pr::repository::git_auth_for_clone(git, store, clone, std::nullopt),
            header_for("eC1hY2Nlc3MtdG9rZW46c3RvcmVk"));
  repos.git(clone, {"remote", "remove", "origin"});
  EXPECT_EQ(pr::repository::git_auth_for_clone(git, store, clone, "tok"), std::nullopt);
}

TEST_F(OriginReaders, ArgumentsForAFetchOrPull) {
  set_url("https://ado.example.test:8443/tfs/coll/proj/_git/repo");
  auto azure = pr::repository::origin_for_credentials(git, clone);
  ASSERT_TRUE(azure) << azure.error().message;
  EXPECT_EQ(*azure, (std::vector<std::string>{"-c", "http.https://ado.example.test:8443.proactiveAuth=basic",
                                              "-c", "http.https://ado.example.test:8443.emptyAuth=false"}));
  set_url("https://github.com/Acme/Data.git");
  auto github = pr::repository::origin_for_credentials(git, clone);
  ASSERT_THAT(github, Succeeds());
  EXPECT_TRUE(github->empty());
  repos.git(clone, {"remote", "remove", "origin"});
  auto none = pr::repository::origin_for_credentials(git, clone);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, GitErrorKind::other);
  EXPECT_EQ(none.error().message, "Could not read the origin of the data repository");
}

}  // namespace
}  // namespace veltrix_lib::git
