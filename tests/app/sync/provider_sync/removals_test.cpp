// The provider copies' removals: confirmed removals carried out again by their layout's
// passes, and which agent copies lost their name to another agent.
#include "app/sync/provider_sync/confirmed_deletes.hpp"
#include "app/sync/provider_sync/name_collision.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/sync/runtime.hpp"
#include "app/test_app.hpp"
#include "core/content_hash.hpp"
#include "core/sync/sync_state.hpp"
#include "provider_fixture.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

using testing::agent_text;
namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
using kinds::SyncEvent;

// The scope is fixed to "acme", the context all the retry tests use.
ipc::dto::ArtifactIdDto agent_id(const std::string& name) {
  return {ipc::dto::ArtifactIdDto::Agent{{ipc::dto::ContextScopeDto::Named{"acme"}}, name}};
}

template <class Kind>
std::size_t count(const std::vector<SyncEvent>& events) {
  return std::ranges::count_if(events, [](const SyncEvent& e) { return std::holds_alternative<Kind>(e.value); });
}

// Builds the state after a confirmed removal directly, with copy, snapshot and retry entry in
// place, so a test starts at the retry without the passes that lead up to it.
class ConfirmedRetries : public testing::ProviderFixture {
 protected:
  // A Codex or Antigravity copy of agents/<name>.md the sync wrote into `target_id`,
  // confirmed for removal.
  WithdrawalCandidate confirmed(Provider provider, const std::string& name, const std::string& target_id = "t") {
    const std::string key = "agents/" + name + ".md";
    // For "gone", Codex gives .codex/agents/gone.toml and any other provider
    // .agents/agents/gone.md.
    const fs::path place = provider == Provider::codex ? fs::path(".codex/agents/" + name + ".toml")
                                                       : fs::path(".agents/agents/" + name + ".md");
    // The copy goes into the one target folder whatever `target_id` says; the id tells apart only
    // the records.
    testing::write_file(target / place, "copy\n");
    veltrix::sync::FileSyncSnapshot snapshot;
    // The hash is of the very bytes just written, so the copy matches its snapshot and does not
    // look edited by the user.
    snapshot.target_hash = veltrix::file_hash_for_sync("copy\n");
    const std::string id(veltrix::sync::provider_id(provider));
    state.put_file_snapshot("acme", target_id, id, key, snapshot);
    WithdrawalCandidate at{"acme", id, target_id, key};
    // The entry is keyed by the same context, provider, target and source key as the snapshot; the
    // returned key lets a test ask whether the entry is still there.
    records.confirmed_delete_retries[at] = ConfirmedDeleteRetry{
        agent_id(name), "acme", target_id, key, target, false, {}, static_cast<std::uint8_t>(provider)};
    return at;
  }

  // Without a set of targets the retry covers every target, as an automatic pass does; with one it
  // is held to the ids named.
  void retry(Provider provider, std::optional<std::set<std::string>> targets = std::nullopt) {
    retry_confirmed_provider_deletes(provider, pending_deletes::WithdrawalRun{app.app(), runtime, records, "acme",
                                                                              data, state, events},
                                     targets);
  }

  veltrix_lib::testing::TestApp app;
  SyncRuntime runtime =
      SyncRuntime::create(std::nullopt, dir / "sync-targets.json", dir / "sync-state.json", dir / "sync-log.json");
  WithdrawalRecords records;
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  std::vector<SyncEvent> events;
};

TEST_F(ConfirmedRetries, AFailedCodexRemovalIsRetriedByTheNextCodexPass) {
  const WithdrawalCandidate codex = confirmed(Provider::codex, "gone");
  const fs::path journal = dir / "sync-pending-effects.json";
  // A folder in the journal's place makes the write fail. The removal must then not happen at all:
  // the copy stays and the entry waits for a later pass.
  fs::create_directories(journal);  // the receipt cannot be recorded
  retry(Provider::codex);
  EXPECT_TRUE(records.confirmed_delete_retries.contains(codex));
  EXPECT_EQ(count<kinds::PushFailed>(events), 1u);
  EXPECT_TRUE(fs::exists(target / ".codex/agents/gone.toml"));

  // fs::remove deletes only an empty folder and throws otherwise, so this also shows that the
  // failed attempt left nothing inside.
  fs::remove(journal);
  events.clear();
  retry(Provider::antigravity);  // leaves Codex's entries alone
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(records.confirmed_delete_retries.contains(codex));
  retry(Provider::codex);
  EXPECT_TRUE(records.confirmed_delete_retries.empty());
  EXPECT_EQ(events, (std::vector<SyncEvent>{{kinds::OutputRemoved{"t", agent_id("gone"), "codex"}}}));
  EXPECT_FALSE(fs::exists(target / ".codex/agents/gone.toml"));
}

