// The session services of the pull-request commands: the session's token, the
// once-only authentication invalidation, the failure categories of a client error and
// the tests that a pull request is the user's own.
#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/git/credentials.hpp"
#include "app/lib/events.hpp"
#include "app/pr/session_failures.hpp"
#include "app/pr/session_ownership.hpp"
#include "app/pr/session_token.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/memory_credentials.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::session {
namespace {

using client::GhError;
using ipc::dto::github_auth::GithubSignInFailure;
using ipc::dto::pr::AzureAuthFailure;
using ipc::dto::pr::GithubAccessFailure;
using ipc::dto::pr::PatProbeDto;
using ipc::dto::upstream::UpstreamLoadFailure;
using veltrix::testing::MemoryCredentialStore;
using veltrix::testing::FailsWith;

// The two origins differ in kind through the last member: none for GitHub, a remote URL for Azure
// DevOps.
const git::RepoOrigin kGithub{"acme", "prompts", "main", std::nullopt};
const git::RepoOrigin kAzure{"Proj", "prompts", "main", "https://ado.example.test/tfs/coll/Proj/_git/prompts"};

// An application with a runtime, an empty credential store and recorded events, but no origin, no
// token and no network. Tests set the runtime's fields themselves through r().
struct SessionApp {
  testing::TestApp test_app;
  veltrix::testing::TempDir dir;
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<ManagedPrRuntime> runtime;

