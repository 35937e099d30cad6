#pragma once
// A bridge on a mounted clone of acme/prompts whose origin is bound to the GitHub
// stand-in, with the keyring of the test session under a service name of its own: the
// frame of the pull-request command tests that need a signed-in session.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/keyring.hpp"

namespace veltrix_bridge::testing {

// The bridge's arguments that put the keyring under `service` and GitHub at the stand-in.
inline std::vector<std::string> stand_in_arguments(const std::string& service,
                                                   const veltrix::testing::hosting::HostingStandIn& stand_in) {
  std::vector<std::string> arguments{"--credential-service", service, "--github-api-base", stand_in.base()};
  const auto network = stand_in.network();
  for (const std::string& entry : network.resolve) {
    arguments.push_back("--test-resolve");
    arguments.push_back(entry);
  }
  arguments.push_back("--test-ca");
  arguments.push_back(network.ca_file.string());
  return arguments;
}

class HostedCloneTest : public ::testing::Test {
 protected:
  explicit HostedCloneTest(std::string service_name)
      : service(veltrix::testing::test_service(service_name)), scripted(std::make_shared<Scripted>()) {
    // Consulted before every route registered later, so a test can change an answer.
    stand_in.on([script = scripted](const veltrix::testing::http::Request& request)
                    -> std::optional<veltrix::testing::http::Reply> {
      std::lock_guard lock(script->mutex);
      auto found = script->replies.find({request.method, request.target});
      if (found == script->replies.end()) return std::nullopt;
      return found->second;
    });
  }
  void TearDown() override { veltrix::testing::clear_service(service); }

  // Publishes `files` as main of a clone whose origin names acme/prompts on GitHub, and
  // lets the stand-in answer as ann with access to that repository.
  void publish(const std::map<std::string, std::string>& files) {
    clone = repos.published_clone(files);
    repos.git(clone, {"remote", "set-url", "origin", "https://github.com/acme/prompts.git"});
    namespace hosting = veltrix::testing::hosting;
    script("GET", "/user",
           hosting::respond(200, R"({"login":"ann","id":42,"avatar_url":"u"})", {{"X-OAuth-Scopes", "repo"}}));
    script("GET", "/repos/acme/prompts", hosting::respond(200, R"({"id":77,"default_branch":"main","private":true})"));
  }

  // From now on `method` `target` goes to the routes registered after the script.
  void unscript(const std::string& method, const std::string& target) {
    std::lock_guard lock(scripted->mutex);
    scripted->replies.erase({method, target});
  }

  // From now on the stand-in answers `method` `target` with `reply`.
  void script(std::string method, std::string target, veltrix::testing::http::Reply reply) {
    std::lock_guard lock(scripted->mutex);
    scripted->replies.insert_or_assign({std::move(method), std::move(target)}, std::move(reply));
  }

  // Starts the bridge on the stand-in with `extra` arguments, mounts the clone, binds its
  // origin and opens the event stream.
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = stand_in_arguments(service, stand_in);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    bridge.emplace(BridgeProcess::Options{.extra_arguments = arguments});
    ASSERT_TRUE(bridge->ready());
    select_data_folder(*bridge, clone);
    ASSERT_TRUE(bridge->ready());
    context = bridge->context();
    const HttpReply origin = call("detect_origin");
    ASSERT_EQ(origin.status, 200) << origin.body;
    events.emplace(bridge->url("/events?token=" + bridge->token()));
    ASSERT_TRUE(events->wait_for(": ready"));
  }

  HttpReply call(std::string_view name, std::string body = "{}") {
    return bridge->command(name, std::move(body), context);
  }
  void sign_in() { ASSERT_EQ(call("setup_pat", R"({"pat":"ghp_Ann"})").status, 200); }

  std::string service;
  veltrix::testing::GitRepos repos;
  std::filesystem::path clone;
  veltrix::testing::hosting::HostingStandIn stand_in;
  std::optional<BridgeProcess> bridge;
  std::optional<EventStreamReader> events;
  std::string context;

 private:
  struct Scripted {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, veltrix::testing::http::Reply> replies;
  };
  std::shared_ptr<Scripted> scripted;
};

}  // namespace veltrix_bridge::testing
