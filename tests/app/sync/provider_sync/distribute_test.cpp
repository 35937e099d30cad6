// Acting on classified provider copies: writes with their snapshots and events, the
// refresh of a copy in place, the refusals before a write (a linked folder, a nested
// repository, a vanished root) and the delete requests with their withdrawn mark.
#include "app/sync/provider_sync/distribute.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/fs/self_writes.hpp"
#include "app/sync/provider_sync/agent_translation.hpp"
#include "app/sync/provider_sync/classify.hpp"
#include "app/sync/provider_sync/observe.hpp"
#include "core/content_hash.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"
#include "provider_fixture.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

using testing::agent_text;
using veltrix::sync::FileSyncSnapshot;
namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
using kinds::SyncEvent;

// Ids are compared whole against events and delete candidates, so the scope has to be the "acme"
// context that the fixture plans. The name is the stem of the key, not the name the agent text
// declares: agents/z-review.md, whose text says "reviewer", is expected as "z-review".
ipc::dto::ArtifactIdDto agent_id(const std::string& name) {
  return {ipc::dto::ArtifactIdDto::Agent{{ipc::dto::ContextScopeDto::Named{"acme"}}, name}};
}
ipc::dto::ArtifactIdDto memory_id(const std::string& subpath) {
  return {ipc::dto::ArtifactIdDto::Memory{{ipc::dto::ContextScopeDto::Named{"acme"}}, subpath}};
}

// Runs plan, observation, classification and distribution as one chain and keeps each result in a
// member, so a test can look at any stage afterwards. State, events, candidates and effects pile
// up over several calls; a test that distributes twice must clear what it wants to count anew.
class Distribution : public testing::ProviderFixture {
 protected:
  // The journal lies in the test's own folder. A test that replaces effects loses this path and
  // has to set it again.
  Distribution() { effects.journal = dir / "sync-pending-effects.json"; }

  // Plans the context, observes and classifies the target, then distributes.
  std::set<std::string> run(Provider provider = Provider::codex, const apply::ActiveTarget* at = nullptr) {
    plan = plan_provider_copies(provider, cache, data, "acme", sources());
    return distribute(provider, at);
  }

  // Observes and classifies the target for the plan made last, then distributes.
  std::set<std::string> distribute(Provider provider = Provider::codex, const apply::ActiveTarget* at = nullptr) {
    const apply::ActiveTarget& chosen = at != nullptr ? *at : item;
    // Snapshots the plan asks to skip are dropped before the keys are gathered, so they reach
    // neither the observation nor the classification.
    const veltrix::sync::SnapshotMap recorded = exclude_skipped_snapshots(plan, recorded_map(provider, chosen.id));
    // The union of both sides is needed: a key that is only planned is a copy still to be written,
    // while a key that is only recorded is a copy that lost its plan and can become a delete
    // candidate.
    KeySet keys;
    for (const auto& [key, copy] : plan.planned) keys.insert(key);
    for (const auto& [key, snapshot] : recorded) keys.insert(key);
    classification = classify_provider_copies(
        plan, recorded, observe_provider_copies(provider, plan, "acme", chosen.root, keys));
    const ProviderCopies copies{provider, data,  "acme", chosen, plan, classification.entries,
                                classification.observations};
    return distribute_provider_copies(copies, apply::DiffOutputs{state, events, candidates, self_writes, effects});
  }

  // Steps down from context to target to provider and gives an empty map when a level is missing,
  // as on a first run. The map is returned by value, so what distribution writes into state cannot
  // change the snapshots being classified.
  veltrix::sync::SnapshotMap recorded_map(Provider provider, const std::string& target_id) const {
    auto context = state.contexts.find("acme");
    if (context == state.contexts.end()) return {};
    auto found = context->second.targets.find(target_id);
    if (found == context->second.targets.end()) return {};
    auto map = found->second.provider_files.find(std::string(veltrix::sync::provider_id(provider)));
    return map == found->second.provider_files.end() ? veltrix::sync::SnapshotMap{} : map->second;
  }

