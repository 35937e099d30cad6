// The withdrawal of copies whose source left the data folder, driven like a pass
// drives it: the two-cycle wait, approvals and their age, a pull-request write in
// flight, teardown, drafts, invalid sources, and the retry of failed removals.
#include "app/sync/pending_deletes.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/runtime.hpp"
#include "app/test_app.hpp"
#include "core/content_hash.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::pending_deletes {
namespace {

namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using Clock = std::chrono::steady_clock;

ipc::dto::ArtifactIdDto skill_id(const std::string& name) {
  return {ipc::dto::ArtifactIdDto::Skill{{ipc::dto::ContextScopeDto::Named{"acme"}}, name}};
}

std::string skill_text(bool draft = false) {
  return std::string("---\nname: s\ndescription: d\n") + (draft ? "draft: true\n" : "") + "---\nBody\n";
}

// Counts by the alternative the event holds, whatever its contents.
template <class Kind>
std::size_t count(const std::vector<SyncEvent>& events) {
  return std::ranges::count_if(events, [](const SyncEvent& e) { return std::holds_alternative<Kind>(e.value); });
}

// Runtime, records, state and events live as long as the fixture, so waiting counts, approvals and
// deferred deletions carry over from one cycle to the next within a test.
class Withdrawal : public ::testing::Test {
 protected:
  // The clock hook reads `now` at each call, so a test ages an approval just by adding to `now`.
  // It captures the fixture, which is why the destructor takes it away again.
  Withdrawal() {
    fs::create_directories(data / "contexts/acme");
    fs::create_directories(target);
    testing::approval_clock = [this] { return now; };
  }
  ~Withdrawal() override { testing::approval_clock = nullptr; }

  // A copy the sync wrote for `relative`, with its snapshot.
  DeleteCandidate copy(const std::string& relative, const fs::path& target_relative, const std::string& skill = "s") {
    // The bytes on disk and the hash in the snapshot agree, so the copy counts as unchanged since
    // the sync wrote it. No source is written to the data folder, which makes the copy a deletion
    // from the start.
    write_file(target / target_relative, "copy\n");
    veltrix::sync::FileSyncSnapshot snapshot;
    snapshot.target_hash = veltrix::file_hash_for_sync("copy\n");
    state.put_file_snapshot("acme", "t", std::nullopt, relative, snapshot);
    return DeleteCandidate{skill_id(skill), "t", relative, target, {}, false, 0};
  }

  // Built anew for each call, yet it works on the fixture's own members: what a call adds to
  // events, records or state is visible to the test afterwards.
  WithdrawalRun run() { return WithdrawalRun{app.app(), runtime, records, "acme", data, state, events}; }

  // One pass: the plan, then every row.
  WithdrawalPlan cycle(const std::vector<DeleteCandidate>& candidates, bool automatic = true,
                       bool write_in_flight = false) {
    const Provider claude[] = {Provider::claude};
    // Planning decides which rows are due and the loop below carries them out in order. The
    // returned plan lists what was due, not what was removed: a row that is refused or fails is
    // still in it.
    WithdrawalPlan plan = plan_withdrawals(run(), candidates, {}, write_in_flight, automatic, claude);
    const WithdrawMode mode = write_in_flight ? WithdrawMode::write_in_flight : WithdrawMode::decided;
    for (std::size_t i = 0; i < plan.rows.size(); ++i) withdraw_row(plan, i, run(), mode);
    return plan;
  }

  // Stamped with the test clock, so its age is 0 until `now` moves. An empty prefix covers
  // everything in the context.
  void approve(const std::string& prefix) { runtime.clone.delete_approvals.push_back({"acme", prefix, now}); }

