// The version-drift check: which line of the clone's manifest is the version, how it
// compares with the program's, and how an unreadable manifest fails.
#include "app/commands/drift.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/ipc/dto/data_folder.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands {
namespace {

namespace fs = std::filesystem;
using ipc::dto::data_folder::VersionDriftStatusDto;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Gives each test a temporary folder standing in for a clone's root. Tests put a manifest at the
// one path `manifest()` names, pass the root to `check_version_drift_source`, and compare either
// the version or the whole error text, which also carries that path.
class VersionManifest : public ::testing::Test {
 protected:
  fs::path manifest() const { return dir / "app" / "veltrix.toml"; }
  TempDir dir;
};

// The scan goes line by line and passes over lines it can't use instead of failing on them: with
// `version.workspace = true` and then `version = "3.0.0"`, the first has another key, so the
// answer is 3.0.0. The next header ends the table, so a version under `[lib]` does not count.
TEST_F(VersionManifest, TakesTheFirstQuotedVersionOfThePackageTable) {
  struct Case {
    std::string name;
    std::string text;
    std::string version;  // empty: no usable line
  };
  const Case cases[] = {
      {"a workspace table first", "[workspace]\nversion = \"9.9.9\"\n\n[package]\nname = \"veltrix\"\nversion = \"2.1.0\"\n",
       "2.1.0"},
      {"CRLF and white space", "  [package]  \r\n\tversion\t=  \"2.1.0\"  \r\n", "2.1.0"},
      {"taken verbatim", "[package]\nversion = \"2.1.0\\n-beta\"\n", "2.1.0\\n-beta"},
      {"a dependencies table", "[package]\nname = \"x\"\n[dependencies]\nversion = \"1.0.0\"\n", ""},
      {"before any header", "version = \"1.0.0\"\n[package]\nname = \"x\"\n", ""},
      {"workspace-inherited, then a real one", "[package]\nversion.workspace = true\nversion = \"3.0.0\"\n", "3.0.0"},
      {"empty quotes skipped", "[package]\nversion = \"\"\nversion = \"4.0.0\"\n", "4.0.0"},
      {"only empty quotes", "[package]\nversion = \"\"\n", ""},
      {"a header with inner spaces", "[ package ]\nversion = \"1.0.0\"\n", ""},
      {"a sub-table", "[package.metadata]\nversion = \"1.0.0\"\n", ""},
      {"no equals sign", "[package]\nversion \"1.0.0\"\n", ""},
      {"single quotes", "[package]\nversion = '1.0.0'\n", ""},
      {"the table ends at the next header", "[package]\n[lib]\nversion = \"1.0.0\"\n", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row overwrites the same file, so nothing needs clearing between rows.
    write_file(manifest(), c.text);
    auto version = check_version_drift_source(dir.path());
    if (c.version.empty()) {
      // Fatal, because `error()` on the next line may only be read from a failed result.
      ASSERT_FALSE(version);
      EXPECT_EQ(version.error(), "no `[package].version` line in " + manifest().string());
    } else {
      ASSERT_TRUE(version) << version.error();
      EXPECT_EQ(*version, c.version);
    }
  }
}

TEST_F(VersionManifest, AnUnreadableManifestNamesItsPath) {
  struct Case {
    std::string name;
    // Run inside the loop, not while the table is built, so each row starts from the state the
    // loop has just cleared.
    std::function<void()> arrange;
    std::string why;
  };
  const Case cases[] = {
      {"no folder", [] {}, "No such file or directory"},
      {"no file", [&] { fs::create_directories(dir / "app"); }, "No such file or directory"},
      {"a folder", [&] { fs::create_directories(manifest()); }, "Is a directory"},
      {"a link to the manifest",
       [&] {
         // The target is a valid manifest, so the expected failure can come only from the link.
         // Its text is the system's for ELOOP, though no links form a loop here.
         write_file(dir / "real.toml", "[package]\nversion = \"2.1.0\"\n");
         fs::create_directories(dir / "app");
         fs::create_symlink(dir / "real.toml", manifest());
       },
       "Too many levels of symbolic links"},
      {"a linked source folder",
       [&] {
         write_file(dir / "elsewhere" / "veltrix.toml", "[package]\nversion = \"2.1.0\"\n");
         // Here `veltrix.toml` is a regular file and only its parent is a link, so checking the
         // last path component alone would not fail this row.
         fs::create_directory_symlink(dir / "elsewhere", dir / "app");
       },
       "Too many levels of symbolic links"},
      // A FIFO would block a plain read until a writer came.
      {"a FIFO",
       [&] {
         fs::create_directories(dir / "app");
         // A fatal assertion leaves only this lambda; the loop still goes on to the check below.
         ASSERT_EQ(::mkfifo(manifest().c_str(), 0600), 0);
       },
       "Invalid argument"},
      {"not UTF-8", [&] { write_file(manifest(), "[package]\nversion = \"\xff\"\n"); },
       "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself, not its target, and lets the next row create `app` afresh as a folder
    // or a link.
    fs::remove_all(dir / "app");
    c.arrange();
    auto version = check_version_drift_source(dir.path());
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error(), "could not read " + manifest().string() + ": " + c.why);
  }
}

// The first differing byte decides: "2.1.0" against "2.10.0" differs at the fourth, where '.'
// (0x2e) is below '0' (0x30), so the program is behind. When one string is a prefix of the other,
// the shorter is the smaller, so "2.1" leaves the program ahead.
TEST(CompareVersions, ComparesBytesNotNumbers) {
  struct Case {
    std::string repo;
    VersionDriftStatusDto drift;
  };
  for (const auto& [repo, drift] : {
           Case{"2.1.0", VersionDriftStatusDto::InSync},
           Case{"2.10.0", VersionDriftStatusDto::ExeBehind},
           Case{"10.0.0", VersionDriftStatusDto::ExeAhead},
           Case{"2.1.0-beta", VersionDriftStatusDto::ExeBehind},
           Case{"2.0.9", VersionDriftStatusDto::ExeAhead},
           Case{"2.1", VersionDriftStatusDto::ExeAhead},
           Case{"\xc3\xa9", VersionDriftStatusDto::ExeBehind},  // bytes above 0x7f are larger
       }) {
    SCOPED_TRACE(repo);
    // The program's version goes first and the repository's second; swapping them would reverse
    // ExeBehind and ExeAhead.
    EXPECT_EQ(compare_versions("2.1.0", repo), (ipc::dto::data_folder::VersionDriftDto{"2.1.0", repo, drift}));
  }
}

}  // namespace
}  // namespace veltrix_lib::commands
