/*
 * Checks how a path becomes a file URI and how the desktop is asked to show it. The launcher tests
 * share a LaunchLog with a recording launcher: the test states in the log what is installed and
 * what fails, and reads back the argument lists the calls left there, `ran` for the D-Bus request
 * and `started` for xdg-open. The launcher goes on reading the same log, so a test can change it
 * between two calls.
 */
#include "app/lib/desktop.hpp"

#include <gtest/gtest.h>

#include "app/test_app.hpp"

namespace veltrix_lib::lib {
namespace {

using Argv = std::vector<std::vector<std::string>>;

TEST(FileUri, EncodesEveryByteButTheUnreservedOnes) {
  EXPECT_EQ(file_uri("/home/u/VelData/skills/a.md"), "file:///home/u/VelData/skills/a.md");
  // Slashes stay because they separate folders, and `-` is unreserved; the space becomes %20 and
  // the comma %2C.
  EXPECT_EQ(file_uri("/tmp/a b,c/-rf;$(x)"), "file:///tmp/a%20b%2Cc/-rf%3B%24%28x%29");
  // Encoding goes byte by byte: é is C3 A9 in UTF-8 and gives two escapes.
  EXPECT_EQ(file_uri("/tmp/\xc3\xa9t\xc3\xa9~_."), "file:///tmp/%C3%A9t%C3%A9~_.");
}

TEST(Reveal, AsksTheFileManagerOverDbus) {
  auto log = std::make_shared<testing::LaunchLog>();
  log->installed = {"dbus-send", "xdg-open"};
  auto launcher = testing::recording_launcher(log);
  ASSERT_TRUE(reveal_in_file_manager(launcher, "/data/contexts/a,b/skills/x.md"));
  // dbus-send splits an `array:` value at commas, so a raw comma in the folder name would ask for
  // two files. The last `string:` is the empty startup id that ShowItems takes.
  EXPECT_EQ(log->ran, (Argv{{"/usr/bin/dbus-send", "--session", "--print-reply", "--reply-timeout=4000",
                             "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1.ShowItems",
                             "array:string:file:///data/contexts/a%2Cb/skills/x.md", "string:"}}));
  EXPECT_TRUE(log->started.empty());
}

TEST(Reveal, OpensTheFolderWhenNoFileManagerAnswers) {
  auto log = std::make_shared<testing::LaunchLog>();
  log->installed = {"dbus-send", "xdg-open"};
  log->dbus_answers = false;
  auto launcher = testing::recording_launcher(log);
  ASSERT_TRUE(reveal_in_file_manager(launcher, "/data/-rf/x.md"));
  // The fallback names the parent folder, not the file. As a URI the argument starts with `file:`,
  // so a folder called `-rf` cannot be read as an option.
  EXPECT_EQ(log->started, (Argv{{"/usr/bin/xdg-open", "file:///data/-rf"}}));

  // Without dbus-send the fallback comes directly. The log accumulates, so the earlier start is
  // cleared first.
  log->installed = {"xdg-open"};
  log->started.clear();
  ASSERT_TRUE(reveal_in_file_manager(launcher, "/data/y.md"));
  EXPECT_EQ(log->started, (Argv{{"/usr/bin/xdg-open", "file:///data"}}));
}

TEST(Reveal, ReportsWhatCouldNotBeStarted) {
  auto log = std::make_shared<testing::LaunchLog>();
  auto launcher = testing::recording_launcher(log);
  auto missing = reveal_in_file_manager(launcher, "/data/y.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "launch the file manager: xdg-open is not installed");
  log->installed = {"xdg-open"};
  log->start_failure = "Permission denied";
  auto failed = reveal_in_file_manager(launcher, "/data/y.md");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "launch the file manager: Permission denied");
}

TEST(OpenFolder, StartsXdgOpenOnTheFolderAlone) {
  auto log = std::make_shared<testing::LaunchLog>();
  // dbus-send is installed too, which makes the empty `ran` below meaningful.
  log->installed = {"dbus-send", "xdg-open"};
  auto launcher = testing::recording_launcher(log);
  ASSERT_TRUE(open_folder_in_file_manager(launcher, "/data/contexts/-x y/skills/s"));
  EXPECT_EQ(log->started, (Argv{{"/usr/bin/xdg-open", "file:///data/contexts/-x%20y/skills/s"}}));
  EXPECT_TRUE(log->ran.empty());
}

TEST(OpenFolder, ReportsWhatCouldNotBeStarted) {
  auto log = std::make_shared<testing::LaunchLog>();
  auto launcher = testing::recording_launcher(log);
  EXPECT_EQ(open_folder_in_file_manager(launcher, "/data"),
            (std::expected<void, std::string>(std::unexpected("launch the file manager: xdg-open is not installed"))));
  log->installed = {"xdg-open"};
  log->start_failure = "Permission denied";
  EXPECT_EQ(open_folder_in_file_manager(launcher, "/data"),
            (std::expected<void, std::string>(std::unexpected("launch the file manager: Permission denied"))));
}

}  // namespace
}  // namespace veltrix_lib::lib
