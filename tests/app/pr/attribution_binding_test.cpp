// The two guards asked at the moment of use: the binding of the session to the account,
// repository and clone (against the GitHub stand-in), and the clone's origin read again.
#include "app/pr/attribution_binding.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/data/workspace_state.hpp"
#include "app/git/app_runner.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/repository/access.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::attribution_binding {
namespace {

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using client::GhError;
using ipc::dto::pr::RepoOriginDto;
using testing::run_task;

// The same origin in the two forms the calls take: this one for binding, the DTO below as the
// origin expected at the moment of use. They have to agree, or the matching cases would fail.
const git::RepoOrigin kOrigin{"acme", "prompts", "main", std::nullopt};
const RepoOriginDto kOriginDto{std::nullopt, "acme", "prompts", "main"};
constexpr std::string_view kAnn = R"({"login":"ann","id":42,"avatar_url":"u"})";
constexpr std::string_view kPrompts = R"({"id":77,"default_branch":"main"})";

VerifiedAccount ann() { return VerifiedAccount{ipc::dto::pr::GhUserDto{"42", std::nullopt, "ann", "u"}, "77"}; }

// A mounted clone of acme/prompts, a runtime bound to it, and a stand-in answering as
// the account and repository of that binding unless told otherwise.
struct Bound {
  // Members are initialised in this order, which matters: the clone is made by repos, and the
  // runtime needs both the application and the profile folder.
  testing::TestApp test_app;
  veltrix::testing::GitRepos repos;
  veltrix::testing::TempDir profile;
  fs::path clone = repos.published_clone({{"contexts/a.md", "a\n"}});
  hosting::HostingStandIn stand_in;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(profile / "pr-state.json", profile / "pr-log.json", profile / "rename-ledger.json")));

  explicit Bound(std::string_view user = kAnn, std::string_view repository = kPrompts) {
    repos.git(clone, {"remote", "set-url", "origin", "https://github.com/acme/prompts.git"});
    stand_in.on("GET", "/user", hosting::respond(200, std::string(user)));
    stand_in.on("GET", "/repos/acme/prompts", hosting::respond(200, std::string(repository)));
  }

  lib::App& app() { return test_app.app(); }

  // Kept apart from the constructor so that a test can leave the workspace unmounted.
  void mount() {
    app().manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(clone).value()));
  }
  // Binds the session to the clone and then the attribution scope to the account, under one lock
  // that is released on return. A failed ASSERT here ends this method but not the test that called
  // it.
  void bind() {
    auto held = runtime->lock().value();
    ASSERT_EQ(session::bind_session_clone(*held, kOrigin, clone), (std::expected<void, std::string>{}));
    ASSERT_EQ(attribution_scope::bind_attribution_scope(*held, kOrigin, clone, ann()),
              (std::expected<void, std::string>{}));
  }

  std::expected<repository::AccessResult, GhError> verified() {
    auto lease = repository_access::read_lease(app());
    if (!lease) throw std::runtime_error(lease.error());
    auto provider = run_task(app(), repository::resolve_repository(
                                        app(), {.api_base = stand_in.base(),
                                                .token = veltrix::platform::SecretText("tok"),
                                                .expected_origin = std::nullopt,
                                                .clone_dir = std::nullopt,
                                                .lease = *lease,
                                                .git = git::GitRunner(repos.environment()),
                                                .network = stand_in.network()}));
    if (!provider) throw std::runtime_error(client::display_text(provider.error()));
    return run_task(app(), verified_repository(app(), *lease, *provider, kOriginDto));
  }

  // Needs neither a provider nor a mounted workspace, because the clone is passed in and its
  // remote is read with git.
  std::expected<void, std::string> same_origin(const RepoOriginDto& expected) {
    auto lease = repository_access::read_lease(app());
    if (!lease) throw std::runtime_error(lease.error());
    return run_task(app(), verify_data_repository(app(), *lease, clone, expected));
  }
};

// False for a success and also for any other error, so the tests below do not pass on, say, a
// validation failure.
bool repository_changed(const std::expected<repository::AccessResult, GhError>& result) {
  return !result && std::holds_alternative<GhError::RepositoryChanged>(result.error().value);
}

TEST(VerifiedRepository, TheBoundAccountRepositoryAndCloneAreAnsweredWithTheAccess) {
  Bound b;
  b.mount();
  b.bind();
  auto verified = b.verified();
  ASSERT_TRUE(verified.has_value()) << client::display_text(verified.error());
  EXPECT_EQ(verified->user.login, "ann");
  EXPECT_EQ(verified->repository_id, "77");
  // The account is asked before the repository, and each of them once.
  EXPECT_TRUE(b.stand_in.saw({{"GET", "/user"}, {"GET", "/repos/acme/prompts"}}));
}

