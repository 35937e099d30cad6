// "--register-cli" and "--unregister-cli": the list arithmetic, the environment.d
// entry's form, the update of a real file, and the built executable end to end with a
// configuration folder of its own (and systemd's generator reading the result, where it
// is installed).
#include "main/cli_registration.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "platform/user_path.hpp"
#include "support/started_process.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_main {
namespace {

namespace fs = std::filesystem;
using veltrix::platform::parse_user_path_text;
using veltrix::platform::user_path_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Works from pure functions outwards: the list functions are checked on strings, the text form on
// a round trip, update_user_path on a file in a temporary folder, and last the executable as a
// child process. In the list functions a result of nullopt means that nothing has to be written,
// and a string is the new list. The update tests see the same difference as unchanged or changed,
// and the executable tests as a file that stays as it was or is written. Both fixtures name the
// same relative file under their own temporary folder, so no state passes from one test to
// another.
constexpr std::string_view kFolder = "/opt/veltrix/bin";

// An entry already in the list gives nullopt, not the same list again, so a caller can tell that
// no write is needed. A missing list and an empty one both give the folder alone, without a ":"
// before it.
TEST(UserPathList, AddingTheFolder) {
  struct Case {
    std::optional<std::string_view> current;
    std::string_view folder;
    std::optional<std::string> result;
  };
  // A ":" at the end is used as the separator: "/usr/bin:" becomes "/usr/bin:/opt/veltrix/bin",
  // not "/usr/bin::/opt/veltrix/bin". Empty entries elsewhere stay as they are. White space and
  // trailing "/" are dropped from the folder before it is compared or added, and the no-break
  // space (C2 A0 in UTF-8) counts as white space.
  const Case cases[] = {
      {std::nullopt, kFolder, "/opt/veltrix/bin"},
      {"", kFolder, "/opt/veltrix/bin"},
      {"/usr/bin", kFolder, "/usr/bin:/opt/veltrix/bin"},
      {"/usr/bin:", kFolder, "/usr/bin:/opt/veltrix/bin"},
      {"::/usr/bin", kFolder, "::/usr/bin:/opt/veltrix/bin"},
      // A second registration, also through trailing "/" and white space.
      {"/usr/bin:/opt/veltrix/bin", kFolder, std::nullopt},
      {"/opt/veltrix/bin/", kFolder, std::nullopt},
      {"/usr/bin: /opt/veltrix/bin//\t", kFolder, std::nullopt},
      {"/usr/bin", " /opt/veltrix/bin/ ", "/usr/bin:/opt/veltrix/bin"},
      {"/usr/bin:/opt/veltrix/bin", "/opt/veltrix/bin/\xc2\xa0", std::nullopt},
      // Letter case counts, and nothing is expanded.
      {"/OPT/veltrix/bin", kFolder, "/OPT/veltrix/bin:/opt/veltrix/bin"},
      {"$HOME/bin", "/home/u/bin", "$HOME/bin:/home/u/bin"},
  };
  for (const auto& c : cases) {
    // Printing the optional keeps a missing list and an empty one apart in a failure message.
    SCOPED_TRACE(testing::PrintToString(c.current) + " + " + std::string(c.folder));
    EXPECT_EQ(path_with_entry(c.current, c.folder), c.result);
  }
}

// Here nullopt means that the folder was not in the list, while an empty string means that it was
// the sole entry and the list is now empty. The two must stay apart, because the second asks for a
// change.
TEST(UserPathList, RemovingTheFolder) {
  struct Case {
    std::optional<std::string_view> current;
    std::optional<std::string> result;
  };
  // Each match goes together with one separator, and empty entries count as entries.
  // "/a::/opt/veltrix/bin" splits into "/a", "" and the folder; without the folder, "/a" and ""
  // join to "/a:". A folder listed twice is removed in both places, and a list without it is not
  // tidied: "/a:" gives nullopt.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"/usr/bin", std::nullopt},
      {"/opt/veltrix/bin", ""},
      {"/usr/bin:/opt/veltrix/bin", "/usr/bin"},
      {"/a::/opt/veltrix/bin/ :/b", "/a::/b"},
      {"/opt/veltrix/bin:/a:/opt/veltrix/bin", "/a"},
      {"/a::/opt/veltrix/bin", "/a:"},
      {"/a:", std::nullopt},
      {"/OPT/veltrix/bin", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.current));
    EXPECT_EQ(path_without_entry(c.current, kFolder), c.result);
  }
  // The text "$HOME/bin" is compared as it stands, so it does not match the folder it would expand
  // to.
  EXPECT_EQ(path_without_entry("$HOME/bin:/usr/bin", "/home/u/bin"), std::nullopt);
}

