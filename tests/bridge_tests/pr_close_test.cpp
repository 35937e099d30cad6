// Closing a pull request over the bridge against the GitHub stand-in, on a signed-in
// clone of acme/prompts whose refresh cached ann's pull requests 1 (veltrix/ann/x) and
// 2 (veltrix/ann/y): the requests, the receipt, the local forgetting, the waits and
// refusals before the record, and the inspection after it.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/hosted_clone.hpp"
#include "bridge_tests/pr_publishing_stand_in.hpp"
#include "support/answer_texts.hpp"
#include "support/hosting/held_request.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix_bridge::testing {
namespace {

using veltrix::testing::occurrences;
namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using ::testing::HasSubstr;
using ::testing::Not;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

const std::string kRepo = "/repos/acme/prompts";
// How long a close made here keeps the refresh from asking: short, so that a test can
// refresh after it.
constexpr std::chrono::milliseconds kClosedWindow{300};
const std::string kApplied =
    R"({"status":"applied","operation":"close","branch":"veltrix/ann/x","pr_number":1,)"
    R"("url":"https://github.com/acme/prompts/tree/veltrix/ann/x","files":[]})";

class CloseOverTheBridge : public HostedCloneTest {
 protected:
  CloseOverTheBridge() : HostedCloneTest("bridge-pr-close") {
    publish({{"contexts/a.md", "a\n"}, {"prompts/p.md", "---\nslug: p\ntitle: T\ndescription: D\n---\n\n"}});
    repos.git(clone, {"config", "user.name", "Ann"});
    repos.git(clone, {"config", "user.email", "ann@example.test"});
    script("GET", kRepo + "/pulls?state=open&per_page=100",
           hosting::respond(200, "[" + pull_json(1, "veltrix/ann/x") + "," + pull_json(2, "veltrix/ann/y") + "]"));
    for (int number : {1, 2}) {
      script("GET", kRepo + "/pulls/" + std::to_string(number) + "/files?per_page=100", hosting::respond(200, "[]"));
    }
    script("GET", kRepo + "/pulls/1", hosting::respond(200, pull_json(1, "veltrix/ann/x")));
    script("GET", kRepo + "/pulls/2", hosting::respond(200, pull_json(2, "veltrix/ann/y")));
    script("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":5000}}})"));
    script("GET", kRepo + "/contents/prompts/p.md?ref=veltrix/ann/x", hosting::respond(200, R"({"sha":"bp"})"));
    stand_in.on([this](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
      if (request.method != "PATCH" || request.target != kRepo + "/pulls/1") return std::nullopt;
      if (!patch_fails) return hosting::respond(200, "{}");
      // From now on the service cannot be asked either.
      script("GET", kRepo + "/pulls/1", hosting::close_connection());
      return hosting::close_connection();
    });
    script("DELETE", kRepo + "/git/refs/heads/veltrix/ann/x", hosting::respond(204, ""));
  }
  void SetUp() override {
    start({"--no-sync-poller", "--pr-poll-timings", "60000," + std::to_string(kClosedWindow.count())});
    sign_in();
    const HttpReply refreshed = call("pr_refresh_now");
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  }

  HttpReply close(int number) { return call("pr_close", R"({"prNumber":)" + std::to_string(number) + "}"); }
  // Puts prompts/p.md on pull request 1 through an update.
  void ship_p() {
    write_file(clone / "prompts/p.md", "---\nslug: p\ntitle: T\ndescription: D\n---\n\nedited\n");
    const HttpReply updated = call(
        "pr_update",
        R"({"spec":{"pr_number":1,"file_changes":[{"artifact_id":{"kind":"prompt","slug":"p"},"operation":"update"}]}})");
    ASSERT_THAT(updated.body, HasSubstr(R"({"kind":"updated")"));
  }
  std::vector<std::pair<std::string, std::string>> since(std::size_t from) const {
    std::vector<std::pair<std::string, std::string>> seen;
    const auto requests = stand_in.requests();
    for (std::size_t i = from; i < requests.size(); ++i) seen.emplace_back(requests[i].method, requests[i].target);
    return seen;
  }
  bool sent(std::size_t from, const std::string& method) const {
    for (const auto& [m, target] : since(from)) {
      if (m == method) return true;
    }
    return false;
  }
  std::string pr_state() const {
    for (const auto& entry : fs::directory_iterator(bridge->config_folder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("pr-attribution") && name.ends_with(".json")) return read_file(entry.path());
    }
    return {};
  }
  bool has_record() const { return std::regex_search(pr_state(), std::regex(R"("publication":\s*\{)")); }
  std::size_t count_in_log(const std::string& text) const {
    return occurrences(read_file(bridge->home() / "state" / "com.veltrix.app" / "logs" / "veltrix.log"), text);
  }

  MovingBranch branch{stand_in, "veltrix/ann/x"};
  std::atomic<bool> patch_fails{false};
};

