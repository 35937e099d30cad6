// The save core on a real data folder: validation first, the conflict test against
// the disk, the repository check, then the write and the workspace update; and the
// save command through the command table.
#include "app/commands/save.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/data_folder/boot.hpp"
#include "app/data_folder_fixture.hpp"
#include "platform/file_time.hpp"

namespace veltrix_lib::commands {
namespace {

using ipc::dto::SaveOutcome;
using veltrix::model::ArtifactId;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// The title goes into the YAML unquoted, so a caller can pass `""` in quotes to get an empty
// title. `extra` is placed before the closing fence and must be whole lines, each with its line
// end.
std::string prompt_text(std::string_view title, std::string_view extra = "") {
  return "---\nslug: p\ntitle: " + std::string(title) + "\ndescription: D\n" + std::string(extra) +
         "---\n\n<!-- block: rich_text -->\nHello\n<!-- /block -->\n";
}

// The slug matches both the `slug: p` of prompt_text() and the path of prompt_file(); the three
// must change together.
const ArtifactId kPrompt{ArtifactId::Prompt{"p"}};

// Sets the file's modification time to `ms` after the epoch.
void set_mtime_ms(const std::filesystem::path& path, std::int64_t ms) {
  // Index 0 is the access time and index 1 the modification time; both get the same value. For
  // 1'700'000'000'123 ms the split gives 1'700'000'000 s and 123'000'000 ns. `ms` must not be
  // negative, since the remainder would then give negative nanoseconds, which the call rejects.
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1'000'000;
  // A failed ASSERT leaves just this helper; the calling test is marked as failed but runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Reads the time from the disk with the platform's own conversion, so that it can be compared with
// the time that a save reports.
std::uint64_t mtime_ms(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return veltrix::platform::system_time_to_unix_ms(veltrix::platform::modification_time(status));
}

class SaveCore : public testing::DataFolderTest {
 protected:
  std::expected<SaveOutcome, std::string> save(const ArtifactId& id, std::string text,
                                               std::optional<double> expected = std::nullopt,
                                               std::optional<std::string> disk_text = std::nullopt) {
    // Held for the whole of save_checked() and released on return, so a test can lock the
    // workspace itself after a save but must not hold the lock while it calls this.
    auto held = workspace()->lock();
    return save_checked(**held, *self_writes(), id, std::move(text), expected, disk_text);
  }
  // The outcome's variant V, or none (a failure of the test) for anything else.
  template <class V>
  static std::optional<V> as(const std::expected<SaveOutcome, std::string>& outcome) {
    // Two levels can go wrong: the save may have failed outright, or it may have given another
    // variant. Both add a failure and return none, without ending the test, so callers that read
    // the value must assert on it first.
    if (!outcome) {
      ADD_FAILURE() << "save failed: " << outcome.error();
      return std::nullopt;
    }
    const V* v = std::get_if<V>(&outcome->value);
    if (!v) {
      ADD_FAILURE() << "unexpected outcome " << veltrix::record::debug_text(*outcome);
      return std::nullopt;
    }
    return *v;
  }
  std::filesystem::path prompt_file() const { return root / "prompts/p.md"; }
};

// The refusal comes from the id and not from the text: it is a ValidationFailed with no findings,
// and no file appears at the context's path.
TEST_F(SaveCore, TheBuiltInContextIsNeverWritten) {
  load();
  auto outcome = save(ArtifactId{ArtifactId::Context{"global"}}, "slug: global\nvalues: []\n");
  const auto refused = as<SaveOutcome::ValidationFailed>(outcome);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->findings.empty());
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/global/values.yaml"));
}

TEST_F(SaveCore, SoftFindingsAreWarningsAndAHardOneBlocksTheWrite) {
  load();
  // The context `nowhere` does not exist in the data folder. That is a soft finding, so the text
  // is written as given and the finding comes back as a warning.
  const auto saved = as<SaveOutcome::Saved>(save(kPrompt, prompt_text("P", "context: nowhere\n")));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->warnings.size(), 1u);
  EXPECT_EQ(saved->warnings[0].code, "BrokenContextSoftTag");
  EXPECT_EQ(read_file(prompt_file()), prompt_text("P", "context: nowhere\n"));
  // The outcome carries the time that the file really has on disk, which an editor can send back
  // as the baseline of its next save. Milliseconds of this size fit a double exactly.
  EXPECT_EQ(saved->mtime_ms, static_cast<double>(mtime_ms(prompt_file())));

