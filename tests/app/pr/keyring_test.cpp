// The repository credentials against the real keyring of the test session, each test
// under a service name of its own: entries round-trip, other programs' entries are
// found, and an unreachable or locked keyring fails at once without a prompt (both in
// a child process: GDBus keeps the first bus a process reached).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/git/credentials.hpp"
#include "support/expected_matchers.hpp"
#include "support/keyring.hpp"
#include "support/started_process.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git::credentials {
namespace {

using veltrix::testing::FailsWith;

namespace testing = veltrix::testing;
using git::RepoOrigin;

// Written in lower case on purpose for the round trip, which saves through "Owner" and "Repo" and
// reads back through this one.
const RepoOrigin kRepo{"owner", "repo", "main", std::nullopt};
// Its value, "no-bus" or "locked", picks the child half that may run. The other tests skip
// themselves as soon as it is set, so a child cannot start children of its own.
constexpr const char* kChildVariable = "VELTRIX_KEYRING_CHILD";
constexpr const char* kDoneVariable = "VELTRIX_KEYRING_CHILD_DONE";

// Tells the parent that the child half really ran to its end.
void mark_done() {
  // A skipped test also exits with code 0, so the exit code alone cannot show that the child half
  // ran. The file is written only if no check has failed, and the variable must be set, as
  // child_environment does.
  if (!::testing::Test::HasFailure()) veltrix::testing::write_file(std::getenv(kDoneVariable), "done");
}

// Folds a failed read and a missing entry into one empty answer; a test that must tell them apart
// looks at the read itself.
std::optional<std::string> text_of(const SecretRead& read) {
  if (!read || !*read) return std::nullopt;
  return std::string((*read)->view());
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "run by its parent test";
    ASSERT_TRUE(testing::keyring_reachable()) << "the tests need a Secret Service (scripts/test.sh starts one)";
  }
  // Removes the entries from the session's real keyring, after a failed test as well.
  void TearDown() override { testing::clear_service(service); }
  // Taken from the running test's name, which keeps one test's entries out of another's sight. It
  // must be declared before the store, which is built from it.
  std::string service = testing::test_service(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<CredentialStore> store = veltrix::platform::credentials::secret_service_store(service);
};

// Starts with a read that finds nothing, so the later values can only come from the saves. The
// second save differs from the first in upper and lower case only and replaces it: both spellings
// lead to one account.
TEST_F(Keyring, ARepositoryEntryRoundTripsAndAMissingOneIsNone) {
  auto missing = read_repository_credential(*store, kRepo);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(save_repository_credential(*store, kRepo, "ghp_first"));
  ASSERT_TRUE(save_repository_credential(*store, RepoOrigin{"Owner", "Repo", "main", std::nullopt}, "ghp_second"));
  EXPECT_EQ(text_of(read_repository_credential(*store, kRepo)), "ghp_second");
  // Looks past the store into the keyring itself, to pin the account name the entry is kept under.
  EXPECT_EQ(testing::lookup_entry(service, *repository_credential_account(kRepo)), "ghp_second");
  // A repository with an address of its own on another host is refused instead of being looked up
  // by its name.
  EXPECT_THAT(read_repository_credential(*store, RepoOrigin{"P", "repo", "main", "https://ado.example.test/tfs/c/P/_git/repo"}),
              FailsWith(kGithubRepositoryRequired));
}

TEST_F(Keyring, EntriesOtherProgramsWroteAreFound) {
  // As `secret-tool store service <service> account github-pat` writes it.
  ASSERT_TRUE(testing::plant_entry(service, "github-pat", "ghp_legacy"));
  // A fresh folder, so no claim file from an earlier run can affect the answer.
  veltrix::testing::TempDir dir;
  EXPECT_EQ(text_of(read_legacy_credential_claim(*store, kRepo, dir / "legacy-github-credential-claim.json")),
            "ghp_legacy");
  // These bytes are not valid UTF-8. The entry exists, so the answer must be a failed read and not
  // a missing credential.
  ASSERT_TRUE(testing::plant_entry(service, *repository_credential_account(kRepo), "\xff\xfe not text"));
  EXPECT_THAT(read_repository_credential(*store, kRepo), FailsWith(kCouldNotRead));
}

// The child halves: each runs only when its parent started it.
TEST(KeyringChild, WithoutABus) {
  const char* child = std::getenv(kChildVariable);
  if (child == nullptr || std::string_view(child) != "no-bus") GTEST_SKIP() << "run by its parent test";
  auto store = veltrix::platform::credentials::secret_service_store(testing::test_service("no-bus"));
  // Without a bus both calls already fail at opening, so reading and saving give the same error.
  EXPECT_THAT(read_repository_credential(*store, kRepo), FailsWith(kCouldNotOpen));
  EXPECT_THAT(save_repository_credential(*store, kRepo, "ghp"), FailsWith(kCouldNotOpen));
  mark_done();
}

TEST(KeyringChild, LockedCollection) {
  const char* child = std::getenv(kChildVariable);
  if (child == nullptr || std::string_view(child) != "locked") GTEST_SKIP() << "run by its parent test";
  auto store = veltrix::platform::credentials::secret_service_store(testing::test_service("locked"));
  // Saving works before the lock, which shows that the keyring is usable and that the failures
  // below come from locking it.
  ASSERT_TRUE(save_repository_credential(*store, kRepo, "ghp_locked"));
  ASSERT_TRUE(testing::lock_default_collection());
  // The service still answers, so the error names the read or the save and not the opening, as it
  // does without a bus.
  EXPECT_THAT(read_repository_credential(*store, kRepo), FailsWith(kCouldNotRead));
  EXPECT_THAT(save_repository_credential(*store, kRepo, "ghp_other"), FailsWith(kCouldNotSave));
  mark_done();
}

// Home, data, configuration and runtime folders all lie in the temporary folder, so files written
// to the usual places land where the parent can find them.
std::map<std::string, std::string> child_environment(const testing::TempDir& home, const std::string& child) {
  std::map<std::string, std::string> environment{
      {"HOME", home.path().string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_RUNTIME_DIR", home.path().string()},
      {"PATH", "/usr/bin:/bin"},
      {kChildVariable, child},
      {kDoneVariable, (home / "done").string()},
  };
  return environment;
}

// Lists files only, so folders created on the way do not count. The order is that of the directory
// walk and is not sorted.
std::vector<std::string> all_files(const std::filesystem::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) found.push_back(entry.path().lexically_relative(root).string());
  }
  return found;
}