  // Looks under the fixture's own target "t" only; a copy sent to another ActiveTarget is not
  // found here. Null means nothing is recorded, so tests assert on the pointer before reading
  // through it.
  const FileSyncSnapshot* recorded(const std::string& key, Provider provider = Provider::codex) const {
    return state.file_snapshot("acme", item.id, veltrix::sync::provider_id(provider), key);
  }

  apply::ActiveTarget item{"t", target, {}};
  // Outlives a single plan: planning an unchanged agent a second time leaves its content empty and
  // carries just the hash.
  AgentTranslationCache cache;
  ProviderPlan plan;
  ProviderClassification classification;
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  std::vector<SyncEvent> events;
  std::vector<apply::DeleteCandidate> candidates;
  // The register's clock moves only when a test moves it.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  // The lambda reads the member at each call, so assigning now is enough to move the clock. now is
  // declared first and is therefore initialised before the register can ask for it.
  veltrix_lib::fs::self_writes::RecentSelfWrites self_writes{[this] { return now; }};
  apply::EffectContext effects;
};

TEST_F(Distribution, WritesWhatIsMissingAndThenNothing) {
  put("agents/reviewer.md", agent_text("reviewer"));
  put("memories/api/AGENTS.md", "# API\n");
  EXPECT_EQ(run(), (std::set<std::string>{"agents/reviewer.md", "memories/api/AGENTS.md"}));
  // Events come in key order, with agents/ before memories/, whatever the order of the put calls.
  EXPECT_EQ(events, (std::vector<SyncEvent>{{kinds::Pushed{"t", agent_id("reviewer"), "codex"}},
                                            {kinds::Pushed{"t", memory_id("api"), "codex"}}}));
  EXPECT_EQ(testing::read_file(target / "api/AGENTS.md"), "# API\n");
  // Compared before the second run, which replaces the plan with one whose agent content is empty
  // because the cache knows the translation by then.
  EXPECT_EQ(testing::read_file(target / ".codex/agents/reviewer.toml"), plan.planned.at("agents/reviewer.md").content);
  const FileSyncSnapshot* snapshot = recorded("agents/reviewer.md");
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->data_mtime, "");
  // The data side records the hash of the planned copy, here the translated TOML, and not that of
  // the Markdown source. Right after a push the target side holds the same hash.
  EXPECT_EQ(snapshot->data_hash, plan.planned.at("agents/reviewer.md").content_hash);
  EXPECT_EQ(snapshot->target_hash, snapshot->data_hash);
  EXPECT_TRUE(snapshot->parent.has_value());
  EXPECT_TRUE(self_writes.is_recent(target / "api/AGENTS.md"));
  EXPECT_EQ(effects.batch.size(), 2u);

  events.clear();
  // A full copy of the state, so the comparison below also catches a snapshot rewritten without
  // any event.
  const auto before = state;
  EXPECT_TRUE(run().empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(state, before);
}

