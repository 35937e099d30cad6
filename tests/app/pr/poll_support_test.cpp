// The poller's small services: the display order of pull-request summaries, the
// closed-recently window, the poll snapshot, and the content hashes of a pull request's
// files read against the GitHub stand-in.
#include "app/pr/poll_support.hpp"

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/pr/client/github_client.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/pr/repository_recovery.hpp"
#include "app/repository/access.hpp"
#include "core/base64.hpp"
#include "core/content_hash.hpp"
#include "support/expected_matchers.hpp"
#include "support/thread_state.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using veltrix::testing::Succeeds;

using fixture::PollFixture;
namespace hosting = fixture::hosting;
using ipc::dto::pr::PrStateDto;
using ipc::dto::pr::PrSummaryDto;
using namespace std::chrono_literals;

PrSummaryDto summary(std::uint32_t number, PrStateDto state, std::string created_at) {
  PrSummaryDto row;
  row.number = number;
  row.state = state;
  row.created_at = std::move(created_at);
  return row;
}

// Each row differs from its neighbours in state or date so that rank, date and ties are all
// decisive somewhere in the result.
TEST(SortPrSummaries, StateRankFirstThenTheNewestWithTiesInPlace) {
  std::vector<PrSummaryDto> rows{summary(1, PrStateDto::Open, "2026-01-02"),
                                 summary(2, PrStateDto::ReadyToMerge, "2026-01-01"),
                                 summary(3, PrStateDto::Open, "2026-01-03"),
                                 summary(4, PrStateDto::Conflict, "2026-01-01"),
                                 summary(5, PrStateDto::MergedPendingPull, "2025-01-01"),
                                 summary(6, PrStateDto::Open, "2026-01-02")};
  sort_pr_summaries(rows);
  std::vector<std::uint32_t> order;
  for (const auto& row : rows) order.push_back(row.number);
  // Pull 5 leads on rank although it is the oldest, then the conflict 4 and the ready 2. Among the
  // open ones 3 is newest, while 1 and 6 share a date and keep their input order, so the sort has
  // to be stable.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{5, 4, 2, 3, 1, 6}));
}

TEST(ClosedRecently, TwentyNineSecondsIsRecentAndThirtyIsNot) {
  PollFixture f;
  // The clock lambda keeps its own share of this time point, so it stays valid for as long as the
  // runtime holds the clock.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1h);
  {
    auto held = f.runtime->lock().value();
    held->clock = [now] { return *now; };
    mark_recently_closed(*held, 7);
  }
  *now += 29s;
  EXPECT_TRUE(closed_recently(f.app(), 7));
  // Pull 8 was never marked, so the window applies by number and not to the repository as a whole.
  EXPECT_FALSE(closed_recently(f.app(), 8));
  *now += 1s;
  // Exactly thirty seconds is already outside the window.
  EXPECT_FALSE(closed_recently(f.app(), 7));
  // Asking about an expired entry does not remove it.
  EXPECT_EQ(f.runtime->lock().value()->recently_closed.size(), 1u);
}

TEST(PollSnapshot, APoisonedWorkspaceGivesASnapshotWithoutRoot) {
  PollFixture f;
  f.mount();
  auto snapshot = poll_snapshot(f.app());
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->data_root, std::optional<std::filesystem::path>(f.fetch.clone()));
  EXPECT_EQ(snapshot->api_base, f.stand_in.base());
  EXPECT_EQ(snapshot->cached_token, std::optional<std::string>("tok"));

  // A poisoned workspace costs the snapshot its root and loaded paths, but the snapshot itself is
  // still given.
  veltrix_lib::testing::poison(*f.app().state<commands::ManagedWorkspace>());
  snapshot = poll_snapshot(f.app());
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_FALSE(snapshot->data_root.has_value());
  EXPECT_TRUE(snapshot->loaded_paths.empty());

  veltrix_lib::testing::poison(*f.runtime);
  // Without the runtime there is nothing to take a snapshot of, so the result is empty.
  EXPECT_FALSE(poll_snapshot(f.app()).has_value());
}

// A command holding the workspace's lock may go on to ask the runtime (a list, a rename
// batch): the snapshot waiting for the workspace's must hold the runtime's no longer, or
// the two wait for each other for good.
TEST(PollSnapshot, ASnapshotWaitingForTheWorkspaceHoldsNoRuntime) {
  PollFixture f;
  f.mount();
  auto workspace = f.app().state<commands::ManagedWorkspace>();
  // Kept in an optional so that the lock can be released in the middle of the test by reset().
  std::optional<commands::ManagedWorkspace::Access> command(workspace->lock().value());
  // Zero means the other thread has not started yet; the wait below needs its id to see it asleep.
  std::atomic<pid_t> poller = 0;
  auto snapshot = std::async(std::launch::async, [&] {
    poller = veltrix::testing::this_thread_id();
    return poll_snapshot(f.app());
  });
  // The snapshot is asleep on the workspace's lock, which the test holds.
  while (poller == 0 || !veltrix::testing::thread_sleeps(poller)) std::this_thread::yield();
  // The runtime is asked from a third thread so that the wait can be limited. Locking it here
  // would hang the test if the snapshot held it.
  auto asked = std::async(std::launch::async, [&] { return f.runtime->lock().has_value(); });
  const bool answered = asked.wait_for(20s) == std::future_status::ready;
  // The workspace must be released before snapshot.get(), which otherwise waits for a lock this
  // thread holds. It also comes before the expectations, so that a failure is reported instead of
  // hanging.
  command.reset();
  EXPECT_TRUE(answered) << "the snapshot held the runtime while it waited for the workspace";
  EXPECT_TRUE(asked.get());
  const std::optional<PollSnapshot> taken = snapshot.get();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->data_root, std::optional<std::filesystem::path>(f.fetch.clone()));
  EXPECT_EQ(taken->cached_token, std::optional<std::string>("tok"));
}

