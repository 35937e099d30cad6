// The notices of provider sync: skipped sources once per episode, and Codex's
// eclipsed instruction files and large instruction chains as they begin and end.
#include "app/sync/provider_sync/codex_checks.hpp"
#include "app/sync/provider_sync/skipped_notices.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/runtime.hpp"
#include "core/content_hash.hpp"
#include "provider_fixture.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
using ipc::dto::providers::EclipsedProviderCopyDto;
using kinds::SyncEvent;

// These tests call report_skipped_deploys and check_override_eclipse again and again on one
// SyncRuntime and compare the events each call adds. What the runtime remembers between calls
// decides whether a call speaks or stays silent, so the order of calls within a test is part of
// what it checks. skipped_reasons needs no runtime and is tested on hand-made plans.
ipc::dto::ArtifactIdDto agent_id(const std::string& name) {
  return {ipc::dto::ArtifactIdDto::Agent{{ipc::dto::ContextScopeDto::Named{"acme"}}, name}};
}

class Notices : public testing::ProviderFixture {
 protected:
  // The event list is new on each call, so the result holds only what this call added; the memory
  // of earlier calls sits in `runtime`.
  std::vector<SyncEvent> report(Provider provider, const std::map<std::string, std::string>& reasons,
                                const std::string& context = "acme") {
    std::vector<SyncEvent> events;
    report_skipped_deploys(runtime, provider, context, reasons, events);
    return events;
  }
  std::vector<SyncEvent> check(const ProviderPlan& plan) {
    std::vector<SyncEvent> events;
    check_override_eclipse(runtime, "acme", item, plan, events);
    return events;
  }

  // `dir` and `target` belong to the base fixture, which is built before these members, so both
  // initialisers may use them.
  SyncRuntime runtime =
      SyncRuntime::create(std::nullopt, dir / "sync-targets.json", dir / "sync-state.json", dir / "sync-log.json");
  apply::ActiveTarget item{"t", target, {}};
};

TEST_F(Notices, ASkippedSourceIsReportedOncePerEpisode) {
  // Both keys carry a reason, yet the expected list has one event: `notes.txt` names no artifact
  // and yields none.
  const std::map<std::string, std::string> invalid{{"agents/a.md", "invalid"}, {"notes.txt", "odd"}};
  const std::vector<SyncEvent> first{
      {kinds::ProviderDeploySkipped{"codex", "acme", "agents/a.md", agent_id("a"), "invalid"}}};
  EXPECT_EQ(report(Provider::codex, invalid), first);
  EXPECT_TRUE(report(Provider::codex, invalid).empty());
  // Another provider and another context have episodes of their own.
  EXPECT_EQ(report(Provider::antigravity, invalid).size(), 1u);
  // An empty pass over another context must not end the episode of `acme`; the silent call after
  // it shows that.
  EXPECT_TRUE(report(Provider::codex, {}, "other").empty());
  EXPECT_TRUE(report(Provider::codex, invalid).empty());
  // A pass without the skip ends the episode.
  EXPECT_TRUE(report(Provider::codex, {}).empty());
  EXPECT_EQ(report(Provider::codex, invalid), first);
}

// Within one plan `withdrawn` counts after `skipped`, so `agents/a.md` goes from "one" to "three";
// a later plan counts after an earlier one, so `agents/b.md` goes from "two" to "four".
TEST(SkippedReasons, TheLastListingOfAKeyWins) {
  ProviderPlan first;
  first.skipped = {{"agents/a.md", "one"}, {"agents/b.md", "two"}};
  first.withdrawn = {{"agents/a.md", "three"}};
  ProviderPlan second;
  second.skipped = {{"agents/b.md", "four"}};
  const std::vector<ProviderPlan> plans{first, second};
  EXPECT_EQ(skipped_reasons(plans),
            (std::map<std::string, std::string>{{"agents/a.md", "three"}, {"agents/b.md", "four"}}));
}

// A memory's copy, of the source's own bytes.
PlannedCopy copy(const std::string& place, std::size_t bytes) {
  // The content stays empty, as for any verbatim copy, so the length must be given by itself; the
  // chain test relies on it.
  return PlannedCopy{place, {}, veltrix::file_hash_for_sync(std::string(bytes, 'x')), 0, true, bytes};
}

