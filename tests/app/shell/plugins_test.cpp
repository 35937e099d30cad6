// The plug-in layer as both fronts reach it, with real files in a temporary profile.
#include <future>

#include <gtest/gtest.h>

#include "app/shell/plugins.hpp"
#include "app/shell/scheme.hpp"
#include "core/json/writer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "app/test_app.hpp"

namespace veltrix_lib::shell {
namespace {

using veltrix::testing::TempDir;

class PluginLayer : public ::testing::Test {
 protected:
  // The body runs after the members are built, so app_ exists before these variables are set. The
  // paths expected below therefore depend on the folders being looked up later, when a command
  // runs. On teardown app_ goes first, then the environment, then the folder.
  PluginLayer() {
    env_.set("HOME", home_.path().string());
    env_.set("XDG_CONFIG_HOME", (home_ / "config").string());
    env_.set("XDG_STATE_HOME", (home_ / "state").string());
  }

  // Turns the callback style of route_command into a plain return value. The callback holds the
  // promise by reference, which works because get() keeps this frame alive until the reply comes.
  // A command that never replies would hang the test, and a second reply would make set_value
  // throw.
  ipc::Answer call(const PluginFront& front, std::string name, std::string body = "{}") {
    std::promise<ipc::Answer> answer;
    auto got = answer.get_future();
    route_command(app_.app(), front, std::move(name), std::move(body), {},
                  [&answer](ipc::Answer a) { answer.set_value(std::move(a)); });
    return got.get();
  }
  // Takes finished JSON text, so a string result needs its own quotes, while failed() takes plain
  // text and has it turned into an error value.
  static ipc::Answer ok(std::string json) { return {true, std::move(json)}; }
  static ipc::Answer failed(std::string_view text) { return {false, ipc::error_value_from_text(text)}; }