  SessionApp() {
    lib::events::mount_events(app(), lib::application_events());
    app().manage(std::static_pointer_cast<git::credentials::CredentialStore>(store));
    runtime = app().manage(std::make_shared<ManagedPrRuntime>(
        build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
  }
  lib::App& app() { return test_app.app(); }
  // The guard is gone once the reference is returned, so the tests use the fields from one thread
  // only. A poisoned lock has no runtime to give, so r() can't be used after a poisoning.
  PrRuntime& r() { return **runtime->lock(); }  // only while no other lock is taken
  // Counts events that contain the text, at most one for each event.
  std::size_t invalidations() {
    std::size_t n = 0;
    for (const auto& event : test_app.events()) n += event.json.find("auth_invalidated") != std::string::npos;
    return n;
  }
};

// "none", "azure", the token's text, or the failure.
std::string token_text(SessionApp& s) {
  // The lock is held until the function returns, because current_token works on a runtime its
  // caller has locked. Calling s.r() in here would lock a second time.
  auto held = s.runtime->lock();
  auto token = current_token(s.app(), **held);
  if (!token) return token.error();
  if (std::holds_alternative<NoSessionToken>(*token)) return "none";
  if (std::holds_alternative<AzureMark>(*token)) return "azure";
  return std::string(std::get<veltrix::platform::SecretText>(*token).view());
}

// Each step changes one thing and so shows the order of the sources: first the closing and
// signed-out flags, then an Azure origin, then the cached token, and the store last.
TEST(CurrentToken, ComesFromTheFlagsTheOriginTheCacheAndTheStore) {
  SessionApp s;
  // A new runtime has no origin and no cached token; that is "none", not an error.
  EXPECT_EQ(token_text(s), "none");
  s.r().cached_token = "cached";
  EXPECT_EQ(token_text(s), "cached");
  s.r().origin = kAzure;
  // The cached token is still set, but an Azure origin gives only a mark and no text.
  EXPECT_EQ(token_text(s), "azure");
  s.r().origin = kGithub;
  // The token comes back once the origin is GitHub again, so the Azure answer didn't clear the
  // cache.
  EXPECT_EQ(token_text(s), "cached");
  s.r().cached_token.reset();
  // An empty store is no failure: with nothing cached and nothing stored the answer is "none".
  EXPECT_EQ(token_text(s), "none");
  s.store->put(*git::credentials::repository_credential_account(kGithub), "stored");
  EXPECT_EQ(token_text(s), "stored");
  // Reading the store doesn't fill the cache. The failures below depend on this, since a cached
  // token would be returned before the store is asked.
  EXPECT_EQ(s.r().cached_token, std::nullopt);
  s.store->fail({.read = true});
  EXPECT_EQ(token_text(s), "Could not read the repository credential");
  // A store that won't open gives the same text as one that won't read, so the caller can't tell
  // them apart.
  s.store->fail({.open = true});
  EXPECT_EQ(token_text(s), "Could not read the repository credential");
  // The store is still set to fail, so the sign-out text shows that the flag is checked before it.
  s.r().closing = true;
  EXPECT_EQ(token_text(s), "The Veltrix session is signed out");
  // Cleared so that signed_out alone has to cause the next refusal, this time with a cached token
  // present that must not be used.
  s.r().closing = false;
  s.r().signed_out = true;
  s.r().cached_token = "cached";
  EXPECT_EQ(token_text(s), "The Veltrix session is signed out");
}

// An invalidation carries the epoch and generation of the request that failed. Both must equal the
// runtime's current values; otherwise the failure belongs to an earlier state and is ignored.
TEST(SessionInvalidation, OneEventPerSessionAndNoneForAStaleStamp) {
  SessionApp s;
  s.r().session_epoch = 3;
  s.r().status_generation = 5;
  // With the runtime at epoch 3 and generation 5, the stamps (3, 4) and (2, 5) are each wrong in
  // one part only, so neither part may go unchecked.
  invalidate_auth(s.app(), 3, 4, "older generation");
  invalidate_auth(s.app(), 2, 5, "older epoch");
  EXPECT_EQ(s.invalidations(), 0u);
  EXPECT_FALSE(s.r().auth_blocked);

  invalidate_auth(s.app(), 3, 5, "auth: Bad credentials");
  // The repeat has a current stamp too; it stays silent because the session is already blocked.
  invalidate_auth(s.app(), 3, 5, "auth: Bad credentials");
  EXPECT_EQ(s.invalidations(), 1u);
  EXPECT_TRUE(s.r().auth_blocked);
  // Besides blocking, the invalidation records the token as invalid in the session status.
  EXPECT_EQ(s.r().session_status, (PatProbeDto{PatProbeDto::Invalid{}}));
  // The reason is a diagnostic and never leaves the core.
  for (const auto& event : s.test_app.events()) EXPECT_EQ(event.json.find("Bad credentials"), std::string::npos);
}

// The stamp is current in all three rounds, so only the state of the runtime can hold the event
// back.
TEST(SessionInvalidation, NoneWhileSignedOutClosingOrPoisoned) {
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    SessionApp s;
    if (which == 0) s.r().signed_out = true;
    if (which == 1) s.r().closing = true;
    if (which == 2) {
      try {
        // The guard is destroyed while the exception unwinds, and that poisons the lock. The later
        // call must cope with a runtime it can't get, without throwing or sending anything.
        auto held = s.runtime->lock();
        throw std::runtime_error("poison");
      } catch (const std::runtime_error&) {
      }
    }
    // 0 and 0 are the values of a new runtime; the test below invalidates one with the same stamp.
    invalidate_auth(s.app(), 0, 0, "auth: x");
    EXPECT_EQ(s.invalidations(), 0u);
  }
}

// Turning an error into text has a side effect: an Auth error also invalidates the session. The
// stamp is passed along for that, and other errors such as NotFound only give their text.
TEST(SessionInvalidation, OnlyA401InvalidatesThroughTheErrorText) {
  SessionApp s;
  EXPECT_EQ(gh_err_to_string(s.app(), 0, 0, GhError{GhError::NotFound{}}),
            "Repository resource not found or not visible");
  EXPECT_EQ(s.invalidations(), 0u);
  EXPECT_EQ(gh_err_to_string(s.app(), 0, 0, GhError{GhError::Auth{{"", "Bad credentials"}}}), "auth: Bad credentials");
  EXPECT_EQ(s.invalidations(), 1u);
}

// The wake-up is sent while nobody waits for it, and must be there for a later take.
TEST(SessionPoller, AWakeUpIsKeptForThePoller) {
  SessionApp s;
  wake_pr_poller(s.app());
  EXPECT_TRUE(s.r().poll_notify->try_take());
  // One wake-up can be taken once; otherwise the poller would find it again each time it looks.
  EXPECT_FALSE(s.r().poll_notify->try_take());
  testing::TestApp bare;
  wake_pr_poller(bare.app());  // no runtime placed: nothing happens
}

// One client error is translated for three readers: the sign-in, the token probe and the loading
// of upstream. Each row holds the expected result of all three, so a new kind of error needs a row
// here.
TEST(SessionFailureTables, EveryClientErrorHasItsThreeCategories) {
  using Sign = GithubSignInFailure;
  using Up = UpstreamLoadFailure;
  struct Case {
    GhError error;
    Sign sign_in;
    PatProbeDto probe;
    Up upstream;
  };
  // Where the probe has no category of its own, it reports "unreachable" with the same reason as
  // the sign-in.
  const auto unreachable = [](Sign reason) { return PatProbeDto{PatProbeDto::Unreachable{reason}}; };
  // Auth, an unavailable credential, denied access and not found have probe results of their own;
  // the rest are unreachable. Validation shares the category of an invalid response. A Network
  // error is HostNotFound only when its kind is dns, and plain Network otherwise.
  for (const auto& [error, sign_in, probe, upstream] : {
           Case{{GhError::Auth{{"", "x"}}}, Sign::Rejected, {PatProbeDto::Invalid{}}, {Up::Rejected{}}},
           Case{{GhError::CredentialUnavailable{AzureAuthFailure::GcmMissing}}, Sign::Unavailable,
                {PatProbeDto::AzureFailure{AzureAuthFailure::GcmMissing}}, {Up::GcmMissing{}}},
           Case{{GhError::Tls{}}, Sign::Certificate, unreachable(Sign::Certificate), {Up::Certificate{}}},
           Case{{GhError::RepositoryChanged{}}, Sign::RepositoryChanged, unreachable(Sign::RepositoryChanged),
                {Up::RepositoryChanged{}}},
           Case{{GhError::InvalidResponse{}}, Sign::InvalidResponse, unreachable(Sign::InvalidResponse),
                {Up::InvalidResponse{}}},
           Case{{GhError::AccessDenied{}}, Sign::Forbidden, {PatProbeDto::GithubFailure{GithubAccessFailure::Forbidden}},
                {Up::Forbidden{}}},
           Case{{GhError::NotFound{}}, Sign::NotFound, {PatProbeDto::GithubFailure{GithubAccessFailure::NotFound}},
                {Up::NotFound{}}},
           Case{{GhError::RateLimit{}}, Sign::RateLimit, unreachable(Sign::RateLimit), {Up::RateLimited{}}},
           Case{{GhError::Validation{}}, Sign::InvalidResponse, unreachable(Sign::InvalidResponse),
                {Up::InvalidResponse{}}},
           Case{{GhError::Network{}}, Sign::Network, unreachable(Sign::Network), {Up::Network{}}},
           // The test network never looks a name up: the unknown host is mapped here only.
           Case{{GhError::Network{{"dns", ""}, client::NetworkKind::dns}}, Sign::HostNotFound,
                unreachable(Sign::HostNotFound), {Up::HostNotFound{}}},
       }) {
    // Names the row by its error text, as one loop body serves all of them.
    SCOPED_TRACE(client::display_text(error));
    EXPECT_EQ(sign_in_failure(error), sign_in);
    EXPECT_EQ(probe_outcome(error), probe);
    EXPECT_EQ(upstream_load_failure(error), upstream);
  }
}

// The probe passes the Azure reason on unchanged, while upstream has fewer categories and merges
// several.
TEST(SessionFailureTables, AnUnavailableCredentialByItsReason) {
  using Up = UpstreamLoadFailure;
  struct Case {
    AzureAuthFailure reason;
    Up upstream;
  };
  // WindowsAccount counts as a missing credential and Cancelled as a changed repository. Network
  // ends up as Storage here, unlike GhError::Network in the table above, because it is the
  // credential that couldn't be had.
  for (const auto& [reason, upstream] : {
           Case{AzureAuthFailure::MissingCredential, {Up::MissingCredential{}}},
           Case{AzureAuthFailure::WindowsAccount, {Up::MissingCredential{}}},
           Case{AzureAuthFailure::GcmMissing, {Up::GcmMissing{}}},
           Case{AzureAuthFailure::Cancelled, {Up::RepositoryChanged{}}},
           Case{AzureAuthFailure::RepositoryChanged, {Up::RepositoryChanged{}}},
           Case{AzureAuthFailure::Network, {Up::Storage{}}},
           Case{AzureAuthFailure::Busy, {Up::Storage{}}},
       }) {
    const GhError error{GhError::CredentialUnavailable{reason}};
    EXPECT_EQ(upstream_load_failure(error), upstream);
    EXPECT_EQ(probe_outcome(error), (PatProbeDto{PatProbeDto::AzureFailure{reason}}));
  }
  // The text is a JSON string, so the quotation marks are part of the result.
  EXPECT_EQ(sign_in_failure_text(GithubSignInFailure::RepositoryChanged), "\"repository_changed\"");
  EXPECT_EQ(sign_in_failure_text(GithubSignInFailure::InvalidInput), "\"invalid_input\"");
}

// With the defaults both sides lie in repository "77", the one of the account in the ownership
// test. A case passes only what it wants to differ; nullopt leaves that part out entirely.
client::GhPull pull(std::string author, std::string head, std::optional<std::string> base,
                    std::optional<std::string> head_repo = "77", std::optional<std::string> base_repo = "77") {
  client::GhPull p;
  // The login is the same for all pulls and never matches the account's "ann", so a match has to
  // come from the provider ID.
  p.user = client::GhPullUser{client::ProviderId{std::move(author)}, "someone"};
  p.head.ref = std::move(head);
  if (head_repo) p.head.repo = client::PullRepository{client::ProviderId{*head_repo}};
  // Without a base there is nowhere to put its repository, so base_repo is ignored then.
  if (base) {
    p.base = client::GhPullHead{*base, std::nullopt};
    if (base_repo) p.base->repo = client::PullRepository{client::ProviderId{*base_repo}};
  }
  return p;
}

// The three tests build on each other. Authored needs the user's ID and a branch of the form
// veltrix/x/y; owned also needs base main and both repositories equal to the account's; off main
// needs the same with another base.
TEST(SessionOwnership, AuthorBranchBaseAndRepositories) {
  // Author IDs are compared with "aB12" and repositories with "77".
  const VerifiedAccount ann{{"aB12", std::nullopt, "ann", ""}, "77"};
  struct Case {
    std::string what;
    client::GhPull pull;
    bool authored;
    bool owned;
    bool off_main;
  };
  // The middle part of the branch may be any text but not empty: veltrix/other/x counts for ann.
  // IDs ignore case but need equal length, so "AB12" matches and "aB120" doesn't. Branch names
  // keep their case, which puts "Main" off main. With the base or a repository missing, or a head
  // from "78", the pull is authored but neither owned nor off main.
  for (const auto& [what, p, authored, owned, off_main] : {
           Case{"own", pull("aB12", "veltrix/other/x", "main"), true, true, false},
           Case{"author id in other case", pull("AB12", "veltrix/ann/x", "main"), true, true, false},
           Case{"author id of other length", pull("aB120", "veltrix/ann/x", "main"), false, false, false},
           Case{"other author", pull("aB13", "veltrix/ann/x", "main"), false, false, false},
           Case{"nothing after the second slash", pull("aB12", "veltrix/ann/", "main"), false, false, false},
           Case{"nothing before the second slash", pull("aB12", "veltrix//x", "main"), false, false, false},
           Case{"no second slash", pull("aB12", "veltrix/ann", "main"), false, false, false},
           Case{"other prefix", pull("aB12", "feature/ann/x", "main"), false, false, false},
           Case{"base off main", pull("aB12", "veltrix/ann/x", "develop"), true, false, true},
           Case{"base Main", pull("aB12", "veltrix/ann/x", "Main"), true, false, true},
           Case{"no base", pull("aB12", "veltrix/ann/x", std::nullopt), true, false, false},
           Case{"no head repository", pull("aB12", "veltrix/ann/x", "main", std::nullopt), true, false, false},
           Case{"no base repository", pull("aB12", "veltrix/ann/x", "main", "77", std::nullopt), true, false, false},
           Case{"a fork's head", pull("aB12", "veltrix/ann/x", "main", "78"), true, false, false},
       }) {
    SCOPED_TRACE(what);
    EXPECT_EQ(authored_on_own_branch(ann, p), authored);
    EXPECT_EQ(owns_pull(ann, p), owned);
    EXPECT_EQ(owns_pull_off_main(ann, p), off_main);
  }
  // The pull's author is empty as well, so a plain comparison of an empty ID would match. An
  // account without an ID must own nothing.
  for (std::optional<std::string> id : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const VerifiedAccount nobody{{id, std::nullopt, "ann", ""}, "77"};
    EXPECT_FALSE(authored_on_own_branch(nobody, pull("", "veltrix/ann/x", "main")));
    EXPECT_FALSE(owns_pull(nobody, pull("", "veltrix/ann/x", "main")));
  }
}

// The user ID and the repository ID are both checked, but a bad one gives a different error kind:
// rejected_token for the user, transport for the repository.
TEST(SessionOwnership, AnAzureAccountNeedsTwoUuids) {
  const std::string user = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  // In upper case on purpose: it has to be accepted and returned as it was given, not folded to
  // lower case.
  const std::string repo = "7A3C2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A";
  auto account = azure_session_account(user, "Ann", repo);
  ASSERT_TRUE(account.has_value()) << account.error().display();
  // The user ID fills both the first and the third member, with the display name between them.
  EXPECT_EQ(account->user, (ipc::dto::pr::GhUserDto{user, "Ann", user, ""}));
  EXPECT_EQ(account->repository_id, repo);

  // Well formed as a UUID, but it identifies nobody, so it is refused in either place.
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  const auto rejected = FailsWith(::testing::Field(&veltrix::azure_devops::DevOpsError::kind,
                                                   veltrix::azure_devops::DevOpsErrorKind::rejected_token));
  EXPECT_THAT(azure_session_account(nil, "Ann", repo), rejected);
  EXPECT_THAT(azure_session_account("ann@example.test", "Ann", repo), rejected);
  // The user ID is valid in these rounds, so each refusal is due to the repository: the nil UUID,
  // a plain word and an empty text.
  for (const std::string& bad : {nil, std::string("repo"), std::string()}) {
    auto refused = azure_session_account(user, "Ann", bad);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, veltrix::azure_devops::DevOpsErrorKind::transport);
    EXPECT_EQ(refused.error().message, "Provider repository ID is invalid");
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::session
