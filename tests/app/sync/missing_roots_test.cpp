// Targets whose folder vanished, with real repositories and worktrees, through cycles
// of the poller driven directly: when a target goes, when it stays, and what counts.
#include "app/repository/access.hpp"
#include "app/sync/missing_roots.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/poller.hpp"
#include "app/sync/poller_fixture.hpp"
#include "support/answer_texts.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::missing_roots {
namespace {

namespace fs = std::filesystem;
using testing::PollerWorld;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Tests write records straight into sync-targets.json, run poller cycles synchronously, then look
// at three results: the stored record, the count kept in the runtime's missing_root_cycles, and
// the events sent. A removal has to agree in all of them.
class MissingRoots : public PollerWorld {
 protected:
  void SetUp() override {
    PollerWorld::SetUp();
    held().home = std::nullopt;  // no global auto-target: the cycles stay cheap
  }

  std::string add_record(PersistedTarget target, const std::string& context = "acme") {
    const std::string id = target.id;
    // The callback returns an empty success so that the edit is accepted. This is EXPECT_TRUE
    // because ASSERT_TRUE cannot be used in a function that returns a value.
    EXPECT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
      blob.by_context[context].push_back(target);
      return std::expected<void, std::string>();
    }));
    return id;
  }
  static PersistedTarget record(const std::string& id, const fs::path& path, std::optional<GitTargetKind> kind,
                                std::optional<fs::path> main = std::nullopt,
                                std::optional<TargetSource> source = std::nullopt) {
    PersistedTarget target;
    target.id = id;
    target.path = path.string();
    target.added_at = "2026-01-01T00:00:00Z";
    target.git_kind = kind;
    if (main) target.git_main_repo = main->string();
    target.source = source;
    return target;
  }
  // A linked worktree of `repository` at `path`, made by git.
  void worktree(const fs::path& repository, const fs::path& path) {
    // The new branch is named after the folder. Git refuses -b for a branch that already exists,
    // so folder names must differ within one repository.
    repos.git(repository, {"worktree", "add", "-q", "-b", path.filename().string(), path.string()});
  }
  void cycles(int n) {
    for (int i = 0; i < n; ++i) polling::run_cycle(app());
  }
  // An absent entry comes back as nullopt, which the tests tell apart from a count of zero. The
  // value is copied out while the runtime lock is held.
  std::optional<std::uint32_t> count_of(const std::string& id) {
    auto locked = runtime->lock();
    const auto& counts = (*locked)->clone.missing_root_cycles;
    const auto found = counts.find(id);
    if (found == counts.end()) return std::nullopt;
    return found->second;
  }
  // The expected text fixes the field order and the context "acme". json_text supplies the quotes
  // around the path as well as its escaping.
  std::string removed_event(const std::string& id, const fs::path& path) {
    return R"({"kind":"target_auto_removed","target_id":")" + id + R"(","context":"acme","path":)" +
           veltrix::testing::json_text(path.string()) + "}";
  }
  // Looser than removed_event: the kind and the id need only occur in the same event, and neither
  // path nor context is compared.
  bool removal_sent(const std::string& id) {
    for (const std::string& json : sent()) {
      if (json.find("target_auto_removed") != std::string::npos && json.find(id) != std::string::npos) return true;
    }
    return false;
  }

  fs::path main = repos.published_clone({{"README.md", "main\n"}}, "main");
};

TEST_F(MissingRoots, AWorktreeRemovedByGitGoesAtTheSecondCycleWithoutADismissal) {
  const fs::path wt = repos.root() / "wt";
  worktree(main, wt);
  // Git deletes the folder and its own listing entry together, so main no longer lists wt when the
  // record is added.
  repos.git(main, {"worktree", "remove", wt.string()});
  const std::string id = add_record(record("w1", wt, GitTargetKind::worktree, main));

  // Count 1 is not a due count, so the first cycle only records that the folder is missing.
  cycles(1);
  EXPECT_TRUE(stored(id));
  EXPECT_EQ(count_of(id), 1u);
  cycles(1);
  EXPECT_FALSE(stored(id));
  const auto all = sent();
  ASSERT_EQ(count("target_auto_removed"), 1u) << joined();
  bool found = false;
  for (const std::string& json : all) found = found || json.find(removed_event(id, wt)) != std::string::npos;
  EXPECT_TRUE(found) << joined();
  // A dismissal would show up as an entry in by_context; an automatic removal must leave none.
  auto dismissed = storage::load_dismissed(dir / "sync-targets.json");
  ASSERT_TRUE(dismissed);
  EXPECT_TRUE(dismissed->by_context.empty());
  cycles(1);
  EXPECT_EQ(count_of(id), std::nullopt);
}

