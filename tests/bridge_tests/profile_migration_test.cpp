// The profile migration over the bridge, on seeded profiles: a fixture clone mounted at
// start-up (selected in data-folder.json) or by `set_data_folder_path` with the event
// stream open. Identities are read with the functions the migration uses.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/data/selection.hpp"
#include "app/fs/identity.hpp"
#include "app/sync/legacy_copies_records.hpp"
#include "bridge_tests/bridge_client.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/sync_state_text.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using ::testing::StartsWith;
using veltrix::testing::occurrences;
namespace fs = std::filesystem;
namespace migration = veltrix_lib::sync::profile_migration;
using veltrix::json::Object;
using veltrix_lib::data_folder::selection::CloneIdentity;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Compared as text, so the indentation, the key order and the schema number all count; a change to
// any of them in the stored state has to be made here as well.
const std::string kFreshState =
    "{\n  \"_veltrix_store_version\": 1,\n  \"state\": {\n    \"contexts\": {},\n    \"schema_version\": 6\n  }\n}";
const std::string kKeptCopies = R"({"kind":"profile_record_kept","file":"sync-owned-copies.json"})";
const std::string kKeptHandoffs = R"({"kind":"profile_record_kept","file":"sync-repository-handoffs.json"})";

// Seeds go through the program's own record writer, so an identity written here has the form the
// migration reads back.
template <class T>
std::string json_of(const T& value) {
  return veltrix::record::to_json_text(value);
}

// Uses one hash for both the data and the target side, so a short name such as "a" is enough to
// tell snapshots apart.
std::string snapshot_json(const std::string& hash) {
  return R"({"last_synced_at":"s","data_mtime":"m","data_hash":")" + hash + R"(","target_mtime":"tm","target_hash":")" +
         hash + R"("})";
}

class ProfileMigrationOverTheBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    clone = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}});
    bridge.emplace();
    ASSERT_TRUE(bridge->ready());
  }

  fs::path profile() const { return bridge->config_folder(); }
  fs::path log_file() const { return bridge->home() / "state" / "com.veltrix.app" / "logs" / "veltrix.log"; }
  std::string state_text() const { return veltrix::testing::sync_state_text(profile() / "sync-state.json"); }
  // Returns a copy. A caller that keeps references into it has to hold the Object in a variable
  // first; chained calls within one expression are fine.
  Object state_file() const {
    auto parsed = veltrix::json::parse(state_text());
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(parsed && parsed->is_object());
    return parsed ? parsed->as_object() : Object{};
  }
  // A profile that has logged nothing may have no file. The empty string lets occurrences() count
  // 0 instead of failing on the read.
  std::string sync_log() const {
    return fs::exists(profile() / "sync-log.json") ? read_file(profile() / "sync-log.json") : std::string();
  }
  CloneIdentity mounted() const { return veltrix_lib::data_folder::selection::inspect_clone(clone).value(); }

  // Selects the clone (whose activation migrates the fresh profile), then lets `seed`
  // write the profile while the bridge is stopped and starts it again.
  void boot_with(const std::function<void()>& seed) {
    select_data_folder(*bridge, clone);
    bridge->stop();
    // The selection above has already stored a current state. Left in place, it would make the
    // next start delete the seeded legacy records unread, as ACurrentStateOnlyLosesTheLeftovers
    // shows. The bridge is stopped first, so it cannot write the file again in between.
    fs::remove(profile() / "sync-state.json");
    seed();
    bridge->restart();
    ASSERT_TRUE(bridge->ready());
  }

  // Mounts the clone (its activation migrates the fresh profile) and lets `seed` write
  // the profile again, without a state, for the next activation to migrate.
  void mount_then(const std::function<void()>& seed) {
    // Unlike boot_with(), this leaves the bridge running, so a test can open the event stream
    // before remount() sets off the migration.
    select_data_folder(*bridge, clone);
    ASSERT_TRUE(bridge->ready());
    fs::remove(profile() / "sync-state.json");
    seed();
  }

  // A failed ASSERT in here leaves only this helper; the test that called it runs on with the
  // failure recorded.
  void remount() {
    const HttpReply reply = bridge->command("remount_workspace", R"({"repoRoot":)" + json_text(clone.string()) + "}",
                                            bridge->context());
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  // The argument is spliced in as raw JSON: an object from context name to a list of targets.
  void write_targets(const std::string& by_context) {
    write_file(profile() / "sync-targets.json",
               R"({"_veltrix_store_version": 1, "targets": {"by_context": )" + by_context + "}}");
  }

  veltrix::testing::GitRepos repos;
  veltrix::testing::TempDir work;
  fs::path clone;
  // Optional so that a test can replace the process with emplace(). Declared last, it is destroyed
  // first, before the clone and the work folders it uses are removed.
  std::optional<BridgeProcess> bridge;
};