// With the source back, the copy is wanted again, so the entry goes without a removal or an event.
TEST_F(ConfirmedRetries, ARestoredSourceDropsItsEntrySilently) {
  confirmed(Provider::antigravity, "back");
  put("agents/back.md", agent_text("back"));
  retry(Provider::antigravity);
  EXPECT_TRUE(records.confirmed_delete_retries.empty());
  EXPECT_TRUE(events.empty());
  // Still the fixture's bytes, not the source's text: the retry neither removes nor rewrites the
  // copy.
  EXPECT_EQ(testing::read_file(target / ".agents/agents/back.md"), "copy\n");
}

// Unlike the skip notices, this failure is not held to one per episode: two passes give two
// events, and the entry outlives both.
TEST_F(ConfirmedRetries, AnInvalidSourceIsReportedOnEveryPassAndItsCopyKept) {
  const WithdrawalCandidate at = confirmed(Provider::codex, "bad");
  put("agents/bad.md", "---\nname: bad\n---\nNo description.\n");
  retry(Provider::codex);
  retry(Provider::codex);
  // An ASSERT, because the next line reads events[0].
  ASSERT_EQ(count<kinds::PushFailed>(events), 2u);
  const auto& failed = std::get<kinds::PushFailed>(events[0].value);
  // Only the fixed start is compared, as the reason that follows it depends on the parser.
  EXPECT_TRUE(failed.error.starts_with("The source is invalid; its last valid installation is preserved: "));
  EXPECT_EQ(failed.provider, "codex");
  EXPECT_TRUE(records.confirmed_delete_retries.contains(at));
  EXPECT_TRUE(fs::exists(target / ".codex/agents/bad.toml"));
}

TEST_F(ConfirmedRetries, AManualPassRetriesOnlyItsTargets) {
  const WithdrawalCandidate other = confirmed(Provider::codex, "gone", "u");
  // The entry belongs to "u", so a pass limited to "t" must neither drop it nor report on it.
  retry(Provider::codex, std::set<std::string>{"t"});
  EXPECT_TRUE(records.confirmed_delete_retries.contains(other));
  EXPECT_TRUE(events.empty());
  retry(Provider::codex);
  EXPECT_TRUE(records.confirmed_delete_retries.empty());
}

class NameCollision : public testing::ProviderFixture {
 protected:
  // Answers from the source folder alone: no copy, snapshot or earlier cycle is set up for these
  // tests.
  bool lost(Provider provider, const std::string& key) {
    return agent_lost_name_collision(provider, data, "acme", key);
  }
};

TEST_F(NameCollision, OnlyTheAntigravityLoserLostItsName) {
  put("agents/reviewer.md", agent_text("Reviewer"));
  // The leading space and the other file's capital letter are both ignored, so the two names
  // collide.
  put("agents/z-review.md", agent_text(" reviewer"));
  put("agents/solo.md", agent_text("solo"));
  fs::create_directories(source("agents/folder.md"));
  // Opening a FIFO for reading blocks until a writer comes, so a check that read every name ending
  // in .md would hang here.
  ASSERT_EQ(::mkfifo(source("agents/fifo.md").c_str(), 0600), 0);  // never read
  EXPECT_TRUE(lost(Provider::antigravity, "agents/z-review.md"));
  EXPECT_FALSE(lost(Provider::antigravity, "agents/reviewer.md"));
  EXPECT_FALSE(lost(Provider::antigravity, "agents/solo.md"));
  // The same loser under Codex answers false, in line with Codex keeping the loser's copy.
  EXPECT_FALSE(lost(Provider::codex, "agents/z-review.md"));
  // A context without a folder has no collisions and gives false, not an error.
  EXPECT_FALSE(agent_lost_name_collision(Provider::antigravity, data, "nowhere", "agents/z-review.md"));
}

TEST_F(NameCollision, ADraftTakesNoPartInTheCollision) {
  // In the test above reviewer.md takes the name from z-review.md; as a draft it claims none, so
  // z-review.md keeps its own.
  put("agents/reviewer.md", agent_text("Reviewer", "Review.\n", true));
  put("agents/z-review.md", agent_text("reviewer"));
  EXPECT_FALSE(lost(Provider::antigravity, "agents/z-review.md"));
}

}  // namespace
}  // namespace veltrix_lib::sync::provider_sync
