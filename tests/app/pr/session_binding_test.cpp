// Binding the pull-request session to a real clone and its origin, the scope checks
// that operations run before they commit, and binding the PR state file of a verified
// account; origins are GitHub and Azure DevOps Server records, nothing is fetched.
#include "app/pr/session.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/data/workspace_state.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/scope_fixture.hpp"
#include "app/pr/session_record.hpp"
#include "app/test_app.hpp"
#include "core/content_hash.hpp"

namespace veltrix_lib::pr::session {
namespace {

namespace fs = std::filesystem;
using attribution_scope::bind_attribution_scope;
using pr_state::FilePrState;
using pr_state::PrState;
using testing::failed;

using Done = std::expected<void, std::string>;
// Comparing with a success value, and not just testing for one, makes a failed check print the
// error text.
const Done kDone{};

// The last field is the Azure URL. Leaving it empty makes the record a GitHub origin.
const git::RepoOrigin kGithub{"team", "prompts", "main", std::nullopt};
const git::RepoOrigin kOtherGithub{"team", "skills", "main", std::nullopt};
const git::RepoOrigin kAzure{"Project", "Repo", "main",
                                 "https://ado.test/tfs/DefaultCollection/Project/_git/Repo"};

// The account id comes first and is optional, because a provider answer without one is a case of
// its own in the tests below.
ipc::dto::pr::GhUserDto user(std::string login, std::optional<std::string> account_id) {
  return ipc::dto::pr::GhUserDto{std::move(account_id), std::nullopt, std::move(login), ""};
}

// The second member is the repository's id, not the account's: it ends up in the identity's
// repository field.
VerifiedAccount github_account(std::string login = "ana", std::string id = "7") {
  return VerifiedAccount{user(std::move(login), std::move(id)), "42"};
}

// Both ids are deliberately not in their stored form: one has braces and capitals, the other
// capitals and no hyphens. Binding turns them into lower case with hyphens.
VerifiedAccount azure_account() {
  return VerifiedAccount{user("1c7e", "{1C7E2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A}"), "0B6C2A8E1F1D4D2E9A3C5F6E7D8C9B0A"};
}

// All three files share the profile folder, so the paths the tests build from the same profile can
// be compared with those the runtime derives.
PrRuntime runtime_in(const fs::path& profile) {
  return build_pr_runtime(profile / "pr-state.json", profile / "pr-log.json", profile / "rename-ledger.json");
}

// Adds a runtime to the clone and profile of the base, which are constructed first and give the
// runtime its paths.
struct BindingFixture : testing::ScopeFixture {
  PrRuntime runtime = runtime_in(profile);

