/*
 * Checks the program search and the system launcher against small shell scripts written into a
 * temporary folder, with PATH set to chosen entries. The launcher cases cover both exit results, a
 * time limit that runs out and a program that does not exist.
 */
#include "platform/desktop_launch.hpp"
#include "platform/program_path.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

void executable(const std::filesystem::path& path, std::string_view script) {
  testing::write_file(path, script);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(FindProgram, TakesOnlyExecutableFilesInAbsoluteFolders) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  executable(dir / "first" / "tool", "#!/bin/sh\n");
  executable(dir / "second" / "tool", "#!/bin/sh\n");
  testing::write_file(dir / "plain" / "other", "not executable");
  std::filesystem::create_directories(dir / "folder" / "other");
  executable(dir / "third" / "other", "#!/bin/sh\n");
  // The leading colon makes an empty entry and "relative" is not absolute, so neither may supply a
  // match. For "other", plain holds a file without the execute bit and folder holds a directory of
  // that name; the search must pass both and end in third.
  env.set("PATH", ":relative:" + (dir / "first").string() + ":" + (dir / "second").string() + ":" +
                      (dir / "plain").string() + ":" + (dir / "folder").string() + ":" + (dir / "third").string());
  EXPECT_EQ(find_program_on_path("tool"), dir / "first" / "tool");
  EXPECT_EQ(find_program_on_path("other"), dir / "third" / "other");
  EXPECT_FALSE(find_program_on_path("missing"));
  EXPECT_FALSE(find_program_on_path("first/tool"));
  EXPECT_FALSE(find_program_on_path(""));
  env.set("PATH", std::nullopt);
  EXPECT_FALSE(find_program_on_path("tool"));
}

TEST(SystemLauncher, RunsToTheEndWithinItsLimit) {
  testing::TempDir dir;
  executable(dir / "ok", "#!/bin/sh\nexit 0\n");
  executable(dir / "fails", "#!/bin/sh\nexit 3\n");
  // exec puts sleep in the shell's own process, so the 30 second wait belongs to the process the
  // launcher started, not to a child of it.
  executable(dir / "hangs", "#!/bin/sh\nexec sleep 30\n");
  DesktopLauncher launcher = system_desktop_launcher();
  EXPECT_EQ(launcher.run(dir / "ok", {}, std::chrono::seconds(5)), true);
  EXPECT_EQ(launcher.run(dir / "fails", {}, std::chrono::seconds(5)), false);
  EXPECT_FALSE(launcher.run(dir / "hangs", {}, std::chrono::milliseconds(100)));
  EXPECT_FALSE(launcher.run(dir / "missing", {}, std::chrono::seconds(5)));
  EXPECT_FALSE(launcher.start_detached(dir / "missing", {}));
}

}  // namespace
}  // namespace veltrix::platform