TEST_F(ProfileMigrationOverTheBridge, AFreshProfileGetsAnEmptyCurrentState) {
  select_data_folder(*bridge, clone);
  EXPECT_EQ(state_text(), kFreshState);
  // A migration that fails leaves a line with these words, as the last test expects, so their
  // absence means it finished.
  EXPECT_EQ(read_file(log_file()).find("profile migration"), std::string::npos);
}

TEST_F(ProfileMigrationOverTheBridge, ASchemaThreeStateMovesTheMountedClonesShare) {
  const fs::path reached = work / "reached";
  // This folder exists, but no entry in sync-targets.json points at it. A copy recorded here
  // therefore has an identity that matches no target.
  const fs::path elsewhere = work / "elsewhere";
  fs::create_directories(reached);
  fs::create_directories(elsewhere);
  const auto parent = veltrix::sync::CopyParent{veltrix_lib::fs::identity::directory_identity(reached).value(),
                                                std::nullopt};
  boot_with([&] {
    const CloneIdentity me = mounted();
    CloneIdentity other = me;
    // The other clone differs from the mounted one in nothing but the creation time of its root. A
    // migration that compared less than that would take over the "beta" context and the receipt
    // for prompts/o.md.
    other.root.created += 1;
    // t1 points at a real folder and t2 at one that was never created, so the migration also has
    // to finish with a target it cannot inspect.
    write_targets(R"({"alpha": [{"id": "t1", "path": )" + json_text(reached.string()) +
                  R"(, "added_at": "x"}, {"id": "t2", "path": )" + json_text((work / "gone").string()) +
                  R"(, "added_at": "x"}]})");
    const std::string mine = R"({"schema_version":5,"contexts":{"alpha":{"targets":{"t1":{"files":{"prompts/a.md":)" +
                             snapshot_json("a") + R"(,"prompts/b.md":)" + snapshot_json("b") + "}}}}}}";
    const std::string theirs = R"({"schema_version":5,"contexts":{"beta":{"targets":{}}}})";
    // Schema 3 keeps one entry per clone, each with its identity and a whole schema 5 state of its
    // own. Only the entry whose identity is the mounted clone's ends up in the new state.
    write_file(profile() / "sync-state.json",
               R"({"_veltrix_store_version":1,"state":{"schema_version":3,"clones":{"m":{"identity":)" + json_of(me) +
                   R"(,"state":)" + mine + R"(,"distribution_acks":["k1"]},"o":{"identity":)" + json_of(other) +
                   R"(,"state":)" + theirs + "}}}}");
    // Its folder is the one t1 points at, so the parent recorded here moves into t1's entry for
    // prompts/a.md.
    const migration::Copy placed{me, "alpha", "prompts/a.md", "claude",
                                 veltrix_lib::fs::identity::directory_identity(reached).value(), parent};
    // Same context and parent as the first copy, but its folder belongs to no target. The snapshot
    // of prompts/b.md stays without a parent, and the copy is listed under unreached_copies.
    const migration::Copy unreached{me, "alpha", "prompts/b.md", "claude",
                                    veltrix_lib::fs::identity::directory_identity(elsewhere).value(), parent};
    // Both receipts carry the token "k1" from the mounted clone's distribution_acks; they differ
    // in owner and path. The one owned by the mounted clone turns into a file entry, the other is
    // dropped.
    const auto receipt = [](const CloneIdentity& owner, const std::string& path) {
      return R"({"token":"k1","owner":)" + json_of(owner) +
             R"(,"context":"alpha","target_id":"t1","source_relative":")" + path +
             R"(","provider":"claude","before":null,"after":{"data_hash":"new","target_hash":"new"}})";
    };
    write_file(profile() / "sync-owned-copies.json",
               R"({"_veltrix_store_version":1,"owned_copies":{"version":1,"copies":{"1":)" + json_of(placed) +
                   R"(,"2":)" + json_of(unreached) + R"(},"pending_comparisons":[)" + receipt(me, "prompts/c.md") +
                   "," + receipt(other, "prompts/o.md") + "]}}");
    write_file(profile() / "sync-repository-handoffs.json", R"({"handoffs": []})");
    // Not JSON on purpose: this file is expected to go whatever it holds.
    write_file(profile() / "sync-resolution-batch.json", "anything");
  });

  // Kept in a variable because the references below point into it.
  const Object file = state_file();
  const Object& state = file.find("state")->as_object();
  EXPECT_EQ(state.find("schema_version")->as_u64(), 6u);
  EXPECT_FALSE(state.contains("clones"));
  const Object& contexts = state.find("contexts")->as_object();
  EXPECT_FALSE(contexts.contains("beta"));
  const Object& files =
      contexts.find("alpha")->as_object().find("targets")->as_object().find("t1")->as_object().find("files")->as_object();
  // Both sides are written as compact JSON, so the parent is compared by its content and not by
  // how the file is indented.
  EXPECT_EQ(veltrix::json::write_compact(*files.find("prompts/a.md")->as_object().find("parent")),
            veltrix::json::write_compact(veltrix::record::to_value(parent)));
  EXPECT_FALSE(files.find("prompts/b.md")->as_object().contains("parent"));
  // The seeded state has no snapshot for prompts/c.md. This hash comes from the "after" half of
  // the receipt.
  EXPECT_EQ(files.find("prompts/c.md")->as_object().find("data_hash")->as_string(), "new");
  EXPECT_FALSE(files.contains("prompts/o.md"));
  // One entry, not two: the copy for prompts/a.md found its target and must not be listed.
  const auto& unreached = file.find("unreached_copies")->as_array();
  ASSERT_EQ(unreached.size(), 1u);
  EXPECT_EQ(unreached[0].as_object().find("source_relative")->as_string(), "prompts/b.md");
  for (const char* name : {"sync-owned-copies.json", "sync-repository-handoffs.json", "sync-resolution-batch.json"}) {
    EXPECT_FALSE(fs::exists(profile() / name)) << name;
  }
  EXPECT_EQ(read_file(log_file()).find("profile migration"), std::string::npos);
}