  fs::path clone_file(clone_scope::CloneScopeKind kind) const {
    // scope() inspects the clone anew on each call, so after another clone has been put at the
    // same path this names the file of the new one.
    return clone_scope::clone_scope_path(scope(), profile, kind);
  }
};

// What a failed binding must leave as it was.
// A profile and a runtime of their own, for the cases of a table that share one clone.
struct FreshProfile {
  // Declared before the runtime, whose paths are built from it. The folder also outlives the
  // runtime, since members are destroyed in reverse order.
  veltrix::testing::TempDir dir;
  PrRuntime runtime = runtime_in(dir / "com.veltrix.app");
};

// A snapshot taken before and after a refused binding. The defaulted comparison covers each field,
// so a single check shows that none of them moved. The bound account is recorded only as present
// or absent.
struct Seen {
  std::uint64_t epoch;
  std::uint64_t sent;
  std::optional<clone_scope::Scope> clone;
  std::optional<git::RepoOrigin> origin;
  std::optional<attribution_scope::Scope> identity;
  fs::path state_path, ledger_path, session_path;
  FilePrStates files;
  bool signed_out, unaccepted, loaded, bound;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const PrRuntime& r) {
  // The initialisers are positional and must follow the order of the fields in Seen; two swapped
  // flags would still compile.
  return Seen{r.session_epoch, r.session_watch.publications(), r.clone_identity, r.origin, r.session_identity,
              r.state_path,    r.ledger_path,        r.session_path,   r.files,  r.signed_out,
              r.git_token_unaccepted, r.session_loaded, r.bound_account.has_value()};
}

// A missing runtime reads as token 0 and accepts 0, just like a runtime that has not been bound
// yet.
TEST(SessionToken, IsZeroWithoutARuntimeAndBeforeAnyBinding) {
  veltrix_lib::testing::TestApp absent;
  EXPECT_EQ(current_session_token(absent.app()), 0u);
  EXPECT_EQ(ensure_session_token(absent.app(), 0), kDone);

  BindingFixture f;
  veltrix_lib::testing::TestApp app;
  auto runtime = app.app().manage(std::make_shared<ManagedPrRuntime>(std::move(f.runtime)));
  EXPECT_EQ(current_session_token(app.app()), 0u);
  // One star unwraps the result of lock(), the other reaches the runtime. The lock ends with the
  // statement, so current_session_token can take it again on the next line.
  ASSERT_EQ(bind_session_clone(**runtime->lock(), kGithub, f.clone), kDone);
  EXPECT_EQ(current_session_token(app.app()), 0u);
  // Any token other than the current one is refused, even a higher one.
  EXPECT_EQ(ensure_session_token(app.app(), 1), failed("The data repository changed. Retry authentication."));
}

// Both origins use the same clone but each gets a fresh profile, so that the second round is a
// first binding as well.
TEST(SessionCloneBinding, TheFirstBindingCreatesTheCloneFilesWithoutAReset) {
  const testing::ScopeFixture f;
  for (const git::RepoOrigin& origin : {kGithub, kAzure}) {
    SCOPED_TRACE(origin.owner);
    FreshProfile p;
    const fs::path profile = p.dir / "com.veltrix.app";
    ASSERT_EQ(bind_session_clone(p.runtime, origin, f.clone), kDone);
    // There was no earlier session to end, so the epoch stays at 0 and watchers are not woken.
    EXPECT_EQ(p.runtime.session_epoch, 0u);
    EXPECT_EQ(p.runtime.session_watch.publications(), 0u);
    EXPECT_EQ(p.runtime.origin, origin);
    EXPECT_EQ(p.runtime.clone_identity, f.scope());
    // Until an account is bound, the state path depends on the origin. The ledger and session
    // paths below are derived from the clone's identity and are the same kind of name for either
    // origin.
    EXPECT_EQ(p.runtime.state_path, pr_state_paths(p.runtime, origin, f.clone).state);
    EXPECT_EQ(p.runtime.ledger_path,
              clone_scope::clone_scope_path(f.scope(), profile, clone_scope::CloneScopeKind::RenameLedgerFile));
    EXPECT_EQ(p.runtime.session_path,
              clone_scope::clone_scope_path(f.scope(), profile, clone_scope::CloneScopeKind::RepositorySessionFile));
    EXPECT_TRUE(fs::exists(p.runtime.ledger_path));
    EXPECT_TRUE(fs::exists(p.runtime.session_path));
    EXPECT_TRUE(p.runtime.session_loaded);
  }
}

TEST(SessionCloneBinding, ARepeatKeepsTokenAccountCacheAndTheAccountsState) {
  BindingFixture f;
  ASSERT_EQ(bind_session_clone(f.runtime, kGithub, f.clone), kDone);
  ASSERT_EQ(bind_attribution_scope(f.runtime, kGithub, f.clone, github_account()), kDone);
  const PrState saved{{{"prompts/a.md", FilePrState{4, std::nullopt, true}}}};
  // Saved to disk only: the runtime's own files are still empty, so finding the entry after the
  // repeated binding proves that the state file was read again.
  ASSERT_EQ(pr_state::save_pr_state(f.runtime.state_path, saved), kDone);
  f.runtime.files_in_others_prs = {"prompts/b.md"};
  const fs::path scoped = f.runtime.state_path;

  ASSERT_EQ(bind_session_clone(f.runtime, kGithub, f.clone), kDone);
  // The 1 comes from binding the account. The repeated clone binding adds nothing, which keeps
  // tokens handed out earlier valid.
  EXPECT_EQ(f.runtime.session_epoch, 1u);
  EXPECT_TRUE(f.runtime.bound_account.has_value());
  EXPECT_EQ(f.runtime.files_in_others_prs, std::set<std::string>{"prompts/b.md"});
  EXPECT_TRUE(f.runtime.session_identity.has_value());
  // The account's own state file must stay in use. Falling back to the unscoped path would lose
  // the entry saved above.
  EXPECT_EQ(f.runtime.state_path, scoped);
  EXPECT_EQ(f.runtime.files, saved.files);
}

// Either change ends the session: a different origin in the same clone, or a different clone at
// the same path with the origin unchanged.
TEST(SessionCloneBinding, AnotherOriginOrAnotherCloneAtThePathResets) {
  struct Case {
    std::string_view name;
    bool replace_clone;
    git::RepoOrigin next;
  };
  for (const Case& c : {Case{"another origin", false, kOtherGithub}, Case{"another clone", true, kGithub}}) {
    SCOPED_TRACE(c.name);
    BindingFixture f;
    ASSERT_EQ(bind_session_clone(f.runtime, kGithub, f.clone), kDone);
    ASSERT_EQ(bind_attribution_scope(f.runtime, kGithub, f.clone, github_account()), kDone);
    // Fills the caches by hand, so that the checks below show the reset emptying them and not
    // merely finding them empty.
    f.runtime.files["prompts/a.md"] = FilePrState{4, std::nullopt, false};
    f.runtime.files_in_others_prs = {"prompts/b.md"};
    f.runtime.behind_main = {2, 3};
    f.runtime.last_fetch_at = std::chrono::steady_clock::now();
    const fs::path first_ledger = f.runtime.ledger_path;
    if (c.replace_clone) {
      // Renamed in, not created anew: its folders keep inodes of their own.
      const fs::path second = f.repos.published_clone({{"contexts/b.md", "b\n"}}, "second");
      fs::rename(f.clone, f.clone.string() + "-first");
      fs::rename(second, f.clone);
    }

    ASSERT_EQ(bind_session_clone(f.runtime, c.next, f.clone), kDone);
    // Binding the account made it 1 and the reset makes it 2, with one publication for each step.
    EXPECT_EQ(f.runtime.session_epoch, 2u);
    EXPECT_EQ(f.runtime.session_watch.value(), 2u);
    EXPECT_EQ(f.runtime.session_watch.publications(), 2u);
    EXPECT_FALSE(f.runtime.bound_account.has_value());
    EXPECT_FALSE(f.runtime.session_status.has_value());
    EXPECT_FALSE(f.runtime.session_identity.has_value());
    EXPECT_TRUE(f.runtime.files.empty());
    EXPECT_TRUE(f.runtime.files_in_others_prs.empty());
    EXPECT_EQ(f.runtime.behind_main, (ipc::dto::pr::PrBehindMainDto{0, 0}));
    EXPECT_FALSE(f.runtime.last_fetch_at.has_value());
    EXPECT_EQ(f.runtime.origin, c.next);
    // Both origins bound next are GitHub ones, whose state path without an account is the plain
    // pr-state.json.
    EXPECT_EQ(f.runtime.state_path, f.profile / "pr-state.json");
    EXPECT_EQ(f.runtime.clone_identity, f.scope());
    EXPECT_EQ(f.runtime.ledger_path, f.clone_file(clone_scope::CloneScopeKind::RenameLedgerFile));
    // The ledger belongs to the clone, not the origin: it keeps its path when only the origin
    // changes and gets another when the clone is replaced.
    EXPECT_EQ(f.runtime.ledger_path != first_ledger, c.replace_clone);
  }
}

// GitHub needs no acceptance. An Azure origin without it is marked both unaccepted and signed out,
// and with it neither.
TEST(SessionCloneBinding, AzureNeedsTheGitTokenAccepted) {
  struct Case {
    git::RepoOrigin origin;
    bool git_token;
    bool signed_out;
    bool unaccepted;
  };
  const testing::ScopeFixture f;
  for (const Case& c : {Case{kGithub, false, false, false}, Case{kAzure, false, true, true},
                        Case{kAzure, true, false, false}}) {
    SCOPED_TRACE(c.origin.owner + (c.git_token ? " accepted" : ""));
    FreshProfile p;
    ASSERT_EQ(bind_session_clone(p.runtime, c.origin, f.clone), kDone);
    if (c.git_token) {
      // Acceptance is written to the session file and not to the runtime, so it takes effect only
      // when the binding is repeated and reads that file again.
      ASSERT_EQ(update_repository_session(p.runtime.session_path, false, true), kDone);
      ASSERT_EQ(bind_session_clone(p.runtime, c.origin, f.clone), kDone);
    }
    EXPECT_EQ(p.runtime.signed_out, c.signed_out);
    EXPECT_EQ(p.runtime.git_token_unaccepted, c.unaccepted);
  }
}

TEST(SessionCloneBinding, TheEarlierSignOutOfTheRepositoryIsCarriedOver) {
  BindingFixture f;
  // The earlier file is named after the clone's path and the repository, unlike the session file
  // the binding creates. It has to exist before the first binding, which takes the sign-out from
  // it.
  const fs::path earlier = clone_scope::repository_scope_key(f.profile, kGithub, f.clone);
  veltrix::testing::write_file(earlier, R"({"version":1,"signed_out":true})");
  ASSERT_EQ(bind_session_clone(f.runtime, kGithub, f.clone), kDone);
  EXPECT_TRUE(f.runtime.signed_out);
  EXPECT_FALSE(f.runtime.git_token_unaccepted);
}

// The binding reads the clone's identity twice, and compares the readings. A failure of either, or
// a difference between them, must refuse it.
TEST(SessionCloneBinding, ClonesReadingsFailWithTheirTexts) {
  struct Case {
    std::string_view name;
    int failing_call;  // 1: before, 2: after
    bool other_clone;  // the call answers another clone instead of failing
    std::string_view refusal;
  };
  const testing::ScopeFixture f;
  for (const Case& c : {Case{"unreadable before", 1, false, "Could not verify data clone identity"},
                        Case{"unreadable after", 2, false, "Could not verify data clone identity"},
                        Case{"changed after", 2, true, "The data clone changed during activation"}}) {
    SCOPED_TRACE(c.name);
    FreshProfile p;
    int calls = 0;
    const CloneScopeReader reader = [&](const fs::path& folder) -> std::expected<clone_scope::Scope, std::string> {
      auto scope = clone_scope::inspect_clone_scope(folder);
      // Only the chosen call is altered. For "changed after", call 1 returns the real identity and
      // call 2 the same one with the creation time of its git folder raised by 1.
      if (++calls != c.failing_call) return scope;
      if (!c.other_clone) return failed("no identity");
      scope->clone.git.created += 1;
      return scope;
    };
    const Seen before = seen(p.runtime);
    EXPECT_EQ(bind_session_clone(p.runtime, kGithub, f.clone, reader), failed(c.refusal));
    // Even a failure at the second reading leaves the runtime untouched, so its fields may be set
    // only after both readings agree.
    EXPECT_EQ(seen(p.runtime), before);
  }
}

// Unlike a first binding, a repeat with an account bound does not fail when the second reading
// does. It succeeds, but drops the identity, advances the epoch from 1 to 2 and returns to the
// unscoped state path.
TEST(SessionCloneBinding, AnUnreadableCloneOnlyEndsTheAttribution) {
  BindingFixture f;
  ASSERT_EQ(bind_session_clone(f.runtime, kGithub, f.clone), kDone);
  ASSERT_EQ(bind_attribution_scope(f.runtime, kGithub, f.clone, github_account()), kDone);
  int calls = 0;
  const CloneScopeReader second_fails = [&](const fs::path& folder) -> std::expected<clone_scope::Scope, std::string> {
    if (++calls == 2) return failed("no identity");
    return clone_scope::inspect_clone_scope(folder);
  };
  ASSERT_EQ(bind_session_clone(f.runtime, kGithub, f.clone, second_fails), kDone);
  EXPECT_EQ(f.runtime.session_epoch, 2u);
  EXPECT_FALSE(f.runtime.session_identity.has_value());
  EXPECT_EQ(f.runtime.state_path, f.profile / "pr-state.json");
}

TEST(SessionCloneBinding, ADamagedStateFileFailsAndChangesNothing) {
  BindingFixture f;
  ASSERT_EQ(bind_session_clone(f.runtime, kAzure, f.clone), kDone);
  // Azure is the origin already bound, so the first round is a repeat and the second a change of
  // origin. Each must read the state file before it alters anything.
  for (const git::RepoOrigin& origin : {kAzure, kGithub}) {
    SCOPED_TRACE(origin.owner);
    const fs::path damaged = pr_state_paths(f.runtime, origin, f.clone).state;
    veltrix::testing::write_file(damaged, "{\"state\": ");
    const Seen before = seen(f.runtime);
    EXPECT_EQ(bind_session_clone(f.runtime, origin, f.clone),
              failed("Saved state is invalid; its original file was preserved"));
    EXPECT_EQ(seen(f.runtime), before);
    // Leaves the second round with only the damaged file of its own origin.
    fs::remove(damaged);
  }
}

TEST(SessionScopeCheck, EachChangeOfGroundHasItsText) {
  struct Case {
    std::string_view name;
    // Runs after the binding has succeeded, so each case starts from a bound session and spoils
    // one thing.
    std::function<void(veltrix_lib::testing::TestApp&, const fs::path& clone)> arrange;
    git::RepoOrigin origin;
    std::function<std::optional<fs::path>(const fs::path& clone)> folder;
    Done expected;
  };
  // A check can be made with a folder or without one; without one, only the runtime and its origin
  // are compared.
  const auto same = [](const fs::path& clone) { return std::optional(clone); };
  const auto none = [](const fs::path&) { return std::optional<fs::path>(); };
  const auto nothing = [](veltrix_lib::testing::TestApp&, const fs::path&) {};
  const std::vector<Case> cases{
      {"bound", nothing, kGithub, same, kDone},
      {"trailing slash", nothing, kGithub, [](const fs::path& clone) { return std::optional(clone.string() + "/"); },
       kDone},
      {"no folder, poisoned workspace",
       [](veltrix_lib::testing::TestApp& app, const fs::path&) {
         // The check still succeeds with this poison, which shows that the workspace is not
         // consulted when no folder is given.
         veltrix_lib::testing::poison(*app.app().state<commands::ManagedWorkspace>());
       },
       kGithub, none, kDone},
      {"poisoned runtime",
       [](veltrix_lib::testing::TestApp& app, const fs::path&) {
         veltrix_lib::testing::poison(*app.app().state<ManagedPrRuntime>());
       },
       kGithub, same, failed("PR state is unavailable")},
      {"unbound",
       [](veltrix_lib::testing::TestApp& app, const fs::path&) {
         // A runtime with no origin is refused with the same text as one bound to another origin.
         app.app().state<ManagedPrRuntime>()->lock().value()->origin.reset();
       },
       kGithub, none, failed("The data repository changed. Refresh before publishing.")},
      {"another origin", nothing, kOtherGithub, same,
       failed("The data repository changed. Refresh before publishing.")},
      {"poisoned workspace",
       [](veltrix_lib::testing::TestApp& app, const fs::path&) {
         // The same poison as in the case without a folder, but here a folder is given, so the
         // workspace must be read and the check fails.
         veltrix_lib::testing::poison(*app.app().state<commands::ManagedWorkspace>());
       },
       kGithub, same, failed("Workspace is unavailable")},
      {"empty workspace",
       [](veltrix_lib::testing::TestApp& app, const fs::path&) {
         **app.app().state<commands::ManagedWorkspace>()->lock() = veltrix::workspace::Workspace::empty();
       },
       kGithub, same, failed("The data folder changed. Refresh before publishing.")},
      {"another root", nothing, kGithub, [](const fs::path& clone) { return std::optional(clone / "contexts"); },
       failed("The data folder changed. Refresh before publishing.")},
  };
  const testing::ScopeFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProfile p;
    veltrix_lib::testing::TestApp app;
    app.app().manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(f.clone).value()));
    auto runtime = app.app().manage(std::make_shared<ManagedPrRuntime>(std::move(p.runtime)));
    // Binding comes before arrange, because a poisoned runtime could no longer be locked to bind
    // it.
    ASSERT_EQ(bind_session_clone(**runtime->lock(), kGithub, f.clone), kDone);
    c.arrange(app, f.clone);
    EXPECT_EQ(verify_session_scope(app.app(), c.origin, c.folder(f.clone)), c.expected);
  }
}

