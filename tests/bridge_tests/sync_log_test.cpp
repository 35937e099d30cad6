// The sync activity log over the bridge: `get_sync_log` reads the profile's log as
// stored, filtered by context, with old collision URLs stripped in the answer only;
// `clear_sync_log` empties it without an event; a mount reports its memory migration
// through the log.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Stored as an earlier version wrote them: keys in any order, a malformed row, a
// collision whose URL still holds a token.
const std::string kStoredLog = R"({"_veltrix_store_version": 1, "entries": {"entries": [
  {"at": "1", "context": "alpha", "event": {"target_id": "t1", "kind": "target_paused"}},
  {"at": "2", "context": null, "event": {"paused": true, "kind": "global_pause_changed"}},
  {"at": "3", "context": "alpha", "event": {"kind": "target_teleported"}},
  {"at": "4", "context": "global", "event": {"kind": "target_resumed", "target_id": "global-auto"}},
  {"at": "5", "context": "alpha", "event": {"kind": "origins_diagnostic", "diagnostic": "collision",
   "context": "alpha", "owning_context": "beta", "detail": "https://tok@host/o/r"}}
]}})";

const std::string kPaused = R"({"at":"1","context":"alpha","event":{"kind":"target_paused","target_id":"t1"}})";
const std::string kGlobalPause = R"({"at":"2","context":null,"event":{"kind":"global_pause_changed","paused":true}})";
const std::string kResumed =
    R"({"at":"4","context":"global","event":{"kind":"target_resumed","target_id":"global-auto"}})";
const std::string kCollision =
    R"({"at":"5","context":"alpha","event":{"kind":"origins_diagnostic","diagnostic":"collision","context":"alpha","owning_context":"beta","detail":"https://host/o/r"}})";

class SyncLogOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    clone = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}});
    start();
  }
  fs::path log_file() const { return bridge->config_folder() / "sync-log.json"; }
};

TEST_F(SyncLogOverTheBridge, AnswersTheReadableEntriesInAppendOrder) {
  write_file(log_file(), kStoredLog);
  struct Case {
    std::string body;
    std::string answer;
  };
  for (const Case& c :
       {Case{"{}", "[" + kPaused + "," + kGlobalPause + "," + kResumed + "," + kCollision + "]"},
        Case{R"({"context":null})", "[" + kPaused + "," + kGlobalPause + "," + kResumed + "," + kCollision + "]"},
        Case{R"({"context":"alpha"})", "[" + kPaused + "," + kGlobalPause + "," + kCollision + "]"},
        Case{R"({"context":"global"})", "[" + kGlobalPause + "," + kResumed + "]"}}) {
    SCOPED_TRACE(c.body);
    const HttpReply reply = call("get_sync_log", c.body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, c.answer);
  }
  EXPECT_EQ(read_file(log_file()), kStoredLog);
}

TEST_F(SyncLogOverTheBridge, AnUnreadableLogIsAnErrorAndStaysAsItIs) {
  const std::string damaged = R"({"_veltrix_store_version": 1, "entries": {"entries": [)";
  write_file(log_file(), damaged);
  const HttpReply reply = call("get_sync_log");
  EXPECT_EQ(reply.status, 400);
  EXPECT_TRUE(reply.body.starts_with("\"")) << reply.body;
  EXPECT_EQ(read_file(log_file()), damaged);
  EXPECT_EQ(call("clear_sync_log").status, 400);
  EXPECT_EQ(read_file(log_file()), damaged);
}

TEST_F(SyncLogOverTheBridge, ClearingEmptiesTheLogWithoutAnEvent) {
  write_file(log_file(), kStoredLog);
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  const HttpReply reply = call("clear_sync_log");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(call("get_sync_log").body, "[]");
  EXPECT_FALSE(events.wait_for_sync_event(500ms));
}

TEST(MountOverTheBridge, ALegacyMemoryIsReportedAndLoggedUnderItsContext) {
  veltrix::testing::GitRepos repos;
  const fs::path clone = repos.published_clone({
      {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
      {"contexts/alpha/memories/notes/CLAUDE.md", "Keep answers short.\n"},
  });
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  EventStreamReader events(bridge.url("/events?token=" + bridge.token()));
  const std::string before = bridge.context();
  ASSERT_EQ(bridge.command("set_data_folder_path", R"({"path":)" + json_text(clone.string()) + "}", before).body,
            "null");
  ASSERT_EQ(bridge.command("remount_workspace", R"({"repoRoot":)" + json_text(clone.string()) + "}", before).status,
            200);
  const std::string payload =
      R"({"kind":"memory_migrated","path":"contexts/alpha/memories/notes/CLAUDE.md","outcome":"renamed","error":null})";
  EXPECT_TRUE(events.wait_for(payload)) << events.received();

  const HttpReply alpha = bridge.command("get_sync_log", R"({"context":"alpha"})", bridge.context());
  EXPECT_EQ(alpha.status, 200);
  EXPECT_NE(alpha.body.find(R"("context":"alpha","event":)" + payload), std::string::npos) << alpha.body;
}

}  // namespace
}  // namespace veltrix_bridge::testing