// The session is bound, so the missing workspace is the one thing that can cause the refusal. The
// empty request list also shows that resolving the provider in verified() sends nothing.
TEST(VerifiedRepository, WithoutAMountedWorkspaceNothingIsAsked) {
  Bound b;
  b.bind();
  auto verified = b.verified();
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(client::display_text(verified.error()), "validation: " + std::string(kNoDataRepository));
  EXPECT_TRUE(b.stand_in.requests().empty());
}

// Each block starts from a new Bound and departs from the matching case in one point, so its
// refusal can be traced to that point.
TEST(VerifiedRepository, AnyDifferenceFromTheBindingIsARepositoryChange) {
  {
    SCOPED_TRACE("no binding");
    Bound b;
    b.mount();
    EXPECT_TRUE(repository_changed(b.verified()));
  }
  {
    SCOPED_TRACE("another account id");
    // The login is still ann and only the id moves from 42 to 43: the id decides, not the name.
    Bound b(R"({"login":"ann","id":43,"avatar_url":"u"})");
    b.mount();
    b.bind();
    EXPECT_TRUE(repository_changed(b.verified()));
  }
  {
    SCOPED_TRACE("another repository id");
    Bound b(kAnn, R"({"id":78,"default_branch":"main"})");
    b.mount();
    b.bind();
    EXPECT_TRUE(repository_changed(b.verified()));
  }
  {
    SCOPED_TRACE("a fresh clone at the same place");
    Bound b;
    b.mount();
    b.bind();
    // The path and the origin URL end up as they were and the files stay, but the git folder is
    // new. The binding must therefore hold something of the clone itself beyond its place and its
    // remote.
    fs::remove_all(b.clone / ".git");
    b.repos.git(b.clone, {"init", "-q", "-b", "main"});
    b.repos.git(b.clone, {"remote", "add", "origin", "https://github.com/acme/prompts.git"});
    EXPECT_TRUE(repository_changed(b.verified()));
  }
}

TEST(VerifyDataRepository, TheOriginMustStillBeTheOneRecordedByteForByte) {
  Bound b;
  // origin/HEAD is where the clone records the remote's default branch, and it is set here so that
  // "main" is really read and not assumed.
  b.repos.git(b.clone, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  EXPECT_EQ(b.same_origin(kOriginDto), (std::expected<void, std::string>{}));

  RepoOriginDto other_case = kOriginDto;
  // GitHub itself ignores case in owner names, yet "Acme" against "acme" already counts as a
  // changed remote.
  other_case.owner = "Acme";
  EXPECT_EQ(b.same_origin(other_case), std::unexpected(std::string(kRemoteChanged)));

  // Without origin/HEAD the default branch counts as main.
  b.repos.git(b.clone, {"symbolic-ref", "--delete", "refs/remotes/origin/HEAD"});
  EXPECT_EQ(b.same_origin(kOriginDto), (std::expected<void, std::string>{}));

  // Creates the remote branch first so that origin/HEAD points at something that exists. Owner and
  // name still match, so the refusal comes from develop standing where main is expected.
  b.repos.git(b.clone, {"update-ref", "refs/remotes/origin/develop", "HEAD"});
  b.repos.git(b.clone, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
  EXPECT_EQ(b.same_origin(kOriginDto), std::unexpected(std::string(kRemoteChanged)));

  // A clone with no origin at all gets the same answer as one with a different origin.
  b.repos.git(b.clone, {"remote", "remove", "origin"});
  EXPECT_EQ(b.same_origin(kOriginDto), std::unexpected(std::string(kRemoteChanged)));
}

// A git that does not answer says nothing about the remote: its own failure, never
// "the remote changed", then the true answer once git is back.
TEST(VerifyDataRepository, AGitThatDoesNotAnswerIsNoRemoteChange) {
  Bound b;
  // The script goes into a folder placed at the front of PATH, so it is found before the real git.
  // It writes to stderr and exits with 128, as git does on a fatal error.
  const fs::path bin = veltrix::testing::write_fake_git(b.repos.root() / "bin", "echo 'fatal: not today' >&2\nexit 128");
  veltrix::platform::Environment failing = b.repos.environment();
  failing.set("PATH", bin.string() + ":" + std::string(*failing.find("PATH")));
  // The returned pointer shares the runner with the application, which lets the test exchange it
  // further down.
  auto placed = b.app().manage(std::make_shared<git::ManagedGitRunner>(git::ManagedGitRunner{git::GitRunner(failing)}));
  const auto failed = b.same_origin(kOriginDto);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("exited exit code: 128"), std::string::npos) << failed.error();
  // The same application then gives the true answer, so neither the failing runner nor its failure
  // has been kept from the first call.
  placed->runner = git::GitRunner(b.repos.environment());
  EXPECT_EQ(b.same_origin(kOriginDto), (std::expected<void, std::string>{}));
}

}  // namespace
}  // namespace veltrix_lib::pr::attribution_binding
