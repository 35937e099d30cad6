// The session fields of the pull-request runtime: the status the interface is shown, the
// events and probes that change it, the account binding and the reset of a data-folder
// switch.
#include "app/pr/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/test_app.hpp"

namespace veltrix_lib::pr::session {
namespace {

namespace events = ipc::dto::pr_events;
using ipc::dto::pr::GhUserDto;
using ipc::dto::pr::PatProbeDto;
using Failure = ipc::dto::github_auth::GithubSignInFailure;

// These tests build a runtime, set its session fields by hand, call a session function and read
// the fields back. What the interface is shown is computed by session_snapshot from the stored
// status, two generation counters and four flags, so events, probe outcomes and clearing are
// checked through the raw fields and, in several tests, through that snapshot too. A stored status
// counts as current while status_stored_generation equals status_generation. The epoch works
// beside the generations: a probe outcome must match both before it is taken.
PrRuntime fresh() { return build_pr_runtime("pr-state.json", "pr-log.json", "rename-ledger.json"); }

// The third field, ana, is the name the binding test expects inside the branch prefix
// veltrix/ana/.
const GhUserDto kUser{"7", std::nullopt, "ana", ""};
const PatProbeDto kConfirmed{PatProbeDto::Confirmed{kUser}};
const PatProbeDto kUnreachable{PatProbeDto::Unreachable{Failure::Network}};
const PatProbeDto kSignedOut{PatProbeDto::SignedOut{}};
const PatProbeDto kInvalid{PatProbeDto::Invalid{}};

TEST(SessionSnapshot, EveryFlagCombinationOverEveryKindOfStatus) {
  // A stale confirmation is stored under generation 3 while the runtime stands at 4, so it must
  // not be shown; the two fresh kinds are stored under 4.
  enum class Stored { none, fresh_confirmed, fresh_unreachable, stale_confirmed };
  for (Stored stored : {Stored::none, Stored::fresh_confirmed, Stored::fresh_unreachable, Stored::stale_confirmed}) {
    // Each bit is one flag, so 0 to 15 covers all sixteen combinations: 5, for example, is closing
    // together with signed_out. With four kinds of stored status that makes 64 cases.
    for (int flags = 0; flags < 16; ++flags) {
      const bool closing = flags & 1, unaccepted = flags & 2, signed_out = flags & 4, blocked = flags & 8;
      SCOPED_TRACE(::testing::Message() << "stored " << int(stored) << " flags " << flags);
      PrRuntime r = fresh();
      r.closing = closing;
      r.git_token_unaccepted = unaccepted;
      r.signed_out = signed_out;
      r.auth_blocked = blocked;
      r.status_generation = 4;
      // With nothing stored the counters still match at 4, so the snapshot also has to cope with a
      // current generation and an empty status.
      r.status_stored_generation = stored == Stored::stale_confirmed ? 3 : 4;
      if (stored == Stored::fresh_unreachable) r.session_status = kUnreachable;
      if (stored == Stored::fresh_confirmed || stored == Stored::stale_confirmed) r.session_status = kConfirmed;

      // The order of these branches is the precedence the snapshot must keep. Closing hides even a
      // fresh failure, and a fresh confirmation comes last: with signed_out and auth_blocked both
      // set over a fresh confirmation, the answer is kSignedOut.
      std::optional<PatProbeDto> expected;
      if (closing) {
        expected = std::nullopt;
      } else if (stored == Stored::fresh_unreachable) {
        expected = kUnreachable;  // a fresh failure shows through every flag
      } else if (unaccepted) {
        expected = std::nullopt;
      } else if (signed_out) {
        expected = kSignedOut;
      } else if (blocked) {
        expected = kInvalid;
      } else if (stored == Stored::fresh_confirmed) {
        expected = kConfirmed;
      }
      // A stale confirmation with no flag set matches no branch, so the expected value stays empty
      // instead of showing the old account.
      EXPECT_EQ(session_snapshot(r), expected);
    }
  }
}

// Completion is taken only when the session is neither signed out nor closing, clearing only when
// it is signed out, and an invalidation is ignored while closing. An event that arrives in the
// wrong state must leave the status and both counters alone.
TEST(SessionStatus, SessionEventsChangeItOnlyInTheirOwnState) {
  struct Case {
    const char* name;
    events::PrEvent event;
    bool signed_out, closing;
    std::optional<PatProbeDto> status;  // none: unchanged
  };
  const Case cases[] = {
      {"complete while open", {events::SetupComplete{kUser}}, false, false, kConfirmed},
      {"complete while signed out", {events::SetupComplete{kUser}}, true, false, std::nullopt},
      {"complete while closing", {events::SetupComplete{kUser}}, false, true, std::nullopt},
      {"cleared while signed out", {events::SetupCleared{}}, true, false, kSignedOut},
      {"cleared while signed in", {events::SetupCleared{}}, false, false, std::nullopt},
      {"interrupted while signed out", {events::SetupInterrupted{}}, true, false,
       PatProbeDto{PatProbeDto::ConnectionIncomplete{}}},
      {"invalidated while open", {events::AuthInvalidated{"401"}}, false, false, kInvalid},
      {"invalidated while closing", {events::AuthInvalidated{"401"}}, false, true, std::nullopt},
      {"another kind", {events::PrMerged{4}}, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrRuntime r = fresh();
    r.signed_out = c.signed_out;
    r.closing = c.closing;
    // No case here produces kUnreachable, so finding it afterwards proves that the event was
    // ignored.
    r.session_status = kUnreachable;
    r.status_generation = r.status_stored_generation = 2;
    apply_session_event(r, c.event);
    EXPECT_EQ(r.session_status, c.status ? c.status : kUnreachable);
    // An event that applies moves the generation from 2 to 3 and stores its status under 3. The
    // status is therefore fresh at once, and a probe still stamped with 2 can no longer overwrite
    // it.
    EXPECT_EQ(r.status_generation, c.status ? 3u : 2u);
    EXPECT_EQ(r.status_stored_generation, r.status_generation);
  }
}

// Both parts of the stamp must equal the runtime's values, epoch 1 and generation 5, and the
// runtime must not be closing. A probe stamped with generation 4 is refused because the status has
// moved on since, and its answer could hide a newer one.
TEST(SessionStatus, AProbeOutcomeIsStoredOnlyWhileItsStampIsCurrent) {
  struct Case {
    const char* name;
    std::uint64_t epoch, generation;
    bool closing;
    bool stored;
  };
  for (const Case& c : {Case{"current", 1, 5, false, true}, Case{"one generation behind", 1, 4, false, false},
                        Case{"an earlier epoch", 0, 5, false, false}, Case{"closing", 1, 5, true, false}}) {
    SCOPED_TRACE(c.name);
    PrRuntime r = fresh();
    r.session_epoch = 1;
    r.status_generation = 5;
    r.closing = c.closing;
    r.auth_blocked = true;  // an earlier 401
    publish_probe_outcome(r, c.epoch, c.generation, kConfirmed);
    EXPECT_EQ(r.session_status.has_value(), c.stored);
    // Storing takes a new generation, 5 to 6, and records it as the stored one. A refused outcome
    // leaves 5 and the initial 0, so the status stays unset and not fresh.
    EXPECT_EQ(r.status_generation, c.stored ? 6u : 5u);
    EXPECT_EQ(r.status_stored_generation, c.stored ? 6u : 0u);
    // A stored confirmation is the token accepted again; anything else keeps the block.
    EXPECT_EQ(r.auth_blocked, !c.stored);
    if (c.stored) {
      EXPECT_EQ(session_snapshot(r), kConfirmed);
    }
  }
  // A new runtime starts at epoch 0 and generation 0, so the stamp 0, 0 is current and both
  // outcomes are accepted. What keeps the block is their kind: neither says that the token works.
  for (const PatProbeDto& outcome : {kInvalid, kUnreachable}) {
    PrRuntime r = fresh();
    r.auth_blocked = true;
    publish_probe_outcome(r, 0, 0, outcome);
    EXPECT_TRUE(r.auth_blocked);
  }
  // A probe that ends without an outcome is not dropped. It is stored as Unreachable with
  // Unavailable, and the snapshot shows it as a fresh failure.
  PrRuntime r = fresh();
  publish_probe_outcome(r, 0, 0, std::nullopt);
  EXPECT_EQ(r.session_status, (PatProbeDto{PatProbeDto::Unreachable{Failure::Unavailable}}));
  EXPECT_EQ(session_snapshot(r), r.session_status);
}

TEST(SessionStatus, AfterClearingOnlyTheFlagsSpeak) {
  PrRuntime r = fresh();
  // This leaves a fresh confirmation behind, as the next line proves; without it the empty
  // snapshot after clear_session would show nothing about the clearing.
  identity_snapshot(r, kUser);
  EXPECT_EQ(session_snapshot(r), kConfirmed);
  clear_session(r);
  EXPECT_EQ(session_snapshot(r), std::nullopt);
  r.signed_out = true;
  EXPECT_EQ(session_snapshot(r), kSignedOut);
  // The flag has to go down first, because signed_out outranks auth_blocked in the snapshot and
  // would hide the block.
  r.signed_out = false;
  r.auth_blocked = true;  // a new 401, no fresh status
  EXPECT_EQ(session_snapshot(r), kInvalid);
}

TEST(SessionBinding, TheBoundAccountCarriesTheInstantOfTheRuntimesClock) {
  PrRuntime r = fresh();
  const auto instant = std::chrono::steady_clock::time_point{} + std::chrono::hours(3);
  // A fixed instant allows an exact comparison; a binding that read the steady clock directly
  // would not match it.
  r.clock = [instant] { return instant; };
  bind_verified_account(r, kUser);
  // An assertion, not an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(r.bound_account);
  EXPECT_EQ(r.bound_account->verified_at, instant);
  EXPECT_EQ(r.branch_prefix, "veltrix/ana/");
}

TEST(SessionBinding, ClearingKeepsTheFilesTheRegisterAndTheFetchButDropsThePollersCaches) {
  PrRuntime r = fresh();
  // The test keeps its own shared pointer, so it can still ask the attempt for its state after the
  // runtime has let go of it.
  auto attempt = std::make_shared<SignInAttempt>();
  r.active_sign_in = attempt;
  r.files["a.md"].pending_pr = 3;
  r.recently_closed[3] = {};
  r.behind_main = {2, 5};
  r.last_fetch_at = std::chrono::steady_clock::time_point{};
  r.open_prs.push_back({});
  r.attribution_choices["b.md"] = {};
  r.attribution_reconciled = true;
  r.files_in_others_prs.insert("c.md");
  r.last_classified[3] = ipc::dto::pr::PrStateDto::Open;
  r.consecutive_failures = 4;
  r.session_epoch = 9;
  r.cached_token = "token";
  clear_session(r);
  // The attempt is cancelled and not merely released: another holder of the pointer then gets
  // false from complete() and cannot finish the sign-in of a cleared session.
  EXPECT_TRUE(attempt->is_cancelled());
  EXPECT_FALSE(r.active_sign_in);
  EXPECT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.recently_closed.size(), 1u);
  EXPECT_EQ(r.behind_main, (ipc::dto::pr::PrBehindMainDto{2, 5}));
  EXPECT_TRUE(r.last_fetch_at);
  EXPECT_TRUE(r.open_prs.empty() && r.attribution_choices.empty() && r.files_in_others_prs.empty() &&
              r.last_classified.empty());
  // The mark falls together with the choices it was set for, so emptied choices do not pass as
  // reconciled.
  EXPECT_FALSE(r.attribution_reconciled);
  EXPECT_EQ(r.consecutive_failures, 0u);
  // Clearing neither advances the epoch nor drops the token. Closing the session through
  // persist_closed_intent is the step that does both.
  EXPECT_EQ(r.session_epoch, 9u);
  EXPECT_EQ(r.cached_token, "token");
}

TEST(SessionReset, ADataFolderSwitchDuringALogoutKeepsClosingAndEmptiesTheFiles) {
  testing::TestApp test_app;
  PrRuntime r = fresh();
  // Subscribing before the reset means that the change seen below can come only from the reset.
  auto subscription = r.session_watch.subscribe();
  r.closing = true;
  r.session_loaded = true;
  r.git_token_unaccepted = true;
  r.session_identity = attribution_scope::Scope{};
  r.files["a.md"].pending_pr = 3;
  r.session_epoch = 4;
  // Unlike clear_session, this empties the files and advances the epoch, here from 4 to 5. The
  // closing flag must survive, because the logout that set it is still running.
  reset_for_data_folder_switch(test_app.app(), r);
  EXPECT_TRUE(r.closing);
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(r.signed_out);
  EXPECT_FALSE(r.session_loaded || r.git_token_unaccepted);
  EXPECT_FALSE(r.session_identity);
  EXPECT_EQ(r.session_epoch, 5u);
  EXPECT_TRUE(subscription.has_changed());
  // The watch carries the new epoch itself, so a subscriber learns which session it is now in and
  // not only that something changed.
  EXPECT_EQ(subscription.borrow_and_mark_seen(), 5u);
}

}  // namespace
}  // namespace veltrix_lib::pr::session