  TempDir home_;
  veltrix::testing::ScopedEnv env_;
  testing::TestApp app_;
  PluginFront bare_;  // the bridge's: no window, picker or listeners
};

TEST_F(PluginLayer, ServesTheApplicationsIdentityAndHome) {
  EXPECT_EQ(call(bare_, "plugin:app|version"), ok("\"2.1.0\""));
  EXPECT_EQ(call(bare_, "plugin:app|name"), ok("\"Veltrix\""));
  // The expected path goes through the JSON writer so that it is quoted and escaped the way an
  // answer would be.
  EXPECT_EQ(call(bare_, "plugin:path|resolve_directory", R"({"directory":"home"})"),
            ok(veltrix::json::write_compact(veltrix::json::Value(home_.path().string()))));
  EXPECT_EQ(call(bare_, "plugin:path|resolve_directory", R"({"directory":"desktop"})"),
            failed("unsupported directory \"desktop\""));
}

TEST_F(PluginLayer, ADevelopmentBuildAnswersItsUpdateCheckAsUnconfigured) {
  // A missing update configuration is a successful answer with a flag, not an error.
  EXPECT_EQ(call(bare_, "plugin:updater|check"), ok(R"({"configured":false})"));
}

TEST_F(PluginLayer, RefusesWhatTheTableDoesNotAllowAndNamesWhatThisBuildLacks) {
  struct Case {
    std::string_view name;
    ipc::Answer answer;
  };
  // Two different refusals are told apart by their text. The first three names are stopped by the
  // access table; the other four pass it and fail only because the bare front has no handler for
  // them.
  for (const Case& c : {
           Case{"plugin:dialog|message", failed("Command plugin:dialog|message not allowed by ACL")},
           Case{"plugin:shell|execute", failed("Command plugin:shell|execute not allowed by ACL")},
           Case{"plugin:nothing", failed("Command plugin:nothing not allowed by ACL")},
           Case{"plugin:window|minimize", failed("plugin:window|minimize is not supported in this build")},
           Case{"plugin:event|listen", failed("plugin:event|listen is not supported in this build")},
           Case{"plugin:dialog|open", failed("plugin:dialog|open is not supported in this build")},
           Case{"plugin:shell|open", failed("plugin:shell|open is not supported in this build")},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(bare_, std::string(c.name)), c.answer);
  }
  // Only the label differs from bare_, whose call of the same command succeeds above, so the
  // refusal depends on the window alone.
  PluginFront other;
  other.window_label = "other";
  EXPECT_EQ(call(other, "plugin:app|version"), failed("Command plugin:app|version not allowed by ACL"));
}

TEST_F(PluginLayer, ClosesUpdateObjectsByTheirIds) {
  // No update object was created in this test, so closing an id that nothing holds still answers
  // null. The id must be a JSON number: the string "3" is an error.
  EXPECT_EQ(call(bare_, "plugin:resources|close", R"({"rid":3})"), ok("null"));
  EXPECT_EQ(call(bare_, "plugin:resources|close", R"({"rid":"3"})").ok, false);
}

TEST_F(PluginLayer, LogsThePagesLinesAndRefusesUnknownLevels) {
  for (std::string_view level : {"error", "warn", "info", "debug", "trace"}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(call(bare_, "plugin:log|log", R"({"level":")" + std::string(level) + R"(","message":"m"})"),
              ok("null"));
  }
  EXPECT_EQ(call(bare_, "plugin:log|log", R"({"level":"fatal","message":"m"})"), failed("unknown log level \"fatal\""));
  EXPECT_EQ(call(bare_, "plugin:log|log", R"({"level":"info"})"),
            failed("invalid args `message` for command `plugin:log|log`: command plugin:log|log missing required "
                   "key message"));
}

TEST_F(PluginLayer, StoreRoundTripsThroughTheProfileFolder) {
  // The object is left open on purpose: each call appends either "}" or further fields with their
  // own closing brace. For the get below this gives {"path":"ui-prefs.json","key":"prefs"}.
  const std::string path = R"({"path":"ui-prefs.json")";
  EXPECT_EQ(call(bare_, "plugin:store|load", path + "}"), ok("null"));
  EXPECT_EQ(call(bare_, "plugin:store|set", path + R"(,"key":"prefs","value":{"language":"en"}})"), ok("null"));
  EXPECT_EQ(call(bare_, "plugin:store|get", path + R"(,"key":"prefs"})"), ok(R"({"language":"en"})"));
  EXPECT_EQ(call(bare_, "plugin:store|keys", path + "}"), ok(R"(["prefs"])"));
  EXPECT_EQ(call(bare_, "plugin:store|save", path + "}"), ok("null"));
  // The file lands below XDG_CONFIG_HOME, in the application's own folder. The text is compared
  // byte for byte: two spaces of indent and no newline at the end.
  EXPECT_EQ(veltrix::testing::read_file(home_ / "config" / "com.veltrix.app" / "ui-prefs.json"),
            "{\n  \"prefs\": {\n    \"language\": \"en\"\n  }\n}");
  EXPECT_EQ(call(bare_, "plugin:store|reload", path + "}"), ok("null"));
  // A key that is not in the store reads as null rather than as an error.
  EXPECT_EQ(call(bare_, "plugin:store|get", path + R"(,"key":"none"})"), ok("null"));
  // The name is checked by get as well, so a path that leaves the folder is refused even though no
  // load came before it.
  EXPECT_EQ(call(bare_, "plugin:store|get", R"({"path":"../x.json","key":"a"})"),
            failed("store ../x.json is not a plain .json name"));
}

TEST_F(PluginLayer, HandsWindowEventAndPickerCommandsToTheFront) {
  // The handlers log their calls here, and the final comparison checks both the arguments they
  // received and the order in which they ran.
  std::vector<std::string> done;
  PluginFront window;
  window.window = [&done](std::string_view command) -> std::expected<veltrix::json::Value, std::string> {
    done.emplace_back(command);
    if (command == "is_maximized") return veltrix::json::Value(true);
    return veltrix::json::Value(nullptr);
  };
  // Using the name's length as the id shows that the event name arrived whole and that the
  // handler's number is what the page gets: "window-close-requested" has 22 characters, hence the
  // answer 22.
  window.listen = [](const std::string& event) -> std::uint64_t { return event.size(); };
  window.unlisten = [&done](const std::string& event, std::uint64_t id) {
    done.push_back("unlisten " + event + " " + std::to_string(id));
  };
  window.pick_folder = [&done](FolderRequest request, PluginReply reply) {
    done.push_back("pick " + request.title + " " + request.default_path.value_or("-"));
    reply(ipc::Answer{true, "null"});
  };
  EXPECT_EQ(call(window, "plugin:window|minimize"), ok("null"));
  EXPECT_EQ(call(window, "plugin:window|is_maximized"), ok("true"));
  EXPECT_EQ(call(window, "plugin:event|listen", R"({"event":"window-close-requested"})"), ok("22"));
  EXPECT_EQ(call(window, "plugin:event|unlisten", R"({"event":"e","id":3})"), ok("null"));
  EXPECT_EQ(call(window, "plugin:dialog|open", R"({"directory":true,"multiple":false,"title":"Pick"})"), ok("null"));
  EXPECT_EQ(call(window, "plugin:dialog|open",
                 R"({"directory":true,"multiple":false,"title":"Pick","defaultPath":"/tmp"})"),
            ok("null"));
  // These two requests are refused before the picker is asked, which is why `done` holds only two
  // "pick" lines, from the calls above. The missing defaultPath of the first shows there as "-".
  EXPECT_EQ(call(window, "plugin:dialog|open", R"({"directory":false,"multiple":false,"title":"Pick"})"),
            failed("plugin:dialog|open picks folders only: directory must be true"));
  EXPECT_EQ(call(window, "plugin:dialog|open", R"({"directory":true,"multiple":true,"title":"Pick"})"),
            failed("plugin:dialog|open picks one folder: multiple must be false"));
  EXPECT_EQ(done, (std::vector<std::string>{"minimize", "is_maximized", "unlisten e 3", "pick Pick -",
                                            "pick Pick /tmp"}));
}

TEST_F(PluginLayer, ShellOpenFollowsTheBrowserRule) {
  PluginFront window;
  window.shell_open = true;
  // The launcher of the test application needs the program listed as installed; it records the
  // argument list of each start in `started`.
  app_.launches->installed.insert("xdg-open");
  EXPECT_EQ(call(window, "plugin:shell|open", R"({"path":"https://example.com/a"})"), ok("null"));
  EXPECT_EQ(call(window, "plugin:shell|open", R"({"path":"file:///etc/passwd"})"),
            failed("refusing to open a non-http(s) URL: file:///etc/passwd"));
  // One start after two calls shows that the file URL never reached the launcher. The assertion
  // also guards the index on the next line.
  ASSERT_EQ(app_.launches->started.size(), 1u);
  EXPECT_EQ(app_.launches->started[0], (std::vector<std::string>{"/usr/bin/xdg-open", "https://example.com/a"}));
}

TEST_F(PluginLayer, OtherNamesGoToTheDispatcher) {
  // A name without the plug-in prefix is not held against the access table: the answer is the
  // dispatcher's "not found", not the ACL text.
  EXPECT_EQ(call(bare_, "no_such_command"), ipc::command_not_found("no_such_command"));
}

}  // namespace
}  // namespace veltrix_lib::shell