// The token is 0 after the first binding. Changing the origin must advance it even though no
// account was ever bound, or work begun for the first repository would pass for the second.
TEST(SessionScopeCheck, AnOlderTokenIsRefused) {
  BindingFixture f;
  veltrix_lib::testing::TestApp app;
  auto runtime = app.app().manage(std::make_shared<ManagedPrRuntime>(std::move(f.runtime)));
  ASSERT_EQ(bind_session_clone(**runtime->lock(), kGithub, f.clone), kDone);
  const std::uint64_t token = current_session_token(app.app());
  EXPECT_EQ(ensure_session_token(app.app(), token), kDone);
  ASSERT_EQ(bind_session_clone(**runtime->lock(), kOtherGithub, f.clone), kDone);
  EXPECT_EQ(ensure_session_token(app.app(), token), failed("The data repository changed. Retry authentication."));
}

TEST(AttributionBinding, TwoAccountsGetTwoFilesAndTheFirstFindsItsStateAgain) {
  BindingFixture f;
  ASSERT_EQ(bind_session_clone(f.runtime, kGithub, f.clone), kDone);
  ASSERT_EQ(bind_attribution_scope(f.runtime, kGithub, f.clone, github_account("ana", "7")), kDone);
  const fs::path first = f.runtime.state_path;
  const PrState saved{{{"prompts/a.md", FilePrState{4, std::nullopt, false}}}};
  // Goes to the file only; the runtime learns of it when the first account is bound again.
  ASSERT_EQ(pr_state::save_pr_state(first, saved), kDone);

  ASSERT_EQ(bind_attribution_scope(f.runtime, kGithub, f.clone, github_account("bo", "8")), kDone);
  EXPECT_NE(f.runtime.state_path, first);
  EXPECT_TRUE(fs::exists(f.runtime.state_path));
  // The second account must not inherit the entries of the first, though clone and origin are the
  // same.
  EXPECT_TRUE(f.runtime.files.empty());
  EXPECT_EQ(f.runtime.branch_prefix, "veltrix/bo/");

  ASSERT_EQ(bind_attribution_scope(f.runtime, kGithub, f.clone, github_account("ana", "7")), kDone);
  EXPECT_EQ(f.runtime.state_path, first);
  EXPECT_EQ(f.runtime.files, saved.files);
  // Each of the three bindings changes the account, so each advances the epoch. Returning to an
  // earlier account does not bring back its earlier token.
  EXPECT_EQ(f.runtime.session_epoch, 3u);
}

