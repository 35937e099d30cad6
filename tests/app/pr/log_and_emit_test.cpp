// The one road of every pull-request event: emptied diagnostics, the session status kept
// in step, the append to a real "pr-log.json", and the send on the recording sink.
#include "app/pr/log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/boot/setup.hpp"
#include "app/lib/events.hpp"
#include "app/lib/repository_context.hpp"
#include "app/pr/runtime.hpp"
#include "app/test_app.hpp"
#include "platform/log.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::log {
namespace {

namespace fs = std::filesystem;
namespace events = ipc::dto::pr_events;
using ipc::dto::pr::PatProbeDto;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;

// An application whose three event channels are mounted, as set-up leaves them.
struct MountedApp {
  // Built before the constructor's body runs, which needs the application to mount the channels
  // on.
  testing::TestApp test_app;
  MountedApp() { lib::events::mount_events(test_app.app(), lib::application_events()); }
};

struct LogApp : MountedApp {
  // Declared before the runtime, whose three paths lie in it; it is therefore also removed after
  // the runtime is gone.
  TempDir dir;
  // The test and the application share this one runtime, so a test sees what log_and_emit changes
  // and can set the state it starts from.
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
  lib::App& app() { return test_app.app(); }
  fs::path log() const { return dir / "pr-log.json"; }
  // An unreadable log makes value() throw, which fails the test instead of passing as an empty
  // list.
  std::vector<PrLogEntryDto> rows() { return read_pr_log_entries(log()).value(); }
};

// The error text carries a token, and it must be gone from both outputs: the event that is sent
// and the row that is stored.
TEST(PrLogAndEmit, APushFailureIsSentAndStoredWithItsErrorEmptied) {
  LogApp a;
  ASSERT_TRUE(log_and_emit(a.app(), {events::PrPushFailed{0, "fatal: token ghp_secret rejected", false}}));
  // The sent event is wrapped with the token of the current repository context, which is not a
  // fixed text and so is asked for here.
  const std::string token = repository_context::current_token(a.app());
  ASSERT_EQ(a.test_app.events().size(), 1u);
  EXPECT_EQ(a.test_app.events()[0],
            (testing::SentEvent{"repository-pr-event",
                                "{\"context\":\"" + token +
                                    "\",\"payload\":{\"kind\":\"pr_push_failed\",\"pr_number\":0,\"error\":\"\","
                                    "\"transient\":false}}"}));
  const auto rows = a.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].event, (PrEvent{events::PrPushFailed{0, "", false}}));
  EXPECT_EQ(rows[0].context_summary, "PR #0");
  // Searches the raw file, as the parsed rows would not show a secret kept in some other field.
  EXPECT_EQ(read_file(a.log()).find("ghp_secret"), std::string::npos);
}

// The three kinds reach the sink, but the log file is not even created for them.
TEST(PrLogAndEmit, TheRefreshPlumbingIsSentButNeverStored) {
  LogApp a;
  for (PrEvent event : {PrEvent{events::PrPullHeadAdvanced{}}, PrEvent{events::PrRefreshing{}},
                        PrEvent{events::PrRefreshComplete{12, 0}}}) {
    ASSERT_TRUE(log_and_emit(a.app(), event));
  }
  EXPECT_EQ(a.test_app.events().size(), 3u);
  EXPECT_FALSE(fs::exists(a.log()));
}

// 201 events numbered 0 to 200 are one too many: number 0 drops out, which leaves 1 at the front
// and 200 at the back, oldest first.
TEST(PrLogAndEmit, TheNewest200RowsRemain) {
  LogApp a;
  for (std::uint32_t i = 0; i < 201; ++i) ASSERT_TRUE(log_and_emit(a.app(), {events::PrMerged{i}}));
  const auto rows = a.rows();
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows.front().event, (PrEvent{events::PrMerged{1}}));
  EXPECT_EQ(rows.back().event, (PrEvent{events::PrMerged{200}}));
}

