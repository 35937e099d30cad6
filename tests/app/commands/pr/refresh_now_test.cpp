// The user's pull requests as the commands answer them: `pr_list_mine` with pending
// flags recomputed from the working tree, and the awaited `pr_refresh_now` through the
// command table, over a mounted fixture clone and the GitHub stand-in.
#include "app/commands/pr/lifecycle.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/command_table.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/pr/pr_files.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "core/content_hash.hpp"
#include "support/answer_texts.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::pr::lifecycle {
namespace {

namespace polling = veltrix_lib::pr::polling;
using polling::fixture::kOpenPulls;
using polling::fixture::pull_json;
using polling::fixture::PollFixture;
namespace hosting = polling::fixture::hosting;
using veltrix::file_hash_for_sync;
using veltrix::testing::write_file;
using veltrix_lib::pr::FilePrState;
using namespace std::chrono_literals;

ipc::Answer send(PollFixture& f, std::string command) {
  return testing::call(f.app(), ipc::command_table(), std::move(command), "{}", f.test_app.current_headers());
}

// Turns a failed listing into an exception with its text, so a test can index the rows directly
// and still see the reason.
std::vector<ipc::dto::pr::PrSummaryDto> listed(PollFixture& f) {
  auto answer = polling::current_my_prs(f.app());
  if (!answer) throw std::runtime_error(answer.error());
  return *answer;
}

// Without a runtime the list is a success with no rows, unlike a poisoned runtime, which is an
// error.
TEST(PrListMine, BeforeTheRuntimeIsPlacedItAnswersNothing) {
  testing::TestApp app;
  EXPECT_EQ(testing::call(app.app(), ipc::command_table(), "pr_list_mine", "{}", app.current_headers()),
            (ipc::Answer{true, "[]"}));
}

TEST(PrListMine, PendingFlagsComeFromTheWorkingTreeWithoutARequest) {
  PollFixture f;
  f.mount();
  const std::filesystem::path root = f.fetch.clone();
  const std::filesystem::path outside = f.profile / "outside.md";
  write_file(outside, "outside\n");
  std::filesystem::create_directories(root / "prompts");
  write_file(root / "prompts/p.md", "one\n");
  write_file(root / "workflow-type-denylist.yaml", "types: []\n");
  // The link's target holds "outside" while the recorded hash is of "before". Following the link
  // would therefore mark the row as pending; the expected false shows that it is not followed.
  std::filesystem::create_symlink(outside, root / "prompts/link.md");
  {
    auto held = f.runtime->lock().value();
    // Each entry holds the pull request's number, the hash last pushed and the pending flag. All
    // flags start as false, so a true one later must have been computed from the working tree.
    held->files = {
        {"prompts/p.md", FilePrState{1, file_hash_for_sync("one\n"), false}},
        {"prompts/link.md", FilePrState{1, file_hash_for_sync("before\n"), false}},
        {"contexts/team/memories/notes/CLAUDE.md", FilePrState{1, std::string("legacy"), false}},
        {"workflow-type-denylist.yaml", FilePrState{1, file_hash_for_sync("types: []\n"), false}},
        {"categories.yaml", FilePrState{2, std::string("other"), false}},
    };
    ipc::dto::pr::PrSummaryDto summary;
    summary.number = 1;
    summary.workflow_denylist = ipc::dto::pr::PrRegistryFileDto{file_hash_for_sync("types: []\n"), false};
    held->open_prs = {summary};
  }
  // Lists anew on each call, so every edit below is compared with the recorded hash again.
  auto rows = [&f] {
    std::map<std::string, bool> pending;
    const auto summary = listed(f).at(0);
    for (const auto& row : summary.files) pending[row.relative_path] = row.has_pending_update;
    return pending;
  };
  // The two yaml files get no row here, and the memory recorded under its old name appears as
  // `AGENTS.md`. This test writes no file for that memory, and its row is not pending.
  EXPECT_EQ(rows(), (std::map<std::string, bool>{{"contexts/team/memories/notes/AGENTS.md", false},
                                                 {"prompts/link.md", false},
                                                 {"prompts/p.md", false}}));
  write_file(root / "prompts/p.md", "two\n");
  EXPECT_TRUE(rows().at("prompts/p.md"));
  // The same text with a Windows line ending hashes like "one\n", so the row goes back to not
  // pending.
  write_file(root / "prompts/p.md", "one\r\n");
  EXPECT_FALSE(rows().at("prompts/p.md"));

  const auto summary = listed(f).at(0);
  EXPECT_FALSE(summary.registry.has_value());  // categories.yaml belongs to another one
  // `contexts/` sorts before `prompts/`, so the first row is the memory, with its recorded hash
  // carried over to the new path.
  const auto legacy = summary.files.at(0);
  EXPECT_EQ(legacy.last_pushed_sha, "legacy");
  // Unlike the file rows, the denylist's flag is taken from the stored summary, so this edit does
  // not show yet.
  write_file(root / "workflow-type-denylist.yaml", "types: [x]\n");
  EXPECT_FALSE(listed(f).at(0).workflow_denylist->has_pending_update);  // until the next poll
  EXPECT_TRUE(f.stand_in.requests().empty());

  veltrix_lib::testing::poison(*f.app().state<ManagedWorkspace>());
  EXPECT_EQ(send(f, "pr_list_mine"), (ipc::Answer{false, R"("workspace lock poisoned")"}));
}

// The open-pull list answers `status` with `body`; 200 lists pull 1 without files.
void answer_list(PollFixture& f, int status, std::string body = "[" + pull_json(1) + "]") {
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(status, std::move(body)));
  f.stand_in.on("GET", "/repos/o/r/pulls/1/files?per_page=100", hosting::respond(200, "[]"));
}