TEST(AttributionBinding, TheFirstBindingAdvancesTheTokenAndTheSameScopeKeepsIt) {
  BindingFixture f;
  ASSERT_EQ(bind_session_clone(f.runtime, kAzure, f.clone), kDone);
  // Round 0 takes the epoch from 0 to 1. Round 1 binds the same scope, so neither the epoch nor
  // the number of publications moves.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(bind_attribution_scope(f.runtime, kAzure, f.clone, azure_account()), kDone);
    EXPECT_EQ(f.runtime.session_epoch, 1u);
    EXPECT_EQ(f.runtime.session_watch.publications(), 1u);
  }
  // Both ids are stored in one form, lower case with hyphens and no braces, whichever way the
  // provider wrote them. Without that, the same account could appear as two scopes.
  EXPECT_EQ(f.runtime.session_identity->account, "1c7e2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a");
  EXPECT_EQ(f.runtime.session_identity->repository, "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a");
  EXPECT_EQ(f.runtime.session_status, (ipc::dto::pr::PatProbeDto{ipc::dto::pr::PatProbeDto::Confirmed{azure_account().user}}));
  EXPECT_EQ(f.runtime.status_stored_generation, f.runtime.status_generation);
}

TEST(AttributionBinding, AnAccountChangeAdvancesTheTokenAndKeepsTheSignIn) {
  BindingFixture f;
  ASSERT_EQ(bind_session_clone(f.runtime, kGithub, f.clone), kDone);
  ASSERT_EQ(bind_attribution_scope(f.runtime, kGithub, f.clone, github_account("ana", "7")), kDone);
  const auto sign_in = std::make_shared<SignInAttempt>();
  f.runtime.active_sign_in = sign_in;
  f.runtime.files_in_others_prs = {"prompts/b.md"};
  // A new account ends the old token and the cached files of others, but must not cancel a sign-in
  // that is still running.
  ASSERT_EQ(bind_attribution_scope(f.runtime, kGithub, f.clone, github_account("bo", "8")), kDone);
  EXPECT_EQ(f.runtime.session_epoch, 2u);
  EXPECT_EQ(f.runtime.active_sign_in, sign_in);
  EXPECT_FALSE(sign_in->is_cancelled());
  EXPECT_TRUE(f.runtime.files_in_others_prs.empty());
  EXPECT_EQ(f.runtime.bound_account->user.login, "bo");

  // Clearing the session is the step that does cancel the attempt, and it drops the runtime's
  // pointer too. The test's own shared pointer keeps the attempt alive for the check.
  clear_session(f.runtime);
  EXPECT_TRUE(sign_in->is_cancelled());
  EXPECT_EQ(f.runtime.active_sign_in, nullptr);
}