// Two ways to have no log: a folder stands where the file should be, or no runtime is managed at
// all. Each has its own warning, and in both the call succeeds and the event goes out.
TEST(PrLogAndEmit, AnUnreachableLogIsAWarningAndTheEventIsStillSent) {
  TempDir logs;
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = logs.path()}));
  LogApp folder;
  fs::create_directories(folder.log());
  MountedApp bare;
  EXPECT_TRUE(log_and_emit(folder.app(), {events::PrMerged{3}}));
  EXPECT_TRUE(log_and_emit(bare.test_app.app(), {events::PrMerged{4}}));
  // Closes the log before it is read below, so that both warnings have been written out.
  veltrix::platform::shutdown_log();
  EXPECT_EQ(folder.test_app.events().size(), 1u);
  EXPECT_EQ(bare.test_app.events().size(), 1u);
  EXPECT_TRUE(fs::is_directory(folder.log()));
  const std::string written = read_file(logs / "veltrix.log");
  EXPECT_NE(written.find("pr-log: append failed: "), std::string::npos);
  EXPECT_NE(written.find("pr-log: PrRuntime not managed; append skipped"), std::string::npos);
}

// The status and the log both need the runtime's lock, which a poisoned runtime does not give;
// sending does not depend on it.
TEST(PrLogAndEmit, APoisonedRuntimeSkipsTheStatusAndTheLogButSends) {
  LogApp a;
  testing::poison(*a.runtime);
  EXPECT_TRUE(log_and_emit(a.app(), {events::PrMerged{3}}));
  EXPECT_EQ(a.test_app.events().size(), 1u);
  EXPECT_FALSE(fs::exists(a.log()));
}

TEST(PrLogAndEmit, AppendsRacingAClearLoseNoneMadeAfterIt) {
  LogApp a;
  std::atomic<bool> appending{true};
  std::thread clearer([&] {
    while (appending) {
      // Held until the end of each round, so the file is cleared under the activity log's lock.
      auto locked = activity_log_lock().lock();
      ASSERT_TRUE(clear_pr_log_file(a.log()));
    }
  });
  for (std::uint32_t i = 0; i < 60; ++i) ASSERT_TRUE(log_and_emit(a.app(), {events::PrMerged{i}}));
  appending = false;
  clearer.join();
  // The clearer has been joined, so no clear can follow this append, and the log holds at least
  // number 60.
  ASSERT_TRUE(log_and_emit(a.app(), {events::PrMerged{60}}));
  // What survives the last clear is an unbroken run up to the last append.
  const auto rows = a.rows();
  ASSERT_FALSE(rows.empty());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto number = std::get<events::PrMerged>(rows[i].event.value).pr_number;
    // The last row must be 60 and the numbers must rise by one. With 5 rows left, the first is 61
    // - 5 + 0 = 56 and the last 61 - 5 + 4 = 60. At most 61 rows exist, so the limit of 200 plays
    // no part.
    EXPECT_EQ(number, 61 - rows.size() + i);
  }
}

TEST(PrLogAndEmit, TheSessionStatusFollowsTheSessionKinds) {
  LogApp a;
  // Starts from a status that none of the events below sets, so a change and the lack of one can
  // both be seen.
  a.runtime->lock().value()->session_status = PatProbeDto{PatProbeDto::Invalid{}};
  // Signed in: a cleared setup leaves the status as it was.
  ASSERT_TRUE(log_and_emit(a.app(), {events::SetupCleared{}}));
  EXPECT_EQ(a.runtime->lock().value()->session_status, (PatProbeDto{PatProbeDto::Invalid{}}));
  ASSERT_TRUE(log_and_emit(a.app(), {events::SetupComplete{{"7", std::nullopt, "ana", ""}}}));
  {
    // The lock is held for this block only; log_and_emit takes it again for the next event and
    // could not while it is held here.
    auto held = a.runtime->lock().value();
    EXPECT_EQ(held->session_status, (PatProbeDto{PatProbeDto::Confirmed{{"7", std::nullopt, "ana", ""}}}));
    // Equal generations mark the stored status as belonging to the current one.
    EXPECT_EQ(held->status_stored_generation, held->status_generation);
    held->signed_out = true;
  }
  ASSERT_TRUE(log_and_emit(a.app(), {events::SetupCleared{}}));
  // The same event as at the start now changes the status, because signed_out was set in between.
  EXPECT_EQ(a.runtime->lock().value()->session_status, (PatProbeDto{PatProbeDto::SignedOut{}}));
  // All three events are stored, including the first, which left the status alone.
  EXPECT_EQ(a.rows().size(), 3u);
}

}  // namespace
}  // namespace veltrix_lib::pr::log
