// What a close forgets locally once the hosting service closed the pull request: its
// entries, saved before the runtime takes them, then the recently-closed mark and the
// open list; a failed save changes nothing.
#include "app/pr/close.hpp"

#include <filesystem>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/pr/client/git_data.hpp"
#include "app/pr/client/github_fixture.hpp"
#include "app/pr/create/create_fixture.hpp"
#include "app/pr/refresh.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/hosting/devops_stand_in.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::close {
namespace {

using ipc::dto::pr::PrStateDto;
using veltrix::testing::Fails;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;

// Pull request 9 is the one being closed and 5 the control: every collection holds something of
// both, so a test sees what was dropped and also what had to stay.
class ForgetClosedPull : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file starts as a saved empty state, so entries loaded from it later can only have been
    // written by the close itself.
    ASSERT_THAT(pr_state::save_pr_state(state_file(), {}), Succeeds());
    // The guard lives until SetUp returns. The tests likewise take the lock only after the close
    // has run, so that it can take the runtime itself.
    auto held = runtime->lock().value();
    // Two entries of pull request 9 with different flags and one of 5: removal goes by number
    // alone.
    held->files = {{"prompts/a.md", {9, "ha", false}}, {"prompts/b.md", {9, "hb", true}}, {"prompts/c.md", {5, "hc", false}}};
    held->open_prs = {create::summary_of(9, PrStateDto::Open, "2026-01-01"),
                      create::summary_of(5, PrStateDto::Open, "2026-01-02")};
    held->last_classified = {{9, PrStateDto::Open}, {5, PrStateDto::Conflict}};
    // Set to true so that the reset to false by a close can be seen.
    held->attribution_reconciled = true;
  }
  std::filesystem::path state_file() const { return dir / "pr-state.json"; }

  // Members are built in this order: the runtime's initializer uses both the folder and the app,
  // so they must stay above it.
  veltrix::testing::TempDir dir;
  testing::TestApp test_app;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
};

// Out of `last_classified` too: a refresh long after the close does not follow it.
TEST_F(ForgetClosedPull, DropsItsEntriesMarksItClosedAndLeavesTheOpenList) {
  ASSERT_THAT(forget_closed_pull(test_app.app(), 9), Succeeds());
  const FilePrStates kept{{"prompts/c.md", {5, "hc", false}}};
  // Disk and memory are both compared with the same map, because the close has to change the two
  // together.
  EXPECT_EQ(pr_state::load_pr_state(state_file()).value().files, kept);
  auto held = runtime->lock().value();
  EXPECT_EQ(held->files, kept);
  EXPECT_TRUE(held->recently_closed.contains(9));
  ASSERT_EQ(held->open_prs.size(), 1u);
  EXPECT_EQ(held->open_prs[0].number, 5u);
  // Comparing the whole map also shows that pull request 5 keeps its Conflict state and is not
  // classified anew.
  EXPECT_EQ(held->last_classified, (std::map<std::uint32_t, PrStateDto>{{5, PrStateDto::Conflict}}));
  EXPECT_FALSE(polling::tracked_numbers(*held).contains(9));
  EXPECT_FALSE(held->attribution_reconciled);
}

// The save comes first, so its failure must leave memory as it was. Otherwise the runtime would
// forget entries that come back from disk at the next start.
TEST_F(ForgetClosedPull, AFailedSaveKeepsTheEntriesTheMarkAndTheOpenList) {
  std::filesystem::remove(state_file());
  std::filesystem::create_directory(state_file());  // no file can be saved in its place
  // Copies the map through a temporary guard that is released at the end of this statement, before
  // the close needs the lock.
  const FilePrStates before = runtime->lock().value()->files;
  auto failed = forget_closed_pull(test_app.app(), 9);
  ASSERT_THAT(failed, Fails());
  // Only the start is fixed, since the rest depends on the error of the file system.
  EXPECT_THAT(failed.error(), ::testing::StartsWith("save_state failed: "));
  auto held = runtime->lock().value();
  EXPECT_EQ(held->files, before);
  EXPECT_FALSE(held->recently_closed.contains(9));
  EXPECT_EQ(held->open_prs.size(), 2u);
  EXPECT_TRUE(held->last_classified.contains(9));
}

// An app on which no runtime was registered must give an error to report, not a crash.
TEST(ForgetClosedPullWithoutRuntime, FailsWithItsTexts) {
  testing::TestApp bare;
  EXPECT_THAT(forget_closed_pull(bare.app(), 9), FailsWith(std::string("PrRuntime not managed")));
}

}  // namespace
}  // namespace veltrix_lib::pr::close

