// The keyring test sessions of scripts/test-keyring.sh: two sessions that run at the same
// time, each storing a secret under the same names, each read back their own, and no
// keyring file is left in the user's data folder. The command starts only once the daemon
// serves the Secret Service, and the daemon ends with the session.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>

#include "support/build_paths.hpp"
#include "support/keyring.hpp"
#include "support/started_process.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path keyring_script() { return fixtures_dir().parent_path().parent_path() / "scripts" / "test-keyring.sh"; }

// A gnome-keyring-daemon first on PATH that runs `body` (a shell text) instead.
fs::path daemon_stand_in(const fs::path& folder, std::string_view body) {
  const fs::path bin = folder / "bin";
  fs::create_directories(bin);
  write_file(bin / "gnome-keyring-daemon", "#!/bin/sh\n" + std::string(body));
  fs::permissions(bin / "gnome-keyring-daemon", fs::perms::owner_all);
  return bin;
}

// Whether process `pid` has ended (gone, or a zombie nobody reaped yet).
bool ended(const std::string& pid) {
  std::ifstream in(fs::path("/proc") / pid / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0;
}

TEST(KeyringTestSessions, TwoSessionsAtOnceKeepTheirOwnEntries) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  const fs::path script = keyring_script();
  const fs::path probe = binary_dir() / "tests" / "veltrix-keyring-probe";
  const std::map<std::string, std::string> environment{
      {"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"TMPDIR", tmp.path().string()}};
  const std::string service = test_service("keyring-sessions");
  auto session = [&](const std::string& name, const std::string& other) {
    return StartedProcess::start("/bin/bash", {script.string(), probe.string(), service, "secret-" + name,
                                               tmp.path().string(), name, other},
                                 environment);
  };
  std::optional<StartedProcess> first = session("a", "b");
  std::optional<StartedProcess> second = session("b", "a");
  ASSERT_TRUE(first && second);
  const Finished a = first->wait(60s);
  const Finished b = second->wait(60s);
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(read_file(tmp.path() / "a.result"), "secret-a");
  EXPECT_EQ(read_file(tmp.path() / "b.result"), "secret-b");
  EXPECT_FALSE(fs::exists(home / ".local" / "share" / "keyrings"));
  // Each session's own keyring folder goes with it.
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("veltrix-keyring.")) << entry.path();
  }
}

TEST(KeyringTestSessions, TheCommandStartsOnceTheDaemonServesAndTheDaemonEndsWithIt) {
  TempDir tmp;
  // A daemon slow to take its name: the real one, started a second after it was asked.
  const fs::path bin = daemon_stand_in(tmp.path(), R"(password=$(cat)
(sleep 1; printf %s "$password" | exec /usr/bin/gnome-keyring-daemon "$@") >/dev/null 2>&1 &
)");
  const std::string ask = "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                          "org.freedesktop.DBus.";
  const std::string command = ask + "NameHasOwner string:org.freedesktop.secrets > owned; " + ask +
                              "GetConnectionUnixProcessID string:org.freedesktop.secrets | "
                              "sed -n 's/^ *uint32 //p' | tr -d '\\n' > daemon";
  auto session = StartedProcess::start(
      "/bin/bash", {keyring_script().string(), "bash", "-c", "cd " + tmp.path().string() + " && " + command},
      {{"HOME", tmp.path().string()}, {"PATH", bin.string() + ":/usr/bin:/bin"}, {"TMPDIR", tmp.path().string()}});
  ASSERT_TRUE(session);
  const Finished finished = session->wait(60s);
  ASSERT_EQ(finished.exit_code, 0) << finished.err;
  EXPECT_NE(read_file(tmp.path() / "owned").find("boolean true"), std::string::npos) << read_file(tmp.path() / "owned");
  const std::string daemon = read_file(tmp.path() / "daemon");
  ASSERT_FALSE(daemon.empty());
  EXPECT_TRUE(ended(daemon)) << "the session's daemon " << daemon << " is still running";
  if (!ended(daemon)) ::kill(std::stoi(daemon), SIGTERM);
}

TEST(KeyringTestSessions, ADaemonThatNeverServesFailsTheSessionWithoutRunningTheCommand) {
  TempDir tmp;
  const fs::path bin = daemon_stand_in(tmp.path(), "cat >/dev/null\n");
  auto session = StartedProcess::start(
      "/bin/bash", {keyring_script().string(), "touch", (tmp.path() / "ran").string()},
      {{"HOME", tmp.path().string()}, {"PATH", bin.string() + ":/usr/bin:/bin"}, {"TMPDIR", tmp.path().string()}});
  ASSERT_TRUE(session);
  const Finished finished = session->wait(60s);
  EXPECT_NE(finished.exit_code, 0);
  EXPECT_NE(finished.err.find("Secret Service"), std::string::npos) << finished.err;
  EXPECT_FALSE(fs::exists(tmp.path() / "ran"));
}

}  // namespace
}  // namespace veltrix::testing
