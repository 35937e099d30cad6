// The credentials git gets for the data clone's origin, and the origin readers around them.
#include "app/pr/git_cli/origin_auth.hpp"

#include <gtest/gtest.h>

#include "app/pr/credentials.hpp"
#include "app/pr/repository.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::pr::git_cli {
namespace {

namespace testing = veltrix::testing;
using credentials::CredentialReads;
using credentials::SecretRead;
using credentials::StoreFailure;
using veltrix::platform::SecretText;

using Pairs = std::vector<EnvironmentPair>;

// Reads that hand out `token` (none when absent) and note what they were asked.
struct RecordingStore {
  std::optional<std::string> token;
  // Wins over a token that is set, since it is tested first.
  bool fails = false;
  std::vector<RepoOrigin> asked;

  // The returned callback points back to this object, so the store must outlive it. Each request
  // is noted before its outcome is chosen, so failed and empty reads appear in "asked" too.
  CredentialReads reads() {
    return CredentialReads{.repository_credential = [this](const RepoOrigin& repository) -> SecretRead {
                             asked.push_back(repository);
                             if (fails) return std::unexpected("Could not read the repository credential");
                             if (!token) return std::nullopt;
                             return SecretText(*token);
                           },
                           .read_entry = {}};
  }
};

// The configuration git takes from its environment: the count says how many numbered key and value
// pairs follow, so it must be 1 for the single pair with index 0. The key carries the host, which
// keeps git from sending the header to other hosts.
Pairs header_for(std::string_view encoded) {
  return {{"GIT_CONFIG_COUNT", "1"},
          {"GIT_CONFIG_KEY_0", "http.https://github.com/.extraHeader"},
          {"GIT_CONFIG_VALUE_0", "Authorization: Basic " + std::string(encoded)}};
}

// The store holds a different token, so a header made from "stored" would fail the comparison, and
// a needless read would show in "asked".
TEST(GitAuthForOrigin, AnExplicitTokenNeverAsksTheStore) {
  RecordingStore store{.token = "stored"};
  auto pairs = git_auth_for_origin(store.reads(), "https://github.com/Acme/Data", "tok");
  EXPECT_EQ(pairs, header_for("eC1hY2Nlc3MtdG9rZW46dG9r"));
  EXPECT_TRUE(store.asked.empty());
}

// Whether the store is asked and whether a header results are separate answers. An SSH origin, a
// missing entry and a failed read are asked for but give no pairs; hosts other than GitHub are not
// even asked for.
TEST(GitAuthForOrigin, TheStoredCredentialOfTheRepository) {
  struct Case {
    std::string origin;
    std::optional<std::string> token;
    bool fails;
    std::optional<Pairs> pairs;
    bool asked;
  };
  const std::string encoded = "eC6kZ7Mgw3RufQ9mST74t9XryqTz";  // "x-access-token:stored"
  for (const auto& [origin, token, fails, pairs, asked] : {
           Case{"https://github.com/Acme/Data", "stored", false, header_for(encoded), true},
           Case{"git@github.com:Acme/Data", "stored", false, std::nullopt, true},
           Case{"https://github.com/Acme/Data", std::nullopt, false, std::nullopt, true},
           Case{"https://github.com/Acme/Data", "stored", true, std::nullopt, true},
           Case{"https://gitlab.example/Acme/Data", "stored", false, std::nullopt, false},
           Case{"https://ado.example.test/tfs/c/Acme/_git/Data", "stored", false, std::nullopt, false},
       }) {
    // Names the origin in a failure message; three rows share one origin and differ only in token
    // and failure.
    SCOPED_TRACE(origin);
    RecordingStore store{.token = token, .fails = fails};
    EXPECT_EQ(git_auth_for_origin(store.reads(), origin, std::nullopt), pairs);
    if (asked) {
      // The HTTPS and the SSH form both come down to the same owner and name. Neither names a
      // branch, so "main" is filled in.
      EXPECT_EQ(store.asked, (std::vector<RepoOrigin>{{"Acme", "Data", "main", std::nullopt}}));
    } else {
      EXPECT_TRUE(store.asked.empty());
    }
  }
}

TEST(GitAuthForOrigin, WithoutAStoreThereIsNoCredential) {
  EXPECT_EQ(git_auth_for_origin(credentials::no_credential_store(), "https://github.com/Acme/Data",
                                std::nullopt),
            std::nullopt);
  // Reads without callbacks count as no store, so the missing callback must be noticed before it
  // is called.
  EXPECT_EQ(git_auth_for_origin(CredentialReads{}, "https://github.com/Acme/Data", std::nullopt),
            std::nullopt);
}

// Three outcomes must stay apart: a token, a success without one, and an error whose text names
// the step that failed, as in "keyring open failed: no service" against "keyring read failed:
// locked".
TEST(LegacyToken, ReadsTheGithubPatEntry) {
  struct Case {
    std::string name;
    credentials::EntryRead entry;
    std::expected<std::optional<std::string>, std::string> answer;
  };
  auto secret = [] {
    credentials::EntryRead read = SecretText("legacy-token");
    return read;
  };
  // A named array that can be changed, because the loop moves each entry out of its case; the
  // elements of a braced list in the loop itself would be const.
  Case cases[] = {
      {"a stored token", secret(), std::optional<std::string>("legacy-token")},
      {"no entry", std::optional<SecretText>(), std::optional<std::string>()},
      {"the store does not open", std::unexpected(StoreFailure{StoreFailure::Step::open, "no service"}),
       std::unexpected("keyring open failed: no service")},
      {"the read fails", std::unexpected(StoreFailure{StoreFailure::Step::read, "locked"}),
       std::unexpected("keyring read failed: locked")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> accounts;
    CredentialReads reads{.repository_credential = {},
                          .read_entry = [&](std::string_view account) -> credentials::EntryRead {
                            accounts.emplace_back(account);
                            // The move empties the case's entry, so a case can answer one read
                            // only. The check on the accounts below requires exactly one.
                            return std::move(c.entry);
                          }};
    auto token = read_legacy_token(reads);
    EXPECT_EQ(accounts, std::vector<std::string>{"github-pat"});
    // Stops the test when one side holds a value and the other an error, so the branches below may
    // read the matching side of both.
    ASSERT_EQ(token.has_value(), c.answer.has_value());
    if (!token) {
      EXPECT_EQ(token.error(), c.answer.error());
    } else if (*token) {
      // The first star on the answer opens the expected, the second the optional inside it.
      EXPECT_EQ((*token)->view(), **c.answer);
    } else {
      EXPECT_EQ(*c.answer, std::nullopt);
    }
  }
  // No store at all is a success without a token, not an error.
  auto none = read_legacy_token(credentials::no_credential_store());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

class OriginReaders : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: the clone and the runner both come from
  // "repos", so it must stay first.
  testing::GitRepos repos;
  std::filesystem::path clone = repos.published_clone({{"a.md", "a\n"}});
  GitRunner git{repos.environment()};
  // Changes the clone's configuration only, so the address need not exist.
  void set_url(const std::string& url) { repos.git(clone, {"remote", "set-url", "origin", url}); }
};

TEST_F(OriginReaders, TheOriginUrlTrimmed) {
  // The blank and the newline become part of the stored address. Only they are trimmed; the ".git"
  // ending stays.
  set_url("https://github.com/Acme/Data.git \n");
  EXPECT_EQ(repository::read_origin_url(git, clone), "https://github.com/Acme/Data.git");
  repos.git(clone, {"remote", "remove", "origin"});
  EXPECT_EQ(repository::read_origin_url(git, clone), std::nullopt);
  // A folder that does not exist gives the same empty answer as a clone without an origin.
  EXPECT_EQ(repository::read_origin_url(git, repos.root() / "missing"), std::nullopt);
}

// The order of choice is the same as for a plain address: an explicit token first, then the stored
// credential.
TEST_F(OriginReaders, AuthenticationForTheClonesOrigin) {
  RecordingStore store{.token = "stored"};
  set_url("https://github.com/Acme/Data.git");
  EXPECT_EQ(repository::git_auth_for_clone(git, store.reads(), clone, "tok"),
            header_for("eC1hY2Nlc3MtdG9rZW46dG9r"));
  EXPECT_EQ(repository::git_auth_for_clone(git, store.reads(), clone, std::nullopt),
            header_for("eC6kZ7Mgw3RufQ9mST74t9XryqTz"));
  repos.git(clone, {"remote", "remove", "origin"});
  // Without an origin there is no host to bind the header to, so even an explicit token gives
  // nothing.
  EXPECT_EQ(repository::git_auth_for_clone(git, store.reads(), clone, "tok"), std::nullopt);
}

TEST_F(OriginReaders, ArgumentsForAFetchOrPull) {
  set_url("https://ado.example.test:8443/tfs/coll/proj/_git/repo");
  auto azure = repository::origin_for_credentials(git, clone);
  ASSERT_TRUE(azure) << azure.error().message;
  // The keys are bound to scheme, host and port: 8443 is kept, while the path from /tfs on is
  // dropped.
  EXPECT_EQ(*azure, (std::vector<std::string>{"-c", "http.https://ado.example.test:8443.proactiveAuth=basic",
                                              "-c", "http.https://ado.example.test:8443.emptyAuth=false"}));
  set_url("https://github.com/Acme/Data.git");
  auto github = repository::origin_for_credentials(git, clone);
  ASSERT_TRUE(github);
  // A GitHub origin needs no extra arguments, which is a success with an empty list and not a
  // failure.
  EXPECT_TRUE(github->empty());
  repos.git(clone, {"remote", "remove", "origin"});
  auto none = repository::origin_for_credentials(git, clone);
  // Here a missing origin is an error with a message for the caller, whereas read_origin_url
  // answers it with an empty optional.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, GitErrorKind::other);
  EXPECT_EQ(none.error().message, "Could not read the origin of the data repository");
}

}  // namespace
}  // namespace veltrix_lib::pr::git_cli
