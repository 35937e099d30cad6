// `delete` through the command table with a seeded sync runtime: the approval each kind
// grants, the order in which the road that keeps a context's copies sends its events, a
// failing unlink and a pull that is in progress.
#include "app/commands/delete.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/lib/call_record.hpp"
#include "app/lib/events.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/write_gate.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/withdrawal_records.hpp"
#include "app/data_folder_fixture.hpp"

namespace veltrix_lib::commands {
namespace {

using ipc::Answer;
using veltrix::testing::read_file;
using Clock = std::chrono::steady_clock;

// A fixed instant lets the tests compare whole approvals, time included.
const Clock::time_point kGranted = Clock::time_point(std::chrono::hours(7));

// Seeds one data folder with an artifact of each kind and two contexts. The context gone exists to
// be deleted, while team stays available for the cases that delete things inside it.
class DeleteArtifact : public testing::DataFolderTest {
 protected:
  DeleteArtifact() {
    lib::events::mount_events(app(), lib::application_events());
    // The clock is a process-wide hook, so it has to be set before a delete runs and put back in
    // the destructor.
    sync::pending_deletes::testing::approval_clock = [] { return kGranted; };
    files({
        {"contents/c.md", "---\nslug: c\ntitle: C\ndescription: D\n---\n\nBody\n"},
        {"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\n"},
        {"flows/f.yaml", "slug: f\ntitle: F\ndescription: D\ninputs: []\nbody: []\n"},
        {"contexts/global/skills/s/SKILL.md", "---\nname: s\ndescription: D\n---\n\n"},
        {"contexts/team/values.yaml", "slug: team\ntitle: T\ndescription: D\nvalues: []\n"},
        {"contexts/team/commands/go.md", "---\ndescription: D\n---\n\n"},
        {"contexts/team/agents/a.md", "---\nname: a\ndescription: D\n---\n\n"},
        {"contexts/team/memories/AGENTS.md", "Root.\n"},
        {"contexts/team/memories/a/AGENTS.md", "Sub.\n"},
        {"contexts/gone/values.yaml", "slug: gone\ntitle: G\ndescription: D\nvalues: []\n"},
    });
    load();
  }
  // Without this reset, later tests in the same binary would go on getting the fixed time.
  ~DeleteArtifact() override { sync::pending_deletes::testing::approval_clock = nullptr; }

