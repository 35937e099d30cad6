// The connection of a real clone: the URL check, the credential Git stores, the clone's
// identity, and what happens without a folder.
#include "app/pr/azure/connection.hpp"

#include <gtest/gtest.h>

#include "app/git/stored_credential.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "support/fake_git.hpp"
#include "support/fetch_fixture.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::pr::azure {
namespace {

namespace fixtures = veltrix::testing;
using client::GhError;
using ipc::dto::pr::AzureAuthFailure;

// Passed to the resolution through the input. The remote of the test clone is not set to it, so
// the origin in the result comes from this text.
constexpr std::string_view kCloneUrl = "https://ado.example.test:8443/tfs/coll/proj/_git/repo";

// A real clone together with an environment in which git asks a credential manager under the
// test's control. The clone and the environment are both built from repos, so repos has to stay
// the first member.
class DevOpsConnectionResolution : public ::testing::Test {
 protected:
  fixtures::GitRepos repos;
  std::filesystem::path clone = repos.published_clone({{"a.md", "a\n"}});
  veltrix::platform::Environment environment = fixtures::with_credential_manager(repos, repos.root() / "gcm");

  // The answer has the key=value lines of git's credential protocol. A test that needs another one
  // calls answer_credential again before it connects.
  void SetUp() override { fixtures::answer_credential(repos, "username=ann\npassword=s3cret\n"); }

  // Builds a new input on each call, so a test can change its copy freely. The last field stays
  // empty; a test that wants another identity reader sets read_identity itself.
  ConnectionInput input(std::optional<std::filesystem::path> folder) const {
    return ConnectionInput{std::string(kCloneUrl), std::move(folder), git::GitRunner(environment), {}};
  }
};

std::string failure_text(const std::expected<Connection, GhError>& result) {
  return result ? "a connection" : client::display_text(result.error());
}

TEST_F(DevOpsConnectionResolution, TheStoredCredentialAndTheCloneIdentity) {
  auto connection = resolve_devops_connection(input(clone));
  ASSERT_TRUE(connection) << failure_text(connection);
  // The first star opens the expected, the second the pointer it holds.
  const auto& c = **connection;
  EXPECT_EQ(c.origin, *veltrix::azure_devops::parse_devops_clone_url(kCloneUrl));
  EXPECT_EQ(c.client.origin, c.origin);
  // Of the stored answer the password alone becomes the credential.
  EXPECT_EQ(c.client.credential.view(), "s3cret");
  ASSERT_TRUE(c.git_identity.has_value());
  EXPECT_FALSE(c.git_identity->author_name.empty());
  EXPECT_FALSE(c.git_identity->committer_email.empty());
}

TEST_F(DevOpsConnectionResolution, WithoutAFolderNoGitRuns) {
  const auto calls = repos.root() / "calls";
  ConnectionInput in = input(std::nullopt);
  veltrix::platform::Environment recording = environment;
  // A git found first on PATH that leaves a line in the calls file whenever it starts. The file
  // not existing afterwards proves that no git was run.
  recording.set("PATH", fixtures::write_fake_git(repos.root() / "fake", "echo ran >> '" + calls.string() + "'\nexit 1")
                            .string() + ":" + std::string(environment.find("PATH").value_or("")));
  in.git = git::GitRunner(recording);
  auto connection = resolve_devops_connection(std::move(in));
  ASSERT_FALSE(connection);
  // Without a folder there is no clone to ask, which is reported as a changed repository and not
  // as a missing credential.
  EXPECT_EQ(connection.error(), (GhError{GhError::CredentialUnavailable{AzureAuthFailure::RepositoryChanged}}));
  EXPECT_FALSE(std::filesystem::exists(calls));

  ConnectionInput bad = input(clone);
  // The path is that of kCloneUrl; host and port are what differ. The folder is valid this time,
  // so the refusal is due to the URL.
  bad.clone_url = "https://10.0.0.1/tfs/coll/proj/_git/repo";
  EXPECT_EQ(failure_text(resolve_devops_connection(std::move(bad))),
            "validation: Expected an HTTPS Azure DevOps Server clone URL");
}

TEST_F(DevOpsConnectionResolution, AnUnreadableIdentityStillConnects) {
  ConnectionInput in = input(clone);
  // Replaces the reading of the identity by a failure. Connecting must go on without an identity,
  // since the credential has been found.
  in.read_identity = [](const git::GitRunner&, const std::filesystem::path&)
      -> std::expected<std::optional<git::GitIdentity>, std::string> {
    return std::unexpected(std::string(git::identity_read_failed_text));
  };
  auto connection = resolve_devops_connection(std::move(in));
  ASSERT_TRUE(connection) << failure_text(connection);
  EXPECT_FALSE((*connection)->git_identity.has_value());

  ConnectionInput unnamed = input(clone);
  // The other way to have no identity: the reading itself is not replaced, but no name is
  // configured. The outcome is the same.
  unnamed.git = git::GitRunner(fixtures::without_identity(environment));
  auto anonymous = resolve_devops_connection(std::move(unnamed));
  ASSERT_TRUE(anonymous) << failure_text(anonymous);
  EXPECT_FALSE((*anonymous)->git_identity.has_value());
}

TEST_F(DevOpsConnectionResolution, AMissingOrUnusableCredential) {
  // A user name without a password counts as no credential at all.
  fixtures::answer_credential(repos, "username=ann\n");
  auto missing = resolve_devops_connection(input(clone));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (GhError{GhError::CredentialUnavailable{AzureAuthFailure::MissingCredential}}));

  // 0x7F is the DEL control character. The literal is split after it because a hex escape takes in
  // every hex digit that follows, and the c of "cret" is one. A password is present here, so the
  // answer is a rejected token and not a missing credential.
  fixtures::answer_credential(repos, "username=ann\npassword=s3\x7F" "cret\n");
  EXPECT_EQ(failure_text(resolve_devops_connection(input(clone))), "auth: Azure DevOps rejected the token saved in Git");
}

}  // namespace
}  // namespace veltrix_lib::pr::azure
