// The conflict and pending-delete commands through the application's command table,
// on a seeded runtime: the index and bodies of the conflict mirror, and the
// confirmation and decline of a pending deletion with real copies and a real state.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/lib/events.hpp"
#include "app/lib/integration.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/target_writer/target_file.hpp"
#include "app/sync/withdrawal_records.hpp"
#include "core/content_hash.hpp"
#include "core/sync/sync_state.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::commands::sync {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
namespace engine = veltrix_lib::sync;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

const ipc::dto::ArtifactIdDto kSkill{ipc::dto::ArtifactIdDto::Skill{{ipc::dto::ContextScopeDto::Named{"acme"}}, "s"}};
constexpr std::string_view kCopy = ".claude/skills/s/SKILL.md";
constexpr std::string_view kKey = "skills/s/SKILL.md";

class PendingCommands : public veltrix_lib::testing::DataFolderTest {
 protected:
  PendingCommands() { lib::events::mount_events(app(), lib::application_events()); }
  ~PendingCommands() override { engine::target_writer::target_file::testing::on_step = nullptr; }

  engine::SyncRuntime& held() { return **app().state<engine::ManagedSyncRuntime>()->lock(); }
  engine::WithdrawalRecords& records() { return *engine::withdrawal_records(app()); }
  fs::path state_path() { return held().state_path; }
  // Mounts the data folder as the clone and accepts the ownership notice.
  void accept_notice() {
    auto clone = data_folder::selection::identify_clone(root);
    ASSERT_THAT(clone, Succeeds());
    ASSERT_TRUE(app().state<data_folder::selection::MountedClone>()->set(*clone));
    (*app().state<integration::ManagedFlags>()->lock())->ownership_notice_seen = true;
  }

  // A conflict with the given participants.
  void conflict(const std::string& relative, std::vector<std::string> participants) {
    ipc::dto::sync::SyncConflictDto body;
    body.context = "acme";
    body.relative_path = relative;
    body.artifact_id = kSkill;
    for (std::string& id : participants) body.participants.push_back({std::move(id), std::nullopt, {}});
    const engine::ConflictKey key{"acme", relative};
    engine::SyncRuntime& runtime = held();
    runtime.clone.active_conflicts[key] = engine::ActiveConflict{"f", body};
    runtime.clone.conflict_revisions[key] = 7;
  }

  // Targets with a copy each and its snapshot, and a pending delete listing them.
  void pending(const std::vector<std::string>& ids) {
    veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
    engine::PendingDelete entry{kSkill, {}};
    for (const std::string& id : ids) {
      const fs::path target_root = dir / "targets" / id;
      write_file(target_root / kCopy, "copy\n");
      veltrix::sync::FileSyncSnapshot snapshot;
      snapshot.target_hash = veltrix::file_hash_for_sync("copy\n");
      state.put_file_snapshot("acme", id, std::nullopt, kKey, snapshot);
      entry.targets.push_back(engine::PendingDeleteTarget{id, target_root, false, {}, std::nullopt});
    }
    ASSERT_TRUE(engine::storage::commit_sync_state(state_path(), state));
    records().pending_deletes[{"acme", "claude", std::string(kKey)}] = entry;
  }

  std::size_t pending_targets() {
    auto& deletes = records().pending_deletes;
    auto found = deletes.find({"acme", "claude", std::string(kKey)});
    return found == deletes.end() ? 0 : found->second.targets.size();
  }

  std::vector<std::string> kinds_sent() {
    std::vector<std::string> kinds;
    for (const auto& event : test_app.events()) {
      const auto at = event.json.find("\"kind\":\"");
      if (at == std::string::npos) continue;
      const auto from = at + 8;
      kinds.push_back(event.json.substr(from, event.json.find('"', from) - from));
    }
    return kinds;
  }

  std::string confirm(const std::string& extra = "") {
    const ipc::Answer answer =
        send("confirm_sync_delete", R"({"context":"acme","relativePath":"skills/s/SKILL.md")" + extra + "}");
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.json;
  }
};

TEST_F(PendingCommands, TheIndexAndTheBodiesOfTheConflictMirror) {
  conflict("a.md", {"t1", "t2"});
  conflict("b.md", {"t3"});
  const ipc::Answer index = send("sync_conflict_index");
  ASSERT_TRUE(index.ok) << index.json;
  EXPECT_NE(index.json.find(R"("key":{"context":"acme","relative_path":"a.md"})"), std::string::npos) << index.json;
  EXPECT_NE(index.json.find(R"("target_ids":["t1","t2"],"revision":7)"), std::string::npos) << index.json;

  const auto relatives = [&](const std::string& body) {
    const ipc::Answer answer = send("sync_pending_conflicts", body);
    EXPECT_TRUE(answer.ok) << answer.json;
    std::vector<std::string> found;
    for (std::size_t at = answer.json.find("\"relative_path\":\""); at != std::string::npos;
         at = answer.json.find("\"relative_path\":\"", at + 1)) {
      found.push_back(answer.json.substr(at + 17, 4));
    }
    return found;
  };
  using Paths = std::vector<std::string>;
  EXPECT_EQ(relatives("{}"), (Paths{"a.md", "b.md"}));
  EXPECT_EQ(relatives(R"({"keys":null})"), (Paths{"a.md", "b.md"}));
  EXPECT_EQ(relatives(R"({"keys":[]})"), Paths{});
  EXPECT_EQ(relatives(R"({"keys":[{"context":"acme","relative_path":"b.md"},["acme","a.md"],)"
                      R"({"context":"acme","relative_path":"b.md"},["acme","none.md"]]})"),
            (Paths{"b.md", "a.md", "b.md"}));
  const ipc::Answer broken = send("sync_pending_conflicts", R"({"keys":[{"context":"acme"}]})");
  EXPECT_FALSE(broken.ok);
  EXPECT_NE(broken.json.find("keys"), std::string::npos) << broken.json;
}

