// `veltrix --selected-data-folder` against real folders: the built executable with its
// profile in a temporary folder, its standard output compared whole, its standard error
// always empty.
#include "main/selected_data_folder.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/data/identity_records.hpp"
#include "app/data/selection.hpp"
#include "core/json/writer.hpp"
#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_main {
namespace {

namespace fs = std::filesystem;
namespace selection = veltrix_lib::data_folder::selection;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Arranges a clone and a saved selection on disk, runs the executable as a child, and compares its
// one line of JSON and its exit code with text built here. The success and refusal helpers build
// that text, and the fixture's run and select act on the same temporary profile. The big table
// resets profile and clone before each case, so its cases do not depend on their order. The last
// test calls the resolver directly, without a child process.
struct ModeRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Paths go through the JSON writer, so a temporary folder whose name needs escaping still gives
// the right expected text.
std::string json_string(std::string_view text) {
  std::string out;
  veltrix::json::append_string(out, text);
  return out;
}

// Names are joined to the folder in the order given, and that order is part of the comparison. For
// "/c" and AGENTS.md the line is {"path":"/c","instructions":["/c/AGENTS.md"]} and a newline.
std::string success(const fs::path& folder, std::initializer_list<std::string_view> names) {
  std::string out = R"({"path":)" + json_string(folder.string()) + R"(,"instructions":[)";
  bool first = true;
  for (std::string_view name : names) {
    if (!first) out += ',';
    first = false;
    out += json_string((folder / name).string());
  }
  return out + "]}\n";
}

std::string refusal(std::string_view reason) { return R"({"reason":)" + json_string(reason) + "}\n"; }

class SelectedDataFolderMode : public ::testing::Test {
 protected:
  // Both folders are needed for a clone to be accepted; the table makes them again for each case.
  SelectedDataFolderMode() {
    fs::create_directories(clone / "contexts");
    fs::create_directories(clone / ".git");
  }

  // Without a profile, neither HOME nor XDG_CONFIG_HOME is set, so the executable has nothing to
  // derive the profile's place from.
  ModeRun run(bool with_profile = true) const {
    veltrix::platform::ChildCommand command;
    command.program = VELTRIX_EXE;
    command.arguments = {"--selected-data-folder"};
    command.environment.set("PATH", "/usr/bin:/bin");
    if (with_profile) {
      command.environment.set("HOME", (home / "home").string());
      command.environment.set("XDG_CONFIG_HOME", (home / "config").string());
    }
    auto output = veltrix::platform::run_child(command);
    EXPECT_TRUE(output) << output.error().message;
    // The failure is already recorded; the default exit code of -1 then matches neither of the
    // expected codes, 0 and 1.
    if (!output) return {};
    return ModeRun{output->status.code, output->stdout_bytes, output->stderr_bytes};
  }

  fs::path profile() const { return home / "config" / "com.veltrix.app"; }
  fs::path file() const { return profile() / "data-folder.json"; }
  // A failed assertion returns from this helper alone, so the calling test goes on and also
  // reports the comparisons that follow.
  void select(const fs::path& folder) { ASSERT_TRUE(selection::save_first_selection(file(), folder)); }

