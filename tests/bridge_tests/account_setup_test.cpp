// The account set-up's repository commands over the bridge, on a mounted clone:
// `detect_origin` for the kinds of origin, and `configure_git_identity`'s refusals.
#include <gtest/gtest.h>

#include <string>

#include "bridge_tests/mounted_clone.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

class AccountSetupOverTheBridge : public MountedCloneTest {
 protected:
  AccountSetupOverTheBridge() { clone = repos.published_clone({{"contexts/a.md", "a\n"}}); }
  void set_origin(const std::string& url) { repos.git(clone, {"remote", "set-url", "origin", url}); }
};

TEST_F(AccountSetupOverTheBridge, DetectOriginAnswersTheOriginOrWhyNot) {
  set_origin("git@github.com:o/r.git");
  start();
  HttpReply reply = call("detect_origin");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"azure_url":null,"owner":"o","repo":"r","default_branch":"main"})");

  set_origin("https://ado.example.test:8443/tfs/coll/proj/_git/repo");
  EXPECT_EQ(call("detect_origin").body, R"({"azure_url":"https://ado.example.test:8443/tfs/coll/proj/_git/repo",)"
                                        R"("owner":"proj","repo":"repo","default_branch":"main"})");
  set_origin("https://tok@gitlab.example/x/y.git");
  reply = call("detect_origin");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, R"({"host":"gitlab.example","kind":"not_git_hub"})");
  repos.git(clone, {"remote", "remove", "origin"});
  EXPECT_EQ(call("detect_origin").body, R"({"kind":"no_origin"})");
  // A stale header is the command's own failure, not the refusal object.
  EXPECT_EQ(bridge->command("detect_origin", "{}", "stale").body, R"({"kind":"unavailable"})");
}

// libcurl and the libraries it needs cost every start several milliseconds before
// `main`: the bridge maps it only when something first asks for it, here the parse of
// an Azure DevOps origin, which is then as right as with the library linked.
TEST_F(AccountSetupOverTheBridge, LibcurlIsLoadedOnlyOnceAnOriginNeedsIt) {
  set_origin("https://ado.example.test:8443/tfs/coll/proj/_git/repo");
  start();
  const std::string maps = "/proc/" + std::to_string(bridge->pid()) + "/maps";
  ASSERT_EQ(call("list").status, 200);
  EXPECT_EQ(veltrix::testing::read_file(maps).find("libcurl"), std::string::npos);
  EXPECT_EQ(call("detect_origin").body, R"({"azure_url":"https://ado.example.test:8443/tfs/coll/proj/_git/repo",)"
                                        R"("owner":"proj","repo":"repo","default_branch":"main"})");
  EXPECT_NE(veltrix::testing::read_file(maps).find("libcurl.so.4"), std::string::npos);
}

TEST_F(AccountSetupOverTheBridge, GitIdentityRefusalsWriteNothing) {
  start();
  const std::string config = veltrix::testing::read_file(clone / ".git/config");
  const std::string folder = clone.string();
  EXPECT_EQ(call("configure_git_identity",
                 R"({"context":{"directory":")" + folder + R"(","generation":"0"},"name":"A\nB","email":"a@b"})")
                .body,
            R"({"status":"invalid"})");
  EXPECT_EQ(call("configure_git_identity",
                 R"({"context":{"directory":"/elsewhere","generation":"0"},"name":"Ann","email":"a@b"})")
                .body,
            R"({"status":"repository_changed"})");
  EXPECT_EQ(bridge->command("configure_git_identity",
                            R"({"context":{"directory":")" + folder + R"(","generation":"0"},"name":"Ann","email":"a@b"})",
                            "stale")
                .body,
            R"({"status":"repository_changed"})");
  EXPECT_EQ(veltrix::testing::read_file(clone / ".git/config"), config);
}

}  // namespace
}  // namespace veltrix_bridge::testing
