// Provider sync's operations chained as a pass chains them, cycle after cycle: an
// Antigravity agent that loses its name to a new agent is withdrawn, and an invalid
// agent keeps its copy and is reported once per episode.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/fs/self_writes.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/provider_sync/classify.hpp"
#include "app/sync/provider_sync/distribute.hpp"
#include "app/sync/provider_sync/observe.hpp"
#include "app/sync/provider_sync/skipped_notices.hpp"
#include "app/sync/runtime.hpp"
#include "app/test_app.hpp"
#include "core/sync/sync_state.hpp"
#include "provider_fixture.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

using testing::agent_text;
namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
using kinds::SyncEvent;

template <class Kind>
std::size_t count(const std::vector<SyncEvent>& events) {
  return std::ranges::count_if(events, [](const SyncEvent& e) { return std::holds_alternative<Kind>(e.value); });
}

// The runtime, withdrawal records and sync state are members, so what one cycle leaves in them
// meets the next one, as with real passes. Events pile up too, until a test clears them.
class ProviderCycle : public testing::ProviderFixture {
 protected:
  // One automatic pass of `provider` over the one target.
  void cycle(Provider provider) {
    // The sources are scanned anew on each call, so a file a test puts between two cycles is seen
    // by the second.
    const ProviderPlan plan = plan_provider_copies(provider, runtime.clone.translations, data, "acme", sources());
    report_skipped_deploys(runtime, provider, "acme", skipped_reasons(std::span(&plan, 1)), events);
    // Stays empty when the state holds nothing for the context or target, as on a test's first
    // cycle. Looking up with find keeps the state from gaining empty entries.
    veltrix::sync::SnapshotMap recorded;
    if (auto context = state.contexts.find("acme"); context != state.contexts.end()) {
      if (auto found = context->second.targets.find("t"); found != context->second.targets.end()) {
        recorded = found->second.for_provider(veltrix::sync::provider_id(provider)).files;
      }
    }
    // The filter runs before both observing and classifying, so the two work from the same
    // snapshots. It changes only this local map, and the state keeps its own.
    recorded = exclude_skipped_snapshots(plan, recorded);
    const ObservationItem item{&target, &plan, &recorded};
    // One item goes in, so front() is this target's observations. The item holds pointers to the
    // locals above, which must outlive the call.
    ObservationMap observed = std::move(observe_pass_targets(provider, std::span(&item, 1), "acme").front());
    const ProviderClassification classified = classify_provider_copies(plan, recorded, std::move(observed));
    std::vector<apply::DeleteCandidate> candidates;
    distribute_provider_copies(
        ProviderCopies{provider, data, "acme", active, plan, classified.entries, classified.observations},
        apply::DiffOutputs{state, events, candidates, self_writes, effects});
    // The batch is committed before any withdrawal is planned. A failed ASSERT returns from
    // cycle() only; the test that called it goes on.
    ASSERT_TRUE(apply::commit_write_batch(effects).has_value());

    const pending_deletes::WithdrawalRun run{app.app(), runtime, records, "acme", data, state, events};
    const Provider providers[] = {provider};
    // The candidates that distribution collected become rows here, limited to this pass's
    // provider. The records handed over in `run` outlive the call, which lets a copy be left alone
    // by one cycle and removed by the next.
    pending_deletes::WithdrawalPlan withdrawals =
        pending_deletes::plan_withdrawals(run, candidates, {}, false, true, providers);
    for (std::size_t i = 0; i < withdrawals.rows.size(); ++i) {
      pending_deletes::withdraw_row(withdrawals, i, run, pending_deletes::WithdrawMode::decided);
    }
  }

  veltrix_lib::testing::TestApp app;
  SyncRuntime runtime =
      SyncRuntime::create(std::nullopt, dir / "sync-targets.json", dir / "sync-state.json", dir / "sync-log.json");
  WithdrawalRecords records;
  // The id must stay "t", the one cycle() looks up in the state; with another, no recorded
  // snapshot would be found.
  apply::ActiveTarget active{"t", target, {}};
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  std::vector<SyncEvent> events;
  veltrix_lib::fs::self_writes::RecentSelfWrites self_writes;
  apply::EffectContext effects{dir / "sync-pending-effects.json", std::nullopt, {}, {}, {}};
};