// A copy whose bytes the plan does not hold (a verbatim one, or an agent whose
// translation the cache knew) is written from the cycle's reading of its source, the one
// the plan hashed, even once the file changed; without that reading (a plan kept from an
// earlier cycle) a source that no longer gives the planned hash is not written at all,
// while an agent the plan translated is written from the plan.
TEST_F(Distribution, ACopyThePlanHoldsNoBytesOfIsTheCyclesReadingAndASourceChangedSinceWaits) {
  const std::string planned = "# API\n";
  const std::string edited = "# API, edited after the plan\n";
  // Translated apart from the fixture's cache, so this reference text does not turn an unknown
  // agent into a known one.
  const auto agent = translate_agent_copy(Provider::codex, "acme", "agents/reviewer.md", agent_text("reviewer"));
  ASSERT_TRUE(agent.has_value());
  const std::string translated = agent->text;
  struct Case {
    const char* name;
    bool in_scope;
    bool known;  // the cache knew the agent's translation when the plan was made
    bool edit;
    std::optional<std::string> memory;  // the copies afterwards; none: not written
    std::optional<std::string> agent;
  };
  for (const Case& c : {Case{"in the cycle, edited", true, false, true, planned, translated},
                        Case{"in the cycle, edited, known", true, true, true, planned, translated},
                        Case{"a later cycle, edited", false, false, true, std::nullopt, translated},
                        Case{"a later cycle, edited, known", false, true, true, std::nullopt, std::nullopt},
                        Case{"a later cycle, unchanged, known", false, true, false, planned, translated}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target);
    fs::create_directories(target);
    state = veltrix::sync::SyncState::empty();
    events.clear();
    // A fresh context drops the receipts of the previous case and the journal path with them.
    effects = apply::EffectContext{};
    effects.journal = dir / "sync-pending-effects.json";
    cache = AgentTranslationCache{};
    put("agents/reviewer.md", agent_text("reviewer"));
    put("memories/api/AGENTS.md", planned);
    // The scope has to open before the first plan and stay open through distribution, since the
    // reading made while planning is the one written later. The optional lets a case go without it
    // and closes it at the end of each pass.
    std::optional<scan::SourceReadScope> cycle;
    if (c.in_scope) cycle.emplace();
    // The result is discarded; this plan only fills the cache, so that the next one finds the
    // translation known.
    if (c.known) plan_provider_copies(Provider::codex, cache, data, "acme", sources());
    plan = plan_provider_copies(Provider::codex, cache, data, "acme", sources());
    EXPECT_EQ(plan.planned.at("agents/reviewer.md").content.empty(), c.known);
    EXPECT_EQ(plan.planned.at("agents/reviewer.md").content_hash, veltrix::file_hash_for_sync(translated));
    // The edit falls between planning and distributing. That is why distribute() is called below:
    // run() would plan again and take the edited text as the planned one.
    if (c.edit) {
      put("memories/api/AGENTS.md", edited);
      put("agents/reviewer.md", agent_text("reviewer", "Edited after the plan.\n"));
    }
    const std::set<std::string> written = distribute();
    std::vector<SyncEvent> pushed;
    // The rows stand in key order because pushed is built from them and compared with events in
    // sequence.
    for (const auto& [key, copy, path, id] :
         {std::tuple{"agents/reviewer.md", c.agent, ".codex/agents/reviewer.toml", agent_id("reviewer")},
          std::tuple{"memories/api/AGENTS.md", c.memory, "api/AGENTS.md", memory_id("api")}}) {
      SCOPED_TRACE(key);
      EXPECT_EQ(written.contains(key), copy.has_value());
      // A copy that waits leaves no file and no snapshot, and since pushed gets no entry for it,
      // the final comparison also proves that no failure event was sent.
      if (!copy) {
        EXPECT_FALSE(fs::exists(target / path));
        EXPECT_EQ(recorded(key), nullptr);
        continue;
      }
      pushed.push_back({kinds::Pushed{"t", id, "codex"}});
      EXPECT_EQ(testing::read_file(target / path), *copy);
      ASSERT_NE(recorded(key), nullptr);
      EXPECT_EQ(recorded(key)->data_hash, veltrix::file_hash_for_sync(*copy));
    }
    EXPECT_EQ(events, pushed);
  }
}

TEST_F(Distribution, ACopyInPlaceWithAnOlderSnapshotIsRefreshedWithoutAWrite) {
  put("memories/api/AGENTS.md", "# API\n");
  // The target differs from the plan in its line ending only, which the sync hash does not count:
  // both sides hash like "# API\n". The recorded "older" matches neither, so only the snapshot is
  // out of date.
  testing::write_file(target / "api/AGENTS.md", "# API\r\n");
  const veltrix::sync::CopyParent parent{{1, {}, 2}, std::nullopt};
  state.put_file_snapshot("acme", "t", "codex", "memories/api/AGENTS.md",
                          FileSyncSnapshot{"then", "", "older", "then", "older", parent});
  EXPECT_TRUE(run().empty());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(effects.batch.empty());
  // The carriage return survives, which shows that the file was not rewritten with the planned
  // bytes.
  EXPECT_EQ(testing::read_file(target / "api/AGENTS.md"), "# API\r\n");
  const FileSyncSnapshot* snapshot = recorded("memories/api/AGENTS.md");
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->data_hash, veltrix::file_hash_for_sync("# API\n"));
  EXPECT_EQ(snapshot->target_hash, veltrix::file_hash_for_sync("# API\n"));
  EXPECT_FALSE(snapshot->target_mtime.empty());
  // A refresh renews the hashes but keeps the recorded parent.
  EXPECT_EQ(snapshot->parent, parent);
}