TEST_F(MissingRoots, AWorktreeStillListedStaysAndIsAskedAgainAtCounts20And40) {
  // Two repositories are needed because pruning acts on a whole repository: pruning main drops
  // `first` while `second` stays listed.
  const fs::path other_main = repos.published_clone({{"README.md", "other\n"}}, "other-main");
  const fs::path first = repos.root() / "first";
  const fs::path second = repos.root() / "second";
  worktree(main, first);
  worktree(other_main, second);
  // Deleting the folders by hand leaves git's entries in place, so both worktrees stay listed
  // until a prune.
  fs::remove_all(first);
  fs::remove_all(second);
  const std::string a = add_record(record("a", first, GitTargetKind::worktree, main));
  const std::string b = add_record(record("b", second, GitTargetKind::worktree, other_main));

  // These cycles pass the due count 2, where both repositories still list their worktree and so
  // both targets stay.
  cycles(19);
  EXPECT_TRUE(stored(a) && stored(b));
  repos.git(main, {"worktree", "prune"});
  cycles(1);  // count 20
  EXPECT_FALSE(stored(a));
  EXPECT_TRUE(stored(b));
  // The listing is gone from here on, yet b must stay until count 40, which shows that its
  // repository is asked only at due counts.
  repos.git(other_main, {"worktree", "prune"});
  cycles(19);  // counts 21 to 39 ask nobody
  EXPECT_TRUE(stored(b));
  EXPECT_EQ(count_of(b), 39u);
  cycles(1);
  EXPECT_FALSE(stored(b));
  EXPECT_EQ(count("target_auto_removed"), 2u) << joined();
}

TEST_F(MissingRoots, AWorkflowRootGoesAtCount2WithoutAskingItsRepository) {
  const fs::path wt = repos.root() / "wt";
  worktree(main, wt);
  fs::remove_all(wt);  // still listed by main
  const std::string id =
      add_record(record("root", wt, GitTargetKind::worktree, main, TargetSource::workflow_root));
  // Main would still answer that the worktree is listed, and that answer keeps an ordinary
  // worktree record. Removal at count 2 therefore shows that the workflow_root source decides
  // alone.
  cycles(2);
  EXPECT_FALSE(stored(id));
  EXPECT_TRUE(removal_sent(id));
}

TEST_F(MissingRoots, ACloneAndATargetOfNoKindBesideAPresentCloneStay) {
  const fs::path present = repos.published_clone({{"README.md", "here\n"}}, "present");
  add_record(record("present", present, GitTargetKind::clone));
  const std::string clone_id = add_record(record("clone", repos.root() / "gone-clone", GitTargetKind::clone));
  const std::string plain_id = add_record(record("plain", repos.root() / "gone-plain", std::nullopt));
  cycles(2);
  EXPECT_TRUE(stored(clone_id));
  EXPECT_TRUE(stored(plain_id));
  // The missing folder was noticed and its count is a due one, so the target does not stay merely
  // because it was too early.
  EXPECT_EQ(count_of(plain_id), 2u);
  EXPECT_EQ(count("target_auto_removed"), 0u);
}

TEST_F(MissingRoots, AFailingRemovalIsLoggedAtCounts2_20And40Only) {
  const std::string id =
      add_record(record("root", repos.root() / "gone", std::nullopt, std::nullopt, TargetSource::workflow_root));
  // A state file that does not parse makes the removal fail, while the target registry itself
  // remains readable.
  write_file(dir / "sync-state.json", "not json");
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
  // One cycle past 40 shows that the warning is tied to counts 2, 20 and 40 and does not repeat at
  // 41.
  cycles(41);
  // The log is shut down before it is read, so that the file is complete.
  veltrix::platform::shutdown_log();
  EXPECT_TRUE(stored(id));
  const std::string log = read_file(dir / "logs" / "veltrix.log");
  const std::string line =
      "[warning] [veltrix_lib::sync::missing_roots] missing-root auto-remove of target `root` failed: ";
  std::size_t lines = 0;
  for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 3u) << log;
  // A failed removal neither resets nor stops the count; otherwise the attempts at 20 and 40 would
  // not come.
  EXPECT_EQ(count_of(id), 41u);
}