TEST_F(CloseOverTheBridge, AClosePatchesDeletesTheBranchAndForgetsThePull) {
  ship_p();
  ASSERT_THAT(pr_state(), HasSubstr("prompts/p.md"));
  const std::size_t from = stand_in.requests().size();
  const HttpReply closed = close(1);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(closed.body, kApplied);
  EXPECT_THAT(since(from), ::testing::ElementsAre(std::pair{"GET", std::string("/user")}, std::pair{"GET", kRepo},
                                                  std::pair{"GET", kRepo + "/pulls/1"},
                                                  std::pair{"PATCH", kRepo + "/pulls/1"},
                                                  std::pair{"DELETE", kRepo + "/git/refs/heads/veltrix/ann/x"}));
  EXPECT_EQ(stand_in.requests()[from + 3].body, R"({"state":"closed"})");
  EXPECT_TRUE(events->wait_for(R"({"kind":"pr_closed","pr_number":1})"));
  EXPECT_THAT(pr_state(), Not(HasSubstr("prompts/p.md")));
  EXPECT_FALSE(has_record());
  EXPECT_EQ(occurrences(call("get_pr_log").body, R"("kind":"pr_closed")"), 1u);

  // The service now answers it closed; the next poll does not call it closed elsewhere.
  script("GET", kRepo + "/pulls?state=open&per_page=100", hosting::respond(200, "[" + pull_json(2, "veltrix/ann/y") + "]"));
  script("GET", kRepo + "/pulls/1", hosting::respond(200, pull_json(1, "veltrix/ann/x", "closed")));
  ASSERT_EQ(call("pr_refresh_now").status, 200);
  EXPECT_FALSE(events->wait_for(R"("kind":"pr_externally_closed")", std::chrono::seconds(2)));
}

// The refresh is not held off by the window alone: once it has passed, the closed pull
// request is followed no more, and My PRs lists it no longer from the close on.
TEST_F(CloseOverTheBridge, ARefreshAfterTheClosedWindowDoesNotCallTheOwnCloseExternal) {
  ship_p();
  ASSERT_THAT(call("pr_list_mine").body, HasSubstr(R"("number":1,)"));
  ASSERT_EQ(close(1).body, kApplied);
  EXPECT_THAT(call("pr_list_mine").body, Not(HasSubstr(R"("number":1,)")));
  script("GET", kRepo + "/pulls?state=open&per_page=100", hosting::respond(200, "[" + pull_json(2, "veltrix/ann/y") + "]"));
  script("GET", kRepo + "/pulls/1", hosting::respond(200, pull_json(1, "veltrix/ann/x", "closed")));
  std::this_thread::sleep_for(kClosedWindow * 2);
  const std::size_t from = stand_in.requests().size();
  for (int tick = 0; tick < 2; ++tick) ASSERT_EQ(call("pr_refresh_now").status, 200);
  EXPECT_THAT(since(from), Not(::testing::Contains(std::pair{"GET", kRepo + "/pulls/1"})));
  EXPECT_FALSE(events->wait_for(R"("kind":"pr_externally_closed")", std::chrono::seconds(1)));
  EXPECT_EQ(occurrences(call("get_pr_log").body, R"("kind":"pr_externally_closed")"), 0u);
}

TEST_F(CloseOverTheBridge, AFailedBranchDeleteStillAppliesWithOneWarning) {
  script("DELETE", kRepo + "/git/refs/heads/veltrix/ann/x", hosting::respond(404, R"({"message":"Reference does not exist"})"));
  EXPECT_EQ(close(1).body, kApplied);
  EXPECT_EQ(count_in_log("pr_close: failed to delete branch veltrix/ann/x: "), 1u);
}

