// The three-way merge of an asset's texts with real git, and with fake gits that fail,
// hang or record what they were given; each test has a temporary folder of its own.
#include "app/commands/skill_asset_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/git/runner.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::skill_assets {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using Merged = std::expected<std::string, std::string>;

class SkillAssetMerge : public ::testing::Test {
 protected:
  SkillAssetMerge() { env.set("XDG_STATE_HOME", temp.path().string()); }
  // The profile's own temporary folder, where the three texts go.
  fs::path folder() const { return temp / "com.veltrix.app/tmp"; }

  git::GitRunner real_git() const { return git::GitRunner(repos.environment()); }
  git::GitRunner fake_git(const std::string& body, git::GitLimits limits = {}) {
    veltrix::platform::Environment environment;
    environment.set("PATH", veltrix::testing::write_fake_git(bin.path(), body).string() + ":/usr/bin:/bin");
    return git::GitRunner(environment, limits);
  }
  // The merge files left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    std::error_code none;  // made by the first merge
    for (const auto& entry : fs::directory_iterator(folder(), none)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("veltrix-asset-merge-")) names.push_back(name);
    }
    return names;
  }

  veltrix::testing::GitRepos repos;
  TempDir temp;
  TempDir bin;
  veltrix::testing::ScopedEnv env;
};

TEST_F(SkillAssetMerge, GitMergesTheTextsOrMarksTheConflict) {
  const std::string base = "one\ntwo\nthree\n";
  struct Case {
    const char* label;
    std::string base, disk, mine, merged;
  };
  for (const Case& c : {
           // git joins adjacent changed lines into one conflict; "two" stays between.
           Case{"different lines", base, "ONE\ntwo\nthree\n", "one\ntwo\nTHREE\n", "ONE\ntwo\nTHREE\n"},
           Case{"the same edit", base, "one\nTWO\nthree\n", "one\nTWO\nthree\n", "one\nTWO\nthree\n"},
           Case{"disk unchanged", base, base, "one\nmine\nthree\n", "one\nmine\nthree\n"},
           Case{"mine unchanged", base, "one\ndisk\nthree\n", base, "one\ndisk\nthree\n"},
           Case{"one line both ways", "a\n", "disk\n", "mine\n", "<<<<<<< main\ndisk\n=======\nmine\n>>>>>>> mine\n"},
           Case{"all empty", "", "", "", ""},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(merge_three_way(real_git(), c.base, c.disk, c.mine), Merged(c.merged));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(SkillAssetMerge, ARepositorysDiff3SettingLeavesThePlainMarkers) {
  // The temporary folder lies inside a clone whose configuration asks for diff3.
  const fs::path clone = temp / "clone";
  fs::create_directories(clone);
  repos.git(clone, {"init", "--quiet"});
  repos.git(clone, {"config", "merge.conflictStyle", "diff3"});
  env.set("XDG_STATE_HOME", (clone / "state").string());
  EXPECT_EQ(merge_three_way(real_git(), "a\n", "disk\n", "mine\n"),
            Merged("<<<<<<< main\ndisk\n=======\nmine\n>>>>>>> mine\n"));
}

TEST_F(SkillAssetMerge, AGitThatFailsWithoutMergingIsReportedNotTakenForTheMerge) {
  struct Case {
    const char* label;
    std::string body;
    git::GitLimits limits;
    std::string error;
  };
  git::GitLimits short_limit;
  short_limit.common = std::chrono::milliseconds(300);
  short_limit.kill_grace = std::chrono::milliseconds(100);
  for (const Case& c : {
           Case{"exit 255", "exit 255", {}, "git merge-file: exited with status 255"},
           Case{"a signal", "kill -9 $$", {}, "git merge-file: ended by signal 9"},
           Case{"a hang", "sleep 5", short_limit, "git merge-file: git subprocess exceeded its timeout"},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(merge_three_way(fake_git(c.body, c.limits), "base\n", "disk\n", "mine\n"), Merged(std::unexpected(c.error)));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  // Real git refuses a text holding a NUL byte with 255.
  EXPECT_EQ(merge_three_way(real_git(), "a\n", std::string("b\0c\n", 4), "d\n"),
            Merged(std::unexpected(std::string("git merge-file: exited with status 255"))));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(SkillAssetMerge, TheThreeFilesAreTheUsersAloneWhileGitRuns) {
  const fs::path log = bin / "modes";
  const std::string body = "for f in \"$@\"; do case \"$f\" in *veltrix-asset-merge-*) stat -c '%a %n' \"$f\" >> " +
                           log.string() + ";; esac; done";
  ASSERT_EQ(merge_three_way(fake_git(body), "base\n", "disk\n", "mine\n"), Merged("disk\n"));
  const std::string modes = read_file(log);
  for (const char* label : {"disk", "base", "mine"}) {
    SCOPED_TRACE(label);
    EXPECT_NE(modes.find("600 " + folder().string() + "/veltrix-asset-merge-" + label + "-"), std::string::npos)
        << modes;
  }
  // Not the shared /tmp: a folder of the profile that only this user can enter.
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(std::ranges::count(modes, '\n'), 3);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(SkillAssetMerge, SetUpFailuresNameTheirStep) {
  veltrix::testing::write_file(temp / "not-a-folder", "");
  env.set("XDG_STATE_HOME", (temp / "not-a-folder").string());
  const Merged merged = merge_three_way(real_git(), "a\n", "b\n", "c\n");
  ASSERT_FALSE(merged);
  EXPECT_TRUE(merged.error().starts_with("merge base temp: ")) << merged.error();

  env.set("XDG_STATE_HOME", temp.path().string());
  veltrix::platform::Environment no_git;
  no_git.set("PATH", bin.path().string());
  const Merged without = merge_three_way(git::GitRunner(no_git), "a\n", "b\n", "c\n");
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().starts_with("git merge-file: ")) << without.error();
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace veltrix_lib::commands::skill_assets
