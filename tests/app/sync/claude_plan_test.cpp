// The native-layout plan of one target from a real context scan and copies in a real
// target folder.
#include "app/sync/claude_plan.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/target_layout.hpp"
#include "core/content_hash.hpp"
#include "core/sync/sync_state.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync {
namespace {

namespace fs = std::filesystem;
using veltrix::sync::FileDivergence;
using veltrix::sync::SyncState;
using veltrix::testing::Succeeds;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Builds a command file with its front matter. The extra text goes just before the closing "---",
// so it must end with its own newline, as in "draft: true\n".
std::string command(std::string_view name, std::string_view extra = "", std::string_view body = "Run\n") {
  return "---\nname: " + std::string(name) + "\ndescription: d\n" + std::string(extra) + "---\n" + std::string(body);
}

class ClaudePlanning : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path acme = data_ / "contexts/acme";
    write_file(acme / "commands/c.md", command("c"));
    write_file(acme / "commands/draft.md", command("draft", "draft: true\n"));
    // The byte 0xff never occurs in valid UTF-8, so this draft differs from draft.md in being
    // unreadable as text. That is why it is held instead of left out.
    write_file(acme / "commands/broken.md", command("broken", "draft: true\n", "\xff\n"));
    write_file(acme / "memories/AGENTS.md", "# acme\n");
    write_file(acme / "memories/team/AGENTS.md", "# team\n");
    // A CLAUDE.md next to the team's AGENTS.md makes this the memory that keeps its own file and
    // gets no plan entry.
    write_file(acme / "memories/team/CLAUDE.md", "# old team\n");
    // The folder name equals the worktree name that plan() passes in, which is what excludes this
    // memory.
    write_file(acme / "memories/wt1/AGENTS.md", "# in a worktree\n");
    write_file(data_ / "contexts/global/memories/AGENTS.md", "# everyone\n");
    fs::create_directories(root_);
  }

  // Scans the context and plans it for target "t1", the id a test must use when it records copies
  // in the state. The checks are EXPECT with an empty fallback because ASSERT cannot be used in a
  // function that returns a value; a failed scan is reported and the test goes on with an empty
  // plan.
  ClaudePlan plan(std::string_view context, const SyncState& state = SyncState::empty()) {
    auto scan = repository_guard::scan_target_sources(data_.path(), context);
    EXPECT_THAT(scan, Succeeds());
    auto planned = build_claude_plan(scan.value_or(repository_guard::TargetScan{}), state, context, "t1", root_,
                                     {"wt1"});
    EXPECT_THAT(planned, Succeeds());
    return planned.value_or(ClaudePlan{});
  }

  // Keeps the order of the entries, so comparing the result with a vector checks the order of the
  // plan as well.
  static std::vector<std::string> keys_of(const ClaudePlan& plan) {
    std::vector<std::string> keys;
    for (const auto& [key, divergence] : plan.entries) keys.push_back(key);
    return keys;
  }

  TempDir data_;
  TempDir target_;
  fs::path root_ = target_ / "project";
};

TEST_F(ClaudePlanning, DraftsWorktreesAndKeptMemoriesHaveNoEntry) {
  const ClaudePlan planned = plan("acme");
  // The invalid draft stays and is held; the valid one, the memory that keeps its
  // CLAUDE.md and the memory that would land in a worktree folder are not planned.
  EXPECT_EQ(keys_of(planned),
            (std::vector<std::string>{"commands/broken.md", "commands/c.md", "memories/AGENTS.md"}));
  // A held key also stays among the entries: broken.md appears in both.
  EXPECT_EQ(planned.held, (veltrix::sync::KeySet{"commands/broken.md"}));
  EXPECT_FALSE(planned.sources.contains("commands/draft.md"));
  EXPECT_FALSE(planned.sources.contains("memories/wt1/AGENTS.md"));
  // The team memory has no entry, yet its key is still known to the plan. Absence from the entries
  // therefore does not mean that the source is gone.
  EXPECT_TRUE(planned.keys.contains("memories/team/AGENTS.md"));
  for (const auto& [key, divergence] : planned.entries) EXPECT_EQ(divergence, FileDivergence::OutboundOnly) << key;
}

TEST_F(ClaudePlanning, ANamedMemoryIsComparedWithThePointerAndTheGlobalOneWithItsText) {
  // The copy holds only the pointer line, with a CRLF ending, and must still count as Synced. The
  // text of the memory, "# acme", plays no part in the comparison for a named context.
  write_file(root_ / "CLAUDE.md", "@AGENTS.md\r\n");
  const ClaudePlan named = plan("acme");
  EXPECT_EQ(named.sources.at("memories/AGENTS.md").hash, agents_pointer_hash());
  // Stops the test before back() is called on an empty vector, which would be undefined.
  ASSERT_FALSE(named.entries.empty());
  EXPECT_EQ(named.entries.back(), (repository_guard::PlanEntry{"memories/AGENTS.md", FileDivergence::Synced}));

  const ClaudePlan global = plan("global");
  EXPECT_EQ(global.sources.at("memories/AGENTS.md").hash, veltrix::file_hash_for_sync("# everyone\n"));
}

TEST_F(ClaudePlanning, ARecordedCopyWhoseSourceLeftIsWithdrawnAndAnEditedCopyRewritten) {
  SyncState state = SyncState::empty();
  // An empty snapshot is enough here: the key is recorded for "t1" and has no source, which makes
  // its entry an OutboundDelete.
  state.put_file_snapshot("acme", "t1", std::nullopt, "commands/gone.md", {});
  write_file(root_ / ".claude/commands/gone.md", "old\n");
  // This copy differs from its source by one added line and has no record in the state. It is
  // planned as OutboundOnly, so the source is to overwrite the edit.
  write_file(root_ / ".claude/commands/c.md", command("c") + "edited\n");
  const ClaudePlan planned = plan("acme", state);
  EXPECT_EQ(planned.entries,
            (std::vector<repository_guard::PlanEntry>{{"commands/broken.md", FileDivergence::OutboundOnly},
                                                      {"commands/c.md", FileDivergence::OutboundOnly},
                                                      {"commands/gone.md", FileDivergence::OutboundDelete},
                                                      {"memories/AGENTS.md", FileDivergence::OutboundOnly}}));
  EXPECT_TRUE(planned.copies.contains("commands/gone.md"));
  // The withdrawn file is listed among the copies but not among the keys, unlike the team memory,
  // whose source still exists.
  EXPECT_FALSE(planned.keys.contains("commands/gone.md"));
}

}  // namespace
}  // namespace veltrix_lib::sync
