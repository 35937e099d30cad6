// The test bridge as a separate process: its ready file, the token on every command
// and event route, commands answered as the window answers them, the event stream, and
// the interface's files opened beneath their folder only.
#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/shell/page_policy.hpp"
#include "bridge_tests/bridge_client.hpp"
#include "support/answer_texts.hpp"
#include "support/slow_client.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using veltrix::testing::repository_refusal;
using veltrix::testing::SlowClient;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

TEST(BridgeProcess, WritesAPrivateReadyFileAndStopsOnSigterm) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  struct stat status {};
  ASSERT_EQ(::stat(bridge.ready_file().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_NE(bridge.port(), 0);
  ASSERT_EQ(bridge.token().size(), 64u);
  EXPECT_EQ(bridge.token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(read_file(bridge.ready_file()),
            R"({"port":)" + std::to_string(bridge.port()) + R"(,"token":")" + bridge.token() + R"("})");
  EXPECT_EQ(bridge.stop(), 0);
}

// The window's libraries cost every start most of its time before `main` (their
// symbols are bound at load); the bridge has no window and maps none of them.
TEST(BridgeProcess, LoadsNoWindowLibrary) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const std::string maps = read_file("/proc/" + std::to_string(bridge.pid()) + "/maps");
  ASSERT_NE(maps.find("libstdc++"), std::string::npos);
  for (const char* library : {"libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so",
                              "libsoup-3.0.so"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
}

TEST(BridgeProcess, EachRunHasItsOwnToken) {
  BridgeProcess first;
  BridgeProcess second;
  ASSERT_TRUE(first.ready() && second.ready());
  EXPECT_NE(first.token(), second.token());
  EXPECT_NE(first.port(), second.port());
}

TEST(BridgeProcess, CommandsAndEventsNeedTheToken) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const std::string wrong(64, '0');
  const std::string command = bridge.url("/ipc/repository_context");
  struct Case {
    std::string label;
    HttpCall call;
    long status;
  };
  const std::vector<Case> cases{
      {"command without token", HttpCall::post(command), 401},
      {"command with another token", HttpCall::post(command, "{}", {"x-veltrix-bridge-token: " + wrong}), 403},
      {"command with a shorter token",
       HttpCall::post(command, "{}", {"x-veltrix-bridge-token: " + bridge.token().substr(0, 63)}), 403},
      {"command with the token in the query", HttpCall::post(command + "?token=" + bridge.token()), 401},
      {"command with the token", HttpCall::post(command, "{}", {"X-Veltrix-Bridge-Token: " + bridge.token()}), 200},
      {"command as GET", HttpCall::get(command, {"x-veltrix-bridge-token: " + bridge.token()}), 405},
      {"events without token", HttpCall::get(bridge.url("/events")), 401},
      {"events with another token", HttpCall::get(bridge.url("/events?token=" + wrong)), 403},
      {"emit without token", HttpCall::post(bridge.url("/bridge/emit/repository-sync-event"), "{}"), 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HttpReply reply = http_call(c.call);
    EXPECT_EQ(reply.status, c.status) << reply.error << reply.body;
  }
}

TEST(BridgeProcess, AnswersCommandsAsTheWindowDoes) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const std::string context = bridge.context();
  EXPECT_TRUE(context.ends_with("/0")) << context;
  EXPECT_EQ(context.size(), 38u) << context;
  EXPECT_EQ(bridge.context(), context);

  struct Case {
    std::string label;
    std::string command;
    std::optional<std::string> context;
    long status;
    std::string body;
  };
  for (const Case& c : {
           Case{"gated, no context", "integration_flags", std::nullopt, 400, repository_refusal("stale")},
           Case{"gated, an old context", "integration_flags", context.substr(0, 37) + "7", 400, repository_refusal("stale")},
           Case{"gated, a control byte", "integration_flags", context + "\x01", 400, repository_refusal("stale")},
           Case{"gated, the context", "integration_flags", context, 200, R"({"corvane_integration":true})"},
           Case{"an unknown name", "Integration_flags", context, 400, R"("Command Integration_flags not found")"},
           Case{"an asynchronous command", "git_probe", std::nullopt, 200, "null"},
           Case{"a missing argument", "set_corvane_integration", context, 400,
                R"("invalid args `enabled` for command `set_corvane_integration`: command set_corvane_integration )"
                R"(missing required key enabled")"},
       }) {
    SCOPED_TRACE(c.label);
    HttpReply reply = bridge.command(c.command, "{}", c.context);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.content_type, "application/json");
  }
}