TEST(AttributionBinding, RefusalsChangeNothing) {
  git::RepoOrigin bad_url = kAzure;
  // The scheme is http here and https in kAzure. Binding the clone accepts this origin; only
  // binding the account refuses it.
  bad_url.azure_url = "http://ado.test/tfs/DefaultCollection/Project/_git/Repo";
  struct Case {
    std::string_view name;
    git::RepoOrigin bound;
    git::RepoOrigin given;
    VerifiedAccount account;
    std::string_view refusal;
  };
  const testing::ScopeFixture f;
  // The id "042" is refused for its leading zero, where "42" is accepted elsewhere, so one
  // repository cannot have two spellings. GUIDs are refused for a GitHub origin.
  for (const Case& c :
       {Case{"no account id", kGithub, kGithub, VerifiedAccount{user("ana", std::nullopt), "42"},
             "Provider account ID is missing"},
        Case{"bad Azure URL", bad_url, bad_url, azure_account(), "Provider URL is invalid"},
        Case{"not canonical", kGithub, kGithub, VerifiedAccount{user("ana", "7"), "042"}, "Provider ID is invalid"},
        Case{"Azure ids on GitHub", kGithub, kGithub, azure_account(), "Provider ID is invalid"},
        Case{"another origin", kGithub, kOtherGithub, github_account(),
             "The data repository changed. Retry authentication."}}) {
    SCOPED_TRACE(c.name);
    FreshProfile p;
    ASSERT_EQ(bind_session_clone(p.runtime, c.bound, f.clone), kDone);
    // Exists only in memory, so a refused binding that had cleared or reloaded the files would
    // show up in the comparison.
    p.runtime.files["prompts/a.md"] = FilePrState{4, std::nullopt, false};
    const Seen before = seen(p.runtime);
    EXPECT_EQ(bind_attribution_scope(p.runtime, c.given, f.clone, c.account), failed(c.refusal));
    EXPECT_EQ(seen(p.runtime), before);
  }
}

