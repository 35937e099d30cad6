// The distribution-outcome table: the latest outcome per copy, failures that outlive
// synced snapshots, the per-context merge into the status rows, the token scope, the
// keep-if clean-up, and the retention of configured targets' records.
#include "app/sync/outcomes.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ipc/dto/sync_events.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "app/sync/targets.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync {
namespace {

namespace kinds = ipc::dto::sync_events;
using ipc::dto::sync::SyncFileStateDto;
using ipc::dto::sync::SyncStatusDto;
using ipc::dto::ContextScopeDto;
using testing::prompt;
using testing::push_failed;
using testing::pushed;
using testing::skill;
using testing::SyncEvent;
using State = SyncFileStateDto;

// The table holds rows for one token at a time, so tests that want rows to accumulate must pass
// this same value to both recording and reading.
constexpr std::string_view kToken = "u/1";

// The event can carry several target and state pairs; one is enough here. The trailing flag and
// numbers are fixed because these tests vary only target, artifact and state.
SyncEvent resolved(const std::string& target, ipc::dto::ArtifactIdDto id, State state) {
  return {kinds::ConflictResolved{"alpha", "skills/s/SKILL.md", std::move(id), {{target, state}}, false, 0, 0, 0}};
}

// Rows are kept per target, artifact and provider, while a status covers only target and artifact,
// so several rows may fold into one status. With codex Failed and claude Synced, the status is
// Failed even though the success came later.
TEST(DistributionOutcomes, EachCopyKeepsItsLatestOutcomeAndAFailureWinsTheRollUp) {
  const auto a = skill("alpha", "a");
  struct Case {
    std::string name;
    std::vector<SyncEvent> events;
    std::vector<SyncStatusDto> listed;    // built from snapshots before the merge
    std::vector<SyncStatusDto> expected;  // after it
  };
  // The last case also fixes the order: t2 is recorded first, but t0 and t1 are already listed, so
  // t1 is updated where it stands and t2 is appended.
  const std::vector<Case> cases = {
      {"a failure after a push",
       {pushed("t1", a), push_failed("t1", a)},
       {{"t1", a, State::Synced}},
       {{"t1", a, State::Failed}}},
      {"a push after a failure", {push_failed("t1", a), pushed("t1", a)}, {}, {{"t1", a, State::Synced}}},
      {"a resolution never clears a failure",
       {push_failed("t1", a), resolved("t1", a, State::Synced)},
       {},
       {{"t1", a, State::Failed}}},
      {"a resolution records a new copy", {resolved("t1", a, State::Pending)}, {}, {{"t1", a, State::Pending}}},
      {"one provider's failure fails the pair",
       {push_failed("t1", a, "codex"), pushed("t1", a)},
       {},
       {{"t1", a, State::Failed}}},
      {"the last non-failed provider decides",
       {resolved("t1", a, State::Pending), pushed("t1", a, "codex")},
       {},
       {{"t1", a, State::Synced}}},
      {"pulls and removals are copies too",
       {{kinds::PullFailed{"t1", a, "x", false, std::nullopt}}, {kinds::OutputRemoved{"t2", a, std::nullopt}}},
       {},
       {{"t1", a, State::Failed}, {"t2", a, State::Synced}}},
      {"other kinds record nothing",
       {{kinds::TargetPaused{"t1"}}},
       {{"t1", a, State::Synced}},
       {{"t1", a, State::Synced}}},
      {"outcome-only pairs come after the listed ones",
       {pushed("t2", a), push_failed("t1", a)},
       {{"t0", a, State::Synced}, {"t1", a, State::Synced}},
       {{"t0", a, State::Synced}, {"t1", a, State::Failed}, {"t2", a, State::Synced}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table per case keeps one case's failures from leaking into the next.
    DistributionOutcomes table;
    for (const SyncEvent& event : c.events) table.record_event(kToken, event);
    std::vector<SyncStatusDto> statuses = c.listed;
    // The merge edits the given vector in place: it overwrites the state of listed pairs and
    // appends the missing ones. With nullopt, no context is filtered out.
    table.for_context(kToken, std::nullopt, statuses);
    EXPECT_EQ(statuses, c.expected);
  }
}

TEST(DistributionOutcomes, AContextSelectsItsContextScopedArtifacts) {
  DistributionOutcomes table;
  // The four artifacts share one target, so only their scope can separate them in the results.
  for (const SyncEvent& event : {pushed("t1", skill("alpha", "a")), pushed("t1", skill("global", "g")),
                                 pushed("t1", prompt("p")), pushed("t1", skill("beta", "b"))}) {
    table.record_event(kToken, event);
  }
  struct Case {
    std::optional<std::string> context;
    std::vector<ipc::dto::ArtifactIdDto> artifacts;
  };
  // A prompt has no context scope. Asking for "p", which is the prompt's own name, therefore finds
  // nothing, and the prompt appears only when no context is given.
  for (const Case& c :
       {Case{"alpha", {skill("alpha", "a")}}, Case{"global", {skill("global", "g")}}, Case{"p", {}},
        Case{std::nullopt, {skill("alpha", "a"), skill("global", "g"), prompt("p"), skill("beta", "b")}}}) {
    SCOPED_TRACE(c.context.value_or("all"));
    std::vector<SyncStatusDto> statuses;
    table.for_context(kToken, c.context, statuses);
    std::vector<ipc::dto::ArtifactIdDto> seen;
    for (const auto& status : statuses) seen.push_back(status.artifact_id);
    // The comparison includes order: statuses come back in the order in which their rows were
    // first recorded.
    EXPECT_EQ(seen, c.artifacts);
  }
}

TEST(DistributionOutcomes, ANewTokenEmptiesTheTableButKeepsTheCounter) {
  DistributionOutcomes table;
  table.record_event(kToken, pushed("t1", skill("alpha", "a")));
  // The failure replaces the first row instead of adding one, yet it takes a new number, so the
  // counter reads 2 with a single row.
  table.record_event(kToken, push_failed("t1", skill("alpha", "a")));
  EXPECT_EQ(table.counter(), 2u);
  std::vector<SyncStatusDto> statuses;
  // Reading is enough to switch the scope: asking with another token empties the table and adopts
  // that token.
  table.for_context("u/2", std::nullopt, statuses);
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(table.scope(), "u/2");
  EXPECT_EQ(table.counter(), 2u);
  table.record_event("u/2", pushed("t1", skill("alpha", "a")));
  // The new row gets number 3, not 1. Because numbering continues across tokens, a counter value
  // read before the switch cannot be mistaken for a later row's number.
  EXPECT_EQ(table.rows(), (std::vector<DistributionOutcome>{{skill("alpha", "a"), "t1", State::Synced, "claude", 3}}));
}

TEST(DistributionOutcomes, AKeptFailureDoesNotMoveTheCounter) {
  DistributionOutcomes table;
  table.record("t1", skill("alpha", "a"), "claude", State::Failed, false);
  // The final argument asks that an existing failure be kept. The success is then dropped
  // entirely: the row stays Failed and no number is used up.
  table.record("t1", skill("alpha", "a"), "claude", State::Synced, true);
  EXPECT_EQ(table.counter(), 1u);
  EXPECT_EQ(table.rows().front().state, State::Failed);
}

TEST(DistributionOutcomes, TheCleanUpKeepsRowsRecordedAfterTheCounterWasRead) {
  DistributionOutcomes table;
  table.record_event(kToken, push_failed("t1", skill("alpha", "a"), "codex"));
  table.record_event(kToken, push_failed("t2", skill("alpha", "a"), "codex"));
  // The counter is 2 here, so the next failure gets number 3 and counts as newer than the pass.
  const std::uint64_t before_pass = table.counter();
  table.record_event(kToken, push_failed("t1", skill("alpha", "b"), "codex"));
  // The predicate rejects whatever it is shown, so survival depends on the other conditions: t2 is
  // another target, and t1's "b" has number 3, above the limit of 2. Only t1's "a" goes.
  table.keep_failed_if("t1", "codex", before_pass, [](const DistributionOutcome&) { return false; });
  ASSERT_EQ(table.rows().size(), 2u);
  EXPECT_EQ(table.rows()[0].target_id, "t2");
  EXPECT_EQ(table.rows()[1].artifact_id, skill("alpha", "b"));
  // The rebuilt index still finds the kept rows and counts their failures.
  table.record_event(kToken, pushed("t2", skill("alpha", "a"), "codex"));
  std::vector<SyncStatusDto> statuses;
  table.for_context(kToken, std::nullopt, statuses);
  // The push must find t2's existing row through the index after rows have moved. A stale index
  // could miss it and leave the old failure to win the roll-up.
  EXPECT_EQ(statuses, (std::vector<SyncStatusDto>{{"t2", skill("alpha", "a"), State::Synced},
                                                  {"t1", skill("alpha", "b"), State::Failed}}));
  // Purging takes no limit or predicate: t1's remaining failure goes although it was newer than
  // the pass, and t2's row stays.
  table.purge_target("t1");
  EXPECT_EQ(table.rows().size(), 1u);
}

// The table keeps targets, providers and contexts as shared names: artifacts that
// differ only in kind, in a global versus a named "global" scope, or in a memory's
// subpath stay apart and read back exactly, also once the index has grown many times.
TEST(DistributionOutcomes, LookalikeCopiesKeepTheirOwnRowsAsTheTableGrows) {
  using Id = ipc::dto::ArtifactIdDto;
  // Nearly all share the name "x", so kind and scope must be part of the identity. The memory with
  // an empty subpath must also stay apart from the one with subpath "x".
  const std::vector<Id> artifacts = {
      {Id::Content{"x"}},
      {Id::Prompt{"x"}},
      {Id::Flow{"x"}},
      {Id::Context{"x"}},
      {Id::Skill{{ContextScopeDto::Global{}}, "x"}},
      {Id::Skill{{ContextScopeDto::Named{"global"}}, "x"}},
      {Id::Skill{{ContextScopeDto::Named{"alpha"}}, "x"}},
      {Id::Command{{ContextScopeDto::Named{"alpha"}}, "x"}},
      {Id::Agent{{ContextScopeDto::Named{"alpha"}}, "x"}},
      {Id::Memory{{ContextScopeDto::Named{"alpha"}}, ""}},
      {Id::Memory{{ContextScopeDto::Named{"alpha"}}, "x"}},
      {Id::Memory{{ContextScopeDto::Global{}}, "x"}},
  };
  // The second id is too long for the usual inline string buffer, so names held both inline and on
  // the heap are covered.
  const std::vector<std::string> targets = {"t1", "a-target-id-longer-than-a-short-string"};
  const std::vector<std::string> providers = {"claude", "codex", "antigravity"};
  DistributionOutcomes table;
  // record takes no token, so the scope is set first. Otherwise the later for_context call with
  // kToken would see a new token and empty the table.
  table.reset_for_token(kToken);
  std::vector<DistributionOutcome> expected;
  // The first round creates 2 × 3 × 12 = 72 rows; the second records the same copies again and
  // must not add any.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& target : targets) {
      for (const std::string& provider : providers) {
        for (const Id& artifact : artifacts) {
          // The second round fails every codex copy in place.
          const State state = round == 1 && provider == "codex" ? State::Failed : State::Synced;
          // With false as the last argument, the new state replaces whatever the row held.
          table.record(target, artifact, provider, state, false);
          if (round == 0) {
            expected.push_back({artifact, target, state, provider, table.counter()});
          } else {
            // A plain linear search serves as the model for the table's index. A repeated copy
            // keeps its position but takes the new number, even where its state stays Synced.
            for (DistributionOutcome& row : expected) {
              if (row.target_id == target && row.provider == provider && row.artifact_id == artifact) {
                row.state = state;
                row.seq = table.counter();
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(table.rows(), expected);

  // Each pair reads failed through its codex row; a filter by context keeps its own.
  std::vector<SyncStatusDto> statuses;
  table.for_context(kToken, std::nullopt, statuses);
  // The 72 rows fold into 2 × 12 = 24 statuses, one for each target and artifact.
  ASSERT_EQ(statuses.size(), targets.size() * artifacts.size());
  for (const SyncStatusDto& status : statuses) EXPECT_EQ(status.state, State::Failed);
  std::vector<SyncStatusDto> global;
  table.for_context(kToken, std::string("global"), global);
  std::vector<Id> seen;
  for (const SyncStatusDto& status : global) {
    // Both targets hold the same artifacts, so looking at t1 alone avoids listing them twice.
    if (status.target_id == "t1") seen.push_back(status.artifact_id);
  }
  // The filter "global" accepts the global scope and the scope named "global" alike, although they
  // are stored as separate rows. Here these are two skills and one memory.
  EXPECT_EQ(seen, (std::vector<Id>{artifacts[4], artifacts[5], artifacts[11]}));
}

TEST(DistributionOutcomes, TheSettledCleanUpIsShownOnlyItsTargetsEarlierFailures) {
  DistributionOutcomes table;
  table.record_event(kToken, push_failed("t1", skill("alpha", "a"), "codex"));
  table.record_event(kToken, push_failed("t1", skill("alpha", "b"), "codex"));
  table.record_event(kToken, pushed("t1", skill("alpha", "c"), "codex"));
  table.record_event(kToken, push_failed("t2", skill("alpha", "a"), "codex"));
  table.record_event(kToken, push_failed("t1", skill("alpha", "a")));
  // Five events are recorded by now, so the limit is 5, and the failure of "d" that follows gets
  // number 6.
  const std::uint64_t before_pass = table.counter();
  table.record_event(kToken, push_failed("t1", skill("alpha", "d"), "codex"));

  std::vector<ipc::dto::ArtifactIdDto> shown;
  // The predicate returns true to keep a row. It is not consulted for t1's "c", which is Synced,
  // for t2's row, for the claude row, or for the newer "d"; those stay regardless.
  table.keep_failed_if("t1", "codex", before_pass, [&](const DistributionOutcome& row) {
    shown.push_back(row.artifact_id);
    return row.artifact_id != skill("alpha", "a");
  });
  EXPECT_EQ(shown, (std::vector<ipc::dto::ArtifactIdDto>{skill("alpha", "a"), skill("alpha", "b")}));
  std::vector<std::string> left;
  for (const DistributionOutcome& row : table.rows()) {
    left.push_back(row.target_id + "/" + row.provider + "/" + std::get<ipc::dto::ArtifactIdDto::Skill>(row.artifact_id.value).slug);
  }
  // Only codex's failure of "a" on t1 is gone. The claude failure of the same artifact remains,
  // and the survivors keep their relative order.
  EXPECT_EQ(left, (std::vector<std::string>{"t1/codex/b", "t1/codex/c", "t2/codex/a", "t1/claude/a", "t1/codex/d"}));
  // An unknown target or provider leaves everything; the rebuilt index still updates in place.
  table.keep_failed_if("t9", "codex", before_pass, [](const DistributionOutcome&) { return false; });
  table.keep_failed_if("t1", "nobody", before_pass, [](const DistributionOutcome&) { return false; });
  table.record_event(kToken, pushed("t1", skill("alpha", "b"), "codex"));
  // The push of "b" found its row at position 0 after the removal, so the table still has five
  // rows instead of gaining a sixth.
  ASSERT_EQ(table.rows().size(), 5u);
  EXPECT_EQ(table.rows()[0].state, State::Synced);
}

TEST(RetainConfiguredTargets, KeepsConfiguredTargetsAndTheGlobalAutoTarget) {
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  // This target is absent from the registry below and must be kept all the same.
  state.contexts["global"].targets["global-auto"] = {};
  state.contexts["alpha"].targets["t1"] = {};
  state.contexts["alpha"].targets["t-removed"] = {};
  state.contexts["beta"].targets["t2"] = {};
  state.contexts["empty"] = {};
  SyncTargetsBlob registry;
  PersistedTarget t1, t2;
  t1.id = "t1";
  t2.id = "t2";
  registry.by_context["alpha"] = {t1};
  registry.by_context["gamma"] = {t2};  // the same id elsewhere does not count

  // The result tells whether anything was removed. Here "t-removed" goes because it is not
  // configured, and beta's t2 because the registry has that id only under gamma.
  EXPECT_TRUE(retain_configured_targets(state, registry));
  std::vector<std::string> kept;
  for (const auto& [context, entry] : state.contexts) {
    for (const auto& [target, files] : entry.targets) kept.push_back(context + "/" + target);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"alpha/t1", "global/global-auto"}));
  // A second run finds nothing left to remove, so it reports no change.
  EXPECT_FALSE(retain_configured_targets(state, registry));
}

}  // namespace
}  // namespace veltrix_lib::sync
