// The diagnosis commands over the bridge, whose executable runs the real triage mode for
// `start_triage`: the remembered inbox, the saved preference and the outcome of a
// session opened on a machine without `claude`.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// A PATH without `claude`, set before the bridge starts and inherits it.
struct PathWithoutClaude {
  // Only the system folders are kept, so the bridge can still find ordinary tools.
  PathWithoutClaude() { env.set("PATH", "/usr/bin:/bin"); }
  veltrix::testing::ScopedEnv env;
};

class TriageOverTheBridge : public ::testing::Test {
 protected:
  // Tests write this file directly to set up a preference, and read it to see what the bridge
  // saved.
  fs::path prefs() const { return bridge->config_folder() / "triage-prefs.json"; }
  fs::path root() const { return bridge->home() / "state" / "com.veltrix.app" / "triage"; }

  // Must stay declared above `bridge`: members are initialized in declaration order, and the
  // bridge process takes its environment when it starts.
  PathWithoutClaude path;
  std::unique_ptr<BridgeProcess> bridge = std::make_unique<BridgeProcess>();
};

TEST_F(TriageOverTheBridge, TheInboxIsRememberedTrimmedKeepingOtherKeys) {
  ASSERT_TRUE(bridge->ready());
  // With no preference saved yet the answer is an empty string, not null or an error.
  EXPECT_EQ(bridge->command("triage_inbox").body, R"("")");
  // An unrelated key and no version: the save must keep the first and add the second.
  write_file(prefs(), R"({"zz": [1]})");
  HttpReply started = bridge->command("start_triage", R"({"inbox":" /mnt/share/in ","report":null})");
  ASSERT_EQ(started.status, 200) << started.body;
  // Compares the whole text, so key order, the two-space indent and the missing final newline are
  // all fixed here.
  EXPECT_EQ(read_file(prefs()), "{\n  \"_veltrix_store_version\": 1,\n  \"inbox\": \"/mnt/share/in\",\n  \"zz\": [\n    1\n  ]\n}");
  EXPECT_EQ(bridge->command("triage_inbox").body, R"("/mnt/share/in")");
}

TEST_F(TriageOverTheBridge, WithoutClaudeTheSessionIsPreparedAndNamed) {
  ASSERT_TRUE(bridge->ready());
  // An inbox of blanks trims to nothing and is not remembered, so no preference file appears.
  HttpReply started = bridge->command("start_triage", R"({"inbox":"  ","report":null})");
  // A missing `claude` is not a failed command: the status is 200 and the body carries the error.
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_FALSE(fs::exists(prefs()));

  ASSERT_TRUE(fs::is_directory(root()));
  // Takes the first entry, which is enough because the test opens one session. The assertion above
  // matters, since the iterator throws if the folder does not exist.
  const fs::path session = fs::directory_iterator(root())->path();
  // The expected answer holds the resolved path, which differs from the plain one if a parent
  // folder is a symbolic link.
  const std::string s = fs::canonical(session).string();
  EXPECT_EQ(started.body, R"({"session_dir":")" + s + R"(","prompt_file":")" + s +
                              R"(/prompt.md","launched":false,"error":{"kind":"claude_missing"}})");
  EXPECT_FALSE(fs::exists(session / "report.md"));
  for (std::string_view file : {"context.md", "prompt.md", "scripts/write-package.py",
                                "scripts/check-veltrix-running.py", "templates/bug.md", "templates/suggestion.md"}) {
    EXPECT_TRUE(fs::is_regular_file(session / file)) << file;
  }
  EXPECT_NE(read_file(session / "context.md").find("- Reporte del error: no hay"), std::string::npos);
  // Without an inbox, packages go to a folder inside the session itself.
  EXPECT_NE(read_file(session / "prompt.md").find("- Package inbox: " + s + "/package\n"), std::string::npos);
}

TEST_F(TriageOverTheBridge, AReportIsWrittenForTheSession) {
  ASSERT_TRUE(bridge->ready());
  HttpReply started =
      bridge->command("start_triage", R"({"inbox":"/srv/in/","report":{"message":"No se pudo sincronizar"}})");
  ASSERT_EQ(started.status, 200) << started.body;
  const fs::path session = fs::directory_iterator(root())->path();
  EXPECT_NE(read_file(session / "report.md").find("No se pudo sincronizar"), std::string::npos);
  // The searched text stops after the colon, so what follows on that line is not checked.
  EXPECT_NE(read_file(session / "prompt.md").find("- Error that was on screen when the diagnosis opened: "),
            std::string::npos);
  // The inbox was sent as "/srv/in/" and is expected without its final slash.
  EXPECT_NE(read_file(session / "context.md").find("- Bandeja de paquetes recordada: /srv/in (puede requerir una VPN)"),
            std::string::npos);
}

}  // namespace
}  // namespace veltrix_bridge::testing