  // The quoted empty title adds a hard finding to the same soft one. The refusal lists both, the
  // hard one first, so that a user sees everything at once.
  const auto refused = as<SaveOutcome::ValidationFailed>(save(kPrompt, prompt_text("\"\"", "context: nowhere\n")));
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->findings.size(), 2u);  // the hard one and the soft one
  EXPECT_EQ(refused->findings[0].code, "MissingRequiredField");
  // The text of the first save is still there: a refused save leaves the earlier file untouched.
  EXPECT_EQ(read_file(prompt_file()), prompt_text("P", "context: nowhere\n"));
}

// A text that cannot be parsed is an outcome of its own with the parser's message, separate from
// the findings of a text that parses.
TEST_F(SaveCore, AParseFailureWritesNothing) {
  load();
  const auto failed = as<SaveOutcome::ParseError>(save(kPrompt, "no fence"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "missing or unterminated `---` frontmatter fence");
  EXPECT_FALSE(std::filesystem::exists(prompt_file()));
}

TEST_F(SaveCore, TheSavedTextIsTheWorkspaceEntryAndInTheCorpus) {
  load();
  ASSERT_TRUE(as<SaveOutcome::Saved>(save(kPrompt, prompt_text("Fresh"))).has_value());
  // Taken after the save has released its own lock on the same workspace.
  auto held = workspace()->lock();
  const auto* entry = (*held)->get_entry(kPrompt);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->text, prompt_text("Fresh"));
  ASSERT_TRUE((*held)->corpus().prompt("p"));
  EXPECT_EQ((*held)->corpus().prompt("p")->title, "Fresh");
  // The save also enters the path it wrote in the self-writes record, which is handed to
  // save_checked() along with the workspace.
  EXPECT_TRUE(self_writes()->is_recent(prompt_file()));
}