  // The flag picks the road: true, the default, also deletes the copies in the targets and grants
  // an approval for that; false keeps them. The id is spliced in as a JSON object, not as a quoted
  // string.
  Answer remove(std::string_view id, bool from_targets = true) {
    return send("delete", R"({"id":)" + std::string(id) + R"(,"deleteFromTargets":)" +
                              (from_targets ? "true" : "false") + "}");
  }
  sync::ManagedSyncRuntime& runtime() { return *app().state<sync::ManagedSyncRuntime>(); }
  // Takes the approvals and leaves the list empty, so each case in a loop sees just its own. The
  // lock ignores poisoning because one test reads the list after poisoning the runtime.
  std::vector<sync::DeleteApproval> take_approvals() {
    auto held = runtime().lock_even_if_poisoned();
    return std::exchange(held->clone.delete_approvals, {});
  }
  // Picks the first kind out of each sync event by text search, keeping the order of sending. The
  // searched text is 8 characters long: in {"kind":"delete_resolved"} it starts at 1, so the value
  // runs from 9 up to the quote at 24.
  std::vector<std::string> sync_event_kinds() {
    std::vector<std::string> kinds;
    for (const auto& event : test_app.events()) {
      if (event.channel != "repository-sync-event") continue;
      const auto at = event.json.find(R"("kind":")");
      if (at == std::string::npos) continue;
      const auto from = at + 8;
      kinds.push_back(event.json.substr(from, event.json.find('"', from) - from));
    }
    return kinds;
  }
  // Each matching call adds one, since the comparison converts to 0 or 1.
  std::size_t refreshes() {
    std::size_t n = 0;
    for (const std::string& call : lib::call_record(app()).calls()) n += call == "refresh_watch_roots";
    return n;
  }
};

TEST_F(DeleteArtifact, EachKindGrantsItsApproval) {
  struct Case {
    std::string id;
    std::vector<sync::DeleteApproval> approvals;
  };
  // Contents, prompts and flows lie outside the context folders and grant nothing. The other
  // approvals hold a path relative to their context: a skill is a folder and ends in a slash, a
  // command or memory is one file, and a whole context has an empty path.
  for (const Case& c : {
           Case{R"({"kind":"content","slug":"c"})", {}},
           Case{R"({"kind":"prompt","slug":"p"})", {}},
           Case{R"({"kind":"flow","slug":"f"})", {}},
           Case{R"({"kind":"skill","context":{"kind":"global"},"slug":"s"})", {{"global", "skills/s/", kGranted}}},
           Case{R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"go"})",
                {{"team", "commands/go.md", kGranted}}},
           Case{R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":""})",
                {{"team", "memories/AGENTS.md", kGranted}}},
           Case{R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":"a"})",
                {{"team", "memories/a/AGENTS.md", kGranted}}},
           Case{R"({"kind":"context","slug":"gone"})", {{"gone", "", kGranted}}},
       }) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(remove(c.id).ok);
    // Reading the approvals also clears them, which keeps one case from leaking into the next.
    EXPECT_EQ(take_approvals(), c.approvals);
  }
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/global/skills/s"));
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/gone"));

  // A poisoned runtime costs only the approval.
  testing::poison(runtime());
  // The agent was left out of the loop so that it is still there to delete here. The delete must
  // succeed with its full answer although the runtime is poisoned.
  EXPECT_EQ(remove(R"({"kind":"agent","context":{"kind":"named","slug":"team"},"slug":"a"})"),
            (Answer{true, R"({"deleted":{"kind":"agent","context":{"kind":"named","slug":"team"},"slug":"a"},)"
                          R"("broken_referrers":[]})"}));
  EXPECT_TRUE(take_approvals().empty());
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/team/agents/a.md"));
}

// Seeds one conflict, one pending delete and one declined delete for team, then deletes the
// context while keeping its copies.
TEST_F(DeleteArtifact, KeepingTheCopiesResolvesThenSettlesThenReportsTheKeptTargets) {
  const sync::ConflictKey key{"team", "skills/x/SKILL.md"};
  const ipc::dto::ArtifactIdDto skill{ipc::dto::ArtifactIdDto::Skill{{ipc::dto::ContextScopeDto::Named{"team"}}, "x"}};
  {
    // The block ends before the delete is sent, because the command takes this same runtime lock
    // to change the state.
    auto held = runtime().lock().value();
    ipc::dto::sync::SyncConflictDto conflict;
    conflict.context = key.context;
    conflict.relative_path = key.relative_path;
    conflict.artifact_id = skill;
    held->clone.active_conflicts[key] = sync::ActiveConflict{"fp", conflict};
    held->clone.conflict_revisions[key] = 4;
    held->clone.conflicted_keys.insert(key);
    // An entry of another context, which has to survive: the cleanup goes by context and must not
    // empty the whole map.
    held->clone.conflict_revisions[{"other", "a.md"}] = 2;
    // Pending deletes live in the withdrawal records, apart from the clone state that holds the
    // declined ones, so both places need clearing.
    sync::withdrawal_records(app())->pending_deletes[{"team", "codex", "skills/x/SKILL.md"}] =
        sync::PendingDelete{skill, {}};
    held->clone.declined_deletes.insert({"team", "claude", "commands/go.md"});
  }

  EXPECT_TRUE(remove(R"({"kind":"context","slug":"team"})", false).ok);
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/team"));
  // The exact order is compared: the conflict is closed first, then the deletes, and the kept
  // targets are reported last. The pending and the declined delete together yield a single
  // delete_resolved.
  EXPECT_EQ(sync_event_kinds(), (std::vector<std::string>{"conflict_resolved", "delete_resolved", "context_targets_kept"}));
  EXPECT_EQ(refreshes(), 1u);
  auto held = runtime().lock().value();
  // After a successful delete the mark stays, unlike in the failing case below.
  EXPECT_TRUE(held->clone.teardown_suppressed.contains("team"));
  EXPECT_TRUE(held->clone.active_conflicts.empty());
  EXPECT_FALSE(held->clone.conflict_revisions.contains(key));
  EXPECT_TRUE(held->clone.conflict_revisions.contains({"other", "a.md"}));
  EXPECT_TRUE(held->clone.conflicted_keys.empty());
  EXPECT_TRUE(held->clone.declined_deletes.empty());
  // Keeping the copies must not grant an approval, since an approval is what permits deleting
  // them.
  EXPECT_TRUE(held->clone.delete_approvals.empty());
  EXPECT_TRUE(sync::withdrawal_records(app())->pending_deletes.empty());
}