TEST(BridgeProcess, ProfileFilesLandInTheXdgFolders) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const std::string context = bridge.context();
  HttpReply reply = bridge.command("set_corvane_integration", R"({"enabled":false})", context);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"corvane_integration":false})");
  EXPECT_EQ(read_file(bridge.config_folder() / "integration-flags.json"),
            "{\n  \"corvane_integration\": false,\n  \"ownership_notice_seen\": false,\n"
            "  \"removed_link_memories\": 0\n}");
  EXPECT_EQ(bridge.command("integration_flags", "{}", context).body, R"({"corvane_integration":false})");
  EXPECT_TRUE(std::filesystem::is_directory(bridge.home() / "state" / "com.veltrix.app" / "logs"));
}

TEST(BridgeProcess, StartsNoDesktopProgramAndOnlyLogsIt) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  HttpReply reply = bridge.command("open_url", R"({"url":"https://example.test/?a=1&b=2"})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "null");
  const std::string log = read_file(bridge.home() / "state" / "com.veltrix.app" / "logs" / "veltrix.log");
  EXPECT_NE(log.find("would start /usr/bin/xdg-open https://example.test/?a=1&b=2"), std::string::npos) << log;
}

TEST(BridgeProcess, ParallelCallsAllAnswer) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const std::string context = bridge.context();
  std::vector<std::future<HttpReply>> replies;
  for (int i = 0; i < 16; ++i) {
    replies.push_back(std::async(std::launch::async, [&, i] {
      return i % 2 == 0 ? bridge.command("repository_context") : bridge.command("integration_flags", "{}", context);
    }));
  }
  for (int i = 0; i < 16; ++i) {
    HttpReply reply = replies[i].get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, i % 2 == 0 ? "\"" + context + "\"" : R"({"corvane_integration":true})");
  }
}

TEST(BridgeProcess, DeliversEventsToEveryListener) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  EventStreamReader by_query(bridge.url("/events?token=" + bridge.token()));
  EventStreamReader by_header(bridge.url("/events"), {"x-veltrix-bridge-token: " + bridge.token()});
  ASSERT_TRUE(by_query.wait_for(": ready\n\n"));
  ASSERT_TRUE(by_header.wait_for(": ready\n\n"));

  const std::string envelope = R"({"context":")" + bridge.context() + R"(","payload":{"kind":"pushed","path":"a.md"}})";
  HttpReply sent = http_call(HttpCall::post(bridge.url("/bridge/emit/repository-sync-event"), envelope,
                                            {"x-veltrix-bridge-token: " + bridge.token()}));
  EXPECT_EQ(sent.status, 204) << sent.body;
  const std::string frame = R"(data: {"channel":"repository-sync-event","payload":)" + envelope + "}\n\n";
  EXPECT_TRUE(by_query.wait_for(frame)) << by_query.received();
  EXPECT_TRUE(by_header.wait_for(frame)) << by_header.received();
  EXPECT_EQ(by_query.status(), 0);  // still streaming

  for (auto [channel, body, status] : {std::tuple{"repository-watcher-event", "not json", 400L},
                                       std::tuple{"repository-other-event", "{}", 404L}}) {
    SCOPED_TRACE(channel);
    HttpReply refused = http_call(HttpCall::post(bridge.url(std::string("/bridge/emit/") + channel), body,
                                                 {"x-veltrix-bridge-token: " + bridge.token()}));
    EXPECT_EQ(refused.status, status);
  }
  EXPECT_EQ(bridge.stop(), 0);
  EXPECT_TRUE(by_query.wait_closed());
}