// The conflict test: D (the disk's time) against B (the baseline), strictly, then the
// content hashes of the disk text against the new text and the editor's baseline text.
TEST_F(SaveCore, ConflictTest) {
  // One row per situation. A row conflicts when the disk is newer than `expected` and its text
  // matches neither the new text nor `baseline`.
  struct Case {
    std::string name;
    std::string disk;                    // the file as someone else left it
    std::optional<double> expected;      // the editor's baseline time
    std::optional<std::string> baseline;  // the editor's baseline text
    bool conflict;
  };
  // The 123 ms part is deliberate for the row with the same millisecond: a time cut to whole
  // seconds would not equal the baseline.
  const std::int64_t disk_ms = 1'700'000'000'123;
  const std::string mine = prompt_text("Mine");
  const std::string theirs = prompt_text("Theirs");
  // The new text with CRLF line ends. With two more line ends added, the second row shows that
  // such differences do not count when the texts are compared.
  std::string mine_crlf;
  for (char c : mine) {
    if (c == '\n') mine_crlf += '\r';
    mine_crlf += c;
  }
  // With D = 1'700'000'000'123, a baseline one lower makes the disk newer and the texts decide. An
  // equal baseline, or one 0.9 higher, does not, so those rows save over a different text. 0 and
  // -5 both make the disk newer, and 1e300 must be handled without overflow and leaves the disk
  // older.
  for (const Case& c : {
           Case{"older baseline, disk differs", theirs, disk_ms - 1.0, std::nullopt, true},
           Case{"older baseline, disk holds the new text", mine_crlf + "\n\n", disk_ms - 1.0, std::nullopt, false},
           Case{"older baseline, the disk is the editor's baseline", theirs, disk_ms - 1.0, theirs, false},
           Case{"older baseline, another baseline text", theirs, disk_ms - 1.0, prompt_text("Old"), true},
           Case{"same millisecond", theirs, static_cast<double>(disk_ms), std::nullopt, false},
           Case{"fraction of the same millisecond", theirs, disk_ms + 0.9, std::nullopt, false},
           Case{"zero is the epoch", theirs, 0.0, std::nullopt, true},
           Case{"negative is the epoch", theirs, -5.0, std::nullopt, true},
           Case{"beyond every time", theirs, 1e300, std::nullopt, false},
       }) {
    SCOPED_TRACE(c.name);
    // Rewritten in each round, because a round without a conflict leaves the new text in the file.
    write_file(prompt_file(), c.disk);
    // The time is set after the write, which would change it, and before the load. The workspace
    // thus holds the disk's own time, and a conflict can come from the baseline that the row
    // passes in and not from the loaded entry.
    set_mtime_ms(prompt_file(), disk_ms);
    load();
    auto outcome = save(kPrompt, mine, c.expected, c.baseline);
    ASSERT_TRUE(outcome) << outcome.error();
    if (c.conflict) {
      const auto conflict = as<SaveOutcome::Conflict>(outcome);
      ASSERT_TRUE(conflict);
      // The conflict hands over the disk's time and its raw text, so the caller can show or merge
      // the other version without another read.
      EXPECT_EQ(conflict->disk_mtime_ms, static_cast<double>(disk_ms));
      EXPECT_EQ(conflict->disk_text, c.disk);
      EXPECT_EQ(read_file(prompt_file()), c.disk);
    } else {
      EXPECT_TRUE(as<SaveOutcome::Saved>(outcome).has_value());
      // The file holds the new text with its own line ends, also in the row where the disk had the
      // CRLF form.
      EXPECT_EQ(read_file(prompt_file()), mine);
    }
  }
}

// With no time from the editor, the time of the loaded entry is the baseline: 1'000'000 ms at the
// load against 2'000'000 ms after the outside edit, so the disk is newer and its text differs.
TEST_F(SaveCore, WithoutABaselineTheWorkspaceTimeDecides) {
  files({{"prompts/p.md", prompt_text("Loaded")}});
  set_mtime_ms(prompt_file(), 1'000'000);
  load();
  write_file(prompt_file(), prompt_text("Edited outside"));
  set_mtime_ms(prompt_file(), 2'000'000);
  EXPECT_TRUE(as<SaveOutcome::Conflict>(save(kPrompt, prompt_text("Mine"))).has_value());

  // An artifact the workspace does not hold gets no conflict test.
  write_file(root / "prompts/q.md", "whatever is there");
  // The file q.md was written after the load, so there is no entry and no baseline time. The save
  // replaces it, although its content is not even a prompt.
  EXPECT_TRUE(as<SaveOutcome::Saved>(save(ArtifactId{ArtifactId::Prompt{"q"}}, prompt_text("Q"))).has_value());
}

TEST_F(SaveCore, ADeletedFileIsWrittenAgain) {
  files({{"prompts/p.md", prompt_text("Loaded")}});
  load();
  std::filesystem::remove(prompt_file());
  // A baseline of 0.0 would make an existing file newer. Here there is no file to compare with, so
  // the save goes on and creates it again.
  EXPECT_TRUE(as<SaveOutcome::Saved>(save(kPrompt, prompt_text("Again"), 0.0)).has_value());
  EXPECT_EQ(read_file(prompt_file()), prompt_text("Again"));
}

// The baseline 0.0 makes the disk newer, which forces a read of its text for the comparison. That
// read fails, so the result is an error and not a Conflict, which would need the text.
TEST_F(SaveCore, ANewerDiskFileThatIsNotUtf8IsAReadError) {
  write_file(prompt_file(), "\xff\xfe broken");
  load();
  auto outcome = save(kPrompt, prompt_text("Mine"), 0.0);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "read " + prompt_file().string() + ": the file is not valid UTF-8 text");
}