TEST(KeyringUnreachable, AMissingBusFailsToOpenAndWritesNoFile) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "run by its parent test";
  testing::TempDir home;
  auto environment = child_environment(home, "no-bus");
  // Names a socket that is not there, so connecting fails instead of finding the bus of the
  // session.
  environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home / "missing-bus").string();
  auto child = testing::StartedProcess::start(std::filesystem::read_symlink("/proc/self/exe"), {"--gtest_filter=KeyringChild.WithoutABus"},
                                              environment);
  ASSERT_TRUE(child);
  auto finished = child->wait(std::chrono::seconds(30));
  EXPECT_EQ(finished.exit_code, 0) << finished.err;
  // "done" proves that the child half ran to its end; being alone, it also proves that no
  // credential was put in a file instead.
  EXPECT_EQ(all_files(home.path()), std::vector<std::string>{"done"});
}

// Locking happens in a keyring on a private bus, so the session's own stays open for the other
// tests. The program's path is resolved before the shell starts, because /proc/self/exe would mean
// bash there; bash receives it as $0 and is replaced by it, which passes the test's exit code on.
TEST(KeyringUnreachable, ALockedCollectionFailsToReadWithoutAPrompt) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "run by its parent test";
  testing::TempDir home;
  // A keyring of its own: a private bus with a daemon unlocked at its start.
  auto child = testing::StartedProcess::start(
      "/usr/bin/dbus-run-session",
      {"--", "/bin/bash", "-c",
       "printf veltrix-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
       "exec \"$0\" --gtest_filter=KeyringChild.LockedCollection",
       std::filesystem::read_symlink("/proc/self/exe").string()},
      child_environment(home, "locked"));
  ASSERT_TRUE(child);
  auto finished = child->wait(std::chrono::seconds(60));
  EXPECT_EQ(finished.exit_code, 0) << finished.err;
  // Only this one file is looked for, since the daemon may keep its own files under the same home.
  EXPECT_TRUE(std::filesystem::exists(home / "done"));
}

}  // namespace
}  // namespace veltrix_lib::git::credentials