TEST_F(ProviderCycle, AnAgentLosingItsNameToANewAgentGoesOnTheSecondCycle) {
  put("agents/z-review.md", agent_text("reviewer"));
  cycle(Provider::antigravity);
  ASSERT_TRUE(fs::exists(target / ".agents/agents/z-review.md"));

  // "Reviewer" and "reviewer" collide although their case differs, and the newcomer wins even
  // though z-review.md was deployed first.
  put("agents/reviewer.md", agent_text("Reviewer"));
  // Cleared once for the two cycles that follow, so the final counts cover both: one push, one
  // removal and one skip notice in total.
  events.clear();
  cycle(Provider::antigravity);
  EXPECT_TRUE(fs::exists(target / ".agents/agents/z-review.md"));  // the first sighting waits
  EXPECT_EQ(count<kinds::Pushed>(events), 1u);                       // the winner's copy
  cycle(Provider::antigravity);
  EXPECT_FALSE(fs::exists(target / ".agents/agents/z-review.md"));
  EXPECT_TRUE(fs::exists(target / ".agents/agents/reviewer.md"));
  EXPECT_EQ(count<kinds::OutputRemoved>(events), 1u);
  // The loser's source file still exists, so its copy's removal must not be told as a deletion
  // made upstream.
  EXPECT_EQ(count<kinds::PropagatedUpstreamDelete>(events), 0u);
  EXPECT_EQ(count<kinds::ProviderDeploySkipped>(events), 1u);
  EXPECT_EQ(count<kinds::PushFailed>(events), 0u);
}

// The same collision as for Antigravity, but under Codex the older copy outlasts even a third
// cycle.
TEST_F(ProviderCycle, TheCodexLoserKeepsItsCopy) {
  put("agents/z-review.md", agent_text("reviewer"));
  cycle(Provider::codex);
  put("agents/reviewer.md", agent_text("Reviewer"));
  events.clear();
  for (int i = 0; i < 3; ++i) cycle(Provider::codex);
  EXPECT_TRUE(fs::exists(target / ".codex/agents/z-review.toml"));
  // Comparing the whole list also fixes the order and rules out repeats: three cycles give one
  // notice, reported before distribution, then one push.
  EXPECT_EQ(events, (std::vector<SyncEvent>{
                        {kinds::ProviderDeploySkipped{
                            "codex", "acme", "agents/z-review.md",
                            {ipc::dto::ArtifactIdDto::Agent{{ipc::dto::ContextScopeDto::Named{"acme"}}, "z-review"}},
                            "agent name `reviewer` is already deployed by `reviewer` \xE2\x80\x94 Codex keys "
                            "subagents by name"}},
                        {kinds::Pushed{"t",
                                       {ipc::dto::ArtifactIdDto::Agent{{ipc::dto::ContextScopeDto::Named{"acme"}},
                                                                       "reviewer"}},
                                       "codex"}}}));
}

TEST_F(ProviderCycle, AnInvalidAgentKeepsItsCopyAndIsReportedOncePerEpisode) {
  put("agents/a.md", agent_text("a"));
  cycle(Provider::codex);
  const std::string copy = testing::read_file(target / ".codex/agents/a.toml");
  // The front matter has a name but no description, which makes the agent invalid.
  put("agents/a.md", "---\nname: a\n---\nNo description.\n");
  events.clear();
  for (int i = 0; i < 3; ++i) cycle(Provider::codex);
  EXPECT_EQ(count<kinds::ProviderDeploySkipped>(events), 1u);
  // With the skip notice as the sole event, no cycle pushed, removed or failed anything.
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(testing::read_file(target / ".codex/agents/a.toml"), copy);

  // A cycle over the valid source ends the episode, so the next breakage is reported again.
  // Clearing the events after it leaves just the last cycle's to count.
  put("agents/a.md", agent_text("a"));
  cycle(Provider::codex);
  put("agents/a.md", "---\nname: a\n---\nStill no description.\n");
  events.clear();
  cycle(Provider::codex);
  EXPECT_EQ(count<kinds::ProviderDeploySkipped>(events), 1u);
}

}  // namespace
}  // namespace veltrix_lib::sync::provider_sync
