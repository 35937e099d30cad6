#pragma once
// A bridge whose profile has a clone selected and mounted, with the repository context
// its gated commands send: the frame of the command tests over HTTP.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "support/git_repo.hpp"

namespace veltrix_bridge::testing {

class MountedCloneTest : public ::testing::Test {
 protected:
  // Starts a bridge, selects `data` (`clone` when empty) as its data folder and keeps
  // the context of the mounted clone.
  void start(const std::filesystem::path& data = {}) {
    bridge.emplace();
    ASSERT_TRUE(bridge->ready());
    select_data_folder(*bridge, data.empty() ? clone : data);
    ASSERT_TRUE(bridge->ready());
    context = bridge->context();
  }

  HttpReply call(std::string_view name, std::string body = "{}") {
    return bridge->command(name, std::move(body), context);
  }

  veltrix::testing::GitRepos repos;
  std::filesystem::path clone;
  std::optional<BridgeProcess> bridge;
  std::string context;
};

}  // namespace veltrix_bridge::testing
