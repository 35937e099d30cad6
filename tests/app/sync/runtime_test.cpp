// The sync runtime's rebuild for a newly mounted clone.
#include "app/sync/runtime.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace veltrix_lib::sync {
namespace {

SyncRuntime started_runtime(std::uint64_t generation) {
  SyncRuntime runtime = SyncRuntime::create("/home/u", "/p/sync-targets.json", "/p/sync-state.json", "/p/sync-log.json");
  runtime.poller_started = true;
  runtime.config_generation = generation;
  return runtime;
}

TEST(RebuildForClone, KeepsTheLocationsThePollerAndItsWakeUpAndCountsOneUp) {
  SyncRuntime runtime = started_runtime(41);
  const std::shared_ptr<PollWake> wake = runtime.poll_notify;
  ASSERT_TRUE(runtime.rebuild_for_clone());
  EXPECT_EQ(runtime.home, std::filesystem::path("/home/u"));
  EXPECT_EQ(runtime.targets_path, "/p/sync-targets.json");
  EXPECT_EQ(runtime.state_path, "/p/sync-state.json");
  EXPECT_EQ(runtime.log_path, "/p/sync-log.json");
  EXPECT_EQ(runtime.poll_notify, wake);  // a poller waiting on it keeps working
  EXPECT_TRUE(runtime.poller_started);   // and is not started a second time
  EXPECT_EQ(runtime.config_generation, 42u);
}

TEST(RebuildForClone, AnExhaustedGenerationChangesNothing) {
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  SyncRuntime runtime = started_runtime(kLast);
  runtime.poller_started = false;
  const std::shared_ptr<PollWake> wake = runtime.poll_notify;
  auto rebuilt = runtime.rebuild_for_clone();
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error(), "Sync configuration generation is exhausted");
  EXPECT_EQ(runtime.config_generation, kLast);
  EXPECT_EQ(runtime.poll_notify, wake);
  EXPECT_FALSE(runtime.poller_started);
  EXPECT_EQ(runtime.state_path, "/p/sync-state.json");
}

}  // namespace
}  // namespace veltrix_lib::sync