  // The order of these members matters: the folders and the runtime's file paths are built from
  // `dir`, so it has to be declared first.
  veltrix::testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path target = dir / "target";
  veltrix_lib::testing::TestApp app;
  SyncRuntime runtime =
      SyncRuntime::create(std::nullopt, dir / "sync-targets.json", dir / "sync-state.json", dir / "sync-log.json");
  WithdrawalRecords records;
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  std::vector<SyncEvent> events;
  Clock::time_point now = Clock::time_point(std::chrono::hours(1));
};

TEST_F(Withdrawal, ADeletedSkillGoesOnTheSecondAutomaticCycle) {
  const std::vector<DeleteCandidate> copies{copy("skills/s/SKILL.md", ".claude/skills/s/SKILL.md"),
                                            copy("skills/s/a.md", ".claude/skills/s/a.md"),
                                            copy("skills/s/b.md", ".claude/skills/s/b.md")};
  // The first sighting only starts the count, so no row is due and nothing is reported. The second
  // cycle reaches two and plans all three files, with two events for each.
  EXPECT_TRUE(cycle(copies).rows.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(cycle(copies).rows.size(), 3u);
  EXPECT_EQ(count<kinds::PropagatedUpstreamDelete>(events), 3u);
  EXPECT_EQ(count<kinds::OutputRemoved>(events), 3u);
  // Folders emptied by the removal go too, up to and including `.claude/skills`, while `.claude`
  // itself stays.
  EXPECT_FALSE(fs::exists(target / ".claude/skills"));
  EXPECT_TRUE(fs::is_directory(target / ".claude"));
  EXPECT_TRUE(runtime.clone.withdrawal_debounce.empty());
}

TEST_F(Withdrawal, ACycleThatDoesNotSeeTheDeletionRestartsTheCount) {
  const std::vector<DeleteCandidate> copies{copy("skills/s/SKILL.md", ".claude/skills/s/SKILL.md")};
  cycle(copies);
  // A cycle without the candidate clears its count. The next sighting is therefore the first
  // again, not the second, and the copy stays.
  cycle({});
  EXPECT_TRUE(cycle(copies).rows.empty());
  EXPECT_TRUE(fs::exists(target / ".claude/skills/s/SKILL.md"));
}

TEST_F(Withdrawal, WhileAPullRequestWriteRunsOnlyApprovedRowsGo) {
  const DeleteCandidate waiting = copy("skills/s/SKILL.md", ".claude/skills/s/SKILL.md");
  const DeleteCandidate approved = copy("skills/o/SKILL.md", ".claude/skills/o/SKILL.md", "o");
  cycle({waiting});
  approve("skills/o/");
  // The last argument marks a write in flight. The waiting skill was seen once before and would be
  // due now, but only the approved one may go.
  const WithdrawalPlan plan = cycle({waiting, approved}, true, true);
  ASSERT_EQ(plan.rows.size(), 1u);
  EXPECT_EQ(plan.rows[0].candidate.relative, "skills/o/SKILL.md");
  EXPECT_FALSE(fs::exists(target / ".claude/skills/o/SKILL.md"));
  EXPECT_TRUE(fs::exists(target / ".claude/skills/s/SKILL.md"));
  // The key is context, provider, target and relative path. Its count is still 1, so the deletion
  // needs just one more ordinary cycle once the write is over.
  const WithdrawalCandidate key{"acme", "claude", "t", "skills/s/SKILL.md"};
  EXPECT_EQ(runtime.clone.withdrawal_debounce.at(key), 1u);  // neither advanced nor reset
  EXPECT_EQ(count<kinds::PropagatedUpstreamDelete>(events), 0u);
}

TEST_F(Withdrawal, AnApprovalCoversItsPrefix) {
  struct Case {
    std::string prefix;
    bool foo;
    bool foobar;
  };
  // A prefix matches whole folders, not characters: "skills/foo/" covers foo but not foobar, and
  // "skills/foo" without the slash covers neither.
  for (const Case& c : {Case{"", true, true}, Case{"skills/foo/", true, false}, Case{"skills/foo", false, false}}) {
    SCOPED_TRACE(c.prefix);
    // An approval left from the previous case would still be valid, as the clock does not move,
    // and would hide a wrong match.
    runtime.clone.delete_approvals.clear();
    approve(c.prefix);
    const std::vector<DeleteCandidate> copies{copy("skills/foo/SKILL.md", ".claude/skills/foo/SKILL.md", "foo"),
                                              copy("skills/foobar/SKILL.md", ".claude/skills/foobar/SKILL.md", "foobar")};
    const WithdrawalPlan plan = plan_withdrawals(run(), copies, {}, false, true, std::vector{Provider::claude});
    const auto has = [&](const std::string& relative) {
      // A row can also be due because it has waited long enough, so its presence proves nothing
      // about the prefix; `approved` has to be checked as well.
      return std::ranges::any_of(plan.rows, [&](const WithdrawalRow& r) { return r.candidate.relative == relative && r.approved; });
    };
    EXPECT_EQ(has("skills/foo/SKILL.md"), c.foo);
    EXPECT_EQ(has("skills/foobar/SKILL.md"), c.foobar);
  }
}

TEST_F(Withdrawal, AnApprovalLastsJustUnderTwoMinutes) {
  const std::vector<DeleteCandidate> copies{copy("skills/s/SKILL.md", ".claude/skills/s/SKILL.md")};
  approve("skills/s/");
  now += std::chrono::milliseconds(119'900);
  // With `automatic` off the row is planned with or without an approval, so rows[0] exists in both
  // calls and only the flag changes: still set at 119,900 ms, gone at exactly 120,000 ms. Planning
  // also discards the expired approval.
  EXPECT_EQ(plan_withdrawals(run(), copies, {}, false, false, std::vector{Provider::claude}).rows[0].approved, true);
  now += std::chrono::milliseconds(100);
  EXPECT_FALSE(plan_withdrawals(run(), copies, {}, false, false, std::vector{Provider::claude}).rows[0].approved);
  EXPECT_TRUE(runtime.clone.delete_approvals.empty());
}

TEST_F(Withdrawal, AContextUnderTeardownPlansNothingAndResolvesItsPendingDeletes) {
  const DeleteCandidate candidate = copy("skills/s/SKILL.md", ".claude/skills/s/SKILL.md");
  runtime.clone.teardown_suppressed.insert("acme");
  records.pending_deletes[{"acme", "codex", "skills/s/SKILL.md"}] = PendingDelete{skill_id("s"), {}};
  // Even an approval for everything does not override the teardown.
  approve("");
  // The non-automatic cycle plans nothing and leaves the pending delete alone. Only the automatic
  // one below resolves it, and it does so for codex although the cycle plans for claude.
  EXPECT_TRUE(cycle({candidate}, false).rows.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(cycle({candidate}).rows.empty());
  const std::vector<SyncEvent> resolved{{kinds::DeleteResolved{"acme", "skills/s/SKILL.md", skill_id("s"), "codex"}}};
  EXPECT_EQ(events, resolved);
  EXPECT_TRUE(records.pending_deletes.empty());
  EXPECT_TRUE(fs::exists(target / ".claude/skills/s/SKILL.md"));
}

TEST_F(Withdrawal, ACopyInANestedRepositoryIsNoWithdrawal) {
  // An empty `.git` folder is enough to make `pkg` count as a repository of its own.
  fs::create_directories(target / "pkg/.git");
  const DeleteCandidate candidate = copy("memories/pkg/AGENTS.md", "pkg/CLAUDE.md");
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
  // The row is planned, and the refusal comes only when it is carried out. The file stays and no
  // event is sent, but the snapshot is dropped, so the sync no longer tracks this copy.
  EXPECT_EQ(cycle({candidate}, false).rows.size(), 1u);
  // Shut down before the log file is read, so that the message has been written out.
  veltrix::platform::shutdown_log();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(read_file(target / "pkg/CLAUDE.md"), "copy\n");
  EXPECT_EQ(state.file_snapshot("acme", "t", std::nullopt, "memories/pkg/AGENTS.md"), nullptr);
  EXPECT_NE(read_file(dir / "logs/veltrix.log")
                .find("sync delete: refusing to remove memories/pkg/AGENTS.md inside a nested git repo under " +
                      target.string()),
            std::string::npos);
}

TEST_F(Withdrawal, ADraftedMemoryIsUndeployed) {
  // A memory's draft flag is kept here by context and subpath, not in the memory itself. The
  // source still exists, so this withdrawal is not a deletion.
  write_file(data / "memory-meta.yaml", "memories:\n- context: acme\n  subpath: m\n  draft: true\n");
  write_file(data / "contexts/acme/memories/m/AGENTS.md", "# m\n");
  write_file(target / "m/AGENTS.md", "# m\n");
  DeleteCandidate candidate = copy("memories/m/AGENTS.md", "m/CLAUDE.md");
  // copy() fills in a skill id; the draft entry can only be matched through the memory's own
  // context and subpath.
  candidate.artifact_id = {ipc::dto::ArtifactIdDto::Memory{{ipc::dto::ContextScopeDto::Named{"acme"}}, "m"}};
  // Without an approval a draft waits two cycles like a deletion, but it is reported as
  // undeployed.
  cycle({candidate});
  cycle({candidate});
  EXPECT_EQ(count<kinds::UndeployedDraft>(events), 1u);
  EXPECT_EQ(count<kinds::PropagatedUpstreamDelete>(events), 0u);
  EXPECT_FALSE(fs::exists(target / "m/CLAUDE.md"));
}

TEST_F(Withdrawal, AnInvalidSourceKeepsItsCopies) {
  write_file(data / "contexts/acme/skills/s/SKILL.md", "no fence");
  const std::vector<DeleteCandidate> copies{copy("skills/s/SKILL.md", ".claude/skills/s/SKILL.md")};
  approve("");
  // The source is there but has no front matter, so it is broken and not deleted. The approval
  // does not change that: the cycle reports one failure and keeps the copy.
  EXPECT_TRUE(cycle(copies).rows.empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<kinds::PushFailed>(events[0].value));
  EXPECT_TRUE(fs::exists(target / ".claude/skills/s/SKILL.md"));
}

TEST_F(Withdrawal, AFailedRemovalIsDeferredAndRetriedOnceTheJournalIsBack) {
  const DeleteCandidate candidate = copy("skills/s/SKILL.md", ".claude/skills/s/SKILL.md");
  const fs::path journal = dir / "sync-pending-effects.json";
  // A folder in the journal's place makes the journal unusable, so the removal fails before the
  // copy is touched and is put off.
  fs::create_directories(journal);
  approve("");
  cycle({candidate});
  ASSERT_EQ(records.deferred_deletions.size(), 1u);
  EXPECT_EQ(count<kinds::PushFailed>(events), 1u);

  events.clear();
  // The approval is still valid here, so it is the deferred entry alone that keeps the row from
  // being tried and reported again.
  cycle({candidate});  // deferred: skipped
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(fs::exists(target / ".claude/skills/s/SKILL.md"));

  fs::remove(journal);
  // No target is named, so the retry is not limited to one. With the journal path free again the
  // copy goes and the entry is cleared.
  retry_deferred_claude_deletes(run(), std::nullopt);
  EXPECT_TRUE(records.deferred_deletions.empty());
  EXPECT_FALSE(fs::exists(target / ".claude/skills/s/SKILL.md"));
  EXPECT_EQ(count<kinds::OutputRemoved>(events), 1u);
}

TEST_F(Withdrawal, ADeferredDeletionWhoseSourceCameBackIsDroppedUnremoved) {
  const DeleteCandidate candidate = copy("skills/s/SKILL.md", ".claude/skills/s/SKILL.md");
  // Entered by hand, so the test needs no failed removal first. The key repeats the context,
  // target and relative path of the entry.
  records.deferred_deletions[{"acme", "claude", "t", "skills/s/SKILL.md"}] =
      DeferredDeletion{"acme", "t", "skills/s/SKILL.md", ".claude/skills/s/SKILL.md", skill_id("s"), 0, target, {}};
  // The source has to be back before the retry, which then drops the entry without touching the
  // copy or sending an event.
  write_file(data / "contexts/acme/skills/s/SKILL.md", skill_text());
  retry_deferred_claude_deletes(run(), "t");
  EXPECT_TRUE(records.deferred_deletions.empty());
  EXPECT_EQ(read_file(target / ".claude/skills/s/SKILL.md"), "copy\n");
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace veltrix_lib::sync::pending_deletes