TEST(AttributionIdentity, AuthorityIsGithubsWebOriginOrTheCollectionWithoutItsSlash) {
  BindingFixture f;
  git::RepoOrigin ported = kAzure;
  // Has a port and a trailing slash. The port must stay in the authority, while the slash and the
  // project and repository parts after the collection must go.
  ported.azure_url = "https://ado.test:8443/tfs/DefaultCollection/Project/_git/Repo/";
  struct Case {
    git::RepoOrigin origin;
    VerifiedAccount account;
    std::string_view authority;
  };
  for (const Case& c : {Case{kGithub, github_account(), "https://github.com/"},
                        Case{kAzure, azure_account(), "https://ado.test/tfs/DefaultCollection"},
                        Case{ported, azure_account(), "https://ado.test:8443/tfs/DefaultCollection"}}) {
    SCOPED_TRACE(c.authority);
    // Needs no runtime: the identity is built from the folder, the origin and the account alone,
    // and the clone part is read from the folder.
    auto scope = attribution_scope::build_attribution_identity(f.clone, c.origin, c.account);
    ASSERT_TRUE(scope.has_value()) << scope.error();
    EXPECT_EQ(scope->authority, c.authority);
    EXPECT_EQ(scope->clone, f.scope().clone);
  }
  // A folder that cannot be inspected gives the general identity text and not the underlying
  // error.
  EXPECT_EQ(attribution_scope::build_attribution_identity(f.clone / "absent", kGithub, github_account()),
            failed("Could not verify data clone identity"));
}

