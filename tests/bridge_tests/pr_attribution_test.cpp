// Attribution choices over the bridge: two of ann's open pull requests carry a file no
// local entry attributes, so the refresh leaves a choice; a pick is checked again on
// the GitHub stand-in and saved locally, or refused without a request when the
// snapshot moved on, or answered as the service or the session now stands.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/hosted_clone.hpp"
#include "core/base64.hpp"
#include "core/json/reader.hpp"
#include "support/hosting/held_request.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
namespace http = veltrix::testing::http;
using veltrix::testing::read_file;

std::string pull(int number, const std::string& branch, const std::string& merged_at = "null") {
  return R"({"number":)" + std::to_string(number) + R"(,"title":"T)" + std::to_string(number) +
         R"(","state":"open","html_url":"u","created_at":"2026-01-01T00:00:00Z","merged_at":)" + merged_at +
         R"(,"head":{"ref":")" + branch + R"(","repo":{"id":77}},"base":{"ref":"main","repo":{"id":77}},)"
         R"("user":{"login":"ann","id":42}})";
}

class AttributionOverTheBridge : public HostedCloneTest {
 protected:
  AttributionOverTheBridge() : HostedCloneTest("bridge-pr-attribution") {
    publish({{"contexts/a.md", "a\n"}, {"prompts/p.md", "p\n"}});
    script("GET", "/repos/acme/prompts/pulls?state=open&per_page=100",
           hosting::respond(200, "[" + pull(1, "veltrix/ann/x") + "," + pull(2, "veltrix/ann/y") + "]"));
    for (const auto& [number, branch, bytes] : {std::tuple{1, "veltrix/ann/x", "p\n"}, {2, "veltrix/ann/y", "q\n"}}) {
      const std::string sha = "s" + std::to_string(number);
      script("GET", "/repos/acme/prompts/pulls/" + std::to_string(number) + "/files?per_page=100",
             hosting::respond(200, R"([{"filename":"prompts/p.md","sha":")" + sha + R"(","status":"modified"}])"));
      script("GET", "/repos/acme/prompts/contents/prompts/p.md?ref=" + std::string(branch),
             hosting::respond(200, R"({"sha":")" + sha + R"(","encoding":"base64","content":")" +
                                       veltrix::base64_encode(bytes) + R"("})"));
    }
    script("GET", "/repos/acme/prompts/pulls/1", hosting::respond(200, pull(1, "veltrix/ann/x")));
  }
  void SetUp() override {
    start();
    sign_in();
  }

  // The revision of the choice the refresh left for prompts/p.md.
  std::string refreshed_revision() {
    EXPECT_EQ(call("pr_refresh_now").status, 200);
    const HttpReply choices = call("pr_attribution_choices");
    EXPECT_NE(choices.body.find(R"("reconciled":true)"), std::string::npos) << choices.body;
    EXPECT_NE(choices.body.find(R"("candidates":[{"pr_number":1,"title":"T1","branch":"veltrix/ann/x"},)"
                                R"({"pr_number":2,"title":"T2","branch":"veltrix/ann/y"}])"),
              std::string::npos)
        << choices.body;
    auto value = veltrix::json::parse(choices.body);
    if (!value || !value->is_object()) return {};
    const auto& listed = value->as_object().find("choices")->as_array();
    if (listed.empty()) return {};
    return listed.front().as_object().find("revision")->as_string();
  }
  HttpReply select(const std::string& revision, int number = 1) {
    return call("pr_select_attribution", R"({"selection":{"relative_path":"prompts/p.md","revision":")" + revision +
                                             R"(","pr_number":)" + std::to_string(number) + "}}");
  }
  // The saved attribution of prompts/p.md, whatever the state file is called.
  bool saved_as_pending(int number) {
    const std::regex pending(R"("prompts/p.md":\s*\{[^}]*"pending_pr":\s*)" + std::to_string(number));
    for (const auto& entry : fs::directory_iterator(bridge->config_folder())) {
      if (entry.path().filename().string().starts_with("pr-") &&
          std::regex_search(read_file(entry.path()), pending)) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(AttributionOverTheBridge, APickIsCheckedAgainAndSavedLocally) {
  const std::string revision = refreshed_revision();
  ASSERT_FALSE(revision.empty());
  const std::size_t asked = stand_in.requests().size();
  EXPECT_EQ(select("stale").body, R"("changed")");
  EXPECT_EQ(select(revision, 3).body, R"("changed")");
  EXPECT_EQ(stand_in.requests().size(), asked);

  EXPECT_EQ(select(revision).body, R"("applied")");
  EXPECT_TRUE(saved_as_pending(1));
  EXPECT_EQ(call("pr_attribution_choices").body.find("prompts/p.md"), std::string::npos);
}

TEST_F(AttributionOverTheBridge, APullMergedMeanwhileOrARefusedTokenIsNoPick) {
  const std::string revision = refreshed_revision();
  script("GET", "/repos/acme/prompts/pulls/1", hosting::respond(200, pull(1, "veltrix/ann/x", R"("2026-02-01T00:00:00Z")")));
  EXPECT_EQ(select(revision).body, R"("changed")");
  script("GET", "/repos/acme/prompts/pulls/1", hosting::respond(401, R"({"message":"Bad credentials"})"));
  EXPECT_EQ(select(revision).body, R"("access_failed")");
  EXPECT_TRUE(events->wait_for(R"("kind":"auth_invalidated")"));
  EXPECT_FALSE(saved_as_pending(1));
}

TEST_F(AttributionOverTheBridge, ABranchPushedAgainIsNoPickAndAFailedSaveKeepsTheChoice) {
  const std::string revision = refreshed_revision();
  // The same blob name with other bytes: the file is no longer what the choice showed.
  script("GET", "/repos/acme/prompts/contents/prompts/p.md?ref=veltrix/ann/x",
         hosting::respond(200, R"({"sha":"s1","encoding":"base64","content":")" + veltrix::base64_encode("p2\n") +
                                   R"("})"));
  EXPECT_EQ(select(revision).body, R"("changed")");

  // Back as it was, but the state file cannot be written.
  script("GET", "/repos/acme/prompts/contents/prompts/p.md?ref=veltrix/ann/x",
         hosting::respond(200, R"({"sha":"s1","encoding":"base64","content":")" + veltrix::base64_encode("p\n") +
                                   R"("})"));
  for (const auto& entry : fs::directory_iterator(bridge->config_folder())) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("pr-attribution") || !name.ends_with(".json")) continue;
    fs::remove(entry.path());
    fs::create_directory(entry.path());  // no file can be saved in its place
  }
  EXPECT_EQ(select(revision).body, R"("storage_failed")");
  EXPECT_NE(call("pr_attribution_choices").body.find(revision), std::string::npos);
}