TEST_F(ProfileMigrationOverTheBridge, UnusableOwnedCopiesAreKeptAndReportedOnce) {
  // Version 2 of the inner record is what makes the file unusable here; the outer store version is
  // the usual one. The text is kept to show at the end that the file was not touched.
  const std::string owned = R"({"_veltrix_store_version":1,"owned_copies":{"version":2,"copies":{}}})";
  mount_then([&] { write_file(profile() / "sync-owned-copies.json", owned); });
  {
    EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
    // The remount waits until the stream is open, because an event sent earlier could be missed.
    ASSERT_TRUE(events.wait_for(": ready")) << events.received();
    remount();
    EXPECT_TRUE(events.wait_for(kKeptCopies)) << events.received();
  }
  // The log file is indented, so its key is followed by a space, while the event text in
  // kKeptCopies is compact.
  EXPECT_EQ(occurrences(sync_log(), "\"kind\": \"profile_record_kept\""), 1u) << sync_log();
  // The new state remembers which file was kept. The restart below finds the file still there and
  // adds no second log entry.
  EXPECT_EQ(veltrix::json::write_compact(*state_file().find("kept_profile_records")),
            R"({"sync-owned-copies.json":true})");
  EXPECT_EQ(state_file().find("state")->as_object().find("schema_version")->as_u64(), 6u);

  bridge->restart();
  ASSERT_TRUE(bridge->ready());
  EXPECT_EQ(occurrences(sync_log(), "\"kind\": \"profile_record_kept\""), 1u) << sync_log();
  EXPECT_EQ(read_file(profile() / "sync-owned-copies.json"), owned);
}

TEST_F(ProfileMigrationOverTheBridge, AnUnreadableHandoffsFileIsKeptAndReported) {
  struct Case {
    const char* label;
    std::string content;
    bool kept;
  };
  // The third case shows how little is asked of this file: "handoffs" has the wrong type, but a
  // JSON object without a foreign store version counts as readable and is deleted. The first two
  // are kept.
  for (const Case& c : {Case{"not JSON", "{", true}, Case{"store version 2", R"({"_veltrix_store_version": 2})", true},
                        Case{"any object", R"({"handoffs": 5})", false}}) {
    SCOPED_TRACE(c.label);
    // Destroys the process of the case before, or at first the one from SetUp(), so that the
    // single log entry expected below belongs to this case alone.
    bridge.emplace();
    ASSERT_TRUE(bridge->ready());
    boot_with([&] { write_file(profile() / "sync-repository-handoffs.json", c.content); });
    EXPECT_EQ(fs::exists(profile() / "sync-repository-handoffs.json"), c.kept);
    EXPECT_EQ(occurrences(sync_log(), "\"file\": \"sync-repository-handoffs.json\""), c.kept ? 1u : 0u) << sync_log();
    EXPECT_EQ(state_file().contains("kept_profile_records"), c.kept);
  }
}

