// The screening of copy plans against a real repository's view: tracked copies leave
// the plan as published, copies in a published skill folder are withdrawn or kept as
// leftovers by whether someone changed them, and the lookups and the push gate.
#include "app/sync/repository_screening.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/git/runner.hpp"
#include "app/sync/runtime.hpp"
#include "core/sync/sync_state.hpp"
#include "support/as_nobody.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::sync::repository_guard {
namespace {

namespace fs = std::filesystem;
using git::GitRunner;
using veltrix::sync::FileDivergence;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::Provider;
using veltrix::testing::write_file;

// The screening compares hashes as plain text, so most tests use short made-up ones and need no
// files.
FileSyncSnapshot written_with(const std::string& hash) {
  FileSyncSnapshot snapshot;
  snapshot.target_hash = hash;
  return snapshot;
}

class Screening : public ::testing::Test {
 protected:
  // The order matters: the last line only looks up what the runtime has recorded, so the state
  // must be stored under the folder's key first. The mixed-case agent file is there for the tests
  // on letter case.
  Screening() {
    fs::create_directories(main);
    repos.git(main, {"init", "--quiet", "--initial-branch=main"});
    repos.commit(main, {{".Claude/Agents/Review.md", "r\n"}, {".claude/skills/review/SKILL.md", "s\n"}});
    runtime.clone.repository_states[folder_key(main)] = {false, repository_view(git, main, nullptr)};
    view = repository_view(runtime, main);
  }