TEST(BridgeProcess, AListenerThatStopsReadingHoldsUpNoSender) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  // A listener that connected and then stopped reading, on a socket of its own.
  SlowClient stalled(bridge.port());
  ASSERT_TRUE(stalled.connected() &&
              stalled.send("GET /events?token=" + bridge.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EventStreamReader reading(bridge.url("/events?token=" + bridge.token()));
  ASSERT_TRUE(reading.wait_for(": ready\n\n"));

  // Far more than the stalled socket's buffers hold.
  const std::string bulk = "\"" + std::string(64 * 1024, 'x') + "\"";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    HttpReply sent = http_call(HttpCall::post(bridge.url("/bridge/emit/repository-watcher-event"),
                                              i == 199 ? std::string(R"({"last":true})") : bulk,
                                              {"x-veltrix-bridge-token: " + bridge.token()}));
    ASSERT_EQ(sent.status, 204) << i << sent.error;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_TRUE(reading.wait_for(R"(data: {"channel":"repository-watcher-event","payload":{"last":true}})"));
  EXPECT_EQ(bridge.stop(), 0);
}

class BridgeUi : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(site / "secret.txt", "outside");
    write_file(site / "ui" / "index.html", "<!doctype html><p>home</p>");
    write_file(site / "ui" / "splash.html", "<script>paint()</script><script src=\"/a.js\"></script>");
    write_file(site / "ui" / "assets" / "app.js", "console.log(1);");
    write_file(site / "ui" / "assets" / "index.html", "assets page");
    std::filesystem::create_symlink("../secret.txt", site / "ui" / "leak.txt");
    std::filesystem::create_symlink("app.js", site / "ui" / "assets" / "alias.js");
    std::filesystem::create_symlink(site.path(), site / "ui" / "outside");
    std::filesystem::create_directory_symlink("assets", site / "ui" / "linked");
  }

  TempDir site;
};

TEST_F(BridgeUi, ServesFilesBeneathTheFolderWithoutFollowingLinks) {
  BridgeProcess bridge({.ui = site / "ui"});
  ASSERT_TRUE(bridge.ready());
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  for (const Case& c : {
           Case{"/", 200, "<!doctype html><p>home</p>"},
           Case{"/index.html", 200, "<!doctype html><p>home</p>"},
           Case{"/assets/app.js", 200, "console.log(1);"},
           Case{"/assets/", 200, "assets page"},
           Case{"//assets/./app.js", 200, "console.log(1);"},
           Case{"/missing.js", 404, ""},
           Case{"/assets", 404, ""},
           Case{"/../secret.txt", 403, ""},
           Case{"/assets/../../secret.txt", 403, ""},
           Case{"/%2e%2e/secret.txt", 403, ""},
           Case{"/assets/%2E%2E/index.html", 403, ""},
           Case{"/leak.txt", 403, ""},
           Case{"/assets/alias.js", 403, ""},
           Case{"/outside/secret.txt", 403, ""},
           Case{"/linked/app.js", 403, ""},
           Case{"/index.html%00.js", 403, ""},
       }) {
    SCOPED_TRACE(c.path);
    HttpReply reply = http_call(HttpCall::get(bridge.url(c.path)).as_written());
    EXPECT_EQ(reply.status, c.status) << reply.error;
    if (c.status == 200) {
      EXPECT_EQ(reply.body, c.body);
    } else {
      EXPECT_EQ(reply.body.find("outside"), std::string::npos);
    }
  }
  EXPECT_EQ(http_call(HttpCall::get(bridge.url("/assets/app.js"))).content_type,
            "text/javascript; charset=utf-8");
  EXPECT_EQ(http_call(HttpCall::post(bridge.url("/index.html"))).status, 405);
}