TEST_F(ProfileMigrationOverTheBridge, ACurrentStateOnlyLosesTheLeftovers) {
  const std::string current = R"({"_veltrix_store_version":1,"state":{"schema_version":5,"contexts":{"a":{}}}})";
  boot_with([&] {
    write_file(profile() / "sync-state.json", current);
    // In a profile without a state, unusable owned copies are kept and reported. Beside a current
    // state the file is deleted without a look at its content.
    write_file(profile() / "sync-owned-copies.json", "not read");
  });
  // The start stores the same state with a record file per target (none here).
  EXPECT_EQ(state_text(),
            "{\n  \"_veltrix_store_version\": 1,\n  \"state\": {\n    \"contexts\": {\n      \"a\": {\n"
            "        \"targets\": {}\n      }\n    },\n    \"schema_version\": 6\n  }\n}");
  EXPECT_FALSE(fs::exists(profile() / "sync-owned-copies.json"));

  bridge->stop();
  // An older form still: schema 4 and no store version. It is written while the bridge is stopped,
  // so the restart is what reads it, and context "a" has to survive the step to schema 6.
  write_file(profile() / "sync-state.json", R"({"state":{"schema_version":4,"contexts":{"a":{}}}})");
  bridge->restart();
  ASSERT_TRUE(bridge->ready());
  EXPECT_EQ(state_file().find("state")->as_object().find("schema_version")->as_u64(), 6u);
  EXPECT_TRUE(state_file().find("state")->as_object().find("contexts")->as_object().contains("a"));
}

TEST_F(ProfileMigrationOverTheBridge, AnUndeletableLegacyFileLeavesTheMigrationUnfinished) {
  const fs::path batch = profile() / "sync-resolution-batch.json";
  const fs::path copy = bridge->home() / ".claude" / "CLAUDE.md";
  const std::string global_memory = R"({"id":{"kind":"memory","context":{"kind":"global"},"subpath":""}})";
  // Asks for the context at each call instead of storing it once, since a command sent with a
  // stale context can be refused for that reason.
  auto command = [&](std::string_view name, std::string body) {
    return bridge->command(name, std::move(body), bridge->context());
  };
  mount_then([&] {
    // A folder under the name of the legacy file is what makes the deletion fail.
    fs::create_directories(batch);
    write_file(profile() / "sync-repository-handoffs.json", "{}");
    write_file(clone / "contexts" / "global" / "memories" / "AGENTS.md", "# everyone\n");
  });
  remount();
  EXPECT_NE(read_file(log_file()).find("profile migration did not finish: Could not delete " + batch.string() + "\n"),
            std::string::npos)
      << read_file(log_file());
  // "{}" is a readable handoffs file and would normally be deleted. It stays because the migration
  // did not finish.
  EXPECT_TRUE(fs::exists(profile() / "sync-repository-handoffs.json"));

  // Until the migration finishes, a run refuses and a save reaches no target.
  ASSERT_EQ(command("accept_ownership_notice", "{}").status, 200);
  EXPECT_EQ(command("sync_target", R"({"targetId":"global-auto"})").body,
            json_text("the profile has not been migrated to this version yet"));
  // The answer is null here and also after the migration has finished, so only the copy on disk
  // shows whether the save reached the target.
  EXPECT_EQ(command("sync_push_artifact", global_memory).body, "null");
  EXPECT_FALSE(fs::exists(copy));

  // The poller's cycles retry the migration too; once the folder is gone none fails.
  const std::size_t failures = occurrences(read_file(log_file()), "profile migration did not finish");
  fs::remove(batch);
  remount();
  EXPECT_FALSE(fs::exists(profile() / "sync-repository-handoffs.json"));
  EXPECT_EQ(occurrences(read_file(log_file()), "profile migration did not finish"), failures);
  // The command refused earlier now runs. Only the start of the summary is compared, which leaves
  // the rest of its wording free.
  EXPECT_THAT(command("sync_target", R"({"targetId":"global-auto"})").body, StartsWith(R"({"summary":"Synced )"));
  EXPECT_EQ(command("sync_push_artifact", global_memory).body, "null");
  EXPECT_EQ(read_file(copy), "# everyone\n");
}

}  // namespace
}  // namespace veltrix_bridge::testing
