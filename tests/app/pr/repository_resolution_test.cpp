// Provider resolution and the access check on real clones: the origin comparison that
// comes first, the provider branch, the Git identity, and the account and repository
// queries against the GitHub stand-in.
#include "app/pr/repository_resolution.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "app/git/stored_credential.hpp"
#include "app/lib/test_network.hpp"
#include "app/repository/access.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "core/base64.hpp"
#include "support/expected_matchers.hpp"
#include "support/fetch_fixture.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/devops_stand_in.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::repository {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;

namespace hosting = veltrix::testing::hosting;
using client::GhError;
using ipc::dto::pr::RepoOriginDto;

using testing::run_task;

// Resolves a provider client from a token, an expected origin and a clone, then uses some of those
// clients to query the account and the repository. The fixture builds a real clone, and tests
// point its origin at the URL they need before calling `input` and `resolve`. A token leads to the
// GitHub client and its absence to Azure DevOps, but a clone that no longer matches the expected
// origin is refused before that choice. The Git identity is read after these checks, which the
// shared counter `identity_reads` makes visible.
const RepoOriginDto kGithubOrigin{std::nullopt, "acme", "prompts", "main"};
const std::string kAzureUrl = "https://ado.example.test/tfs/coll/Proj/_git/prompts";
// The Azure origin carries its clone URL as well, and the project "Proj" stands where the GitHub
// origin has its owner.
const RepoOriginDto kAzureOrigin{kAzureUrl, "Proj", "prompts", "main"};

class Resolution : public ::testing::Test {
 protected:
  testing::TestApp test_app;
  veltrix::testing::GitRepos repos;
  // Needs `repos`, so it must stay declared after it.
  std::filesystem::path clone = repos.published_clone({{"contexts/a.md", "a\n"}});
  // Atomic because the identity callback is run by a worker, while the test reads the count from
  // its own thread.
  std::atomic<int> identity_reads{0};

  // Rewrites the configured URL only. The remote-tracking refs of the published clone stay, so the
  // default branch can still be read without contacting the new address.
  void set_origin(const std::string& url) { repos.git(clone, {"remote", "set-url", "origin", url}); }

  // Leaving out an argument selects a path: no token means an Azure session, no expected origin
  // means nothing to compare, no directory means no clone to inspect.
  ResolutionInput input(std::optional<std::string> token, std::optional<RepoOriginDto> expected,
                        std::optional<std::filesystem::path> dir) {
    auto lease = repository_access::read_lease(test_app.app());
    if (!lease) throw std::runtime_error(lease.error());
    ResolutionInput in{.api_base = "https://api.github.test:1",
                       .token = token ? std::optional(veltrix::platform::SecretText(*token)) : std::nullopt,
                       .expected_origin = std::move(expected),
                       .clone_dir = std::move(dir),
                       .lease = std::move(*lease),
                       .git = git::GitRunner(repos.environment()),
                       .network = std::nullopt};
    // Counts the call and then does the real read. It captures the fixture, which outlives the
    // call because `resolve` waits for the result.
    in.read_identity = [this](const git::GitRunner& git, const std::filesystem::path& root) {
      ++identity_reads;
      return git::require_git_identity(git, root);
    };
    return in;
  }

  std::expected<ProviderClient, GhError> resolve(ResolutionInput in) {
    return run_task(test_app.app(), resolve_repository(test_app.app(), std::move(in)));
  }
};

std::string failure_text(const std::expected<ProviderClient, GhError>& result) {
  // A success gets a text of its own, so a test that expects an error fails with a readable
  // mismatch instead of reading a missing error.
  return result ? std::string("a provider client") : client::display_text(result.error());
}