TEST(PrRefreshNow, ClearsTheQuietFlagsRunsOneTickAndAnswersTheList) {
  PollFixture f;
  f.mount();
  answer_list(f, 200);
  {
    // Both flags are set first, so finding them false at the end proves that the refresh cleared
    // them. The block releases the lock before the command runs.
    auto held = f.runtime->lock().value();
    held->auth_blocked = true;
    held->git_transport_warned = true;
  }
  const ipc::Answer answer = send(f, "pr_refresh_now");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_TRUE(answer.json.starts_with(R"([{"number":1,"title":"T")")) << answer.json;
  EXPECT_EQ(f.kinds(), (std::vector<std::string>{"pr_refreshing", "pr_polled_state_changed", "pr_refresh_complete"}));
  auto held = f.runtime->lock().value();
  EXPECT_FALSE(held->auth_blocked);
  EXPECT_FALSE(held->git_transport_warned);
}

TEST(PrRefreshNow, ARefusedTokenAnswersTheKindWithoutTheServersWordsAndBlocksAgain) {
  PollFixture f;
  f.mount();
  answer_list(f, 401, R"({"message":"Bad credentials"})");
  // The answer keeps the kind "auth: " and drops the "Bad credentials" of the reply.
  EXPECT_EQ(send(f, "pr_refresh_now"), (ipc::Answer{false, R"("auth: ")"}));
  // The completion event follows a failure as well, so a listener that saw the refresh start also
  // sees it end.
  EXPECT_EQ(f.kinds(),
            (std::vector<std::string>{"pr_refreshing", "auth_invalidated", "pr_polled_failed", "pr_refresh_complete"}));
  EXPECT_TRUE(f.runtime->lock().value()->auth_blocked);
  // Counted after the refresh, so any event from the tick below would change the number.
  const std::size_t sent = f.kinds().size();
  EXPECT_TRUE(f.tick().has_value());  // a background tick stays quiet
  EXPECT_EQ(f.kinds().size(), sent);
}

TEST(PrRefreshNow, ACycleOverItsLimitAnswersTheTimeout) {
  PollFixture f;
  f.mount();
  // 300 ms against a reply that stalls for 30 seconds, so it is the cycle limit that ends the
  // refresh.
  f.timings([](veltrix_lib::pr::PollTimings& t) { t.cycle_limit = 300ms; });
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::stall_after_head(30s));
  EXPECT_EQ(send(f, "pr_refresh_now"), (ipc::Answer{false, R"("network: Repository refresh timed out; retry the refresh")"}));
}

TEST(PrRefreshNow, AHeldWriteOrASignedOutSessionAnswersTheListAsItIs) {
  for (const bool writing : {true, false}) {
    SCOPED_TRACE(writing ? "write held" : "signed out");
    PollFixture f;
    f.mount();
    answer_list(f, 200);
    ipc::dto::pr::PrSummaryDto cached;
    cached.number = 7;
    f.runtime->lock().value()->open_prs = {cached};
    const veltrix_lib::pr::WriteGateHandle gate = f.runtime->lock().value()->write_gate;
    // Has to stay alive until the end of the pass, because the write is free again as soon as it
    // is destroyed. In the signed-out pass it is empty.
    auto write = writing ? veltrix_lib::pr::try_hold_write(*gate) : std::nullopt;
    if (!writing) f.runtime->lock().value()->signed_out = true;
    const ipc::Answer answer = send(f, "pr_refresh_now");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_TRUE(answer.json.starts_with(R"([{"number":7,)")) << answer.json;
    EXPECT_TRUE(f.kinds().empty());
    EXPECT_TRUE(f.stand_in.requests().empty());
  }
}

TEST(PrRefreshNow, AHeldExclusiveGateRefusesItBeforeAnyTick) {
  PollFixture f;
  f.mount();
  answer_list(f, 200);
  // This is the repository's lease and not the write gate of the test above: here the command is
  // refused as busy and gives no cached list.
  auto exclusive = repository_access::try_exclusive_lease(f.app());
  ASSERT_TRUE(exclusive.has_value());
  EXPECT_EQ(send(f, "pr_refresh_now"), (ipc::Answer{false, veltrix::testing::repository_refusal("busy")}));
  EXPECT_TRUE(f.kinds().empty());
  EXPECT_TRUE(f.stand_in.requests().empty());
}

}  // namespace
}  // namespace veltrix_lib::commands::pr::lifecycle
