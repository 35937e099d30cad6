// The blocking part of `start_triage` with the executable replaced by a script: what it
// remembers and writes before the run, how the run is started, and how its first output
// line becomes the answer. The records' wire form beside it.
#include "app/commands/triage.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/record/record.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::triage {
namespace {

namespace fs = std::filesystem;
namespace dto = ipc::dto::triage;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Every test gets a fresh temporary folder holding a profile and a local folder, so what a run
// leaves behind can be counted exactly.
class StartTriageRun : public ::testing::Test {
 protected:
  StartTriageRun() : folders{tmp / "profile", tmp / "local"} {}

  // A stand-in executable that records its arguments and prints `output`.
  fs::path child(std::string_view output) {
    const fs::path program = tmp / "veltrix";
    write_file(tmp / "output", output);
    // `printf '%s\n' "$@"` puts each argument on its own line, which keeps the boundaries between
    // arguments visible. The output comes from a file through `cat`, so its quotes and newlines
    // need no shell quoting.
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (tmp / "arguments").string() + "'\ncat '" +
                            (tmp / "output").string() + "'\n");
    // The script can be started only with its execute bit set.
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }
  // Call this only after a run that made the `triage` folder: `directory_iterator` throws when the
  // folder is missing. The order of the result is unspecified.
  std::vector<fs::path> sessions() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folders.local / "triage")) found.push_back(entry.path());
    return found;
  }

  // Must stay declared before `folders`: members are initialised in declaration order, and the
  // constructor builds both paths from `tmp`.
  TempDir tmp;
  profile_instance::ProfileFolders folders;
};

TEST_F(StartTriageRun, AnOutputThatIsNoOutcomeIsASessionFailure) {
  // The third output is cut at its newline and trimmed to `{"launched": 1}`. That is JSON, but a
  // number stands where the outcome has a bool, so it fails like plain text does.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"not json\n", "not json"}, {"", ""}, {"  {\"launched\": 1}  \nmore\n", "{\"launched\": 1}"}};
  for (const auto& [output, shown] : cases) {
    const dto::TriageOutcomeDto answer = run_triage_session(folders, "", std::nullopt, child(output));
    EXPECT_EQ(answer, (dto::TriageOutcomeDto{
                          std::nullopt, std::nullopt, false,
                          dto::TriageFailureDto{dto::failure::SessionFailed{"the diagnosis process gave no result: " +
                                                                            shown}}}))
        << output;
  }
}

TEST_F(StartTriageRun, TheFirstLineIsTheOutcomeAndTheRunGetsItsSession) {
  // `context_file` has no field in the expected answer: an extra key does not make the line
  // unreadable.
  const std::string line =
      R"({"session_dir":"/s","prompt_file":"/s/prompt.md","context_file":"/s/context.md","launched":false,)"
      R"("error":{"kind":"launch_failed","detail":"no terminal"}})";
  const dto::TriageOutcomeDto answer =
      run_triage_session(folders, "  /mnt/in  ", dto::TriageReportDto{"Falló", std::nullopt}, child(line + "\nsecond\n"));
  EXPECT_EQ(answer, (dto::TriageOutcomeDto{"/s", "/s/prompt.md", false,
                                           dto::TriageFailureDto{dto::failure::LaunchFailed{"no terminal"}}}));
  const std::vector<fs::path> made = sessions();
  ASSERT_EQ(made.size(), 1u);
  // The child is given the folder this run made, while the answer above repeats the `/s` the child
  // printed.
  EXPECT_EQ(read_file(tmp / "arguments"), "--triage\n--session\n" + made[0].string() + "\n--ui\n");
  EXPECT_NE(read_file(made[0] / "report.md").find("Falló"), std::string::npos);
  // The inbox is stored without the blanks around it: `"  /mnt/in  "` becomes `/mnt/in`.
  EXPECT_EQ(read_file(folders.profile / "triage-prefs.json"),
            "{\n  \"_veltrix_store_version\": 1,\n  \"inbox\": \"/mnt/in\"\n}");
}

TEST_F(StartTriageRun, AProgramThatCannotStartFailsTheSessionAfterTheFolderExists) {
  const dto::TriageOutcomeDto answer = run_triage_session(folders, " ", std::nullopt, tmp / "missing");
  ASSERT_TRUE(answer.error);
  EXPECT_TRUE(std::holds_alternative<dto::failure::SessionFailed>(answer.error->value));
  EXPECT_FALSE(answer.launched);
  // The session folder is made before the program is started, so a failed start still leaves one.
  EXPECT_EQ(sessions().size(), 1u);
  EXPECT_FALSE(fs::exists(sessions()[0] / "report.md"));
  // An inbox of blanks alone counts as none, so no preferences are written.
  EXPECT_FALSE(fs::exists(folders.profile / "triage-prefs.json"));
}

TEST(TriageRecords, EveryKeyIsWrittenAndTheFailureIsTaggedByKind) {
  using veltrix::record::to_json_text;
  // Empty fields are written as `null`, not left out.
  EXPECT_EQ(to_json_text(dto::TriageOutcomeDto{std::nullopt, std::nullopt, true, std::nullopt}),
            R"({"session_dir":null,"prompt_file":null,"launched":true,"error":null})");
  EXPECT_EQ(to_json_text(dto::TriageFailureDto{dto::failure::ClaudeMissing{}}), R"({"kind":"claude_missing"})");
  EXPECT_EQ(to_json_text(dto::TriageFailureDto{dto::failure::SessionFailed{"x"}}),
            R"({"kind":"session_failed","detail":"x"})");
}

}  // namespace
}  // namespace veltrix_lib::commands::triage