  TempDir home;
  // Must stay below home, because members are initialized in the order of their declaration and
  // this one uses it.
  fs::path clone = home / "clone";
};

TEST_F(SelectedDataFolderMode, ATableOfFolders) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::function<std::string()> expected;
  };
  // Taken once, while the folder exists. It stays right for the whole table because the clone is
  // made again at the same path.
  const fs::path canonical = fs::canonical(clone);
  const Case cases[] = {
      {"both files with content",
       [&] {
         write_file(clone / "AGENTS.md", "Agents.\n");
         write_file(clone / "CLAUDE.md", "Claude.\n");
         select(clone);
       },
       [&] { return success(canonical, {"AGENTS.md", "CLAUDE.md"}); }},
      {"only CLAUDE.md with content",
       [&] {
         // The text refers to a file that does not exist here, and still counts as content: the
         // reference is not followed.
         write_file(clone / "CLAUDE.md", "@AGENTS.md\n");
         select(clone);
       },
       [&] { return success(canonical, {"CLAUDE.md"}); }},
      {"CLAUDE.md links to AGENTS.md",
       [&] {
         write_file(clone / "AGENTS.md", "Agents.\n");
         // A link that stays inside the clone is accepted, and the answer lists the link's own
         // path, not its target twice.
         fs::create_symlink("AGENTS.md", clone / "CLAUDE.md");
         select(clone);
       },
       [&] { return success(canonical, {"AGENTS.md", "CLAUDE.md"}); }},
      {"a blank AGENTS.md",
       [&] {
         // White space alone is not content, so this file counts as absent and the refusal speaks
         // of both names.
         write_file(clone / "AGENTS.md", " \n\t\r\n");
         select(clone);
       },
       [&] { return refusal("The selected repository has no AGENTS.md or CLAUDE.md with content"); }},
      {"AGENTS.md is a folder",
       [&] {
         // An AGENTS.md that exists but cannot be read refuses the whole answer, even with a good
         // CLAUDE.md beside it. Leaving it out silently would hide instructions.
         fs::create_directories(clone / "AGENTS.md");
         write_file(clone / "CLAUDE.md", "Claude.\n");
         select(clone);
       },
       [&] { return refusal("Could not read the selected repository's AGENTS.md"); }},
      {"AGENTS.md links out of the folder",
       [&] {
         write_file(home / "outside.md", "Outside.\n");
         // The target is plain readable text, so it is the place outside the clone that causes the
         // refusal.
         fs::create_symlink(home / "outside.md", clone / "AGENTS.md");
         write_file(clone / "CLAUDE.md", "Claude.\n");
         select(clone);
       },
       [&] { return refusal("Could not read the selected repository's AGENTS.md"); }},
      {"AGENTS.md links to a device",
       [&] {
         // This device never reaches an end of file, so reading it to the end would not return.
         fs::create_symlink("/dev/zero", clone / "AGENTS.md");
         select(clone);
       },
       [&] { return refusal("Could not read the selected repository's AGENTS.md"); }},
      {"CLAUDE.md is a FIFO",
       [&] {
         write_file(clone / "AGENTS.md", "Agents.\n");
         // Opening a FIFO for reading normally waits for a writer, and none comes here. The
         // refusal shows that the run does not hang on it.
         ASSERT_EQ(::mkfifo((clone / "CLAUDE.md").c_str(), 0600), 0);
         select(clone);
       },
       [&] { return refusal("Could not read the selected repository's CLAUDE.md"); }},
      {"AGENTS.md is not UTF-8",
       [&] {
         // The byte E9 would begin a sequence of three bytes in UTF-8, but a newline follows it.
         write_file(clone / "AGENTS.md", "caf\xe9\n");
         select(clone);
       },
       [&] { return refusal("Could not read the selected repository's AGENTS.md"); }},
      {"saved through a link",
       [&] {
         write_file(clone / "AGENTS.md", "Agents.\n");
         fs::create_directory_symlink(clone, home / "link");
         select(home / "link");
       },
       [&] { return success(canonical, {"AGENTS.md"}); }},
      {".git replaced by a file",
       [&] {
         write_file(clone / "AGENTS.md", "Agents.\n");
         // The selection is saved while .git is still a folder. Its replacement comes afterwards,
         // so what fails is the check against the saved clone.
         select(clone);
         fs::remove_all(clone / ".git");
         write_file(clone / ".git", "gitdir: /elsewhere\n");
       },
       [&] { return refusal("Could not verify the physical data clone"); }},
      {"no contexts",
       [&] {
         write_file(clone / "AGENTS.md", "Agents.\n");
         fs::remove_all(clone / "contexts");
         // Saving succeeds without contexts, as select asserts; the refusal comes when the
         // selection is read.
         select(clone);
       },
       [&] { return refusal("The selected repository needs contexts and a .git directory"); }},
      {"a pending change",
       [&] {
         write_file(clone / "AGENTS.md", "Agents.\n");
         // The identity comes from the real clone, so the saved path and the destination both
         // match it. That leaves the pending status as the reason for the refusal.
         const std::string identity = veltrix::record::to_json_text(selection::inspect_clone(clone).value());
         const std::string other =
             R"({"version":1,"root":{"volume":7,"file_id":[3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9},)"
             R"("git":{"volume":7,"file_id":[4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9}})";
         write_file(file(), R"({"path":)" + json_string(clone.string()) + R"(,"clone_schema_version":2,)"
                            R"("clone_identity":)" + identity +
                                R"(,"replacement":{"version":1,"status":"pending",)"
                                R"("id":"0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a","previous":{"path":"/data/old",)"
                                R"("identity":)" + other + R"(},"destination":{"path":)" + json_string(clone.string()) +
                                R"(,"identity":)" + identity + R"(},"origin_url":"https://github.com/a/b.git"}})");
       },
       [&] { return refusal("The selected repository still needs activation in Veltrix"); }},
      {"a legacy record",
       [&] {
         write_file(clone / "AGENTS.md", "Agents.\n");
         // The record holds a path without an identity, so there is nothing to compare the clone
         // with.
         write_file(file(), R"({"path":)" + json_string(clone.string()) + "}");
       },
       [&] { return refusal("Open Veltrix to verify the saved repository selection"); }},
      {"nothing selected", [&] { write_file(file(), R"({"path":null})"); },
       [&] { return refusal("No VelData repository is selected in Veltrix"); }},
      {"no file", [] {}, [&] { return refusal("No VelData repository is selected in Veltrix"); }},
      {"an invalid file", [&] { write_file(file(), "{"); },
       [&] { return refusal("Saved state is invalid; its original file was preserved"); }},
      {"a newer file", [&] { write_file(file(), R"({"_veltrix_store_version":2})"); },
       [&] { return refusal("Saved state requires a different Veltrix version"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(profile());
    fs::remove_all(clone);
    // Removes the link and not the folder it points to, and does nothing when an earlier case left
    // no link.
    fs::remove(home / "link");
    fs::create_directories(clone / "contexts");
    fs::create_directories(clone / ".git");
    c.arrange();
    // Read after the case is arranged. A missing file is noted as empty text.
    const std::string before = fs::exists(file()) ? veltrix::testing::read_file(file()) : "";
    const ModeRun result = run();
    const std::string expected = c.expected();
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    // The expected text decides the code: a line starting with "path" goes with 0, a refusal with
    // 1.
    EXPECT_EQ(result.exit_code, expected.starts_with(R"({"path")") ? 0 : 1);
    // The mode only reads, so even an invalid or newer file must keep its bytes.
    EXPECT_EQ(fs::exists(file()) ? veltrix::testing::read_file(file()) : "", before);
  }
}

TEST_F(SelectedDataFolderMode, WithoutAProfileNothingIsReadOrCreated) {
  const ModeRun result = run(false);
  EXPECT_EQ(result.out, refusal("Could not locate the Veltrix profile"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 1);
  // Now the profile's place is known but nothing is there. The reason changes, and looking for the
  // selection must not create the folder.
  const ModeRun missing = run();
  EXPECT_EQ(missing.out, refusal("No VelData repository is selected in Veltrix"));
  EXPECT_FALSE(fs::exists(home / "config"));
}

TEST_F(SelectedDataFolderMode, TheResolutionAnswersTheCanonicalPaths) {
  write_file(clone / "AGENTS.md", "Agents.\n");
  // The extra "/./" must not reach the answer, neither in the path nor in the instruction files
  // below it.
  select(clone.string() + "/./");
  auto found = resolve_selected_data_folder(profile());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->path, fs::canonical(clone));
  EXPECT_EQ(found->instructions, std::vector<fs::path>{fs::canonical(clone) / "AGENTS.md"});
}

}  // namespace
}  // namespace veltrix_main