TEST(CollectArtifactRelativePaths, PathsAreWrittenWithSlashes) {
  veltrix::testing::TempDir dir;
  veltrix::testing::write_file(dir / "contexts/c1/prompts/p.md", "---\nname: p\n---\nbody\n");
  auto loaded = veltrix::workspace::Workspace::load(dir.path());
  ASSERT_THAT(loaded, Succeeds());
  LoadedPaths paths;
  collect_artifact_relative_paths(loaded->entries(), paths);
  // Equal sizes show that no entry was dropped and no two share a path.
  ASSERT_EQ(paths.size(), loaded->entries().size());
  for (const auto& [path, id] : paths) {
    EXPECT_EQ(path.find('\\'), std::string::npos);
    EXPECT_EQ(path, id.relative_path());
  }
}

// The content hashes, read with a GitHub client of the stand-in.
struct Contents {
  PollFixture f;
  ProviderClient provider = client::GithubClient::create(f.stand_in.base(), std::string_view("tok"),
                                                         f.stand_in.network())
                                .value();

  // The owner, repository and branch are fixed as o, r and b, and answer() scripts its replies
  // under the same names.
  std::expected<std::vector<repository_recovery::FileContentHash>, client::GhError> verify(
      std::vector<client::GhPullFile> files) {
    auto lease = repository_access::read_lease(f.app());
    if (!lease) throw std::runtime_error(lease.error());
    return veltrix_lib::testing::run_task(
        f.app(), repository_recovery::verify_file_content(f.app(), *lease, provider, std::move(files), "o", "r", "b"));
  }
  // The content is written as given, already encoded, so a test can send broken base64 or line
  // breaks inside it.
  void answer(const std::string& path, std::string_view sha, std::string_view content) {
    f.stand_in.on("GET", "/repos/o/r/contents/" + path + "?ref=b",
                  hosting::respond(200, R"({"sha":")" + std::string(sha) + R"(","content":")" + std::string(content) +
                                            R"(","encoding":"base64"})"));
  }
};

client::GhPullFile listed(std::string name, std::string sha, std::optional<std::string> status = std::nullopt) {
  return client::GhPullFile{std::move(status), std::move(name), std::move(sha), std::nullopt};
}

TEST(VerifyFileContent, RemovedFilesHashTheEmptyTextAndOthersTheirDecodedBytes) {
  Contents c;
  const std::string encoded = veltrix::base64_encode("one\r\ntwo\r\n");
  // Puts a JSON-escaped line break after the fourth base64 character, which the decoder has to
  // skip.
  c.answer("crlf.md", "s1", encoded.substr(0, 4) + "\\n" + encoded.substr(4));
  // No contents are scripted for gone.md: a removed file has none to read, so it gets the hash of
  // the empty text. The result keeps the order of the input.
  auto hashes = c.verify({listed("gone.md", "0", "removed"), listed("crlf.md", "s1")});
  ASSERT_TRUE(hashes.has_value()) << client::display_text(hashes.error());
  EXPECT_EQ(*hashes, (std::vector<repository_recovery::FileContentHash>{
                         {"gone.md", veltrix::file_hash_for_sync("")},
                         {"crlf.md", veltrix::file_hash_for_sync("one\ntwo\n")}}));
  EXPECT_TRUE(c.f.stand_in.saw({{"GET", "/repos/o/r/contents/crlf.md?ref=b"}}));
}

// Either failure gives an error for the whole list and no partial hashes.
TEST(VerifyFileContent, AMovedBlobOrUndecodableContentEndsTheList) {
  {
    Contents c;
    c.answer("a.md", "other", veltrix::base64_encode("a"));
    auto hashes = c.verify({listed("a.md", "listed")});
    ASSERT_FALSE(hashes.has_value());
    EXPECT_EQ(client::display_text(hashes.error()),
              "validation: PR file content changed or cannot be verified; refresh before choosing");
  }
  {
    Contents c;
    // The star is not a base64 character. The blob id matches the listed one, so decoding is the
    // only thing that can fail.
    c.answer("a.md", "s", "YW*=");
    auto hashes = c.verify({listed("a.md", "s")});
    ASSERT_FALSE(hashes.has_value());
    EXPECT_EQ(client::display_text(hashes.error()), "network: Invalid repository file encoding");
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::polling