TEST_F(DeleteArtifact, AFailingUnlinkUnmarksTheContextAndKeepsItsFolder) {
  // The paths are copied out under the lock, which is released before the delete needs it.
  std::filesystem::path targets_path;
  std::filesystem::path state_path;
  {
    auto held = runtime().lock().value();
    targets_path = held->targets_path;
    state_path = held->state_path;
  }
  // The context gets a persisted target, so there is something to unlink; the previous test had
  // none.
  ASSERT_TRUE(sync::storage::update_targets(targets_path, [](sync::SyncTargetsBlob& blob) {
    sync::PersistedTarget target;
    target.id = "t1";
    target.path = "/w/t1";
    blob.by_context["team"].push_back(std::move(target));
    return std::expected<void, std::string>();
  }));
  // A folder where the sync state should be: the unlink cannot read it.
  std::filesystem::create_directories(state_path);

  const Answer answer = remove(R"({"kind":"context","slug":"team"})", false);
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(std::filesystem::exists(root / "contexts/team/values.yaml"));
  // The context must not stay marked when its delete failed, or a context that still exists would
  // be left suppressed.
  EXPECT_FALSE(runtime().lock().value()->clone.teardown_suppressed.contains("team"));
  // The watch roots are refreshed once even on this failing road, yet no sync event goes out.
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_TRUE(sync_event_kinds().empty());
}

TEST_F(DeleteArtifact, APullInProgressRefusesTheKeepingRoadAtOnce) {
  std::filesystem::path targets_path = runtime().lock().value()->targets_path;
  ASSERT_TRUE(sync::storage::update_targets(targets_path, [](sync::SyncTargetsBlob& blob) {
    sync::PersistedTarget target;
    target.id = "t1";
    target.path = "/w/t1";
    blob.by_context["team"].push_back(std::move(target));
    return std::expected<void, std::string>();
  }));
  // Taken before the refused delete, so a target dropped from the file would show up in the
  // comparison below.
  const std::string before = read_file(targets_path);
  auto gate = app().state<pr::ManagedPrRuntime>()->lock().value()->write_gate;
  // The hold lasts until the end of the test, so the gate is taken during the whole delete call.
  auto hold = pr::try_hold_write(*gate);
  ASSERT_TRUE(hold);

  // The call runs while this test holds the gate, and waiting for it would never end. Getting an
  // answer at all shows that the command refuses instead of blocking.
  EXPECT_EQ(remove(R"({"kind":"context","slug":"team"})", false),
            (Answer{false, ipc::error_value_from_text(kPullInProgress)}));
  EXPECT_EQ(read_file(targets_path), before);
  EXPECT_TRUE(std::filesystem::exists(root / "contexts/team/values.yaml"));
  EXPECT_FALSE(runtime().lock().value()->clone.teardown_suppressed.contains("team"));
  // No refresh at all, against one after a failing unlink: the refusal comes before the context is
  // marked or anything is touched.
  EXPECT_EQ(refreshes(), 0u);
}

}  // namespace
}  // namespace veltrix_lib::commands