TEST_F(SaveCore, AMissingRepositoryCreatesNothing) {
  load();
  // Removed after the load, so the check must look at the disk at the time of the save and not at
  // what the load found.
  std::filesystem::remove_all(root / ".git");
  // A skill in a new context needs several new folders. None of them may appear, which shows that
  // the repository check comes before any folder is created.
  const auto missing = as<SaveOutcome::RepoMissing>(save(ArtifactId{ArtifactId::Skill{
      veltrix::model::context_scope::Context::named("team"), "s"}}, "---\nname: s\ndescription: d\n---\nBody\n"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message, "The data folder at " + root.string() +
                                  " is missing or is no longer a git repository. Reconfigure it to continue.");
  EXPECT_FALSE(std::filesystem::exists(root / "contexts"));

  // A `.git` file, as a linked worktree has, is no repository either.
  write_file(root / ".git", "gitdir: elsewhere\n");
  EXPECT_TRUE(as<SaveOutcome::RepoMissing>(save(kPrompt, prompt_text("P"))).has_value());
  EXPECT_FALSE(std::filesystem::exists(prompt_file()));
}

// The id and the text are fine here; what lacks is a root to write under. The message differs from
// the one for a root without its repository.
TEST_F(SaveCore, WithoutADataFolderNothingIsBound) {
  // The set-up placed the empty workspace: no root.
  const auto missing = as<SaveOutcome::RepoMissing>(save(kPrompt, prompt_text("P")));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message, "No data folder is bound. Reconfigure your Veltrix data folder to continue.");
  // With an empty root the artifact's path would be relative, so the test looks in the working
  // folder for a stray file.
  EXPECT_FALSE(std::filesystem::exists("prompts/p.md"));
}