TEST_F(Notices, AnOverrideBesideADeployedCopyEclipsesItUntilItGoes) {
  ProviderPlan plan;
  plan.planned.emplace("memories/src/Api/AGENTS.md", copy("src/Api/AGENTS.md", 10));
  plan.planned.emplace("memories/AGENTS.md", copy("AGENTS.md", 10));
  plan.planned.emplace("skills/x/AGENTS.md", copy(".agents/skills/x/AGENTS.md", 10));
  // The lower-case name has an override beside it too but is missing from the expected events:
  // only a copy named exactly `AGENTS.md` can be eclipsed.
  plan.planned.emplace("skills/x/agents.md", copy(".agents/skills/x/agents.md", 10));
  testing::write_file(target / "src/Api/AGENTS.override.md", "mine\n");
  testing::write_file(target / ".agents/skills/x/AGENTS.override.md", "mine\n");
  testing::write_file(target / ".agents/skills/x/agents.override.md", "mine\n");
  fs::create_directories(target / "AGENTS.override.md");  // a folder eclipses nothing

  const EclipsedProviderCopyDto api{"codex", "acme", "memories/src/Api/AGENTS.md", "src/Api/AGENTS.md", "t",
                                    "src/Api/AGENTS.override.md"};
  const EclipsedProviderCopyDto skill{"codex", "acme", "skills/x/AGENTS.md", ".agents/skills/x/AGENTS.md", "t",
                                      ".agents/skills/x/AGENTS.override.md"};
  // Events come in key order, `memories/` before `skills/`.
  EXPECT_EQ(check(plan), (std::vector<SyncEvent>{{kinds::ProviderEclipsed{api}}, {kinds::ProviderEclipsed{skill}}}));
  EXPECT_TRUE(check(plan).empty());

  // Once the override is gone, the next check reports the end, with the copy's place but without
  // the override's path.
  fs::remove(target / "src/Api/AGENTS.override.md");
  EXPECT_EQ(check(plan), (std::vector<SyncEvent>{{kinds::ProviderEclipsedResolved{
                             "codex", "acme", "memories/src/Api/AGENTS.md", "src/Api/AGENTS.md", "t"}}}));
  // A memory no longer planned is no longer eclipsed either.
  plan.planned.erase("skills/x/AGENTS.md");
  // The skill's override is still on disk here; dropping the copy from the plan is enough to end
  // its eclipse.
  EXPECT_EQ(check(plan).size(), 1u);
  EXPECT_TRUE(runtime.clone.eclipsed_copies.empty());
}

TEST_F(Notices, ALargeChainIsReportedOncePerEpisode) {
  struct Step {
    std::size_t second_copy;  // bytes; the first has 24000
    bool reported;
  };
  // The border is 24576 bytes, three quarters of 32768. 24000 + 576 just meets it and is silent,
  // 24577 is reported, and 26000 is silent because the episode is already open. Back at 24576 the
  // episode ends without an event, so 24600 is reported anew.
  const Step steps[] = {{576, false}, {577, true}, {2000, false}, {576, false}, {600, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.second_copy);
    ProviderPlan plan;
    plan.planned.emplace("memories/AGENTS.md", copy("AGENTS.md", 24000));
    plan.planned.emplace("memories/b/AGENTS.md", copy("b/AGENTS.md", step.second_copy));
    // Were it counted, its 100000 bytes would set off a notice in the very first step, which
    // expects none.
    plan.planned.emplace("agents/big.md", copy(".codex/agents/big.toml", 100000));  // not in the chain
    const std::vector<SyncEvent> events = check(plan);
    if (!step.reported) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    const auto total = static_cast<std::uint32_t>(24000 + step.second_copy);
    EXPECT_EQ(events, (std::vector<SyncEvent>{{kinds::ProviderDocChainLarge{"codex", "acme", "t", total, 32768}}}));
  }
}

}  // namespace
}  // namespace veltrix_lib::sync::provider_sync
