// One target's differences applied in the Claude layout, on a real data folder and
// real target folders.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/artifact_ids.hpp"
#include "app/data/target_layout.hpp"
#include "app/fs/self_writes.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/pending_effects.hpp"
#include "app/sync/repository_guard.hpp"
#include "app/sync/scan.hpp"
#include "core/content_hash.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::apply {
namespace {

namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
using veltrix::sync::FileDivergence;
using veltrix::sync::SyncState;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

using Entries = std::vector<std::pair<std::string, FileDivergence>>;

// The `---` fence with its name and description is what makes a skill valid here; the text "no
// fence" used below is refused on reading.
std::string skill(std::string_view name) {
  return "---\nname: " + std::string(name) + "\ndescription: d\n---\nBody\n";
}

class DiffApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root must be there before a run, since a missing one gets nothing.
    fs::create_directory(root());
    write_file(data_ / "contexts/acme/skills/review/SKILL.md", skill("review"));
    write_file(data_ / "contexts/acme/skills/broken/SKILL.md", "no fence");
    write_file(data_ / "contexts/acme/memories/AGENTS.md", "# acme\n");
    write_file(data_ / "contexts/global/memories/AGENTS.md", "# everyone\n");
  }
  fs::path root() const { return target_ / "project"; }

  // Holds what one run hands back. `state_` is not part of it: it stays in the fixture and carries
  // snapshots from one run to the next within a test.
  struct Run {
    std::set<std::string> written;
    std::vector<kinds::SyncEvent> events;
    std::vector<DeleteCandidate> candidates;
  };
  // A null `root_override` means the project folder, and a null `view` means the run has no
  // repository view to heed. The overriding path is only pointed to, so it must outlive the call.
  Run run(const Entries& entries, std::string_view context = "acme", std::string_view target_id = "t1",
          const fs::path* root_override = nullptr, const repository_guard::RepositoryView* view = nullptr) {
    Run out;
    // Each run gets a new batch but the same journal path, so runs within a test share one
    // journal.
    EffectContext effects{profile_ / "sync-pending-effects.json", {}, {}, {}, {}};
    const TargetDiff diff{entries, target_id, root_override ? *root_override : root(), context, data_.path(),
                          worktrees_, view};
    out.written = apply_target_diff(diff, DiffOutputs{state_, out.events, out.candidates, self_writes_, effects});
    // The commit is made after every run, so a batch without receipts has to succeed too.
    EXPECT_TRUE(commit_write_batch(effects));
    return out;
  }
  template <class Kind>
  static std::size_t count(const Run& run) {
    std::size_t n = 0;
    for (const auto& event : run.events) n += std::holds_alternative<Kind>(event.value) ? 1 : 0;
    return n;
  }

  TempDir data_;
  TempDir target_;
  TempDir profile_;
  SyncState state_ = SyncState::empty();
  std::vector<std::string> worktrees_;
  // The register's clock moves only when a test moves it.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  // The lambda reads `now_` through `this`, so `now_` is declared first and has its value before
  // the register could ask for the time.
  veltrix_lib::fs::self_writes::RecentSelfWrites self_writes_{[this] { return now_; }};
};