TEST(UserPathFile, OneLineWithBackslashesDoubled) {
  const std::string whole = user_path_text("/a\\b:/c");
  // "${PATH:+$PATH:}" expands to the earlier value and a ":" when PATH is set and not empty, and
  // to nothing otherwise, so no empty entry comes first. A backslash is an escape in this format,
  // hence the doubling.
  EXPECT_EQ(whole, "PATH=${PATH:+$PATH:}/a\\\\b:/c\n");
  EXPECT_EQ(parse_user_path_text(whole), "/a\\b:/c");
  EXPECT_EQ(parse_user_path_text(user_path_text("")), "");
  // Tries each proper prefix, up to the whole line without its newline. A file cut short at any
  // point must not be read as a shorter but valid list.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(parse_user_path_text(whole.substr(0, cut)), std::nullopt);
  }
  // Each text is one step away from the accepted form: no prefix, a second newline, a single
  // backslash before a letter or before the newline, a bare "$", a carriage return, a comment line
  // first, a space in front. The parser accepts what user_path_text writes and does not try to
  // repair the rest.
  for (std::string_view other : {"PATH=/a\n", "PATH=${PATH:+$PATH:}/a\n\n", "PATH=${PATH:+$PATH:}/a\\b\n",
                                 "PATH=${PATH:+$PATH:}/a\\\n", "PATH=${PATH:+$PATH:}/a$b\n",
                                 "PATH=${PATH:+$PATH:}/a\r\n", "# mine\nPATH=${PATH:+$PATH:}/a\n",
                                 " PATH=${PATH:+$PATH:}/a\n"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(parse_user_path_text(other), std::nullopt);
  }
}

class UserPathUpdate : public ::testing::Test {
 protected:
  // Nothing creates "config" or "environment.d" before the first registration, so the update has
  // to make the parent folders itself.
  fs::path file() const { return dir / "config" / "environment.d" / "60-veltrix.conf"; }
  // Gives 0 when the file cannot be examined. An equal number before and after an update shows
  // that the file was not replaced by a new one.
  ino_t inode() const {
    struct stat status{};
    return ::stat(file().c_str(), &status) == 0 ? status.st_ino : 0;
  }
  veltrix::testing::TempDir dir;
};

TEST_F(UserPathUpdate, RegistersOnceAndUnregistersToNoFile) {
  // Unregistering without a file is a success with nothing to do, and must not leave an empty
  // entry behind.
  EXPECT_EQ(update_user_path(file(), kFolder, false), PathUpdate::unchanged);
  EXPECT_FALSE(fs::exists(file()));

  EXPECT_EQ(update_user_path(file(), kFolder, true), PathUpdate::changed);
  EXPECT_EQ(read_file(file()), "PATH=${PATH:+$PATH:}/opt/veltrix/bin\n");
  const ino_t written = inode();
  // The trailing "/" is dropped before the comparison, so this is the same folder and the file
  // keeps its inode.
  EXPECT_EQ(update_user_path(file(), "/opt/veltrix/bin/", true), PathUpdate::unchanged);
  EXPECT_EQ(inode(), written);

  // Removing the last entry deletes the file instead of writing an empty list; the folder around
  // it stays, as other entries may live there.
  EXPECT_EQ(update_user_path(file(), kFolder, false), PathUpdate::changed);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(fs::is_directory(file().parent_path()));
}