TEST_F(Distribution, ALinkedCodexFolderRefusesTheWriteWithItsPath) {
  put("agents/reviewer.md", agent_text("reviewer"));
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, target / ".codex");
  EXPECT_TRUE(run().empty());
  ASSERT_EQ(events.size(), 1u);
  const auto* failed = std::get_if<kinds::PushFailed>(&events[0].value);
  ASSERT_NE(failed, nullptr);
  // The error names the link itself, not the file that was to be written beneath it.
  EXPECT_EQ(failed->error, "refusing to write through a symbolic link: " + (target / ".codex").string());
  EXPECT_EQ(failed->provider, "codex");
  // Not even the agents folder may be created on the far side of the link.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(recorded("agents/reviewer.md"), nullptr);
}

// Wherever the link is met, nothing is written through it, and the event names it.
TEST_F(Distribution, ALinkAnywhereOnTheWayRefusesTheWriteWithItsPath) {
  const fs::path outside = dir / "outside";
  const fs::path decoy = outside / "reviewer.toml";
  for (const std::string linked : {".codex/agents", ".codex/agents/reviewer.toml"}) {
    SCOPED_TRACE(linked);
    // remove_all deletes a link without following it, so clearing the previous pass does not reach
    // into outside.
    fs::remove_all(target / ".codex");
    fs::remove_all(outside);
    fs::create_directories(outside);
    // The decoy bears the copy's file name, so a write through either the folder link or the file
    // link would land on it and change "theirs".
    testing::write_file(decoy, "theirs");
    fs::create_directories((target / linked).parent_path());
    if (linked.ends_with(".toml")) {
      fs::create_symlink(decoy, target / linked);
    } else {
      fs::create_directory_symlink(outside, target / linked);
    }
    events.clear();
    put("agents/reviewer.md", agent_text("reviewer"));
    EXPECT_TRUE(run().empty());
    ASSERT_EQ(events.size(), 1u);
    const auto* failed = std::get_if<kinds::PushFailed>(&events[0].value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, "refusing to write through a symbolic link: " + (target / linked).string());
    EXPECT_EQ(testing::read_file(decoy), "theirs");
    // The decoy must remain the only entry, so a stray file left beside it would fail the test
    // too.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_TRUE(effects.batch.empty());
    EXPECT_EQ(recorded("agents/reviewer.md"), nullptr);
  }
}

TEST_F(Distribution, ACopyInsideANestedRepositoryIsNotWritten) {
  put("memories/pkg/AGENTS.md", "# pkg\n");
  // A .git folder inside pkg marks it as a repository of its own below the target root.
  fs::create_directories(target / "pkg/.git");
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
  EXPECT_TRUE(run().empty());
  // The log is shut down before its file is read. This refusal shows up there alone: unlike a
  // link, it sends no event.
  veltrix::platform::shutdown_log();
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(fs::exists(target / "pkg/AGENTS.md"));
  EXPECT_NE(testing::read_file(dir / "logs/veltrix.log")
                .find("codex push: refusing to write memories/pkg/AGENTS.md into a nested git repo under " +
                      target.string()),
            std::string::npos);
}

TEST_F(Distribution, OnlyTheAutoTargetIsWrittenWithoutItsRoot) {
  put("agents/reviewer.md", agent_text("reviewer"));
  // A recorded copy without a plan would normally become a delete candidate. Under a missing root
  // it must not, or a folder that is merely absent would read as a request to delete.
  state.put_file_snapshot("acme", "gone", "codex", "agents/old.md", FileSyncSnapshot{});
  const apply::ActiveTarget vanished{"gone", dir / "vanished", {}};
  EXPECT_TRUE(run(Provider::codex, &vanished).empty());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(candidates.empty());
  EXPECT_FALSE(fs::exists(dir / "vanished"));

  // With the id "global-auto" the missing root is created by the write.
  const apply::ActiveTarget home{"global-auto", dir / "home", {}};
  EXPECT_EQ(run(Provider::codex, &home), (std::set<std::string>{"agents/reviewer.md"}));
  EXPECT_TRUE(fs::is_regular_file(dir / "home/.codex/agents/reviewer.toml"));
}

