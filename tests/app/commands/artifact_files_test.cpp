// `load`, `read_working_file_by_path` and `reload_workspace` through the command table,
// on a real data folder.
#include "app/commands/artifact_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "app/watcher/notify.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/as_nobody.hpp"

namespace veltrix_lib::commands {
namespace {

using ipc::Answer;

// Failed answers carry their message encoded as JSON, so an expected message goes through the same
// conversion before it is compared with `Answer::json`. The case tables can then list messages as
// plain text, with quotes and backslashes left unescaped.
std::string text_value(std::string_view text) { return ipc::error_value_from_text(text); }

// Tests here first write the folder with `files` and then call `load`. A file written after that
// is an outside edit, which the loaded workspace has yet to take in.
class ArtifactFiles : public testing::DataFolderTest {};

TEST_F(ArtifactFiles, LoadAnswersTheWorkspaceTextAndTime) {
  files({{"prompts/p.md", "---\nslug: p\n---\n"}, {"contexts/global/values.yaml", "slug: global\ntitle: Mine\n"}});
  // The fraction is chosen to tell cutting from rounding: 123,999,999 ns is 123.999999 ms, and the
  // expected `mtimeMs` ends in 123, where rounding would give 124. The first element is the access
  // time, the second the modification time.
  struct timespec times[2] = {{1'700'000'000, 123'999'999}, {1'700'000'000, 123'999'999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "prompts/p.md").c_str(), times, 0), 0);
  load();
  // The whole JSON text is compared, which also fixes the order of the keys and the `.0` that
  // marks the time as a floating-point number.
  EXPECT_EQ(send("load", R"({"id":{"kind":"prompt","slug":"p"}})"),
            (Answer{true, R"({"text":"---\nslug: p\n---\n","mtimeMs":1700000000123.0})"}));
  // The built-in context answers its fixed text, whatever the disk holds.
  EXPECT_EQ(send("load", R"({"id":{"kind":"context","slug":"global"}})"),
            (Answer{true, R"({"text":"slug: global\nvalues: []\n","mtimeMs":0.0})"}));
}

TEST_F(ArtifactFiles, LoadRefusals) {
  // The byte `\xe9` opens a three-byte UTF-8 sequence, and nothing follows it, so the file cannot
  // decode. Its refusal names the path and the remedy, while artifacts that do not exist get
  // `artifact not found`.
  files({{"contexts/x/agents/a.md", "caf\xe9"}});
  load();
  struct Case {
    std::string id;
    std::string error;
  };
  for (const Case& c : {
           Case{R"({"kind":"agent","context":{"kind":"named","slug":"x"},"slug":"a"})",
                "contexts/x/agents/a.md is not valid UTF-8 text; save it as UTF-8 to open it"},
           Case{R"({"kind":"prompt","slug":"x"})", R"(artifact not found: Prompt("x"))"},
           Case{R"({"kind":"skill","context":{"kind":"named","slug":"t"},"slug":"s"})",
                R"(artifact not found: Skill { context: Named("t"), slug: "s" })"},
           Case{R"({"kind":"memory","context":{"kind":"global"},"subpath":""})",
                R"(artifact not found: Memory { context: Global, subpath: "" })"},
       }) {
    SCOPED_TRACE(c.id);
    // `c.id` is already a JSON object, so it is spliced into the body without quoting.
    EXPECT_EQ(send("load", R"({"id":)" + c.id + "}"), (Answer{false, text_value(c.error)}));
  }
  // Only the failure is checked here, since the wording comes from decoding the arguments and not
  // from `load` itself.
  EXPECT_FALSE(send("load", R"({"id":{"kind":"skill","slug":"s"}})").ok);  // no context: a decode failure
}

TEST_F(ArtifactFiles, WorkingFilesByPath) {
  // The image bytes contain NULs, so the string is built with an explicit length of 10. Built from
  // the bare literal it would stop at the first NUL and the file would have 8 bytes.
  files({{"contents/c.md", "text\n"}, {"img.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)}, {"latin.txt", "caf\xe9"}});
  load();
  EXPECT_EQ(send("read_working_file_by_path", R"({"path":"contents/c.md"})"),
            (Answer{true, R"({"text":"text\n","is_binary":false,"size_bytes":5,"exists":true})"}));
  // Binary content is a successful answer with `text` null, and the size still counts the real
  // bytes.
  EXPECT_EQ(send("read_working_file_by_path", R"({"path":"img.png"})"),
            (Answer{true, R"({"text":null,"is_binary":true,"size_bytes":10,"exists":true})"}));
  // There is no NUL in these four bytes. Failing to decode as UTF-8 is enough to be reported as
  // binary.
  EXPECT_EQ(send("read_working_file_by_path", R"({"path":"latin.txt"})").json,
            R"({"text":null,"is_binary":true,"size_bytes":4,"exists":true})");
  // A missing file is not an error either: `ok` stays true and `exists` is false. Its text is
  // empty and not null, which keeps it distinct from a binary file.
  EXPECT_EQ(send("read_working_file_by_path", R"({"path":"contents/gone.md"})"),
            (Answer{true, R"({"text":"","is_binary":false,"size_bytes":0,"exists":false})"}));

  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c : {
           Case{"", "the path is empty"},
           Case{"../x", R"("../x" is not a valid relative path)"},
           Case{"a//b", R"("a//b" is not a valid relative path)"},
           Case{"/etc/passwd", R"("/etc/passwd" is not a valid relative path)"},
           Case{"C:x", R"("C:x" is not a valid relative path)"},
           Case{"a\\b", R"("a\b" must use `/` separators, not `\`)"},
           Case{".git/config", R"(".git/config" is not a valid relative path)"},
           Case{".git", R"(".git" is not a valid relative path)"},
       }) {
    SCOPED_TRACE(c.path);
    // The path is encoded as JSON because `a\b` holds a backslash. Spliced in raw, `\b` would
    // decode to a backspace and the separator case would never be reached.
    EXPECT_EQ(send("read_working_file_by_path", R"({"path":)" + veltrix::record::to_json_text(c.path) + "}"),
              (Answer{false, text_value(c.error)}));
  }
}

TEST_F(ArtifactFiles, AWorkingFileIsNeverReadThroughALink) {
  veltrix::testing::write_file(dir / "outside/secret", "key");
  std::filesystem::create_directories(root / "contexts/x/skills/s");
  // Two shapes of link are set up: a linked folder in the middle of a path, and a link as the last
  // component. Checking the final file alone would miss the first.
  std::filesystem::create_directory_symlink(dir / "outside", root / "contexts/x/skills/s/docs");
  std::filesystem::create_symlink(dir / "outside/secret", root / "secret");
  // Nothing opens the write end, so an ordinary blocking open for reading would wait without end.
  // The expected answer is an error instead.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  load();
  EXPECT_EQ(send("read_working_file_by_path", R"({"path":"contexts/x/skills/s/docs/secret"})").json,
            text_value("artifact path escapes the data folder: contexts/x/skills/s/docs/secret"));
  EXPECT_EQ(send("read_working_file_by_path", R"({"path":"secret"})").json,
            text_value("artifact path escapes the data folder: secret"));
  // A FIFO does not hang the command.
  EXPECT_EQ(send("read_working_file_by_path", R"({"path":"pipe"})").json,
            text_value("read " + (root / "pipe").string() + ": Invalid argument"));
}

TEST_F(ArtifactFiles, ReloadTakesDiskEditsAndAFailedOneKeepsTheOldWorkspace) {
  files({{"prompts/p.md", "one"}});
  load();
  veltrix::testing::write_file(root / "prompts/p.md", "two");
  EXPECT_EQ(send("reload_workspace"), (Answer{true, "null"}));
  // Only the start of the answer is compared, because the modification time of a file just written
  // is not known to the test.
  EXPECT_TRUE(send("load", R"({"id":{"kind":"prompt","slug":"p"}})").json.starts_with(R"({"text":"two")"));

  // An unreadable artifact file fails the scan; the old workspace stays. Root reads
  // everything, so the reload runs as an unprivileged user.
  veltrix::testing::write_file(root / "prompts/q.md", "locked");
  ASSERT_EQ(::chmod((root / "prompts/q.md").c_str(), 0), 0);
  // The other user must be able to pass through the temporary folder. Otherwise the open could
  // fail there and not at `q.md`, the file this test is about.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
  const int code = veltrix::testing::exit_code_as_nobody([&] {
    // One lock covers both the reload and the lookup after it, so the entry examined is the one
    // the failed reload left behind. The outcome goes out as the return value: 1 for a wrong
    // reload result, 2 for a lost or changed entry, 0 when both hold.
    auto held = workspace()->lock();
    auto reloaded = reload_workspace_locked(**held);
    if (reloaded || reloaded.error() != "reload workspace: open " + (root / "prompts/q.md").string() +
                                            ": Permission denied") {
      return 1;
    }
    const auto* kept = (*held)->get_entry(veltrix::model::ArtifactId{veltrix::model::ArtifactId::Prompt{"p"}});
    return kept && kept->text == "two" ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
}

// With the watcher of the folder running, as after set-up: a reload reads what it
// named, and checks everything where it cannot trust it.
class ArtifactFilesWatched : public ArtifactFiles {
 protected:
  // Call this after `load`, since it ends with a reload of the mounted workspace. The watcher is
  // moved into the application's slot so that it outlives this method.
  void watch() {
    auto started = watcher::notify::start_watcher(app(), root, self_writes(), nullptr, "t/0");
    ASSERT_TRUE(started.has_value()) << started.error();
    *app().state<watcher::notify::WatcherSlot>()->lock().value() = std::move(*started);
    ASSERT_EQ(send("reload_workspace"), (Answer{true, "null"}));  // the first one checks everything
  }

  // The workspace answers as a fresh load of the folder does.
  void expect_fresh() {
    auto fresh = veltrix::workspace::Workspace::load(root);
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_EQ((*workspace()->lock().value()).entries(), fresh->entries());
    // Files that do not decode are kept apart from the entries, so matching entries alone would
    // not show that the reload noticed one.
    EXPECT_EQ((*workspace()->lock().value()).non_utf8(), fresh->non_utf8());
  }
};

TEST_F(ArtifactFilesWatched, AReloadRightAfterOutsideChangesSeesThem) {
  files({{"prompts/p.md", "one"},
         {"prompts/q.md", "queue"},
         {"contexts/team/values.yaml", "slug: team\n"},
         {"contexts/team/commands/c.md", "---\ndescription: D\n---\n\nRun.\n"}});
  load();
  watch();
  // The steps run in order on one folder and build on each other: the last one overwrites `r.md`,
  // which the second created. No step waits for the watcher before the reload is sent.
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  for (const Step& step : {
           // The new text has the same three-byte length as the old, so the file size alone does
           // not reveal the edit.
           Step{"an edit", [&] { veltrix::testing::write_file(root / "prompts/p.md", "two"); }},
           Step{"a new file and a removal",
                [&] {
                  veltrix::testing::write_file(root / "prompts/r.md", "are");
                  std::filesystem::remove(root / "prompts/q.md");
                }},
           Step{"text that is not UTF-8", [&] { veltrix::testing::write_file(root / "prompts/p.md", "\xff"); }},
           Step{"a renamed context folder",
                [&] { std::filesystem::rename(root / "contexts/team", root / "contexts/crew"); }},
           Step{"our own save", [&] {
                  // The save is recorded before the write, so the record is in place by the time
                  // an event for it can arrive. Being our own must not keep it out of the reloaded
                  // workspace.
                  self_writes()->record(root / "prompts/r.md");
                  veltrix::testing::write_file(root / "prompts/r.md", "saved");
                }},
       }) {
    SCOPED_TRACE(step.name);
    step.change();
    ASSERT_EQ(send("reload_workspace"), (Answer{true, "null"}));
    expect_fresh();
  }
}

TEST_F(ArtifactFilesWatched, ArtifactsInFoldersTheWatcherSkipsAreStillSeen) {
  // The watcher places no watch in a folder named "target".
  files({{"contexts/target/values.yaml", "slug: target\n"},
         {"contexts/target/commands/c.md", "---\ndescription: D\n---\n\nRun.\n"}});
  load();
  watch();
  // The edit swaps one letter for another and leaves the length unchanged. With no watch on this
  // folder no event names the file, so the reload has to find the change by itself.
  veltrix::testing::write_file(root / "contexts/target/commands/c.md", "---\ndescription: E\n---\n\nRun.\n");
  ASSERT_EQ(send("reload_workspace"), (Answer{true, "null"}));
  expect_fresh();
}

TEST_F(ArtifactFiles, APoisonedWorkspaceAnswersItsText) {
  // No artifact has been written, yet the answers below speak of the lock and not of a missing
  // artifact: the poisoned lock is reported before anything is looked up.
  testing::poison(*workspace());
  for (auto [command, body] : {std::pair{"load", R"({"id":{"kind":"prompt","slug":"p"}})"},
                               std::pair{"read_working_file_by_path", R"({"path":"a"})"},
                               std::pair{"reload_workspace", "{}"}}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(send(command, body).json, text_value("workspace lock poisoned"));
  }
}

}  // namespace
}  // namespace veltrix_lib::commands
