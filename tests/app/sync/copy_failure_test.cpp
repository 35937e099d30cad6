// The kinds of copy failures, whether they pass by themselves, and the events that report them.
#include "app/sync/copy_failure.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace veltrix_lib::sync {
namespace {

using namespace ipc::dto::sync_events;
using veltrix::sync::Provider;

// Checks how a copy failure's kind, taken from an errno or given directly, decides whether it
// counts as transient and what the PushFailed event built from it says. Failures go through
// push_failure_event into a plain vector whose entries are then compared by position. The last
// test starts from finished events instead and expects fail_unrecorded_events to turn them into
// failures within the same vector. No state is shared between the tests, so their order does not
// matter.
TEST(FailureKind, TransientByKindNeverByWords) {
  struct Case {
    FailureKind kind;
    bool transient;
  };
  for (auto [kind, transient] : {Case{FailureKind::io_may_pass, true}, Case{FailureKind::lock_held, true},
                                 Case{FailureKind::target_busy, true}, Case{FailureKind::system, false},
                                 Case{FailureKind::invalid_source, false}, Case{FailureKind::refused_place, false},
                                 Case{FailureKind::policy, false}}) {
    // The trace gives the kind's number, because a mismatch below would otherwise show only two
    // booleans.
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(is_transient(kind), transient);
  }
  // The words of a message decide nothing: a refused source whose finding says "blocking"
  // or "locked" stays a refusal, and a held lock is transient whatever its text.
  std::vector<SyncEvent> events;
  const ipc::dto::ArtifactIdDto artifact{};
  push_failure_event(events, "t1", artifact, Provider::claude,
                     {FailureKind::invalid_source, "The source has blocking validation errors: tools locked"});
  push_failure_event(events, "t1", artifact, Provider::claude, {FailureKind::lock_held, "flock /t/x"});
  // Must be an ASSERT: the indexing below would read past the end if an event were missing.
  ASSERT_EQ(events.size(), 2u);
  const auto& refused = std::get<PushFailed>(events[0].value);
  EXPECT_FALSE(refused.transient);
  // The two flags are separate answers: invalid_source sets not_deployable without transient, and
  // lock_held does the reverse.
  EXPECT_TRUE(refused.not_deployable);
  const auto& held = std::get<PushFailed>(events[1].value);
  EXPECT_TRUE(held.transient);
  EXPECT_FALSE(held.not_deployable);
}

TEST(FailureKind, OfSystemCodes) {
  struct Case {
    int code;
    FailureKind kind;
  };
  // EAGAIN is what a non-blocking flock reports when another holder has the lock. Code 0 means no
  // system call failed, so it maps to refused_place and not to system.
  for (auto [code, kind] : {Case{EAGAIN, FailureKind::lock_held}, Case{EBUSY, FailureKind::target_busy},
                            Case{ETXTBSY, FailureKind::target_busy}, Case{EINTR, FailureKind::io_may_pass},
                            Case{ETIMEDOUT, FailureKind::io_may_pass}, Case{EIO, FailureKind::io_may_pass},
                            Case{EACCES, FailureKind::system}, Case{EPERM, FailureKind::system},
                            Case{ENOENT, FailureKind::system}, Case{0, FailureKind::refused_place}}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(kind_of_system_error(code), kind);
  }
  // The text is the given context, the system's wording for the code, then "(in use)" for a busy
  // target. The wording is glibc's, so another C library may fail this comparison.
  EXPECT_EQ(system_copy_failure({EBUSY, "open /t/x"}),
            (CopyFailure{FailureKind::target_busy, "open /t/x: Device or resource busy (in use)"}));
  // With a prefix, only the kind is compared; the prefixed text is not checked here.
  EXPECT_EQ(system_copy_failure({EACCES, "open /t/x"}, "write target: ").kind, FailureKind::system);
}

TEST(PushFailureEvent, NamesTheProviderOutsideTheNativeLayout) {
  EXPECT_EQ(provider_name(Provider::claude), std::nullopt);
  EXPECT_EQ(provider_name(Provider::codex), "codex");
  EXPECT_EQ(provider_name(Provider::antigravity), "antigravity");
  std::vector<SyncEvent> events;
  const ipc::dto::ArtifactIdDto artifact{};
  push_failure_event(events, "t1", artifact, Provider::claude, system_copy_failure({EACCES, "open x"}));
  push_failure_event(events, "t1", artifact, Provider::codex, system_copy_failure({EBUSY, "open x"}));
  ASSERT_EQ(events.size(), 2u);
  // EACCES becomes kind system, hence false for transient, and Claude yields no provider name.
  // EBUSY below becomes target_busy, hence true and "codex".
  EXPECT_EQ(events[0], (SyncEvent{PushFailed{"t1", artifact, "open x: Permission denied", false, std::nullopt}}));
  EXPECT_EQ(events[1],
            (SyncEvent{PushFailed{"t1", artifact, "open x: Device or resource busy (in use)", true, "codex"}}));
}

TEST(FailUnrecordedEvents, RewritesFinishedChangesInPlace) {
  const ipc::dto::ArtifactIdDto artifact{};
  // The call passes only "disk full"; the function itself puts the leading words in front.
  const std::string error = "Could not record distribution: disk full";
  std::vector<SyncEvent> events = {
      {Pushed{"a", artifact, "codex"}},
      {CycleCompleted{}},
      {OutputRemoved{"b", artifact, "antigravity"}},
      {PropagatedUpstreamDelete{"c", artifact}},
      {PushFailed{"d", artifact, "earlier", false, std::nullopt}},
      {UndeployedDraft{"e", artifact}},
      {Pushed{"f", artifact, std::nullopt}},
  };
  // Event "d" keeps its earlier error and its false flag, and CycleCompleted stays as it is.
  // Providers carry over where the event had one, as in "a" and "b".
  fail_unrecorded_events(events, "disk full");
  const std::vector<SyncEvent> expected = {
      {PushFailed{"a", artifact, error, true, "codex"}},
      {CycleCompleted{}},
      {PushFailed{"b", artifact, error, true, "antigravity"}},
      {PushFailed{"c", artifact, error, true, std::nullopt}},
      {PushFailed{"d", artifact, "earlier", false, std::nullopt}},
      {PushFailed{"e", artifact, error, true, std::nullopt}},
      {PushFailed{"f", artifact, error, true, std::nullopt}},
  };
  // Comparing whole vectors also catches a changed order or an added or dropped event.
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace veltrix_lib::sync
