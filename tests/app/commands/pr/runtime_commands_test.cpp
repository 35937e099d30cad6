// The direct pull-request commands that answer from the runtime, through the command
// table with the repository guard of a real request.
#include "app/commands/pr/lifecycle.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/commands/command_table.hpp"
#include "app/pr/runtime.hpp"
#include "app/test_app.hpp"

namespace veltrix_lib::commands::pr::lifecycle {
namespace {

using veltrix_lib::pr::build_pr_runtime;
using veltrix_lib::pr::ManagedPrRuntime;

// Checks, byte for byte, commands that answer from the runtime without a clone or a server. The
// fixture places a runtime in a test app and sends the app's current headers, which the repository
// guard requires. Tests set the runtime's fields or poison it first, then send; a request without
// those headers is refused as stale.
struct CommandApp {
  testing::TestApp test_app;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(
      std::make_shared<ManagedPrRuntime>(build_pr_runtime("pr-state.json", "pr-log.json", "rename-ledger.json")));
  ipc::Answer send(std::string command) {
    return testing::call(test_app.app(), ipc::command_table(), std::move(command), "{}", test_app.current_headers());
  }
};

TEST(PrRuntimeCommands, OthersFilesAnswerInByteOrder) {
  CommandApp c;
  EXPECT_EQ(c.send("pr_files_in_others_prs"), (ipc::Answer{true, "[]"}));
  // In UTF-8, "B" is 0x42, "a" 0x61, "z" 0x7A and "é" starts with 0xC3. Capitals therefore come
  // before small letters, and the accented name comes last.
  c.runtime->lock().value()->files_in_others_prs = {"z.md", "é.md", "a.md", "B.md"};
  EXPECT_EQ(c.send("pr_files_in_others_prs"), (ipc::Answer{true, "[\"B.md\",\"a.md\",\"z.md\",\"é.md\"]"}));
}

TEST(PrRuntimeCommands, BehindMainAnswersTheCachedIndicator) {
  CommandApp c;
  EXPECT_EQ(c.send("pr_behind_main"), (ipc::Answer{true, "{\"file_count\":0,\"commit_count\":0}"}));
  // The first number is the files and the second the commits; different values would expose a
  // swap.
  c.runtime->lock().value()->behind_main = {3, 7};
  EXPECT_EQ(c.send("pr_behind_main"), (ipc::Answer{true, "{\"file_count\":3,\"commit_count\":7}"}));
}

TEST(PrRuntimeCommands, ThreeRefreshesLeaveOneWakeUp) {
  CommandApp c;
  auto wake = c.runtime->lock().value()->poll_notify;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.send("pr_refresh"), (ipc::Answer{true, "null"}));
  // The first take uses up the single pending wake-up, so the second finds none: requests made
  // before the poller looks are merged, not queued.
  EXPECT_TRUE(wake->try_take());
  EXPECT_FALSE(wake->try_take());
}

TEST(PrRuntimeCommands, APoisonedRuntimeAnswersItsTextFromEveryCommand) {
  CommandApp c;
  testing::poison(*c.runtime);
  // The log commands are in the list too, so they also fail on the runtime's lock. The answer is a
  // JSON string, hence the inner quotes.
  for (const char* command :
       {"pr_list_mine", "pr_files_in_others_prs", "pr_refresh", "pr_behind_main", "get_pr_log", "clear_pr_log"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(c.send(command), (ipc::Answer{false, "\"pr runtime lock poisoned\""}));
  }
}

TEST(PrRuntimeCommands, AStaleRequestIsRefusedBeforeTheRuntimeIsRead) {
  CommandApp c;
  // Poisoned on purpose: if a command read the runtime before the guard ran, the answer would be
  // the lock's text and not the stale refusal.
  testing::poison(*c.runtime);
  for (const char* command :
       {"pr_list_mine", "pr_files_in_others_prs", "pr_refresh", "pr_behind_main", "get_pr_log", "clear_pr_log"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(testing::call(c.test_app.app(), ipc::command_table(), command, "{}", {}),
              (ipc::Answer{false, "{\"kind\":\"repository_access\",\"reason\":\"stale\"}"}));
  }
}

}  // namespace
}  // namespace veltrix_lib::commands::pr::lifecycle
