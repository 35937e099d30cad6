#pragma once
// A bridge whose profile has a clone selected and mounted, with the repository context
// its gated commands send: the frame of the command tests over HTTP.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/git_repo.hpp"

namespace veltrix_bridge::testing {

class MountedCloneTest : public ::testing::Test {
 protected:
  // Starts a bridge with `options`, selects `data` (`clone` when empty) as its data
  // folder and keeps the context of the mounted clone.
  void start(const std::filesystem::path& data = {}, BridgeProcess::Options options = {}) {
    bridge.emplace(std::move(options));
    ASSERT_TRUE(bridge->ready());
    select_data_folder(*bridge, data.empty() ? clone : data);
    ASSERT_TRUE(bridge->ready());
    context = bridge->context();
  }

  HttpReply call(std::string_view name, std::string body = "{}") {
    return bridge->command(name, std::move(body), context);
  }

  // Saves `text` as the artifact's new content over what the disk holds; `id` is the
  // artifact id as JSON.
  void save(const std::string& id, const std::string& text) {
    const HttpReply loaded = call("load", R"({"id":)" + id + "}");
    auto value = veltrix::json::parse(loaded.body);
    ASSERT_TRUE(value && value->is_object()) << loaded.body;
    const double mtime = value->as_object().find("mtimeMs")->number_as_f64();
    std::string body = R"({"id":)" + id + R"(,"text":)";
    veltrix::json::append_string(body, text);
    body += R"(,"expectedMtimeMs":)" + veltrix::json::write_compact(veltrix::json::Value::from_f64(mtime)) + "}";
    const HttpReply saved = call("save", std::move(body));
    ASSERT_NE(saved.body.find(R"("status":"saved")"), std::string::npos) << saved.body;
  }

  veltrix::testing::GitRepos repos;
  std::filesystem::path clone;
  std::optional<BridgeProcess> bridge;
  std::string context;
};

}  // namespace veltrix_bridge::testing