TEST(VerifiedAccountBinding, BindsOnlyTheAccountOfTheBoundIdentity) {
  struct Case {
    std::string_view name;
    bool identity;
    std::optional<std::string> account_id;
    bool binds;
  };
  // Ids are compared in their normal form, so capitals, braces and missing hyphens still match.
  // With an identity bound, a missing id counts as a mismatch; without one there is nothing to
  // compare and the account binds.
  for (const Case& c : {Case{"same id", true, "1c7e2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a", true},
                        Case{"id in capitals", true, "1C7E2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A", true},
                        Case{"id in braces", true, "{1C7E2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A}", true},
                        Case{"id without hyphens", true, "1c7e2a8e1f1d4d2e9a3c5f6e7d8c9b0a", true},
                        Case{"another id", true, "7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a", false},
                        Case{"no id", true, std::nullopt, false}, Case{"no identity, no id", false, std::nullopt, true}}) {
    SCOPED_TRACE(c.name);
    PrRuntime runtime = build_pr_runtime("pr-state.json", "pr-log.json", "rename-ledger.json");
    if (c.identity) {
      // Positional: version, clone, authority, repository and account. Only the account matters to
      // the comparison tested here.
      runtime.session_identity = attribution_scope::Scope{1, {}, "https://ado.test/c", "r", "1c7e2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a"};
    }
    runtime.origin = kAzure;
    runtime.auth_blocked = true;
    bind_verified_account(runtime, user("1c7e", c.account_id));
    EXPECT_EQ(runtime.bound_account.has_value(), c.binds);
    EXPECT_EQ(runtime.branch_prefix, c.binds ? std::optional<std::string>("veltrix/1c7e/") : std::nullopt);
    EXPECT_EQ(runtime.origin, kAzure);
    // The block is lifted even when the account is not bound, so it must not be taken as a sign
    // that binding succeeded.
    EXPECT_FALSE(runtime.auth_blocked);
  }
}