// A shared clone can commit links; a save must not write through one or replace one.
TEST_F(SaveCore, LinksInTheDataFolderAreNeverFollowed) {
  const std::filesystem::path outside = dir / "outside";
  std::filesystem::create_directories(outside);
  write_file(outside / "p.md", "precious");
  std::filesystem::create_directories(root / "contexts/team/skills");
  // Two kinds of link are tried: a folder link in the middle of the skill's path, and below it a
  // file link as the last part of the prompt's path.
  std::filesystem::create_directory_symlink(outside, root / "contexts/team/skills/s");
  std::filesystem::create_directories(root / "prompts");
  std::filesystem::create_symlink(outside / "p.md", prompt_file());
  load();

  const std::string skill = "---\nname: s\ndescription: d\n---\nBody\n";
  const ArtifactId skill_id{ArtifactId::Skill{veltrix::model::context_scope::Context::named("team"), "s"}};
  // Run without a baseline and with the epoch as baseline. The second would make the disk newer
  // and could read through the link for the comparison, so the path must be refused in that case
  // too.
  for (std::optional<double> expected : {std::optional<double>{}, std::optional<double>{0.0}}) {
    auto through_folder = save(skill_id, skill, expected);
    ASSERT_FALSE(through_folder);
    EXPECT_EQ(through_folder.error(), "artifact path escapes the data folder: contexts/team/skills/s/SKILL.md");
    auto over_link = save(kPrompt, prompt_text("P"), expected);
    ASSERT_FALSE(over_link);
    EXPECT_EQ(over_link.error(), "artifact path escapes the data folder: prompts/p.md");
  }
  // Nothing was created through the folder link, the target of the file link kept its text, and
  // the link itself was not replaced by a regular file.
  EXPECT_FALSE(std::filesystem::exists(outside / "SKILL.md"));
  EXPECT_EQ(read_file(outside / "p.md"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(prompt_file()));
}

TEST_F(SaveCore, ThinEntries) {
  const veltrix::resolve::Corpus empty;
  const ArtifactId skill{ArtifactId::Skill{veltrix::model::context_scope::Context::global(), "s"}};
  // The import test is the sync's refusal: a missing field fails it too.
  EXPECT_TRUE(fails_import_test(skill, "---\ndescription: d\n---\nBody\n", empty));
  // The counterpart of the line above: with the name present, the same text passes.
  EXPECT_FALSE(fails_import_test(skill, "---\nname: s\ndescription: d\n---\nBody\n", empty));
  EXPECT_TRUE(fails_import_test(skill, "no fence", empty));
  // This function answers with the message itself, or none when the text is fine, where
  // fails_import_test() gives a yes or no.
  EXPECT_EQ(validate_deployable_text(skill, "no fence"), "missing or unterminated `---` frontmatter fence");
  EXPECT_EQ(validate_deployable_text(skill, "---\nname: s\ndescription: d\n---\nBody\n"), std::nullopt);
  // The front matter parses and both required fields are there; the capitals and the space in the
  // tag are what is refused.
  EXPECT_EQ(validate_deployable_text(skill, "---\nname: s\ndescription: d\ntags:\n- Bad Tag\n---\nBody\n"),
            "tag \"Bad Tag\" must be kebab-case (lowercase, digits, dashes)");
  EXPECT_EQ(first_hard_finding_code(skill, "no fence", empty), "ParseError");
  // A skill without a name has no hard finding, although fails_import_test() refuses the very same
  // text above. The two functions are therefore not interchangeable.
  EXPECT_EQ(first_hard_finding_code(skill, "---\ndescription: d\n---\nBody\n", empty), std::nullopt);
  EXPECT_EQ(first_hard_finding_code(kPrompt, prompt_text("\"\""), empty), "MissingRequiredField");
}

// The command: arguments by their camelCase keys, the lock, and the recovery mark.
TEST_F(SaveCore, TheCommandMarksTheBootForRecoveryOnAMissingRepository) {
  load();
  // The prompt holds line ends, which JSON does not allow raw in a string, so it is encoded before
  // it is joined in. The same body is sent three times, so the changing answers come from the
  // state of the application.
  const std::string body = R"({"id":{"kind":"prompt","slug":"p"},"text":)" +
                           veltrix::record::to_json_text(prompt_text("P")) +
                           R"(,"expectedMtimeMs":null,"expectedDiskText":null})";
  auto answer = send("save", body);
  ASSERT_TRUE(answer.ok) << answer.json;
  // Just the start is compared, since the time that follows differs from run to run.
  EXPECT_TRUE(answer.json.starts_with(R"({"status":"saved","mtime_ms":)")) << answer.json;

  // The time is a string here, where a number or null is expected, so the command fails before any
  // outcome can be given.
  EXPECT_FALSE(send("save", R"({"id":{"kind":"prompt","slug":"p"},"text":"x","expectedMtimeMs":"1"})").ok);

  std::filesystem::remove_all(root / ".git");
  answer = send("save", body);
  // A missing repository is reported as a save outcome. The command also marks the boot for
  // recovery, which the next lines check.
  EXPECT_TRUE(answer.json.starts_with(R"({"status":"repo_missing")")) << answer.json;
  EXPECT_TRUE(data_folder::boot::boot_needs_recovery(app()));
  // The same request now gets the refusal of the repository gate instead of a save outcome: the
  // mark stops it at admission.
  EXPECT_EQ(send("save", body).json, R"({"kind":"repository_access","reason":"recovery"})");
}

TEST_F(SaveCore, APoisonedWorkspaceAnswersItsText) {
  testing::poison(*workspace());
  // The text `x` could not be parsed, yet the answer is about the lock, so the lock comes first.
  // The two expected values are left out of the request, which is allowed.
  EXPECT_EQ(send("save", R"({"id":{"kind":"prompt","slug":"p"},"text":"x"})").json,
            R"("workspace lock poisoned")");
}

}  // namespace
}  // namespace veltrix_lib::commands