TEST_F(CloseOverTheBridge, ACloseWaitsForARunningUpdateAndThenRuns) {
  write_file(clone / "prompts/p.md", "---\nslug: p\ntitle: T\ndescription: D\n---\n\nedited\n");
  branch.pass_on(kRepo + "/contents/prompts/p.md");
  hosting::HeldRequest put(stand_in, kRepo + "/contents/prompts/p.md",
                           hosting::respond(200, R"({"content":{"sha":"b1"},"commit":{"sha":"c1"}})"));
  std::future<HttpReply> updating = std::async(std::launch::async, [&] {
    return call("pr_update",
                R"({"spec":{"pr_number":1,"file_changes":[{"artifact_id":{"kind":"prompt","slug":"p"},"operation":"update"}]}})");
  });
  ASSERT_TRUE(put.arrived());
  std::future<HttpReply> closing = std::async(std::launch::async, [&] { return close(1); });
  EXPECT_EQ(closing.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
  put.release();
  EXPECT_THAT(updating.get().body, HasSubstr(R"({"kind":"updated")"));
  EXPECT_EQ(closing.get().body, kApplied);
}

// A refresh's cycle starts and then commits its verification, moving the status
// generation twice; a close asked between the two waits for it and still applies.
TEST_F(CloseOverTheBridge, ACloseWaitsForARunningRefreshAndThenRuns) {
  unscript("GET", kRepo);
  hosting::HeldRequest repository(stand_in, kRepo, hosting::respond(200, R"({"id":77,"default_branch":"main","private":true})"));
  std::future<HttpReply> refreshing = std::async(std::launch::async, [&] { return call("pr_refresh_now"); });
  ASSERT_TRUE(repository.arrived());
  std::future<HttpReply> closing = std::async(std::launch::async, [&] { return close(1); });
  EXPECT_EQ(closing.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
  repository.release();
  EXPECT_EQ(refreshing.get().status, 200);
  EXPECT_EQ(closing.get().body, kApplied);
}

TEST_F(CloseOverTheBridge, APendingUpdateOfAnotherPullIsAnsweredAndNothingCloses) {
  write_file(clone / "prompts/p.md", "---\nslug: p\ntitle: T\ndescription: D\n---\n\nedited\n");
  script("PUT", kRepo + "/contents/prompts/p.md", hosting::respond(500, R"({"message":"boom"})"));
  const HttpReply update = call(
      "pr_update",
      R"({"spec":{"pr_number":1,"file_changes":[{"artifact_id":{"kind":"prompt","slug":"p"},"operation":"update"}]}})");
  ASSERT_THAT(update.body, HasSubstr(R"("operation":"update")"));
  ASSERT_TRUE(has_record());
  const std::size_t from = stand_in.requests().size();
  const HttpReply closed = close(2);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_THAT(closed.body, HasSubstr(R"("operation":"update")"));
  EXPECT_THAT(closed.body, HasSubstr(R"("pr_number":1)"));
  EXPECT_FALSE(sent(from, "PATCH"));
}

TEST_F(CloseOverTheBridge, RefusalsBeforeTheRecordAnswerACategory) {
  const std::size_t from = stand_in.requests().size();
  EXPECT_EQ(close(0).body, R"("validation")");
  EXPECT_EQ(stand_in.requests().size(), from);

  script("GET", kRepo + "/pulls/1", hosting::respond(200, pull_json(1, "veltrix/ann/other")));
  EXPECT_EQ(close(1).body, R"("validation")");
  EXPECT_FALSE(sent(from, "PATCH"));
  EXPECT_FALSE(has_record());
}

TEST_F(CloseOverTheBridge, ANetworkFailureOnTheCloseAnswersTheInspection) {
  patch_fails = true;
  EXPECT_THAT(close(1).body, HasSubstr(R"({"status":"uncertain","operation":"close")"));
  EXPECT_TRUE(has_record());

  // Once the service shows it closed, the pending close is found applied and settled.
  script("GET", kRepo + "/pulls/1", hosting::respond(200, pull_json(1, "veltrix/ann/x", "closed")));
  EXPECT_THAT(close(1).body, HasSubstr(R"({"status":"applied","operation":"close")"));
  EXPECT_FALSE(has_record());
}

}  // namespace
}  // namespace veltrix_bridge::testing