TEST(OlderFileNames, AreTheHashesOfTheirTexts) {
  BindingFixture f;
  const std::string clone = f.clone.string();
  // The order of the parts matters: the state and ledger names hash the URL first and the clone's
  // path second, while the session name below starts with the path.
  const std::string azure_hash = veltrix::sha256_hex(*kAzure.azure_url + "\n" + clone);
  EXPECT_EQ(pr_state_paths(f.runtime, kGithub, f.clone),
            (PrStatePaths{f.profile / "pr-state.json", f.profile / "rename-ledger.json"}));
  EXPECT_EQ(pr_state_paths(f.runtime, kAzure, f.clone),
            (PrStatePaths{f.profile / ("pr-state-azure-" + azure_hash + ".json"),
                          f.profile / ("rename-ledger-azure-" + azure_hash + ".json")}));
  // The paths given here have no folder, so the Azure name must be placed in "." and not joined to
  // an empty parent.
  const PrRuntime bare = build_pr_runtime("pr-state.json", "pr-log.json", "rename-ledger.json");
  EXPECT_EQ(pr_state_paths(bare, kAzure, f.clone).state, fs::path(".") / ("pr-state-azure-" + azure_hash + ".json"));

  // GitHub contributes its host and then owner/name. An Azure origin puts its full URL where the
  // host stands. A change to any separator would give another hash, and files saved under the
  // earlier name would not be found.
  EXPECT_EQ(clone_scope::repository_scope_key(f.profile, kGithub, f.clone),
            f.profile / ("repository-session-" + veltrix::sha256_hex(clone + "\ngithub.com\nteam/prompts") + ".json"));
  EXPECT_EQ(clone_scope::repository_scope_key(f.profile, kAzure, f.clone),
            f.profile / ("repository-session-" + veltrix::sha256_hex(clone + "\n" + *kAzure.azure_url + "\nProject/Repo") +
                         ".json"));
}

TEST(OlderFileNames, MovingTheCloneChangesOnlyTheRepositorySessionName) {
  BindingFixture f;
  const clone_scope::Scope before = f.scope();
  const fs::path session_before = clone_scope::repository_scope_key(f.profile, kGithub, f.clone);
  const fs::path moved = f.clone.parent_path() / "moved";
  // A rename keeps the identity of the folders, so the scope read at the new path equals the one
  // read before.
  fs::rename(f.clone, moved);
  const clone_scope::Scope after = clone_scope::inspect_clone_scope(moved).value();
  EXPECT_EQ(after, before);
  // This key hashes the path as text and so changes with the move, while the names derived from
  // the clone's identity, checked below, stay the same.
  EXPECT_NE(clone_scope::repository_scope_key(f.profile, kGithub, moved), session_before);
  for (auto kind : {clone_scope::CloneScopeKind::RenameLedgerFile, clone_scope::CloneScopeKind::RepositorySessionFile}) {
    EXPECT_EQ(clone_scope::clone_scope_path(after, f.profile, kind), clone_scope::clone_scope_path(before, f.profile, kind));
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::session
