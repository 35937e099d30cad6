// The transient test of copy failures and the events that report them.
#include "app/sync/copy_failure.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace veltrix_lib::sync {
namespace {

using namespace ipc::dto::sync_events;
using veltrix::sync::Provider;

TEST(ClassifyLockError, WordsOnlyInAnyAsciiCase) {
  struct Case {
    std::string text;
    bool transient;
  };
  const Case cases[] = {
      {system_failure_text({EBUSY, "open /t/.claude/CLAUDE.md"}), true},
      {system_failure_text({ETXTBSY, "open /t/x"}), true},
      {system_failure_text({EAGAIN, "flock /t/x"}), true},
      {system_failure_text({EACCES, "open /t/x"}), false},
      {system_failure_text({EPERM, "unlink /t/x"}), false},
      {system_failure_text({EINTR, "read /t/x"}), true},
      {system_failure_text({ETIMEDOUT, "read /t/x"}), true},
      {"The file is LOCKED", true},
      {"write blocked by policy", true},
      {"used by another process", true},
      {"sharing violation", true},
      {"git subprocess exceeded its timeout", true},
      {"/home/u/timeout/a.md: No such file or directory", true},
      {"The target is not a regular file", false},
      {"", false},
      {"VERROUILLÉ", false},
  };
  for (const auto& [text, transient] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(classify_lock_error(text), transient);
  }
  EXPECT_EQ(system_failure_text({EBUSY, "open /t/x"}), "open /t/x: Device or resource busy (in use)");
}

TEST(PushFailureEvent, NamesTheProviderOutsideTheNativeLayout) {
  EXPECT_EQ(provider_name(Provider::claude), std::nullopt);
  EXPECT_EQ(provider_name(Provider::codex), "codex");
  EXPECT_EQ(provider_name(Provider::antigravity), "antigravity");
  std::vector<SyncEvent> events;
  const ipc::dto::ArtifactIdDto artifact{};
  push_failure_event(events, "t1", artifact, Provider::claude, "open x: Permission denied");
  push_failure_event(events, "t1", artifact, Provider::codex, "open x: Device or resource busy (in use)");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (SyncEvent{PushFailed{"t1", artifact, "open x: Permission denied", false, std::nullopt}}));
  EXPECT_EQ(events[1],
            (SyncEvent{PushFailed{"t1", artifact, "open x: Device or resource busy (in use)", true, "codex"}}));
}

TEST(FailUnrecordedEvents, RewritesFinishedChangesInPlace) {
  const ipc::dto::ArtifactIdDto artifact{};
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
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace veltrix_lib::sync
