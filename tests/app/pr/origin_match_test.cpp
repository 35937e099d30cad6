// Whether credential work may still be committed for the clone and origin it began
// against: the cancel flag first, then the session token, the scope, the clone and the
// origin read again.
#include "app/pr/origin_match.hpp"

#include <gtest/gtest.h>

#include "app/data_folder_fixture.hpp"
#include "app/pr/runtime.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::pr {
namespace {

using ipc::dto::pr::AzureAuthFailure;

class OriginStillMatches : public testing::DataFolderTest {
 protected:
  OriginStillMatches() {
    std::filesystem::remove_all(root / ".git");
    repos.git(root, {"init", "-q", "-b", "main"});
    repos.git(root, {"config", "remote.origin.url", "https://github.com/proj/repo"});
    load();
    runtime()->lock().value()->origin = kOrigin;
  }
  std::shared_ptr<ManagedPrRuntime> runtime() { return app().state<ManagedPrRuntime>(); }
  CapturedOrigin captured() {
    return CapturedOrigin{{}, current_session_token(app()), clone_scope::inspect_clone_scope(root).value(), root,
                          kOrigin};
  }
  std::optional<AzureAuthFailure> check(const CapturedOrigin& values) {
    return origin_still_matches(app(), git::GitRunner{}, values);
  }

  const git::RepoOrigin kOrigin{"proj", "repo", "main", std::nullopt};
  veltrix::testing::GitRepos repos;
};

TEST_F(OriginStillMatches, NothingChanged) { EXPECT_EQ(check(captured()), std::nullopt); }

TEST_F(OriginStillMatches, CancelledBeforeAnyGitRuns) {
  CapturedOrigin values = captured();
  values.cancelled = [] { return true; };
  veltrix::platform::Environment no_path;
  EXPECT_EQ(origin_still_matches(app(), git::GitRunner(no_path), values), AzureAuthFailure::Cancelled);
  // A git that cannot start has not said the origin changed: the repository cannot be checked.
  values.cancelled = [] { return false; };
  EXPECT_EQ(origin_still_matches(app(), git::GitRunner(no_path), values), AzureAuthFailure::RepositoryUnavailable);
}

TEST_F(OriginStillMatches, EachChangeIsRepositoryChanged) {
  const CapturedOrigin before = captured();
  {
    CapturedOrigin values = before;
    values.session_token += 1;
    EXPECT_EQ(check(values), AzureAuthFailure::RepositoryChanged);
  }
  {
    CapturedOrigin values = before;
    values.data_folder = dir / "elsewhere";
    EXPECT_EQ(check(values), AzureAuthFailure::RepositoryChanged);
  }
  {
    CapturedOrigin values = before;
    values.clone.clone.root.created += 1;
    EXPECT_EQ(check(values), AzureAuthFailure::RepositoryChanged);
  }
  // The same project and repository, now with an Azure DevOps address.
  repos.git(root, {"config", "remote.origin.url", "https://ado.example.test/tfs/coll/proj/_git/repo"});
  EXPECT_EQ(check(before), AzureAuthFailure::RepositoryChanged);
  repos.git(root, {"config", "--unset", "remote.origin.url"});
  EXPECT_EQ(check(before), AzureAuthFailure::RepositoryChanged);
}

}  // namespace
}  // namespace veltrix_lib::pr
