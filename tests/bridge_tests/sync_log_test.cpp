// The sync activity log over the bridge: `get_sync_log` reads the profile's log as
// stored, filtered by context, with old collision URLs stripped in the answer only;
// `clear_sync_log` empties it without an event; a mount reports its memory migration
// through the log.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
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

// The expected entries are compared byte for byte, so they fix the answer's form: no spaces, and
// `kind` first in the event, although the stored rows 1 and 2 have it second. Row 3 has no
// constant here because its unknown kind drops it from every answer.
const std::string kPaused = R"({"at":"1","context":"alpha","event":{"kind":"target_paused","target_id":"t1"}})";
const std::string kGlobalPause = R"({"at":"2","context":null,"event":{"kind":"global_pause_changed","paused":true}})";
const std::string kResumed =
    R"({"at":"4","context":"global","event":{"kind":"target_resumed","target_id":"global-auto"}})";
const std::string kCollision =
    R"({"at":"5","context":"alpha","event":{"kind":"origins_diagnostic","diagnostic":"collision","context":"alpha","owning_context":"beta","detail":"https://host/o/r"}})";

// The tests write the log file after the bridge has started, so their answers must come from the
// file as it is at the request, not from a copy loaded at the mount.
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
  // A missing context and a null one both mean no filter. Row 2 was stored with a null context and
  // belongs to no single one, so it shows under `alpha` (rows 1, 2 and 5) and under `global` (rows
  // 2 and 4) alike.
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
  // Reading must not write the cleaned form back: the dropped row and the old URL are still in the
  // file.
  EXPECT_EQ(read_file(log_file()), kStoredLog);
}

TEST_F(SyncLogOverTheBridge, AnUnreadableLogIsAnErrorAndStaysAsItIs) {
  // The JSON breaks off inside the inner list, so no entry can be read from it.
  const std::string damaged = R"({"_veltrix_store_version": 1, "entries": {"entries": [)";
  write_file(log_file(), damaged);
  const HttpReply reply = call("get_sync_log");
  EXPECT_EQ(reply.status, 400);
  // Only the opening quote is checked: the error must be a JSON string, but its wording is left
  // open.
  EXPECT_TRUE(reply.body.starts_with("\"")) << reply.body;
  EXPECT_EQ(read_file(log_file()), damaged);
  // Clearing refuses as well; it does not replace a log it cannot read with an empty one.
  EXPECT_EQ(call("clear_sync_log").status, 400);
  EXPECT_EQ(read_file(log_file()), damaged);
}

TEST_F(SyncLogOverTheBridge, ClearingEmptiesTheLogWithoutAnEvent) {
  write_file(log_file(), kStoredLog);
  // The reader is opened before the clear, so an event sent by it could not be missed.
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  const HttpReply reply = call("clear_sync_log");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(call("get_sync_log").body, "[]");
  // Absence can only be tested for a limited time; an event that came later than this would go
  // unnoticed.
  EXPECT_FALSE(events.wait_for_sync_event(500ms));
}