TEST_F(DiffApplication, AVanishedRootGetsNothing) {
  // The folder is never created. Here even the delete gives no candidate, unlike a missing context
  // folder, where the candidate still comes out.
  const fs::path gone = target_ / "gone";
  const Run result = run({{"skills/review/SKILL.md", FileDivergence::OutboundOnly},
                          {"skills/old/SKILL.md", FileDivergence::OutboundDelete}},
                         "acme", "t1", &gone);
  EXPECT_TRUE(result.written.empty());
  EXPECT_TRUE(result.events.empty());
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_EQ(state_, SyncState::empty());
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(DiffApplication, TheAutoTargetMakesTheHomeClaudeTreeAndTakesTheGlobalMemorysText) {
  TempDir home;
  veltrix::testing::ScopedEnv env;
  // HOME points into a temporary folder for this test, so the user's real `.claude` tree is not
  // touched.
  env.set("HOME", home.path().string());
  const fs::path root = home.path();
  const Run result = run({{"memories/AGENTS.md", FileDivergence::OutboundNew}}, "global", kGlobalAutoTarget, &root);
  EXPECT_EQ(result.written, std::set<std::string>{"memories/AGENTS.md"});
  // The global memory goes below `.claude` with its full text. A named context's memory goes to
  // the root's CLAUDE.md as a pointer instead.
  EXPECT_EQ(read_file(home / ".claude/CLAUDE.md"), "# everyone\n");
  EXPECT_EQ(count<kinds::Pushed>(result), 1u);
  EXPECT_NE(state_.file_snapshot("global", kGlobalAutoTarget, std::nullopt, "memories/AGENTS.md"), nullptr);
}

TEST_F(DiffApplication, ANamedContextsMemoryIsThePointerBesideARegularAgentsMd) {
  const Entries memory = {{"memories/AGENTS.md", FileDivergence::OutboundOnly}};
  // Without an AGENTS.md the pointer would lead nowhere, so the entry is passed over without an
  // event, not reported as a failure.
  Run result = run(memory);
  EXPECT_TRUE(result.written.empty());
  EXPECT_TRUE(result.events.empty());
  EXPECT_FALSE(fs::exists(root() / "CLAUDE.md"));

  // Existence alone is not enough: the name has to belong to a regular file.
  fs::create_directory(root() / "AGENTS.md");
  result = run(memory);
  EXPECT_TRUE(result.written.empty()) << "a folder named AGENTS.md is no memory";

  fs::remove(root() / "AGENTS.md");
  write_file(root() / "AGENTS.md", "# acme\n");
  result = run(memory);
  EXPECT_EQ(result.written, std::set<std::string>{"memories/AGENTS.md"});
  EXPECT_EQ(read_file(root() / "CLAUDE.md"), "@AGENTS.md\n");
  const auto* snapshot = state_.file_snapshot("acme", "t1", std::nullopt, "memories/AGENTS.md");
  ASSERT_NE(snapshot, nullptr);
  // Both hashes are the pointer's, although the source holds "# acme\n". The data side records the
  // text that was pushed, so the two sides agree right after the push.
  EXPECT_EQ(snapshot->data_hash, agents_pointer_hash());
  EXPECT_EQ(snapshot->target_hash, agents_pointer_hash());
}

TEST_F(DiffApplication, ATrackedCopyIsLeftToTheRepositoryUntilItIsNoLongerTracked) {
  write_file(target_ / "index", "index v1");
  repository_guard::RepositoryView view;
  view.index_path = target_ / "index";
  // The stamp ties the view to the index as it is now; the view counts only while the index file
  // still matches it.
  view.index_stamp = repository_guard::read_stamp(view.index_path);
  // The tracked path ends in `skill.md` while the copy is `SKILL.md`, so the match must not depend
  // on case.
  view.tracked = {".claude/skills/review/skill.md"};
  const Entries review = {{"skills/review/SKILL.md", FileDivergence::OutboundOnly}};
  Run result = run(review, "acme", "t1", nullptr, &view);
  EXPECT_TRUE(result.written.empty());
  EXPECT_TRUE(result.events.empty());
  EXPECT_FALSE(fs::exists(root() / ".claude/skills/review/SKILL.md"));

  view.tracked.clear();
  // The list is empty by now, so the outdated stamp alone holds the write back. The new text has
  // 16 bytes against 8, so the index differs in size and not just in its time of writing.
  write_file(target_ / "index", "index v2, longer");
  result = run(review, "acme", "t1", nullptr, &view);
  EXPECT_TRUE(result.written.empty()) << "an index that moved waits for a fresh view";

  // With the stamp read again the view is current, and the same entry goes through.
  view.index_stamp = repository_guard::read_stamp(view.index_path);
  result = run(review, "acme", "t1", nullptr, &view);
  EXPECT_EQ(result.written, std::set<std::string>{"skills/review/SKILL.md"});
  EXPECT_EQ(read_file(root() / ".claude/skills/review/SKILL.md"), skill("review"));
}

TEST_F(DiffApplication, ACopyInANestedRepositoryOrAGitFolderIsOnlyLogged) {
  write_file(data_ / "contexts/acme/memories/sub/AGENTS.md", "# sub\n");
  write_file(data_ / "contexts/acme/skills/review/.git/config", "[core]\n");
  // An empty `.git` folder is enough to mark `sub` as a repository of its own.
  fs::create_directories(root() / "sub/.git");
  // This file is there so that a missing AGENTS.md can't be the reason why no pointer is written.
  write_file(root() / "sub/AGENTS.md", "# sub\n");
  const Run result = run({{"memories/sub/AGENTS.md", FileDivergence::OutboundOnly},
                          {"skills/review/.git/config", FileDivergence::OutboundOnly}});
  EXPECT_TRUE(result.written.empty());
  EXPECT_TRUE(result.events.empty());
  EXPECT_FALSE(fs::exists(root() / "sub/CLAUDE.md"));
  EXPECT_FALSE(fs::exists(root() / ".claude/skills/review/.git"));
}

TEST_F(DiffApplication, AnInvalidSourceGivesOneReadFailure) {
  const Run result = run({{"skills/broken/SKILL.md", FileDivergence::OutboundOnly}});
  ASSERT_EQ(result.events.size(), 1u);
  const auto* failed = std::get_if<kinds::PushFailed>(&result.events.front().value);
  ASSERT_NE(failed, nullptr);
  // The error names the step and the full source path before the cause, and the cause's wording is
  // left open.
  const std::string prefix = "read " + (data_ / "contexts/acme/skills/broken/SKILL.md").string() + ": ";
  EXPECT_TRUE(failed->error.starts_with(prefix)) << failed->error;
  // The file stays invalid until someone edits it, so the failure is not marked as passing.
  EXPECT_FALSE(failed->transient);
  // The source is read before the target is touched, so not even the skill's folder appears.
  EXPECT_FALSE(fs::exists(root() / ".claude/skills/broken"));
}

TEST_F(DiffApplication, EachClassDoesItsOwnThing) {
  write_file(root() / ".claude/skills/review/SKILL.md", "edited in the target");
  // The same key is given under three classes, and none of them may write, report or record
  // anything: changes made in the target are not this function's to carry back.
  Run result = run({{"skills/review/SKILL.md", FileDivergence::InboundOnly},
                    {"skills/review/SKILL.md", FileDivergence::InboundNew},
                    {"skills/review/SKILL.md", FileDivergence::Synced}});
  EXPECT_TRUE(result.events.empty());
  EXPECT_EQ(read_file(root() / ".claude/skills/review/SKILL.md"), "edited in the target");
  EXPECT_EQ(state_, SyncState::empty());

  // With the copy gone, InboundDelete has something to restore: the source is pushed again, and
  // the deletion in the target does not spread to the data folder.
  fs::remove(root() / ".claude/skills/review/SKILL.md");
  result = run({{"skills/review/SKILL.md", FileDivergence::InboundDelete},
                {"skills/old/SKILL.md", FileDivergence::OutboundDelete},
                {"notes.txt", FileDivergence::OutboundOnly}});
  EXPECT_EQ(read_file(root() / ".claude/skills/review/SKILL.md"), skill("review"));
  // The one Pushed is the restored skill's. `notes.txt` has no place in the layout and adds no
  // second one.
  EXPECT_EQ(count<kinds::Pushed>(result), 1u);
  // OutboundDelete removes nothing itself; it hands the key and its root to the caller as a
  // candidate.
  ASSERT_EQ(result.candidates.size(), 1u);
  EXPECT_EQ(result.candidates.front().relative, "skills/old/SKILL.md");
  EXPECT_EQ(result.candidates.front().target_root, root());
}

TEST_F(DiffApplication, WithoutItsContextFolderOnlyCandidatesComeOut) {
  // No folder exists for the context "other", so there is no source to push from. A delete needs
  // none, and its candidate still comes out.
  const Run result = run({{"skills/review/SKILL.md", FileDivergence::OutboundOnly},
                          {"skills/gone/SKILL.md", FileDivergence::OutboundDelete}},
                         "other");
  EXPECT_TRUE(result.written.empty());
  EXPECT_TRUE(result.events.empty());
  ASSERT_EQ(result.candidates.size(), 1u);
  EXPECT_EQ(result.candidates.front().relative, "skills/gone/SKILL.md");
  EXPECT_FALSE(fs::exists(root() / ".claude"));
}

// Events, snapshots and receipts follow the entries, and a read or a write failing
// mid-list is that entry's alone.
TEST_F(DiffApplication, EventsAndReceiptsKeepTheEntriesOrderAndAFailureMidListIsItsOwn) {
  Entries entries;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "s" + std::to_string(i);
    // Skill 3 is skipped here because it gets its invalid text below.
    if (i != 3) write_file(data_ / ("contexts/acme/skills/" + name + "/SKILL.md"), skill(name));
    entries.emplace_back("skills/" + name + "/SKILL.md", FileDivergence::OutboundOnly);
  }
  write_file(data_ / "contexts/acme/skills/s3/SKILL.md", "no fence");  // a read that fails
  // A folder at the copy's own path makes opening the target fail, while the source of skill 6 is
  // valid. That sets a write failure apart from skill 3's read failure.
  fs::create_directories(root() / ".claude/skills/s6/SKILL.md");      // a write that fails
  // The test builds its own context instead of calling `run`, which commits at once: the queued
  // receipts have to be looked at before the commit.
  EffectContext effects{profile_ / "sync-pending-effects.json", {}, {}, {}, {}};
  std::vector<kinds::SyncEvent> events;
  std::vector<DeleteCandidate> candidates;
  const TargetDiff diff{entries, "t1", root(), "acme", data_.path(), worktrees_, nullptr};
  const std::set<std::string> written =
      apply_target_diff(diff, DiffOutputs{state_, events, candidates, self_writes_, effects});

  // Each entry gives exactly one event, failed or not, so `events[i]` can be matched with
  // `entries[i]` below. A wrong count stops the test before that indexing.
  ASSERT_EQ(events.size(), entries.size());
  std::vector<std::string> queued;
  for (const auto& effect : effects.batch.receipts()) queued.push_back(effect.source_relative);
  std::vector<std::string> expected_queue;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].first;
    SCOPED_TRACE(key);
    const auto artifact = commands::artifact_id_to_dto(*scan::classify_source_path("acme", key));
    const auto* snapshot = state_.file_snapshot("acme", "t1", std::nullopt, key);
    if (i == 3 || i == 6) {
      const auto* failed = std::get_if<kinds::PushFailed>(&events[i].value);
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->artifact_id, artifact);
      EXPECT_TRUE(failed->error.starts_with(i == 3 ? "read " : "open target: ")) << failed->error;
      // A failed entry leaves no snapshot, so the state doesn't claim a copy that was never
      // written.
      EXPECT_EQ(snapshot, nullptr);
      EXPECT_FALSE(written.contains(key));
      continue;
    }
    const auto* pushed = std::get_if<kinds::Pushed>(&events[i].value);
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->artifact_id, artifact);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(read_file(root() / ".claude" / key), skill("s" + std::to_string(i)));
    EXPECT_EQ(snapshot->target_hash, veltrix::file_hash_for_sync(skill("s" + std::to_string(i))));
    EXPECT_TRUE(written.contains(key));
    // Only pushed keys are expected in the queue: s0, s1, s2, s4, s5, s7, s8 and s9, eight of the
    // ten.
    expected_queue.push_back(key);
  }
  EXPECT_EQ(queued, expected_queue);
  // The commit moves the queue into the journal. Reading it back must give the same eight keys in
  // the same order, which shows that the order survives on disk and not just in memory.
  ASSERT_TRUE(commit_write_batch(effects));
  auto receipts = storage::read_pending_effects(effects.journal);
  ASSERT_TRUE(receipts) << receipts.error();
  std::vector<std::string> recorded;
  for (const auto& receipt : *receipts) recorded.push_back(receipt.source_relative);
  EXPECT_EQ(recorded, expected_queue);
}

}  // namespace
}  // namespace veltrix_lib::sync::apply