  veltrix::testing::GitRepos repos;
  GitRunner git{repos.environment()};
  fs::path main = repos.root() / "main";
  SyncRuntime runtime = SyncRuntime::create(std::nullopt, "/p/t.json", "/p/s.json", "/p/l.json");
  // Stays null if the setup failed. The tests that need it check this first, because the functions
  // take a null view to mean that there is no repository and would let everything through.
  std::shared_ptr<const RepositoryView> view;
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
};

TEST_F(Screening, WithoutARepositoryThePlanStaysAndTheListsEmpty) {
  const std::vector<PlanEntry> entries{{"agents/review.md", FileDivergence::OutboundOnly}};
  // Both providers start with a path from an earlier pass, to show that recording an empty result
  // clears the list of the screened provider and leaves the other alone.
  runtime.clone.repository_status["t"].published["claude"] = {".claude/agents/old.md"};
  runtime.clone.repository_status["t"].published["codex"] = {".codex/agents/old.toml"};
  const CopyPartition partition = partition_copies(nullptr, Provider::claude, "alpha", "t", entries, {}, state);
  EXPECT_EQ(partition, (CopyPartition{entries, {}, {}}));
  record_repository_paths(runtime, "t", Provider::claude, partition, false);
  EXPECT_TRUE(runtime.clone.repository_status["t"].published["claude"].empty());
  EXPECT_EQ(runtime.clone.repository_status["t"].published["codex"].size(), 1u);
}

TEST_F(Screening, ATrackedCopyIsTheRepositorysInAnyLetterCase) {
  ASSERT_TRUE(view);
  state.put_file_snapshot("alpha", "t", std::nullopt, "agents/review.md", written_with("h"));
  // The first entry maps to .claude/agents/review.md, which equals the committed
  // .Claude/Agents/Review.md once that is lowercased. The second is not tracked and must stay in
  // the plan as it is.
  const std::vector<PlanEntry> entries{{"agents/review.md", FileDivergence::OutboundOnly},
                                       {"agents/other.md", FileDivergence::Synced}};
  const CopyPartition partition = partition_copies(view.get(), Provider::claude, "alpha", "t", entries, {}, state);
  EXPECT_EQ(partition.kept, (std::vector<PlanEntry>{{"agents/other.md", FileDivergence::Synced}}));
  EXPECT_EQ(partition.published, std::set<std::string>{".claude/agents/review.md"});
  // The copy now belongs to the repository, so the sync forgets that it wrote it.
  EXPECT_EQ(state.file_snapshot("alpha", "t", std::nullopt, "agents/review.md"), nullptr);
  record_repository_paths(runtime, "t", Provider::claude, partition, false);
  EXPECT_EQ(all_paths(runtime.clone.repository_status["t"].published),
            std::vector<std::string>{".claude/agents/review.md"});
}

TEST_F(Screening, CopiesInAPublishedSkillFolder) {
  ASSERT_TRUE(view);
  struct Case {
    const char* label;
    std::optional<std::string> snapshot_hash;  // none: the engine never wrote it
    std::optional<std::string> copy_hash;      // none: the copy is gone
    std::vector<PlanEntry> kept;
    std::set<std::string> leftovers;
    bool snapshot_after;
  };
  const std::string key = "skills/review/notes.md";
  // Each case plans the same push and differs in the recorded hash and the one found. Equal hashes
  // turn the push into a deletion, and the snapshot stays because a deletion needs it: without
  // one, sync_delete leaves the file alone. Different hashes mean someone's edit, so the file is
  // only listed. With no copy or no snapshot, the entry simply leaves the plan.
  const Case cases[] = {
      {"unchanged: withdrawn", "h1", "h1", {{key, FileDivergence::OutboundDelete}}, {}, true},
      {"edited: a leftover", "h1", "h2", {}, {".claude/skills/review/notes.md"}, true},
      {"gone: forgotten", "h1", std::nullopt, {}, {}, false},
      {"never written: untouched", std::nullopt, "h1", {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The screening drops snapshots from the state it is given, so each case gets its own.
    veltrix::sync::SyncState fresh = veltrix::sync::SyncState::empty();
    if (c.snapshot_hash) fresh.put_file_snapshot("alpha", "t", std::nullopt, key, written_with(*c.snapshot_hash));
    veltrix::sync::ObservationMap copies;
    // A copy without an entry in this map counts as gone, which is how the third case is told from
    // an edit.
    if (c.copy_hash) copies[key] = {*c.copy_hash, "t"};
    const CopyPartition partition = partition_copies(view.get(), Provider::claude, "alpha", "t",
                                                     {{key, FileDivergence::OutboundOnly}}, copies, fresh);
    EXPECT_EQ(partition.kept, c.kept);
    EXPECT_EQ(partition.leftovers, c.leftovers);
    EXPECT_TRUE(partition.published.empty());
    EXPECT_EQ(fresh.file_snapshot("alpha", "t", std::nullopt, key) != nullptr, c.snapshot_after);
  }
  EXPECT_TRUE(in_published_skill_folder(runtime, main, Provider::claude, "alpha", key));
  // The tracked file itself is not counted as lying in the folder, so the two kinds can be told
  // apart. The codex lookup below fails because that provider's skills go under .agents, where
  // nothing is committed.
  EXPECT_FALSE(in_published_skill_folder(runtime, main, Provider::claude, "alpha", "skills/review/SKILL.md"));
  EXPECT_FALSE(in_published_skill_folder(runtime, main, Provider::codex, "alpha", key));  // under .agents
}

TEST_F(Screening, TwoScreeningsOfOneProviderReplaceThenAdd) {
  // The last argument says whether to add to the lists. The second call replaces a with b and
  // empties the leftovers; the third adds c, giving b and c, and lists y alone because x is
  // already gone.
  record_repository_paths(runtime, "t", Provider::codex, {{}, {"a"}, {"x"}}, false);
  record_repository_paths(runtime, "t", Provider::codex, {{}, {"b"}, {}}, false);
  record_repository_paths(runtime, "t", Provider::codex, {{}, {"c"}, {"y"}}, true);
  const RepositoryStatus& status = runtime.clone.repository_status["t"];
  EXPECT_EQ(status.published.at("codex"), (std::set<std::string>{"b", "c"}));
  EXPECT_EQ(status.leftovers.at("codex"), std::set<std::string>{"y"});
  EXPECT_EQ(status.error, std::nullopt);
}

TEST_F(Screening, APushWaitsForTheNextPassOnceTheIndexChanged) {
  ASSERT_TRUE(view);
  // No view means no repository, so nothing stands in the way of a write.
  EXPECT_TRUE(copy_writable(nullptr, ".claude/agents/review.md"));
  EXPECT_TRUE(copy_writable(view.get(), ".claude/agents/new.md"));
  EXPECT_FALSE(copy_writable(view.get(), ".claude/agents/REVIEW.md"));
  EXPECT_FALSE(copy_writable(view.get(), ".claude/skills/review/notes.md"));
  // The commit touches neither path, but it changes the index. The view can no longer vouch for
  // what is untracked, so new.md, writable a moment ago, is refused until a new view is built.
  repos.commit(main, {{"docs/x.md", "x\n"}});
  EXPECT_FALSE(copy_writable(view.get(), ".claude/agents/new.md"));
}

TEST_F(Screening, TheLookupsFollowTheRecordedState) {
  EXPECT_EQ(repository_view(runtime, main / "" ), view);  // the same components
  // The lookup does not search upwards or downwards: the parent folder of main was never recorded,
  // so it has no state at all.
  EXPECT_EQ(repository_view(runtime, repos.root()), nullptr);
  EXPECT_EQ(repository_state_of(runtime, repos.root()), std::nullopt);
  runtime.clone.repository_states[folder_key(repos.root())] = {false, Failed{"x: y"}};
  EXPECT_EQ(repository_state_of(runtime, repos.root()), RepositoryState(Failed{"x: y"}));
  // A failure gives a null view just like a missing repository. Code that must not write after a
  // failure has to ask for the state instead.
  EXPECT_EQ(repository_view(runtime, repos.root()), nullptr);
}

TEST_F(Screening, TheNativeScreeningObservesLeftoversAndKeepsAnUnreadableOneListed) {
  const std::string key = "skills/review/notes.md";
  const fs::path copy = main / ".claude/skills/review/notes.md";
  write_file(copy, "edited\n");
  // The recorded text is not the hash of what the file holds, so the copy counts as edited.
  state.put_file_snapshot("alpha", "t", std::nullopt, key, written_with("as-written"));
  // The plan calls the copy synced and brings no observation of it, so the screening has to look
  // at the file itself.
  const ClaudePlan plan{{{key, FileDivergence::Synced}, {"agents/a.md", FileDivergence::OutboundOnly}}, {}, {}, {}, {}};
  // Only the copy in the published skill folder is a candidate; agents/a.md lies outside one and
  // needs no look.
  EXPECT_EQ(leftover_candidates(plan.entries, plan.copies, state, "alpha", "t", runtime, main),
            std::vector<std::string>{key});

  const ClaudePlan screened = check_provider_copies(runtime, main, "alpha", "t", {}, plan, state);
  EXPECT_EQ(screened.entries, (std::vector<PlanEntry>{{"agents/a.md", FileDivergence::OutboundOnly}}));
  // What was read from the disk is handed on with the plan, so later steps find the copy there.
  EXPECT_TRUE(screened.copies.contains(key));
  EXPECT_EQ(runtime.clone.repository_status["t"].leftovers["claude"],
            std::set<std::string>{".claude/skills/review/notes.md"});

  // Unreadable now (the folder cannot be listed by the user the run has): still a
  // leftover, neither written nor deleted.
  fs::permissions(repos.root(), fs::perms::owner_all | fs::perms::others_exec);
  ::chmod((main / ".claude/skills/review").c_str(), 0700);
  // Root may read any folder whatever its mode, so the check has to run as another user. The
  // outcome comes back as an exit code, zero only if the entry left the plan and the path is still
  // listed.
  const int answer = veltrix::testing::exit_code_as_nobody([&] {
    // Starts from the original plan, which holds no observation, so the file must be read again
    // and cannot be. Taking that for a missing copy would forget the file instead of listing it.
    const ClaudePlan again = check_provider_copies(runtime, main, "alpha", "t", {}, plan, state);
    const bool kept = again.entries == std::vector<PlanEntry>{{"agents/a.md", FileDivergence::OutboundOnly}};
    const bool listed = runtime.clone.repository_status["t"].leftovers["claude"] ==
                        std::set<std::string>{".claude/skills/review/notes.md"};
    return kept && listed ? 0 : 1;
  });
  ::chmod((main / ".claude/skills/review").c_str(), 0755);
  EXPECT_EQ(answer, 0);
}

}  // namespace
}  // namespace veltrix_lib::sync::repository_guard