// This test mounts step by step instead of using the fixture, because the event reader has to be
// listening before the remount that migrates the memory.
TEST(MountOverTheBridge, ALegacyMemoryIsReportedAndLoggedUnderItsContext) {
  veltrix::testing::GitRepos repos;
  const fs::path clone = repos.published_clone({
      {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
      {"contexts/alpha/memories/notes/CLAUDE.md", "Keep answers short.\n"},
  });
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  EventStreamReader events(bridge.url("/events?token=" + bridge.token()));
  // Both mounting commands carry this context, taken before the first of them; the log is then
  // read with one fetched anew after the mount.
  const std::string before = bridge.context();
  ASSERT_EQ(bridge.command("set_data_folder_path", R"({"path":)" + json_text(clone.string()) + "}", before).body,
            "null");
  ASSERT_EQ(bridge.command("remount_workspace", R"({"repoRoot":)" + json_text(clone.string()) + "}", before).status,
            200);
  // The event names the file by its old path and carries no context of its own.
  const std::string payload =
      R"({"kind":"memory_migrated","path":"contexts/alpha/memories/notes/CLAUDE.md","outcome":"renamed","error":null})";
  EXPECT_TRUE(events.wait_for(payload)) << events.received();

  const HttpReply alpha = bridge.command("get_sync_log", R"({"context":"alpha"})", bridge.context());
  EXPECT_EQ(alpha.status, 200);
  // The search text joins the entry's context to the event, so the same event logged under another
  // context would not match. The `at` value is left out because it differs with each run.
  EXPECT_NE(alpha.body.find(R"("context":"alpha","event":)" + payload), std::string::npos) << alpha.body;
}


// Twelve contexts synced at once write far more lines than the log's newest 200; the
// first context, whose lines come first, still shows its first sync and its refused
// command after a restart and more syncs, each once.
TEST(SyncLogHistory, EveryContextKeepsItsFirstSyncAndItsRefusalAcrossARestart) {
  veltrix::testing::GitRepos repos;
  // `bare.md` has no frontmatter, which makes it the one source that is refused, and only `c01`
  // has it.
  std::map<std::string, std::string> files{{"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
                                           {"contexts/c01/commands/bare.md", "Just run it\n"}};
  // Pads to two digits: 3 gives `c03` and 12 gives `c12`.
  const auto slug = [](int n) { return std::string(n < 10 ? "c0" : "c") + std::to_string(n); };
  // This makes 144 agents. Each is written in more than one layout and each copy logs a push, so
  // the pushes alone pass 200 lines.
  for (int c = 1; c <= 12; ++c) {
    for (int a = 1; a <= 12; ++a) {
      const std::string name = "a" + std::to_string(a);
      files["contexts/" + slug(c) + "/agents/" + name + ".md"] = "---\nname: " + name + "\ndescription: d\n---\nBody\n";
    }
  }
  const fs::path clone = repos.published_clone(files);
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  select_data_folder(bridge, clone);
  // The context is fetched for each request, so this helper still works after the restart below.
  const auto call = [&](std::string_view name, std::string body = "{}") {
    return bridge.command(name, std::move(body), bridge.context());
  };
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  std::map<std::string, std::string> targets;  // context -> target id
  for (int c = 1; c <= 12; ++c) {
    // Each context gets a repository of its own as target, so no two of them write into the same
    // folder.
    const fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project-" + slug(c));
    const HttpReply added =
        call("add_target", R"({"context":")" + slug(c) + R"(","path":)" + json_text(project.string()) + "}");
    ASSERT_EQ(added.status, 200) << added.body;
    targets[slug(c)] = veltrix::json::parse(added.body)->as_object().find("id")->as_string();
  }
  const auto count = [](const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  // The quote after the id closes the match, so an id that merely begins with this one is not
  // counted.
  const auto first_sync = [&](const std::string& context) {
    return R"("kind":"initial_sync_completed","target_id":")" + targets.at(context) + "\"";
  };
  // This text holds no target id, so it is only counted in a log already filtered by context.
  const std::string refusal = R"("kind":"push_failed")";
  const auto log_of = [&](const std::string& context) {
    return call("get_sync_log", R"({"context":")" + context + "\"}").body;
  };
  // Every context's first sync is logged before the log is read for the test.
  const auto until = std::chrono::steady_clock::now() + 120s;
  // Looks for each target's first sync in the unfiltered log and gives up at the first one
  // missing, so one slow context keeps the loop below waiting.
  const auto all_synced = [&] {
    const std::string log = call("get_sync_log").body;
    for (const auto& [context, id] : targets) {
      if (count(log, first_sync(context)) == 0) return false;
    }
    return true;
  };
  while (!all_synced()) {
    // Past the deadline the test ends here and prints the log, instead of polling forever.
    ASSERT_LT(std::chrono::steady_clock::now(), until) << call("get_sync_log").body;
    std::this_thread::sleep_for(50ms);
  }
  // Run before the restart and again after the later syncs. The counts must be exactly one: zero
  // would mean that old lines were dropped, two that a known fact was logged again.
  const auto shows_history_once = [&](const std::string& log) {
    EXPECT_EQ(count(log, first_sync("c01")), 1u) << log;
    EXPECT_EQ(count(log, refusal), 1u) << log;
    EXPECT_NE(log.find(R"("slug":"bare")"), std::string::npos) << log;
    // The command never reached the target: nothing of it is said to be kept there.
    EXPECT_NE(log.find("The source is invalid and was never deployed here: "), std::string::npos) << log;
    // The two wordings exclude each other: this one is for a source that has an earlier copy in
    // the target, which `bare.md` never had.
    EXPECT_EQ(log.find("last valid installation"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("kind":"pushed","target_id":")" + targets.at("c01")), std::string::npos) << log;
  };
  shows_history_once(log_of("c01"));
  // Confirms that the log has really outgrown 200 entries; with fewer, the check above would prove
  // nothing about keeping early lines.
  EXPECT_GT(veltrix::json::parse(call("get_sync_log").body)->as_array().size(), 200u);

  // The new process has no memory of what was logged, so it can avoid repeats only through what is
  // stored on disk.
  bridge.restart();
  ASSERT_TRUE(bridge.ready());
  // Sync now twice after the start: what the log says already is not logged again.
  for (int i = 0; i < 2; ++i) {
    // `bare.md` is still invalid, so each of these syncs meets the same refusal again. The request
    // answers 200 all the same: one refused source does not fail the sync.
    const HttpReply synced = call("sync_target", R"({"targetId":)" + json_text(targets.at("c01")) + "}");
    EXPECT_EQ(synced.status, 200) << synced.body;
  }
  shows_history_once(log_of("c01"));
  // The other contexts got no sync request after the restart, and their first sync must not be
  // logged a second time either.
  for (const auto& [context, id] : targets) EXPECT_EQ(count(log_of(context), first_sync(context)), 1u) << context;

  // An agent the target holds, broken afterwards: its refusal says the copy is kept.
  veltrix::testing::write_file(clone / "contexts/c02/agents/a1.md", "---\nname: a1\n---\nBody\n");
  // The edit above took away the `description` line. No sync is requested after it, so the bridge
  // has to notice the change by itself.
  const auto kept_until = std::chrono::steady_clock::now() + 60s;
  // All sources of `c02` were valid until now, so its first refusal can only be the one for
  // `a1.md`.
  while (count(log_of("c02"), refusal) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), kept_until) << log_of("c02");
    std::this_thread::sleep_for(50ms);
  }
  const std::string kept = log_of("c02");
  // The opposite of `bare.md`: the first sync had already written `a1` to the target, so the
  // message must speak of a preserved copy and must not say it was never deployed.
  EXPECT_NE(kept.find("The source is invalid; its last valid installation is preserved: "), std::string::npos) << kept;
  EXPECT_EQ(kept.find("never deployed"), std::string::npos) << kept;
}

}  // namespace
}  // namespace veltrix_bridge::testing
