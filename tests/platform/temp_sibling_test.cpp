/*
 * Pins down which names count as temporaries and which of those files a sweep deletes. The first
 * test feeds names to the owner parser and the yes/no check, which must agree. The second builds a
 * tree whose temporaries belong to an ended process or to this running one, then sweeps twice. The
 * flat sweep goes first, so the deep one finds only what is left below.
 */
#include "platform/temp_sibling.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_descriptor.hpp"
#include "support/killed_child.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::write_file;

TEST(TempSiblingNames, OnlyTheWritersPatternIsATemporary) {
  struct Case {
    std::string name;
    std::optional<pid_t> owner;
  };
  // The last marker in a name decides: "x.vx-tmp-7-8.vx-tmp-9-10" belongs to 9, not 7. A name with
  // nothing before the marker, a zero id or an id too large for pid_t has no owner.
  for (const Case& c : {Case{"a.md.vx-tmp-123-4", 123}, Case{"SKILL.md.vx-tmp-1-0", 1},
                        Case{"sync-state.json.vx-tmp-99999-12", 99999}, Case{"x.vx-tmp-7-8.vx-tmp-9-10", 9},
                        Case{"a.md", std::nullopt}, Case{".vx-tmp-1-2", std::nullopt},
                        Case{"a.vx-tmp-", std::nullopt}, Case{"a.vx-tmp-1", std::nullopt},
                        Case{"a.vx-tmp-1-", std::nullopt}, Case{"a.vx-tmp--2", std::nullopt},
                        Case{"a.vx-tmp-0-2", std::nullopt}, Case{"a.vx-tmp-x-2", std::nullopt},
                        Case{"a.vx-tmp-1-2.md", std::nullopt}, Case{"notes about .vx-tmp-files.md", std::nullopt},
                        Case{"a.vx-tmp-99999999999999999999-1", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(temp_sibling_owner(c.name), c.owner);
    EXPECT_EQ(is_temp_sibling(c.name), c.owner.has_value());
  }
}

TEST(TempSiblingSweep, RemovesTheFilesOfEndedWritersBelowTheFolderButNotInGit) {
  const pid_t child = veltrix::testing::ended_child_pid();
  ASSERT_GT(child, 0);
  const std::string dead = "vx-tmp-" + std::to_string(child) + "-3";
  // This process lives through both sweeps, so its file must survive them.
  const std::string live = "vx-tmp-" + std::to_string(::getpid()) + "-4";

  veltrix::testing::TempDir dir;
  write_file(dir / ("a.md." + dead), "torn");
  write_file(dir / ("a.md." + live), "being written");
  write_file(dir / ("deep/er/b.md." + dead), "torn");
  write_file(dir / (".git/c." + dead), "git's");
  write_file(dir / "a.md", "data");
  fs::create_directories(dir / "folder.vx-tmp-1-1");  // a folder is nobody's temporary
  // The link's name carries the ended writer's id, yet a link must stay, just like the folder
  // above.
  fs::create_symlink(dir / "a.md", dir / ("link." + dead));
  veltrix::testing::TempDir outside;
  // Reachable from `dir` only through `linked`, so its survival shows that the deep sweep does not
  // follow folder links.
  write_file(outside / ("o." + dead), "beyond a link");
  fs::create_symlink(outside.path(), dir / "linked");

  auto folder = open_folder(dir.path());
  ASSERT_TRUE(folder);
  std::vector<fs::path> flat = sweep_stale_temp_siblings(folder->get(), dir.path(), false);
  EXPECT_EQ(flat, std::vector<fs::path>{dir / ("a.md." + dead)});
  EXPECT_TRUE(fs::exists(dir / ("deep/er/b.md." + dead)));

  std::vector<fs::path> deep = sweep_stale_temp_siblings(folder->get(), dir.path(), true);
  std::ranges::sort(deep);
  // The leftover of a.md is absent here because the flat sweep already removed it.
  EXPECT_EQ(deep, std::vector<fs::path>{dir / ("deep/er/b.md." + dead)});
  EXPECT_TRUE(fs::exists(outside / ("o." + dead)));
  EXPECT_TRUE(fs::exists(dir / ("a.md." + live)));
  EXPECT_TRUE(fs::exists(dir / (".git/c." + dead)));
  EXPECT_TRUE(fs::is_symlink(dir / ("link." + dead)));
  EXPECT_TRUE(fs::is_directory(dir / "folder.vx-tmp-1-1"));
  EXPECT_TRUE(fs::exists(dir / "a.md"));
}

}  // namespace
}  // namespace veltrix::platform
