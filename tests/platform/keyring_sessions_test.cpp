// The keyring test sessions of scripts/test-keyring.sh: two sessions that run at the same
// time, each storing a secret under the same names, each read back their own, and no
// keyring file is left in the user's data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/build_paths.hpp"
#include "support/keyring.hpp"
#include "support/started_process.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(KeyringTestSessions, TwoSessionsAtOnceKeepTheirOwnEntries) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  const fs::path script = fixtures_dir().parent_path().parent_path() / "scripts" / "test-keyring.sh";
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

}  // namespace
}  // namespace veltrix::testing
