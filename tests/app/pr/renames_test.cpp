// The composer's in-app renames in real clones: chains collapsed, pairs kept only while
// git and the disk still see the move, and the stored ledger pruned to those pairs.
#include "app/pr/renames.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data/artifact_ids.hpp"
#include "app/data/workspace_state.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/run_task.hpp"
#include "app/test_app.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::commands::renames {
namespace {

using ipc::dto::pr::RenamePairDto;
using pr::rename_ledger::RenameLedger;
using veltrix::model::ArtifactId;
using veltrix::testing::write_file;
using Pairs = std::vector<RenamePair>;

RenamePairDto prompts(std::string from, std::string to) {
  return {artifact_id_to_dto(ArtifactId{ArtifactId::Prompt{std::move(from)}}),
          artifact_id_to_dto(ArtifactId{ArtifactId::Prompt{std::move(to)}})};
}

class Renames : public ::testing::Test {
 protected:
  // The listing reads its ledger path from the runtime and refuses to work until the session is
  // loaded. The lock is released when the constructor ends, so the tests and the listing can take
  // it again.
  Renames() {
    auto held = runtime->lock().value();
    held->ledger_path = ledger;
    held->session_loaded = true;
  }

  // Writes to the ledger file directly, not through the runtime. No clock is passed, so a test
  // that needs the stamp must read it back. A failed ASSERT leaves only this helper, not the
  // calling test.
  void hint(std::string_view from, std::string_view to) {
    ASSERT_TRUE(pr::rename_ledger::record_rename_hint(ledger, from, to).has_value());
  }
  RenameLedger stored() { return pr::rename_ledger::load_rename_ledger(ledger).value(); }

  // Members are initialised in the order declared: the runner, the clone and the paths all need
  // `repos`, and the runtime needs the ledger path and the app.
  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
  std::filesystem::path clone = repos.published_clone({{"prompts/a.md", "a\n"},
                                                       {"prompts/merged.md", "m\n"},
                                                       {"prompts/back.md", "k\n"},
                                                       {"prompts/old.md", "o\n"}});
  std::filesystem::path ledger = repos.root() / "rename-ledger.json";
  testing::TestApp test_app;
  // The test keeps a share in the same runtime that the app uses, so changes made here are seen by
  // the listing.
  std::shared_ptr<pr::ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<pr::ManagedPrRuntime>(
      pr::build_pr_runtime(repos.root() / "pr-state.json", repos.root() / "pr-log.json", ledger)));
};

TEST_F(Renames, AChainCollapsesToOnePairAndTheLedgerToItsEntry) {
  std::filesystem::remove(clone / "prompts/a.md");
  // The text differs from the published a.md, yet the pair is kept: renames are matched by path,
  // not by content. b.md never exists on disk, and the chain still holds.
  write_file(clone / "prompts/c.md", "a, renamed twice\n");
  hint("prompts/a.md", "prompts/b.md");
  hint("prompts/b.md", "prompts/c.md");
  // Must be read before the listing rewrites the ledger. The collapsed entry keeps the stamp of
  // the last hop, the one stored under c.md.
  const std::string captured = stored().entries.at("prompts/c.md").captured_at;
  EXPECT_EQ(list_renames_impl(test_app.app(), git, clone), (std::vector{prompts("a", "c")}));
  RenameLedger pruned;
  pruned.insert_entry("prompts/a.md", "prompts/c.md", captured);
  EXPECT_EQ(stored(), pruned);
  // The prune updates the runtime's copy along with the file.
  EXPECT_EQ(runtime->lock().value()->rename_ledger, pruned);
  EXPECT_EQ(live_rename_pairs(git, clone, pruned), (Pairs{{"prompts/a.md", "prompts/c.md"}}));
}

TEST_F(Renames, StalePairsGoAndLoseTheirHints) {
  // With the old file gone, the hint to a.md can fail only because a.md is unchanged from main.
  std::filesystem::remove(clone / "prompts/merged.md");
  std::filesystem::remove(clone / "prompts/old.md");
  write_file(clone / "prompts/unpublished-new.md", "u\n");
  write_file(clone / "prompts/back-new.md", "k2\n");
  write_file(clone / "prompts/live.md", "o2\n");
  write_file(clone / "notes.txt", "o3\n");
  hint("prompts/old.md", "prompts/reverted.md");          // the new file is gone again
  hint("prompts/merged.md", "prompts/a.md");              // the new path equals main
  hint("prompts/unpublished.md", "prompts/unpublished-new.md");  // main never had the old one
  hint("prompts/back.md", "prompts/back-new.md");         // the old file is on disk again
  hint("prompts/old.md", "prompts/live.md");
  hint("prompts/old.md", "notes.txt");                    // live, but no artifact
  // Two pairs are still live, but notes.txt has no artifact id and so cannot be listed.
  EXPECT_EQ(list_renames_impl(test_app.app(), git, clone), (std::vector{prompts("old", "live")}));
  // One old path may have several live new paths. The pairs come ordered by new path, so notes.txt
  // is first.
  EXPECT_EQ(live_rename_pairs(git, clone, stored()),
            (Pairs{{"prompts/old.md", "notes.txt"}, {"prompts/old.md", "prompts/live.md"}}));
  // Six hints with six different new paths were stored. The prune keeps each live pair, including
  // the one the listing leaves out.
  EXPECT_EQ(stored().entries.size(), 2u);
}

