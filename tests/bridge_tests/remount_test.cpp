// The first-run wizard's last steps over the bridge: the selection is saved, then
// remounted, and the clone is live without a restart.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::json_text;

// Both commands go out with the token read at the start, so the first one must leave that token
// valid for the second. Only after the remount does the test switch to the new token, and it then
// checks that the old one is refused.
TEST(RemountOverTheBridge, TheSelectedCloneGoesLiveWithoutARestart) {
  veltrix::testing::GitRepos repos;
  // The manifest puts a [workspace] table ahead of [package], so the version has to be found past
  // another table.
  const fs::path clone = repos.published_clone({
      {"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n"},
      {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
      {"app/veltrix.toml", "[workspace]\nmembers = []\n\n[package]\nname = \"veltrix\"\nversion = \"2.10.0\"\n"},
  });
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const std::string before = bridge.context();

  // Saving the selection comes first, and the remount then names the same folder. The boot answer
  // further down reports both results together, as the path and "mounted":true.
  EXPECT_EQ(bridge.command("set_data_folder_path", R"({"path":)" + json_text(clone.string()) + "}", before).body,
            "null");
  HttpReply remounted = bridge.command("remount_workspace", R"({"repoRoot":)" + json_text(clone.string()) + "}", before);
  EXPECT_EQ(remounted.status, 200);
  EXPECT_EQ(remounted.body, "null");

  const std::string after = bridge.context();
  // The token is text, a slash and a number. The part up to the slash must stay the same while the
  // number grows by exactly one, so "x/3" would become "x/4". As the starting value predates both
  // commands, this also shows that saving the selection does not advance it.
  const std::size_t slash = before.find('/');
  EXPECT_EQ(after.substr(0, slash + 1), before.substr(0, slash + 1));
  EXPECT_EQ(std::stoull(after.substr(slash + 1)), std::stoull(before.substr(slash + 1)) + 1);

  EXPECT_EQ(bridge.command("data_folder_boot", "{}", after).body,
            R"({"status":"selected","path":)" + json_text(clone.string()) + R"(,"mounted":true})");
  HttpReply listed = bridge.command("list", "{}", after);
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find(R"("slug":"p")"), std::string::npos) << listed.body;
  // The same command that just succeeded is refused with the earlier token, so a page has to fetch
  // the context again after a remount.
  EXPECT_EQ(bridge.command("list", "{}", before).body, R"({"kind":"repository_access","reason":"stale"})");

  // The recovery flag is clear: a command that refuses during recovery is admitted.
  HttpReply drift = bridge.command("check_version_drift", R"({"repoRoot":)" + json_text(clone.string()) + "}", after);
  EXPECT_EQ(drift.status, 200);
  // The clone's 2.10.0 has the higher minor number, 10 against 1, so the program at 2.1.0 is the
  // one behind.
  EXPECT_EQ(drift.body, R"({"exe_version":"2.1.0","repo_version":"2.10.0","drift":"exe_behind"})");
  // The folder passed here is not the mounted one. The error names a path built from it, which
  // shows that the command reads the manifest below its argument.
  HttpReply missing = bridge.command("check_version_drift", R"({"repoRoot":"/nonexistent"})", after);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, json_text("could not read /nonexistent/app/veltrix.toml: No such file or directory"));
}

TEST(RemountOverTheBridge, AWrongFolderIsRefusedAndTheMountedCloneStaysUsable) {
  veltrix::testing::GitRepos repos;
  const fs::path clone = repos.published_clone({
      {"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n"},
      {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
  });
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const std::string first = bridge.context();
  // These steps use ASSERT because the refusals below prove nothing unless a clone is mounted
  // first.
  ASSERT_EQ(bridge.command("set_data_folder_path", R"({"path":)" + json_text(clone.string()) + "}", first).status, 200);
  ASSERT_EQ(bridge.command("remount_workspace", R"({"repoRoot":)" + json_text(clone.string()) + "}", first).status,
            200);

  // The explicit length of 3 keeps the zero byte and the "b" after it. Built from the bare
  // literal, the string would end at "a" and the case would test an ordinary relative name.
  for (const std::string& wrong : {std::string("/etc"), std::string(".."), std::string("a\0b", 3)}) {
    SCOPED_TRACE(wrong);
    const std::string context = bridge.context();
    const HttpReply refused =
        bridge.command("remount_workspace", R"({"repoRoot":)" + json_text(wrong) + "}", context);
    EXPECT_EQ(refused.status, 400) << refused.body;
    // The page's token still holds: its next request is answered, not "stale".
    EXPECT_EQ(bridge.context(), context);
    const HttpReply listed = bridge.command("list", "{}", context);
    EXPECT_EQ(listed.status, 200) << listed.body;
    EXPECT_NE(listed.body.find(R"("slug":"p")"), std::string::npos) << listed.body;
  }
}

// A clone without the program's sources declares no version: an expected state, answered
// and logged as such, not a failure.
TEST(VersionDriftOverTheBridge, ACloneWithoutAManifestIsUnrecorded) {
  veltrix::testing::GitRepos repos;
  const fs::path clone = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}});
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  // The context is read again for each call, since the remount moves it on and the drift query
  // would be refused with the earlier one.
  ASSERT_EQ(bridge.command("set_data_folder_path", R"({"path":)" + json_text(clone.string()) + "}", bridge.context()).status, 200);
  ASSERT_EQ(bridge.command("remount_workspace", R"({"repoRoot":)" + json_text(clone.string()) + "}", bridge.context()).status,
            200);
  const HttpReply drift =
      bridge.command("check_version_drift", R"({"repoRoot":)" + json_text(clone.string()) + "}", bridge.context());
  EXPECT_EQ(drift.status, 200);
  // A missing manifest in an existing clone gives status 200 with an empty repo_version. The first
  // test gets 400 for a folder that does not exist, so the two cases must stay distinct.
  EXPECT_EQ(drift.body, R"({"exe_version":"2.1.0","repo_version":"","drift":"unrecorded"})");
}

}  // namespace
}  // namespace veltrix_bridge::testing