TEST_F(MissingRoots, AFolderThatComesBackOrATargetReconfiguredMeanwhileLosesItsCount) {
  const fs::path folder = repos.root() / "flaky";
  const std::string id =
      add_record(record("root", folder, std::nullopt, std::nullopt, TargetSource::workflow_root));
  cycles(1);
  EXPECT_EQ(count_of(id), 1u);
  fs::create_directories(folder);
  cycles(1);
  EXPECT_EQ(count_of(id), std::nullopt);
  // The folder vanishes a second time. Had the earlier 1 been kept, this cycle would reach 2 and
  // remove the target; it starts again at 1 instead.
  fs::remove_all(folder);
  cycles(1);
  EXPECT_EQ(count_of(id), 1u);

  // At the due count the target is reconfigured to an existing folder before its removal.
  const fs::path elsewhere = repos.root() / "elsewhere";
  fs::create_directories(elsewhere);
  testing::before_missing_root_removal = [&](const std::string& due) {
    ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
      for (PersistedTarget& target : blob.by_context["acme"]) {
        if (target.id == due) target.path = elsewhere.string();
      }
      return std::expected<void, std::string>();
    }));
  };
  // This cycle brings the count to 2, so the hook runs. The removal must then respect the changed
  // path: the record stays, its count is dropped and no event goes out.
  cycles(1);
  ASSERT_TRUE(stored(id));
  EXPECT_EQ(stored(id)->path, elsewhere.string());
  EXPECT_EQ(count_of(id), std::nullopt);
  EXPECT_EQ(count("target_auto_removed"), 0u);
}

TEST_F(MissingRoots, ANewRuntimeStartsEveryCountAtZero) {
  const std::string id = add_record(record("c", repos.root() / "gone", GitTargetKind::clone));
  cycles(3);
  EXPECT_EQ(count_of(id), 3u);
  {
    // The inner block releases the runtime lock before count_of takes it again.
    auto locked = runtime->lock();
    // The rebuild discards the counts held with the clone. Home is cleared again, as in SetUp, to
    // keep the next cycle cheap.
    ASSERT_TRUE((*locked)->rebuild_for_clone());
    (*locked)->home = std::nullopt;
  }
  EXPECT_EQ(count_of(id), std::nullopt);
  cycles(1);
  EXPECT_EQ(count_of(id), 1u);
}

TEST_F(MissingRoots, EveryCandidateIsAskedInOrderAndOnlyARepositoryAnswers) {
  const fs::path wt = repos.root() / "wt";
  worktree(main, wt);
  write_file(repos.root() / "file", "x");
  const fs::path plain = repos.root() / "plain";
  fs::create_directories(plain);
  auto lease = repository_access::read_lease(app());
  ASSERT_TRUE(lease);
  const git::GitRunner git;
  using target::WorktreeListing;
  const std::vector<std::string> candidates = {(repos.root() / "missing").string(), (repos.root() / "file").string(),
                                               plain.string(), main.string()};
  // Results line up with the candidates, and an unknown does not end the search: main comes last
  // and still answers yes. The trailing slash on the worktree path must not prevent the match.
  EXPECT_EQ(classify_candidates(git, candidates, wt.string() + "/", *lease),
            (std::vector<WorktreeListing>{WorktreeListing::unknown, WorktreeListing::unknown,
                                          WorktreeListing::unknown, WorktreeListing::yes}));
  // The path differs only in case, so a real repository answers no, as opposed to the unknown of a
  // folder that cannot answer.
  EXPECT_EQ(classify_candidates(git, {main.string()}, repos.root() / "WT", *lease),
            std::vector<WorktreeListing>{WorktreeListing::no});
  EXPECT_TRUE(classify_candidates(git, {}, wt, *lease).empty());
  // No copy of the lease may outlive the calls, so the test is its sole holder again.
  EXPECT_EQ(lease->use_count(), 1);
}

TEST(MissingRootCounts, DueAt2ThenEveryMultipleOf20) {
  std::vector<std::uint32_t> due;
  // The range starts at 0 because 0 is a multiple of 20 and still must not be due.
  for (std::uint32_t n = 0; n <= 61; ++n) {
    if (removal_due(n)) due.push_back(n);
  }
  EXPECT_EQ(due, (std::vector<std::uint32_t>{2, 20, 40, 60}));
}

TEST(MissingRootCounts, CountsRiseTogetherAndSaturate) {
  // 4294967295 is the largest 32-bit value; one more would wrap to 0 and start the due counts
  // afresh. So b stays there, a goes from 1 to 2, and c, which has no entry, starts at 1.
  std::unordered_map<std::string, std::uint32_t> counts{{"a", 1}, {"b", 4294967295u}};
  MissingRoot a{"acme", {}, 0};
  a.target.id = "a";
  MissingRoot b{"acme", {}, 0};
  b.target.id = "b";
  MissingRoot c{"beta", {}, 0};
  c.target.id = "c";
  const auto counted = count_missing_roots({a, b, c}, counts);
  ASSERT_EQ(counted.size(), 3u);
  EXPECT_EQ(counted[0].cycles, 2u);
  EXPECT_EQ(counted[1].cycles, 4294967295u);
  EXPECT_EQ(counted[2].cycles, 1u);
}

}  // namespace
}  // namespace veltrix_lib::sync::missing_roots