// Each hint's old path is the other's new path, so the chain has no starting file and both entries
// are pruned.
TEST_F(Renames, ACycleGivesNothing) {
  hint("prompts/a.md", "prompts/b.md");
  hint("prompts/b.md", "prompts/a.md");
  EXPECT_EQ(list_renames_impl(test_app.app(), git, clone), std::vector<RenamePairDto>{});
  EXPECT_EQ(stored(), RenameLedger{});
}

TEST_F(Renames, AHintRecordedDuringTheListingSurvivesIt) {
  std::filesystem::remove(clone / "prompts/old.md");
  hint("prompts/old.md", "prompts/reverted.md");
  // The callback runs after the ledger is read and before the prune, so the new hint makes the
  // stored ledger differ from the expected one. The listing then fails as a whole and the stale
  // reverted.md hint stays too.
  auto listed = list_renames_impl(test_app.app(), git, clone, [&] { hint("prompts/x.md", "prompts/y.md"); });
  EXPECT_EQ(listed, (std::expected<std::vector<RenamePairDto>, std::string>(
                        std::unexpected("Rename hints changed; refresh before retrying"))));
  EXPECT_TRUE(stored().entries.contains("prompts/y.md"));
  EXPECT_TRUE(stored().entries.contains("prompts/reverted.md"));
}

TEST_F(Renames, APoisonedRuntimeOnlyPostponesThePrune) {
  std::filesystem::remove(clone / "prompts/old.md");
  // A stale hint gives the listing something to prune; the unchanged file below then shows that
  // the prune did not happen.
  hint("prompts/old.md", "prompts/reverted.md");
  const RenameLedger before = stored();
  using Answer = std::expected<std::vector<RenamePairDto>, std::string>;

  // A poisoned runtime at the prune only postpones it.
  EXPECT_EQ(list_renames_impl(test_app.app(), git, clone, [&] { testing::poison(*runtime); }), Answer{});
  EXPECT_EQ(stored(), before);
  // Here the runtime is poisoned before the listing starts, so it fails at once instead of only
  // skipping the prune.
  EXPECT_EQ(list_renames_impl(test_app.app(), git, clone),
            Answer(std::unexpected(std::string(pr::kPrRuntimeLockPoisoned))));
}

TEST_F(Renames, AnotherCloneOrNoneRefusesTheListing) {
  std::filesystem::remove(clone / "prompts/old.md");
  hint("prompts/old.md", "prompts/reverted.md");
  using Answer = std::expected<std::vector<RenamePairDto>, std::string>;
  // The temporary lock ends with this statement, so the listing can lock the runtime again after
  // the callback.
  auto switch_clone = [&] { runtime->lock().value()->ledger_path = repos.root() / "other-ledger.json"; };
  EXPECT_EQ(list_renames_impl(test_app.app(), git, clone, switch_clone),
            Answer(std::unexpected("The data repository changed; refresh rename hints")));
  // The refusal comes before any write: the stale hint is still in the first clone's ledger.
  EXPECT_EQ(stored().entries.size(), 1u);
  runtime->lock().value()->session_loaded = false;
  EXPECT_EQ(list_renames_impl(test_app.app(), git, clone),
            Answer(std::unexpected("The repository is still loading; retry when it finishes")));

  // An app that manages no such runtime has no hints to offer, which is an empty list and not an
  // error.
  testing::TestApp bare_app;
  EXPECT_EQ(list_renames_impl(bare_app.app(), git, clone), Answer{});
}

TEST_F(Renames, TheCommandReadsNoLedgerOutsideARepository) {
  // Reading this text as a ledger fails, so a successful answer shows that the file was not read.
  write_file(ledger, "{ not a ledger");
  using Answer = std::expected<std::vector<RenamePairDto>, std::string>;
  // The workspace must be installed first, as the command takes its lease and state from the app.
  // get() waits for the task, which keeps the captured references valid while it runs.
  auto listed = [&](const std::filesystem::path& root) {
    EXPECT_TRUE(install_workspace(test_app.app(), veltrix::workspace::Workspace::load(root).value()).has_value());
    return testing::run_task<Answer>(test_app.app().runtime(), [&] {
             return pr_list_renames({*repository_access::read_lease(test_app.app())}, test_app.app(),
                                    {test_app.app().state<ManagedWorkspace>()});
           })
        .get();
  };
  const std::filesystem::path linked = repos.root() / "linked";
  repos.git(clone, {"worktree", "add", "--quiet", linked.string()});
  EXPECT_EQ(listed(linked), Answer{});  // its `.git` is a file
  // The same call on the real clone does reach the broken ledger and fails, so the empty answer
  // above comes from the kind of root.
  EXPECT_FALSE(listed(clone).has_value());
}

}  // namespace
}  // namespace veltrix_lib::commands::renames
