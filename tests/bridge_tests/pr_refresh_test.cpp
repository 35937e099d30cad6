// The user's pull requests over the bridge, on a mounted clone of acme/prompts signed in
// with `setup_pat` against the GitHub stand-in: the awaited refresh classifies them,
// the listing recomputes pending updates from the working tree without a request, a
// refused token answers only its kind, and with `--pr-poller` the real poller ticks.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/hosted_clone.hpp"
#include "core/base64.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace hosting = veltrix::testing::hosting;

constexpr std::string_view kPulls = "/repos/acme/prompts/pulls?state=open&per_page=100";
constexpr std::string_view kPull =
    R"([{"number":1,"title":"T","state":"open","html_url":"u","created_at":"2026-01-01T00:00:00Z","merged_at":null,)"
    R"("head":{"ref":"veltrix/ann/x","repo":{"id":77}},"base":{"ref":"main","repo":{"id":77}},)"
    R"("user":{"login":"ann","id":42}}])";

class PullRequestsOverTheBridge : public HostedCloneTest {
 protected:
  PullRequestsOverTheBridge() : HostedCloneTest("bridge-pr-refresh") {
    // A data folder needs its contexts folder; without one the mount falls into recovery.
    publish({{"contexts/a.md", "a\n"}, {"prompts/p.md", "p\n"}});
    stand_in.on("GET", "/repos/acme/prompts/pulls/1/files?per_page=100",
                hosting::respond(200, R"([{"filename":"prompts/p.md","sha":"s1","status":"modified"}])"));
    stand_in.on("GET", "/repos/acme/prompts/contents/prompts/p.md?ref=veltrix/ann/x",
                hosting::respond(200, R"({"sha":"s1","encoding":"base64","content":")" + veltrix::base64_encode("p\n") +
                                          R"("})"));
  }
};

TEST_F(PullRequestsOverTheBridge, ARefreshListsThePullAndTheListingSeesEditsWithoutARequest) {
  stand_in.on("GET", std::string(kPulls), hosting::respond(200, std::string(kPull)));
  start();
  sign_in();
  const HttpReply refreshed = call("pr_refresh_now");
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  EXPECT_NE(refreshed.body.find(R"("relative_path":"prompts/p.md")"), std::string::npos) << refreshed.body;
  EXPECT_NE(refreshed.body.find(R"("has_pending_update":false)"), std::string::npos) << refreshed.body;
  EXPECT_TRUE(events->wait_for(R"("kind":"pr_reopened","pr_number":1,"file_count":1)"));

  const std::size_t asked = stand_in.requests().size();
  veltrix::testing::write_file(clone / "prompts/p.md", "p\r\n");
  EXPECT_NE(call("pr_list_mine").body.find(R"("has_pending_update":false)"), std::string::npos);
  veltrix::testing::write_file(clone / "prompts/p.md", "edited\n");
  const HttpReply listed = call("pr_list_mine");
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_NE(listed.body.find(R"("has_pending_update":true)"), std::string::npos) << listed.body;
  EXPECT_EQ(stand_in.requests().size(), asked);
}

TEST_F(PullRequestsOverTheBridge, ARefusedTokenAnswersOnlyItsKind) {
  stand_in.on("GET", std::string(kPulls), hosting::respond(401, R"({"message":"Bad credentials"})"));
  start();
  sign_in();
  const HttpReply refreshed = call("pr_refresh_now");
  EXPECT_EQ(refreshed.status, 400);
  EXPECT_EQ(refreshed.body, R"("auth: ")");
  EXPECT_TRUE(events->wait_for(R"("kind":"auth_invalidated")"));
  EXPECT_TRUE(events->wait_for(R"("kind":"pr_polled_failed")"));
}

TEST_F(PullRequestsOverTheBridge, WithThePollerFlagTheRealPollerTicks) {
  stand_in.on("GET", std::string(kPulls), hosting::respond(200, "[]"));
  start({"--pr-poller"});
  ASSERT_EQ(call("pr_refresh").status, 200);
  EXPECT_TRUE(events->wait_for(R"("kind":"pr_refreshing")", std::chrono::seconds(30)));
  EXPECT_TRUE(events->wait_for(R"("kind":"pr_refresh_complete")", std::chrono::seconds(30)));
}

}  // namespace
}  // namespace veltrix_bridge::testing
