// What a close forgets locally once the hosting service closed the pull request: its
// entries, saved before the runtime takes them, then the recently-closed mark and the
// open list; a failed save changes nothing.
#include "app/pr/close.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/pr/create/create_fixture.hpp"
#include "app/pr/runtime.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::close {
namespace {

using ipc::dto::pr::PrStateDto;
using veltrix::testing::Fails;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;

class ForgetClosedPull : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(pr_state::save_pr_state(state_file(), {}), Succeeds());
    auto held = runtime->lock().value();
    held->files = {{"prompts/a.md", {9, "ha", false}}, {"prompts/b.md", {9, "hb", true}}, {"prompts/c.md", {5, "hc", false}}};
    held->open_prs = {create::summary_of(9, PrStateDto::Open, "2026-01-01"),
                      create::summary_of(5, PrStateDto::Open, "2026-01-02")};
    held->attribution_reconciled = true;
  }
  std::filesystem::path state_file() const { return dir / "pr-state.json"; }

  veltrix::testing::TempDir dir;
  testing::TestApp test_app;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
};

TEST_F(ForgetClosedPull, DropsItsEntriesMarksItClosedAndLeavesTheOpenList) {
  ASSERT_THAT(forget_closed_pull(test_app.app(), 9), Succeeds());
  const FilePrStates kept{{"prompts/c.md", {5, "hc", false}}};
  EXPECT_EQ(pr_state::load_pr_state(state_file()).value().files, kept);
  auto held = runtime->lock().value();
  EXPECT_EQ(held->files, kept);
  EXPECT_TRUE(held->recently_closed.contains(9));
  ASSERT_EQ(held->open_prs.size(), 1u);
  EXPECT_EQ(held->open_prs[0].number, 5u);
  EXPECT_FALSE(held->attribution_reconciled);
}

TEST_F(ForgetClosedPull, AFailedSaveKeepsTheEntriesTheMarkAndTheOpenList) {
  std::filesystem::remove(state_file());
  std::filesystem::create_directory(state_file());  // no file can be saved in its place
  const FilePrStates before = runtime->lock().value()->files;
  auto failed = forget_closed_pull(test_app.app(), 9);
  ASSERT_THAT(failed, Fails());
  EXPECT_THAT(failed.error(), ::testing::StartsWith("save_state failed: "));
  auto held = runtime->lock().value();
  EXPECT_EQ(held->files, before);
  EXPECT_FALSE(held->recently_closed.contains(9));
  EXPECT_EQ(held->open_prs.size(), 2u);
}

TEST(ForgetClosedPullWithoutRuntime, FailsWithItsTexts) {
  testing::TestApp bare;
  EXPECT_THAT(forget_closed_pull(bare.app(), 9), FailsWith(std::string("PrRuntime not managed")));
}

}  // namespace
}  // namespace veltrix_lib::pr::close