TEST_F(AttributionOverTheBridge, AFileBothPullRequestsRemoveIsPickedAsRemoved) {
  for (int number : {1, 2}) {
    script("GET", "/repos/acme/prompts/pulls/" + std::to_string(number) + "/files?per_page=100",
           hosting::respond(200, R"([{"filename":"prompts/p.md","sha":"0","status":"removed"}])"));
  }
  EXPECT_EQ(select(refreshed_revision()).body, R"("applied")");
  EXPECT_TRUE(saved_as_pending(1));
}

TEST_F(AttributionOverTheBridge, ASecondPickWaitsForNoneAndASignOutEndsTheFirst) {
  const std::string revision = refreshed_revision();
  std::future<HttpReply> first;  // outlives the held request
  hosting::HeldRequest held(stand_in, "/repos/acme/prompts/pulls/2", hosting::respond(200, pull(2, "veltrix/ann/y")));
  first = std::async(std::launch::async, [&] { return select(revision, 2); });
  ASSERT_TRUE(held.arrived());
  EXPECT_EQ(select(revision).body, R"("busy")");
  ASSERT_EQ(call("logout_github").status, 200);
  EXPECT_EQ(first.get().body, R"("session_changed")");
  EXPECT_FALSE(saved_as_pending(2));
  EXPECT_EQ(call("pr_attribution_choices").body, R"("The Veltrix session is signed out")");
}

}  // namespace
}  // namespace veltrix_bridge::testing