TEST_F(BridgeUi, APageIsServedUnderTheWindowsPolicyWithItsInlineScripts) {
  BridgeProcess bridge({.ui = site / "ui"});
  ASSERT_TRUE(bridge.ready());
  const auto policy_of = [&](const std::string& path) {
    std::vector<std::string> found;
    for (const auto& [name, value] : http_call(HttpCall::get(bridge.url(path))).headers) {
      if (name == "Content-Security-Policy") found.push_back(value);
    }
    return found;
  };
  // `printf 'paint()' | openssl dgst -sha256 -binary | base64`
  const std::string_view hashes[] = {"'sha256-6Z05mR7jGVRSmyHx7iStJaiOybZYZUjxiGbPhYYXh1o='"};
  EXPECT_EQ(policy_of("/splash.html"), std::vector<std::string>{veltrix_lib::shell::page_policy(hashes)});
  EXPECT_EQ(policy_of("/"), std::vector<std::string>{veltrix_lib::shell::page_policy({})});
  EXPECT_EQ(policy_of("/assets/app.js"), std::vector<std::string>{});
}

TEST(BridgeProcess, WithoutAnInterfaceFolderServesNoFiles) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  EXPECT_EQ(http_call(HttpCall::get(bridge.url("/"))).status, 404);
}

TEST(BridgeProcess, StartsWithAGithubStandInAndItsTestNetwork) {
  TempDir files;
  write_file(files / "ca.pem", "");
  BridgeProcess bridge({.extra_arguments = {"--github-api-base", "https://api.github.test:8443", "--test-resolve",
                                            "api.github.test:8443:127.0.0.1", "--test-resolve",
                                            "ado.example.test:8443:127.0.0.1", "--test-ca",
                                            (files / "ca.pem").string()}});
  ASSERT_TRUE(bridge.ready());
  EXPECT_EQ(bridge.command("repository_context").status, 200);
}

TEST(BridgeProcess, RefusesToStartOnBadArgumentsOrATakenPort) {
  BridgeProcess running;
  ASSERT_TRUE(running.ready());
  TempDir home;
  const std::string ready = (home / "ready.json").string();
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string error;
  };
  for (const Case& c : {
           Case{{"--ready-file", ready}, 2, "--port is required"},
           Case{{"--port", "0"}, 2, "--ready-file is required"},
           Case{{"--port", "65536", "--ready-file", ready}, 2, "--port: not a port number: 65536"},
           Case{{"--port", "-1", "--ready-file", ready}, 2, "--port: not a port number: -1"},
           Case{{"--port", "0", "--ready-file", ready, "--verbose"}, 2, "unknown argument --verbose"},
           Case{{"--port", "0", "--ready-file", ready, "--ui"}, 2, "--ui needs a value"},
           Case{{"--port", "0", "--port", "0", "--ready-file", ready}, 2, "--port given twice"},
           Case{{"--port", "0", "--ready-file", ready, "--ui", (home / "none").string()}, 1, "open "},
           Case{{"--port", "0", "--ready-file", ready, "--data-root", (home / "clone").string()}, 2,
                "unknown argument --data-root"},
           Case{{"--port", std::to_string(running.port()), "--ready-file", ready}, 1,
                "listen on 127.0.0.1:" + std::to_string(running.port())},
           Case{{"--port", "0", "--ready-file", ready, "--test-resolve", "api.github.test:443:10.0.0.1", "--test-ca",
                 ready},
                2, "--test-resolve: not HOST:PORT:127.0.0.1: api.github.test:443:10.0.0.1"},
           Case{{"--port", "0", "--ready-file", ready, "--test-resolve", "api.github.test:443:127.0.0.1"}, 2,
                "--test-resolve and --test-ca go together"},
           Case{{"--port", "0", "--ready-file", ready, "--github-api-base", "http://api.github.test"}, 2,
                "--github-api-base: not an https URL"},
           Case{{"--port", "0", "--ready-file", ready, "--credential-service", ""}, 2, "--credential-service: empty"},
           Case{{"--port", "0", "--ready-file", ready, "--credential-service", "a", "--credential-service", "b"}, 2,
                "--credential-service given twice"},
       }) {
    SCOPED_TRACE(c.error);
    BridgeRun run = run_bridge(c.arguments, home.path());
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE(run.error_text.find(c.error), std::string::npos) << run.error_text;
    EXPECT_FALSE(std::filesystem::exists(ready));
  }
}

}  // namespace
}  // namespace veltrix_bridge::testing
