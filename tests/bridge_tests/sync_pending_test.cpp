// The conflict and pending-delete commands over the bridge: a fresh program has no
// conflict, no eclipsed copy and no pending deletion, so the reads answer empty lists
// and a confirmation or a decline answers null without an event.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"

namespace veltrix_bridge::testing {
namespace {

using namespace std::chrono_literals;

class PendingOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    clone = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}});
    start();
  }
};

TEST_F(PendingOverTheBridge, AFreshProgramHasNothingPending) {
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  for (const char* command : {"sync_conflict_index", "sync_pending_conflicts", "sync_eclipsed_provider_copies"}) {
    SCOPED_TRACE(command);
    const HttpReply reply = call(command);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "[]");
  }
  const HttpReply keyed = call("sync_pending_conflicts", R"({"keys":[["global","a.md"]]})");
  EXPECT_EQ(keyed.body, "[]");
  for (const char* command : {"confirm_sync_delete", "decline_sync_delete"}) {
    SCOPED_TRACE(command);
    const HttpReply reply =
        call(command, R"({"context":"global","relativePath":"skills/s/SKILL.md","provider":"codex"})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
  }
  EXPECT_FALSE(events.wait_for_sync_event(500ms));
}

}  // namespace
}  // namespace veltrix_bridge::testing
