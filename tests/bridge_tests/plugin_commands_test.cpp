// The plug-in commands over the bridge: the same plug-in layer as the window, without
// a window, so only app, log, path and store are served.
#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "core/json/writer.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

// The name as the page's encodeURIComponent sends it.
std::string encoded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ':') {
      out += "%3A";
    } else if (c == '|') {
      out += "%7C";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(PluginCommandsOverTheBridge, StoreRoundTripsAndPathAnswersTheBridgesHome) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  struct Step {
    std::string_view name;
    std::string body;
    long status;
    std::string answer;
  };
  const std::string path = R"({"path":"ui-prefs.json")";
  for (const Step& step : {
           Step{"plugin:store|load", path + "}", 200, "null"},
           Step{"plugin:store|set", path + R"(,"key":"prefs","value":{"language":"es"}})", 200, "null"},
           Step{"plugin:store|save", path + "}", 200, "null"},
           Step{"plugin:store|reload", path + "}", 200, "null"},
           Step{"plugin:store|get", path + R"(,"key":"prefs"})", 200, R"({"language":"es"})"},
           Step{"plugin:store|keys", path + "}", 200, R"(["prefs"])"},
           Step{"plugin:path|resolve_directory", R"({"directory":"home"})", 200,
                veltrix::json::write_compact(veltrix::json::Value(bridge.home().string()))},
           Step{"plugin:app|version", "{}", 200, "\"2.1.0\""},
           Step{"plugin:window|minimize", "{}", 400, "\"plugin:window|minimize is not supported in this build\""},
           Step{"plugin:dialog|message", "{}", 400, "\"Command plugin:dialog|message not allowed by ACL\""},
       }) {
    SCOPED_TRACE(step.name);
    HttpReply reply = bridge.command(encoded(step.name), step.body);
    EXPECT_EQ(reply.status, step.status) << reply.body;
    EXPECT_EQ(reply.body, step.answer);
  }
  EXPECT_EQ(veltrix::testing::read_file(bridge.config_folder() / "ui-prefs.json"),
            "{\n  \"prefs\": {\n    \"language\": \"es\"\n  }\n}");
}

TEST(PluginCommandsOverTheBridge, FolderPickerAnswersWhatTheTestQueuedInOrder) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const std::string token = "x-veltrix-bridge-token: " + bridge.token();
  const auto queue = [&](std::string body, std::vector<std::string> headers) {
    return http_call(HttpCall::post(bridge.url("/bridge/pick-folder"), std::move(body), std::move(headers))).status;
  };
  EXPECT_EQ(queue("\"/data\"", {}), 401);
  EXPECT_EQ(queue("42", {token}), 400);
  EXPECT_EQ(queue("\"/data/veldata\"", {token}), 204);
  EXPECT_EQ(queue("null", {token}), 204);

  const std::string open = R"({"directory":true,"multiple":false,"title":"Select"})";
  struct Step {
    long status;
    std::string answer;
  };
  for (const Step& step : {Step{200, "\"/data/veldata\""}, Step{200, "null"},
                           Step{400, "\"plugin:dialog|open is not supported in this build\""}}) {
    HttpReply reply = bridge.command(encoded("plugin:dialog|open"), open);
    EXPECT_EQ(reply.status, step.status) << reply.body;
    EXPECT_EQ(reply.body, step.answer);
  }
}

}  // namespace
}  // namespace veltrix_bridge::testing