TEST_F(PendingCommands, ConfirmingBeforeTheNoticeChangesNothing) {
  pending({"t1"});
  EXPECT_EQ(confirm(), "null");
  EXPECT_EQ(pending_targets(), 1u);
  EXPECT_TRUE(fs::exists(dir / "targets/t1" / kCopy));
}

TEST_F(PendingCommands, ConfirmingOneTargetLeavesTheOthers) {
  accept_notice();
  pending({"t1", "t2", "t3"});
  EXPECT_EQ(confirm(R"(,"targetId":"t2")"), "null");
  EXPECT_EQ(pending_targets(), 2u);
  EXPECT_FALSE(fs::exists(dir / "targets/t2" / kCopy));
  EXPECT_TRUE(fs::exists(dir / "targets/t1" / kCopy));
  EXPECT_EQ(kinds_sent(), (std::vector<std::string>{"output_removed", "delete_resolved"}));
}

TEST_F(PendingCommands, ConfirmingTheWholeEntryRemovesEveryCopyAndTheDecline) {
  accept_notice();
  pending({"t1", "t2"});
  held().clone.declined_deletes.insert({"acme", "claude", std::string(kKey)});
  confirm(R"(,"provider":"other")");
  EXPECT_EQ(pending_targets(), 0u);
  EXPECT_TRUE(held().clone.declined_deletes.empty());
  EXPECT_FALSE(fs::exists(dir / "targets/t1" / kCopy));
  EXPECT_FALSE(fs::exists(dir / "targets/t2" / kCopy));
  EXPECT_EQ(kinds_sent(), (std::vector<std::string>{"output_removed", "output_removed", "delete_resolved"}));
  auto state = engine::storage::load_sync_state(state_path());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->file_snapshot("acme", "t1", std::nullopt, kKey), nullptr);
}

TEST_F(PendingCommands, AFailedRemovalLeavesARetryEntry) {
  accept_notice();
  pending({"t1"});
  fs::remove_all(dir / "targets/t1");
  confirm();
  EXPECT_EQ(pending_targets(), 0u);
  EXPECT_EQ(records().confirmed_delete_retries.size(), 1u);
  EXPECT_EQ(kinds_sent(), (std::vector<std::string>{"push_failed", "delete_resolved"}));
}

TEST_F(PendingCommands, AFailedCommitKeepsTheEntryAndSendsNothing) {
  accept_notice();
  pending({"t1"});
  const fs::path state = state_path();
  engine::target_writer::target_file::testing::on_step = [&](const std::string& step) {
    if (step.starts_with("unlink ")) write_file(state, "not json");
  };
  const ipc::Answer answer = send("confirm_sync_delete", R"({"context":"acme","relativePath":"skills/s/SKILL.md"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(pending_targets(), 1u);
  EXPECT_TRUE(kinds_sent().empty());
}

TEST_F(PendingCommands, DecliningRecordsTheKeyAndResolvesOnlyAPendingEntry) {
  EXPECT_EQ(send("decline_sync_delete", R"({"context":"acme","relativePath":"skills/s/SKILL.md"})").json, "null");
  EXPECT_EQ(held().clone.declined_deletes.size(), 1u);
  EXPECT_TRUE(kinds_sent().empty());

  pending({"t1"});
  for (const char* provider : {R"("claude")", "null", R"("other")"}) {
    SCOPED_TRACE(provider);
    records().pending_deletes[{"acme", "claude", std::string(kKey)}] = engine::PendingDelete{kSkill, {}};
    const std::string body = std::string(R"({"context":"acme","relativePath":"skills/s/SKILL.md","provider":)") +
                             provider + "}";
    EXPECT_EQ(send("decline_sync_delete", body).json, "null");
    EXPECT_EQ(pending_targets(), 0u);
  }
  EXPECT_EQ(kinds_sent(), (std::vector<std::string>{"delete_resolved", "delete_resolved", "delete_resolved"}));
  EXPECT_TRUE(fs::exists(dir / "targets/t1" / kCopy));
}

}  // namespace
}  // namespace veltrix_lib::commands::sync