TEST_F(Distribution, RecordedCopiesWithoutAPlanAreHandedToTheWithdrawal) {
  put("agents/reviewer.md", agent_text("Reviewer"));
  // The declared names differ from each other only in case. The first source gets its copy, the
  // second gets none, so its recorded snapshot is left without a plan although its source still
  // exists.
  put("agents/z-review.md", agent_text("reviewer"));
  state.put_file_snapshot("acme", "t", "antigravity", "agents/z-review.md", FileSyncSnapshot{});
  state.put_file_snapshot("acme", "t", "antigravity", "agents/gone.md", FileSyncSnapshot{});
  state.put_file_snapshot("acme", "t", "antigravity", "notes.txt", FileSyncSnapshot{});  // of no artifact
  run(Provider::antigravity);
  // The flag is true for z-review, whose source is still there, and false for gone, which has no
  // source. notes.txt yields no candidate at all.
  EXPECT_EQ(candidates, (std::vector<apply::DeleteCandidate>{
                            {agent_id("gone"), "t", "agents/gone.md", target, {}, false, 2},
                            {agent_id("z-review"), "t", "agents/z-review.md", target, {}, true, 2}}));
  EXPECT_TRUE(fs::exists(target / ".agents/agents/reviewer.md"));
  EXPECT_FALSE(fs::exists(target / ".agents/agents/z-review.md"));
}

TEST_F(Distribution, EventsAndReceiptsKeepTheEntriesOrderAndAFailedWriteMidListIsItsOwn) {
  for (int i = 0; i < 9; ++i) put("agents/a" + std::to_string(i) + ".md", agent_text("a" + std::to_string(i)));
  // The middle copy's place is a folder: its write fails, the others go on.
  const ProviderPlan planned = plan_provider_copies(Provider::codex, cache, data, "acme", sources());
  const auto blocked = planned.planned.find("agents/a4.md");
  ASSERT_NE(blocked, planned.planned.end());
  fs::create_directories(target / blocked->second.target_path);
  const std::set<std::string> written = run();

  std::vector<std::string> writes;
  // The classified entries set the expected order. The blocked a4 is among the nine, because a
  // folder in its place still counts as a copy to write.
  for (const auto& [key, divergence] : classification.entries) {
    if (divergence == veltrix::sync::FileDivergence::OutboundOnly) writes.push_back(key);
  }
  ASSERT_EQ(writes.size(), 9u);
  // Each event is matched to a key by index below, so the counts must agree first.
  ASSERT_EQ(events.size(), writes.size());
  std::vector<std::string> queued;
  for (const auto& effect : effects.batch.receipts()) queued.push_back(effect.source_relative);
  std::vector<std::string> expected_queue;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const std::string& key = writes[i];
    SCOPED_TRACE(key);
    const std::string name = fs::path(key).stem().string();
    if (key == "agents/a4.md") {
      const auto* failed = std::get_if<kinds::PushFailed>(&events[i].value);
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->artifact_id, agent_id(name));
      // Only the prefix is checked; what follows it is shown if the check fails.
      EXPECT_TRUE(failed->error.starts_with("open target: ")) << failed->error;
      EXPECT_EQ(recorded(key), nullptr);
      EXPECT_FALSE(written.contains(key));
      continue;
    }
    const auto* pushed = std::get_if<kinds::Pushed>(&events[i].value);
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->artifact_id, agent_id(name));
    ASSERT_NE(recorded(key), nullptr);
    EXPECT_EQ(recorded(key)->data_hash, plan.planned.at(key).content_hash);
    EXPECT_TRUE(written.contains(key));
    expected_queue.push_back(key);
  }
  // Nine events but eight receipts: a0 to a3 and a5 to a8, in the order of the entries, with no
  // gap or placeholder for a4.
  EXPECT_EQ(queued, expected_queue);
}

}  // namespace
}  // namespace veltrix_lib::sync::provider_sync