TEST_F(UserPathUpdate, KeepsTheOtherEntries) {
  // The empty entry and the backslash are the parts most easily lost on the way through parsing,
  // change and writing. After adding and removing the folder, the file must hold the same bytes
  // again.
  write_file(file(), user_path_text("/x/bin::/y\\z"));
  EXPECT_EQ(update_user_path(file(), kFolder, true), PathUpdate::changed);
  EXPECT_EQ(parse_user_path_text(read_file(file())), "/x/bin::/y\\z:/opt/veltrix/bin");
  EXPECT_EQ(update_user_path(file(), kFolder, false), PathUpdate::changed);
  EXPECT_EQ(read_file(file()), user_path_text("/x/bin::/y\\z"));
}

TEST_F(UserPathUpdate, RefusesWhatTheEntryCannotCarry) {
  struct Case {
    std::string folder;
    std::string shown;
  };
  // A ":" would split the folder into two entries, a line break would end the line, and a "$"
  // would start an expansion. The byte FF is not valid UTF-8, so the message shows U+FFFD (EF BF
  // BD) in its place.
  const Case cases[] = {
      {"/opt/a:b/bin", "/opt/a:b/bin"},
      {"/opt/a\nb/bin", "/opt/a\nb/bin"},
      {"/opt/a\rb/bin", "/opt/a\rb/bin"},
      {"/opt/$HOME/bin", "/opt/$HOME/bin"},
      {"/opt/a\xff/bin", "/opt/a\xef\xbf\xbd/bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // Removal refuses such a folder too, though there is no file to change.
    for (bool add : {true, false}) {
      auto updated = update_user_path(file(), c.folder, add);
      ASSERT_FALSE(updated);
      EXPECT_EQ(updated.error(), "unsupported character in " + c.shown);
    }
    EXPECT_FALSE(fs::exists(file()));
  }
}

TEST_F(UserPathUpdate, LeavesAFileOfAnotherFormAlone) {
  // An existing empty file is refused, unlike a missing one. The last text starts with a valid
  // line, but the second assignment makes it a file that the update does not own.
  for (std::string_view other : {"", "PATH=/usr/local/bin\n", "PATH=${PATH:+$PATH:}/a\nFOO=1\n"}) {
    SCOPED_TRACE(other);
    write_file(file(), other);
    for (bool add : {true, false}) {
      auto updated = update_user_path(file(), kFolder, add);
      ASSERT_FALSE(updated);
      EXPECT_EQ(updated.error(), file().string() + " is not a Veltrix PATH entry");
      EXPECT_EQ(read_file(file()), other);
    }
  }
}

// The built executable, started from `exe` with a configuration folder of its own.
class RegistrationMode : public ::testing::Test {
 protected:
  veltrix::testing::Finished run(const fs::path& exe, const std::string& mode) {
    // XDG_CONFIG_HOME leads the executable to the folder that file() looks in.
    auto started = veltrix::testing::StartedProcess::start(exe, {mode},
                                                           {{"PATH", "/usr/bin:/bin"},
                                                            {"HOME", (dir / "user").string()},
                                                            {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                            {"XDG_STATE_HOME", (dir / "state").string()}});
    if (!started) return {};
    return started->wait(std::chrono::seconds(20));
  }
  // The executable under another folder name: a hard link, so /proc/self/exe names it.
  fs::path linked_into(const std::string& folder) {
    const fs::path link = dir / folder / "veltrix";
    fs::create_directories(link.parent_path());
    std::error_code failed;
    // A symbolic link would not do, since /proc/self/exe gives the target's path. A hard link can
    // fail, for instance across file systems, and then a copy serves as well.
    fs::create_hard_link(VELTRIX_EXE, link, failed);
    if (failed) fs::copy_file(VELTRIX_EXE, link);
    return link;
  }
  fs::path file() const { return dir / "config" / "environment.d" / "60-veltrix.conf"; }
  // Made canonical to match the resolved path the executable sees of itself; the registered folder
  // is the "bin" beside it.
  std::string folder() const { return (fs::canonical(VELTRIX_EXE).parent_path() / "bin").string(); }
  veltrix::testing::TempDir dir;
};

TEST_F(RegistrationMode, RegistersOnceAndUnregisters) {
  veltrix::testing::Finished end = run(VELTRIX_EXE, "--register-cli");
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.err, "");
  ASSERT_EQ(read_file(file()), "PATH=${PATH:+$PATH:}" + folder() + "\n");
  const auto written = fs::last_write_time(file());
  struct stat before{};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);

  end = run(VELTRIX_EXE, "--register-cli");
  EXPECT_EQ(end.exit_code, 0);
  struct stat after{};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  // The inode shows that the file was not replaced, and the write time that it was not written in
  // place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(fs::last_write_time(file()), written);

  end = run(VELTRIX_EXE, "--unregister-cli");
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.err, "");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RegistrationMode, RefusalsGiveTheirTextAndOne) {
  write_file(file(), "PATH=/usr/local/bin\n");
  veltrix::testing::Finished end = run(VELTRIX_EXE, "--register-cli");
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_EQ(end.err, "could not update the user Path: " + file().string() + " is not a Veltrix PATH entry\n");
  EXPECT_EQ(read_file(file()), "PATH=/usr/local/bin\n");
  // Without this the next runs could be refused because of the file's form and not because of the
  // folder's name.
  fs::remove(file());

  for (const auto& [name, shown] : std::map<std::string, std::string>{
           {"a:b", "a:b"}, {"a$b", "a$b"}, {"a\xff", "a\xef\xbf\xbd"}}) {
    SCOPED_TRACE(shown);
    end = run(linked_into(name), "--register-cli");
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(end.err, "could not update the user Path: unsupported character in " + (dir / shown / "bin").string() +
                           "\n");
    EXPECT_FALSE(fs::exists(file()));
  }
}

