#pragma once
// A bridge on a mounted clone whose origin is the loopback Azure DevOps stand-in
// (reached through the bridge's resolve and CA switches), with a fake credential
// manager first on PATH, a credential helper in the bridge's home and a git wrapper that
// fetches the origin from the clone's bare repository: the frame of the Azure DevOps
// tests over the bridge, signed out or signed in.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/git/stored_credential.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "support/answer_texts.hpp"
#include "support/fetch_fixture.hpp"
#include "support/hosting/devops_sign_in.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {

// The token the credential helper answers.
inline constexpr std::string_view kAzureToken = "s3cret-bridge-token";

class AzureSessionTest : public MountedCloneTest {
 protected:
  AzureSessionTest() {
    clone = repos.published_clone({{"contexts/a.md", "a\n"}});
    repos.git(clone, {"remote", "set-url", "origin", clone_url()});
    veltrix::testing::write_script(gcm / "git-credential-manager", "echo 2.6.0");
    veltrix::testing::write_file(scripts.path() / "origin-path", (repos.root() / "clone-origin.git").string());
    const std::filesystem::path wrapper =
        veltrix::testing::write_fetch_wrapper(scripts.path() / "wrapper", clone_url(), scripts.path() / "origin-path");
    env.set("PATH", gcm.string() + ":" + wrapper.string() + ":" + std::getenv("PATH"));
  }

  std::string clone_url() const {
    return server.base(veltrix::testing::hosting::kDevOpsHost) + "/tfs/coll/proj/_git/repo";
  }

  void start_signed_out() {
    std::vector<std::string> arguments;
    const veltrix::platform::http::TestNetwork network = server.network();
    for (const std::string& entry : network.resolve) arguments.insert(arguments.end(), {"--test-resolve", entry});
    arguments.insert(arguments.end(), {"--test-ca", network.ca_file.string()});
    bridge.emplace(BridgeProcess::Options{.extra_arguments = std::move(arguments)});
    ASSERT_TRUE(bridge->ready());
    select_data_folder(*bridge, clone);
    ASSERT_TRUE(bridge->ready());
    context = bridge->context();
    helper_answers("username=ann\npassword=" + std::string(kAzureToken) + "\n");
    ASSERT_EQ(call("detect_origin").status, 200);
  }

  void helper_answers(const std::string& lines, const std::string& before = "") {
    veltrix::testing::answer_credential_in(bridge->home(), scripts.path(), lines, before);
  }
  HttpReply begin(const std::string& url, const std::string& directory, std::optional<std::string> header) {
    return bridge->command("begin_azure_sign_in",
                           R"({"expectedUrl":)" + veltrix::testing::json_text(url) + R"(,"expectedDirectory":)" +
                               veltrix::testing::json_text(directory) + "}",
                           std::move(header));
  }
  // A new attempt's id; empty (and a failed test) when none is opened.
  std::string begin() {
    HttpReply reply = begin(clone_url(), clone.string(), context);
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (reply.status != 200 || reply.body.size() != 38) return {};
    return reply.body.substr(1, 36);
  }
  // Signs in through a new attempt, as the account the stand-in names.
  void sign_in() {
    start_signed_out();
    ASSERT_EQ(connect(begin()).body,
              R"({"status":"connected","user":)" + veltrix::testing::hosting::signed_in_user_json() + "}");
  }
  HttpReply connect(const std::string& id) {
    return call("connect_azure", R"({"attemptId":)" + veltrix::testing::json_text(id) + "}");
  }
  HttpReply cancel(const std::string& id) {
    return bridge->command("cancel_azure_sign_in", R"({"attemptId":)" + veltrix::testing::json_text(id) + "}");
  }

  veltrix::testing::hosting::HostingStandIn server;
  veltrix::testing::hosting::SignInAnswers answers{server};
  veltrix::testing::TempDir scripts;
  std::filesystem::path gcm = scripts.path() / "gcm";
  veltrix::testing::ScopedEnv env;
};

}  // namespace veltrix_bridge::testing
