// The window's focus handler against the managed pull-request runtime.
#include <memory>

#include <gtest/gtest.h>

#include "app/pr/runtime.hpp"
#include "app/shell/focus.hpp"
#include "app/test_app.hpp"

namespace veltrix_lib::shell {
namespace {

TEST(WindowFocus, WakesThePullRequestPollerOnceWhileItsRuntimeIsUsable) {
  testing::TestApp absent;
  on_window_focus(absent.app());  // nothing managed yet: nothing happens

  testing::TestApp present;
  auto runtime = present.app().manage(
      std::make_shared<pr::ManagedPrRuntime>(pr::build_pr_runtime("pr-state.json", "pr-log.json", "ledger.json")));
  const std::shared_ptr<lib::PollWake> wake = (*runtime->lock())->poll_notify;
  on_window_focus(present.app());
  on_window_focus(present.app());
  EXPECT_TRUE(wake->try_take());
  EXPECT_FALSE(wake->try_take());  // two focus changes keep one wake-up

  testing::poison(*runtime);
  on_window_focus(present.app());
  EXPECT_FALSE(wake->try_take());
}

}  // namespace
}  // namespace veltrix_lib::shell