TEST_F(RegistrationMode, SystemdReadsThePathEndingWithTheFolder) {
  const fs::path generator = "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator";
  if (!fs::exists(generator)) GTEST_SKIP() << "systemd's environment.d generator is not installed";
  ASSERT_EQ(run(VELTRIX_EXE, "--register-cli").exit_code, 0);

  // The generator gets the same HOME and XDG_CONFIG_HOME as the registration, so it reads the
  // entry just written. The PATH set here is the value that "${PATH:+$PATH:}" expands to.
  veltrix::platform::ChildCommand command{.program = generator, .arguments = {}, .environment = {},
                                          .working_folder = {}};
  command.environment.set("PATH", "/usr/bin:/bin");
  command.environment.set("HOME", (dir / "user").string());
  command.environment.set("XDG_CONFIG_HOME", (dir / "config").string());
  auto output = veltrix::platform::run_child(command);
  ASSERT_TRUE(output) << output.error().message;
  std::string path_line;
  // Output that does not end in a newline still yields its last line: the end becomes the size,
  // and the next start lies past it. If several lines set PATH, the last one counts.
  for (std::size_t start = 0; start < output->stdout_bytes.size();) {
    std::size_t end = output->stdout_bytes.find('\n', start);
    if (end == std::string::npos) end = output->stdout_bytes.size();
    const std::string line = output->stdout_bytes.substr(start, end - start);
    if (line.starts_with("PATH=")) path_line = line.substr(5);
    start = end + 1;
  }
  // The generator quotes a value that needs it.
  if (path_line.size() >= 2 && path_line.front() == '"') path_line = path_line.substr(1, path_line.size() - 2);
  // Checking both ends instead of the whole value leaves room for entries that other environment.d
  // files add in between.
  EXPECT_TRUE(path_line.ends_with(":" + folder())) << output->stdout_bytes;
  EXPECT_TRUE(path_line.starts_with("/usr/bin:/bin:")) << output->stdout_bytes;
}

}  // namespace
}  // namespace veltrix_main
