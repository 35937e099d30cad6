// The client context of a pull-request command, copied out of the runtime: its refusals
// in their order, and what it carries for either provider.
#include "app/pr/client_context.hpp"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::pr {
namespace {

using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;
using veltrix_lib::pr::ManagedPrRuntime;
using veltrix_lib::pr::PrRuntime;

// The last field is empty for the GitHub origin, while the Azure DevOps one holds the repository's
// URL there.
const veltrix_lib::git::RepoOrigin kGithub{"owner1", "repo1", "main", std::nullopt};
const veltrix_lib::git::RepoOrigin kDevOps{"proj", "repo", "main",
                                                   "https://ado.example.test/tfs/coll/proj/_git/repo"};

// The order of the members matters: the runtime's initialiser uses both the app and the temporary
// profile, so they must be declared, and thus built, before it.
struct Runtime {
  testing::TestApp test_app;
  veltrix::testing::TempDir profile;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      veltrix_lib::pr::build_pr_runtime(profile / "pr-state.json", profile / "pr-log.json", profile / "rename-ledger.json")));

  // Applies the case's state under the runtime's lock. The guard is a local, so the lock is free
  // again before context() is called.
  explicit Runtime(const std::function<void(PrRuntime&)>& set) {
    auto held = runtime->lock();
    EXPECT_THAT(held, Succeeds());
    if (held) set(**held);
  }
  std::expected<ClientContext, std::string> context() { return session_token_for_command(test_app.app(), *runtime); }
};

TEST(SessionTokenForCommand, RefusesInOrder) {
  struct Case {
    std::string name;
    std::function<void(PrRuntime&)> set;
    std::string text;
  };
  // The first two cases have both a token and an origin, so nothing but the flag can refuse them.
  // The third lacks both and reports the token, which shows that it is checked before the origin.
  const std::vector<Case> cases{
      {"signed out, with a token and an origin",
       [](PrRuntime& r) {
         r.cached_token = "tok";
         r.origin = kGithub;
         r.signed_out = true;
       },
       "The Veltrix session is signed out"},
      {"closing",
       [](PrRuntime& r) {
         r.cached_token = "tok";
         r.origin = kGithub;
         r.closing = true;
       },
       "The Veltrix session is signed out"},
      {"no token and no origin", [](PrRuntime&) {}, "No PAT configured. Run the setup wizard first."},
      {"a token without an origin", [](PrRuntime& r) { r.cached_token = "tok"; },
       "Origin not detected. Run the setup wizard first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime r(c.set);
    EXPECT_THAT(r.context(), FailsWith(c.text));
  }
  Runtime poisoned([](PrRuntime&) {});
  // A poisoned lock comes back as a failure text like the other refusals; the state behind it is
  // not used.
  testing::poison(*poisoned.runtime);
  EXPECT_THAT(poisoned.context(), FailsWith(std::string("PrRuntime lock poisoned")));
}

TEST(SessionTokenForCommand, CarriesTheRestBaseTheTokenAndTheOrigin) {
  Runtime github([](PrRuntime& r) {
    r.cached_token = "tok";
    r.origin = kGithub;
  });
  auto context = github.context();
  ASSERT_THAT(context, Succeeds());
  // The setter leaves api_base alone, so the public GitHub API is what the runtime yields unless
  // configured otherwise.
  EXPECT_EQ(context->api_base, "https://api.github.com");
  ASSERT_TRUE(context->token);
  EXPECT_EQ(context->token->view(), "tok");
  EXPECT_EQ(context->origin, kGithub);

  // An Azure DevOps session has no token of its own here; the configured base stands.
  Runtime devops([](PrRuntime& r) {
    // No cached token is set, yet a context is given: with this origin the lack of a token is no
    // refusal, as it is when there is no origin at all.
    r.origin = kDevOps;
    r.api_base = "http://127.0.0.1:9/api";
  });
  context = devops.context();
  ASSERT_THAT(context, Succeeds());
  EXPECT_EQ(context->api_base, "http://127.0.0.1:9/api");
  EXPECT_FALSE(context->token);
  EXPECT_EQ(context->origin, kDevOps);
}

}  // namespace
}  // namespace veltrix_lib::commands::pr