TEST_F(Resolution, AChangedOriginOrDefaultBranchComesBeforeTheProviderBranch) {
  set_origin("https://github.com/acme/other.git");
  // The clone now points at "other" while "prompts" is expected.
  EXPECT_EQ(failure_text(resolve(input("tok", kGithubOrigin, clone))), "The selected repository changed");
  // Even a mismatched provider is not looked at first.
  EXPECT_EQ(failure_text(resolve(input("tok", kAzureOrigin, clone))), "The selected repository changed");
  EXPECT_EQ(failure_text(resolve(input(std::nullopt, kAzureOrigin, clone))), "The selected repository changed");

  set_origin("https://github.com/acme/prompts.git");
  // The URL matches again, but the clone's recorded default branch is now develop while main is
  // expected. Git lets this symbolic ref name a branch that doesn't exist, so none has to be
  // created.
  repos.git(clone, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
  EXPECT_EQ(failure_text(resolve(input("tok", kGithubOrigin, clone))), "The selected repository changed");
  // The refusals came before any identity was read.
  EXPECT_EQ(identity_reads.load(), 0);
}

TEST_F(Resolution, ProviderAndExpectedOriginMustAgree) {
  set_origin(kAzureUrl);
  // The clone does match the Azure origin here, so the comparison passes and the token, which
  // belongs to GitHub, is what conflicts with it.
  EXPECT_EQ(failure_text(resolve(input("tok", kAzureOrigin, clone))),
            "validation: Provider and credential do not match");
  EXPECT_EQ(identity_reads.load(), 0);
  EXPECT_EQ(failure_text(resolve(input(std::nullopt, std::nullopt, clone))), "validation: Azure origin is missing");
  // A GitHub origin has no Azure URL, so without a token it counts as missing too. With no
  // directory given, the clone comparison can't answer first.
  EXPECT_EQ(failure_text(resolve(input(std::nullopt, kGithubOrigin, std::nullopt))),
            "validation: Azure origin is missing");
}

TEST_F(Resolution, AnAzureSessionConnectsWithTheStoredCredential) {
  veltrix::azure_devops::testing::DevOpsStandIn ado;
  set_origin(ado.clone_url());
  const RepoOriginDto origin{ado.clone_url(), "proj", "repo", "main"};
  veltrix::testing::answer_credential(repos, "username=ann\npassword=s3cret\n");
  ResolutionInput in = input(std::nullopt, origin, clone);
  // The default runner has no credential manager. This one finds the helper that hands out the
  // user name and password set just above.
  in.git = git::GitRunner(veltrix::testing::with_credential_manager(repos, repos.root() / "gcm"));
  in.network = ado.server.network();
  auto resolved = resolve(std::move(in));
  ASSERT_TRUE(resolved.has_value()) << failure_text(resolved);
  // `std::get` throws if the other provider was chosen, which gtest reports as a failure.
  const auto& devops = std::get<DevOpsProviderClient>(*resolved);
  EXPECT_EQ(devops.connection->origin, ado.origin());
  // Only the password is kept as the credential; the user name "ann" isn't used for requests, as
  // the header check at the end shows.
  EXPECT_EQ(devops.connection->client.credential.view(), "s3cret");
  EXPECT_TRUE(devops.connection->git_identity.has_value());
  EXPECT_EQ(identity_reads.load(), 1);

  const std::string user = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  // These answers are scripted after resolving, which has already succeeded without them. The
  // access check is what needs them.
  ado.server.on("GET", "/tfs/coll/_apis/connectionData?api-version=7.0-preview",
                hosting::respond(200, R"({"authenticatedUser":{"id":")" + user + R"(","displayName":"Ann"}})"));
  ado.server.on("GET", std::string(veltrix::azure_devops::testing::kRepositoryPath) + "?api-version=7.0",
                hosting::respond(200, R"({"id":"7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a","name":"repo","defaultBranch":"main"})"));
  // The first lease was moved into the resolution input, so the check takes its own.
  auto lease = repository_access::read_lease(test_app.app());
  ASSERT_THAT(lease, Succeeds());
  auto checked = run_task(test_app.app(), verify_repository_access(test_app.app(), *lease, *resolved, origin));
  ASSERT_TRUE(checked.has_value()) << client::display_text(checked.error());
  // Azure's answer has no login name, so the user's id fills that field.
  EXPECT_EQ(checked->user.login, user);
  EXPECT_EQ(checked->user.display_name, "Ann");
  EXPECT_EQ(checked->repository_id, "7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a");
  // Basic authentication encodes user and password joined by a colon. The user part is empty,
  // which leaves ":s3cret".
  const std::string basic = "Basic " + veltrix::base64_encode(":s3cret");
  // Comparing the whole list also catches a request that carries the header twice.
  for (const auto& request : ado.server.requests()) EXPECT_EQ(request.header_values("Authorization"), std::vector{basic});
}

TEST_F(Resolution, AnAzureSessionWithoutItsCredentialOrUrl) {
  set_origin(kAzureUrl);
  auto resolved = resolve(input(std::nullopt, kAzureOrigin, clone));
  ASSERT_FALSE(resolved.has_value());
  // The clone matches, but the fixture's plain environment offers no credential manager to ask.
  EXPECT_EQ(resolved.error(), GhError{GhError::CredentialUnavailable{ipc::dto::pr::AzureAuthFailure::GcmMissing}});
  // Stored credentials are looked up through the clone, so without a directory the session ends as
  // a changed repository.
  EXPECT_THAT(resolve(input(std::nullopt, kAzureOrigin, std::nullopt)),
              FailsWith(GhError{GhError::CredentialUnavailable{ipc::dto::pr::AzureAuthFailure::RepositoryChanged}}));
  RepoOriginDto bad_url = kAzureOrigin;
  bad_url.azure_url = "http://ado.example.test/tfs/coll/Proj/_git/prompts";
  // The directory is missing here as well, yet the URL error wins: the URL is checked before the
  // clone is needed.
  EXPECT_EQ(failure_text(resolve(input(std::nullopt, bad_url, std::nullopt))),
            "validation: Expected an HTTPS Azure DevOps Server clone URL");
}

TEST_F(Resolution, AGithubClientWithTheCloneIdentity) {
  set_origin("https://github.com/acme/prompts.git");
  auto resolved = resolve(input("tok", kGithubOrigin, clone));
  ASSERT_TRUE(resolved.has_value()) << failure_text(resolved);
  const auto& github = std::get<client::GithubClient>(*resolved);
  EXPECT_EQ(github.base(), "https://api.github.test:1");
  EXPECT_EQ(github.token(), "tok");
  ASSERT_TRUE(github.git_identity.has_value());
  // One resolution reads the identity once.
  EXPECT_EQ(identity_reads.load(), 1);
}

TEST_F(Resolution, WithoutGitOrIdentityTheClientHasNoIdentity) {
  veltrix::testing::TempDir plain;
  ResolutionInput not_a_clone = input("tok", kGithubOrigin, plain.path());
  // Leaving the repository isn't enough to lose the identity, since Git also reads it from
  // user-level configuration. The runner therefore gets an environment without one.
  not_a_clone.git = git::GitRunner(veltrix::testing::without_identity(repos.environment()));
  auto without_git = resolve(std::move(not_a_clone));
  ASSERT_TRUE(without_git.has_value()) << failure_text(without_git);
  EXPECT_FALSE(std::get<client::GithubClient>(*without_git).git_identity.has_value());

  set_origin("https://github.com/acme/prompts.git");
  ResolutionInput no_identity = input("tok", kGithubOrigin, clone);
  no_identity.git = git::GitRunner(veltrix::testing::without_identity(repos.environment()));
  auto unnamed = resolve(std::move(no_identity));
  ASSERT_TRUE(unnamed.has_value()) << failure_text(unnamed);
  // A missing identity doesn't block resolving. It matters later, when an operation has to write a
  // commit.
  EXPECT_FALSE(std::get<client::GithubClient>(*unnamed).git_identity.has_value());

  ResolutionInput empty_base = input("tok", std::nullopt, std::nullopt);
  empty_base.api_base.clear();
  auto defaulted = resolve(std::move(empty_base));
  ASSERT_TRUE(defaulted.has_value()) << failure_text(defaulted);
  // An empty base falls back to the public GitHub API address.
  EXPECT_EQ(std::get<client::GithubClient>(*defaulted).base(), "https://api.github.com");
}

TEST_F(Resolution, AThrowingIdentityWorkerIsAValidationFailure) {
  ResolutionInput in = input("tok", std::nullopt, clone);
  // Replaces the counting reader. The exception must not escape the coroutine; it becomes a
  // validation error and its own text "boom" is not shown.
  in.read_identity = [](const git::GitRunner&, const std::filesystem::path&)
      -> std::expected<std::optional<git::GitIdentity>, std::string> { throw std::runtime_error("boom"); };
  EXPECT_EQ(failure_text(resolve(std::move(in))), "validation: Git identity worker failed");
}

TEST_F(Resolution, AccessCheckReadsTheUserAndTheRepositoryId) {
  hosting::HostingStandIn stand_in;
  stand_in.on("GET", "/user", hosting::respond(200, R"({"login":"ann","id":42,"avatar_url":"u"})"));
  stand_in.on("GET", "/repos/acme/prompts", hosting::respond(200, R"({"id":77,"default_branch":"main"})"));
  ResolutionInput in = input("tok", std::nullopt, std::nullopt);
  in.api_base = stand_in.base();
  in.network = stand_in.network();
  auto resolved = resolve(std::move(in));
  ASSERT_TRUE(resolved.has_value()) << failure_text(resolved);
  auto lease = repository_access::read_lease(test_app.app());
  ASSERT_THAT(lease, Succeeds());
  auto checked = run_task(test_app.app(), verify_repository_access(test_app.app(), *lease, *resolved, kGithubOrigin));
  ASSERT_TRUE(checked.has_value()) << client::display_text(checked.error());
  EXPECT_EQ(checked->user.login, "ann");
  // GitHub sends numeric ids, but they are kept as text: 42 becomes "42" and 77 becomes "77", so
  // both providers share one form.
  EXPECT_EQ(checked->user.id.text, "42");
  EXPECT_EQ(checked->repository_id, "77");
  EXPECT_TRUE(stand_in.saw({{"GET", "/user"}, {"GET", "/repos/acme/prompts"}}));

  stand_in.on("GET", "/repos/acme/gone", hosting::respond(404, R"({"message":"Not Found"})"));
  RepoOriginDto gone = kGithubOrigin;
  gone.repo = "gone";
  // The same client serves another repository, because the name is taken from the origin passed
  // here and not from the client. The server's "Not Found" is replaced by a message that also
  // covers a repository the user may not see.
  auto missing = run_task(test_app.app(), verify_repository_access(test_app.app(), *lease, *resolved, gone));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(client::display_text(missing.error()), "Repository resource not found or not visible");
}

TEST(PlacedTestNetwork, OnlyWhatWasPlaced) {
  testing::TestApp test_app;
  // With nothing placed in the app the lookup reports no value, so no test network is used by
  // accident.
  EXPECT_EQ(lib::placed_test_network(test_app.app()), std::nullopt);
  const veltrix::platform::http::TestNetwork network{{"api.github.test:1:127.0.0.1"}, "/tmp/ca.pem"};
  test_app.app().manage(std::make_shared<veltrix::platform::http::TestNetwork>(network));
  // Compares by value: what comes back has the contents that were placed.
  EXPECT_EQ(lib::placed_test_network(test_app.app()), network);
}

}  // namespace
}  // namespace veltrix_lib::pr::repository