namespace veltrix_lib::pr::close {
namespace {

namespace hosting = veltrix::testing::hosting;
const std::string kAdoRepo(veltrix::azure_devops::testing::kRepositoryPath);

// The body of a pull request 4 in which only the status varies, the one field that decides whether
// a close is allowed.
std::string ado_pull(std::string_view status) {
  return R"({"pullRequestId":4,"title":"T","status":")" + std::string(status) +
         R"(","sourceRefName":"refs/heads/veltrix/ann/x","targetRefName":"refs/heads/main","creationDate":"d",)"
         R"("createdBy":{"id":"u","displayName":"U"}})";
}

class RemoteClose : public ::testing::Test {
 protected:
  template <class Task>
  auto run(Task task) {
    return veltrix_lib::testing::run_task(test_app.app(), std::move(task));
  }
  ProviderClient azure() {
    return ProviderClient{std::in_place_index<1>,
                          DevOpsProviderClient{std::make_shared<const veltrix::azure_devops::DevOpsConnection>(
                                                   ado.connection()),
                                               lease}};
  }

  testing::TestApp test_app;
  // Read from the app, so it must be declared after it.
  repository_access::RepositoryLease lease = repository_access::read_lease(test_app.app()).value();
  hosting::HostingStandIn github;
  veltrix::azure_devops::testing::DevOpsStandIn ado;
};

// The slashes of the branch name must arrive as slashes: a path with %2F would not match the
// registered route.
TEST_F(RemoteClose, GithubPatchesTheStateAndDeletesTheRefUnencoded) {
  github.on("PATCH", "/repos/o/r/pulls/4", hosting::respond(200, "{}"));
  github.on("DELETE", "/repos/o/r/git/refs/heads/veltrix/ann/x", hosting::respond(204, ""));
  const ProviderClient provider{client::testing::client_for(github)};
  EXPECT_THAT(run(close_pull(test_app.app(), lease, provider, "o", "r", 4)), Succeeds());
  EXPECT_THAT(run(client::delete_branch(test_app.app(), lease, provider, "o", "r", "veltrix/ann/x")), Succeeds());
  EXPECT_TRUE(github.saw({{"PATCH", "/repos/o/r/pulls/4"}, {"DELETE", "/repos/o/r/git/refs/heads/veltrix/ann/x"}}));
  EXPECT_EQ(github.requests()[0].body, R"({"state":"closed"})");
  EXPECT_TRUE(github.requests()[1].body.empty());
}

TEST_F(RemoteClose, AzureDevOpsAbandonsAnActivePullAndRefusesACompletedOne) {
  // The handler captures this by reference, so assigning it later changes what the server reports
  // without registering a second handler.
  std::string status = "active";
  ado.server.on([&](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    // Drops the repository prefix so the routes below stay short. substr throws if a path is
    // shorter than the prefix.
    const std::string path = request.path.substr(kAdoRepo.size());
    if (path == "/pullrequests/4" && request.method == "GET") return hosting::respond(200, ado_pull(status));
    // Reached by any method other than GET, here the PATCH that abandons the pull request.
    if (path == "/pullrequests/4") return hosting::respond(200, "{}");
    if (path == "/refs" && request.method == "GET") {
      return hosting::respond(200, R"({"value":[{"name":"refs/heads/veltrix/ann/x","objectId":"1111111111111111111111111111111111111111"}]})");
    }
    if (path == "/refs") return hosting::respond(200, R"({"value":[{"success":true}]})");
    return std::nullopt;
  });
  const ProviderClient provider = azure();
  EXPECT_THAT(run(close_pull(test_app.app(), lease, provider, "o", "r", 4)), Succeeds());
  const auto requests = ado.server.requests();
  // Exactly two: the GET that reads the status, then the PATCH. The read has to come first because
  // a completed pull request can no longer be abandoned.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "PATCH");
  EXPECT_EQ(requests[1].body, R"({"status":"abandoned"})");
  EXPECT_THAT(run(client::delete_branch(test_app.app(), lease, provider, "o", "r", "veltrix/ann/x")), Succeeds());
  EXPECT_EQ(ado.server.requests().back().method, "POST");
  // Azure DevOps deletes a branch through a ref update whose new object id is all zeros, hence a
  // POST and not a DELETE.
  EXPECT_THAT(ado.server.requests().back().body, ::testing::HasSubstr(R"("newObjectId":"0000000000000000000000000000000000000000")"));

  status = "completed";
  auto refused = run(close_pull(test_app.app(), lease, provider, "o", "r", 4));
  ASSERT_THAT(refused, Fails());
  // The refusal must reach the user as a validation failure, not as a fault of the connection or
  // the service.
  EXPECT_EQ(create::repository_error_to_publication_error(refused.error()).kind(),
            ipc::dto::pr_publication::PrPublicationFailure::Validation);
}

}  // namespace
}  // namespace veltrix_lib::pr::close
