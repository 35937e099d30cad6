// categories.yaml through its two commands on a real data folder: the three shapes
// of a read, the canonical file a save writes, the hash guard, the `extra` keys that
// survive, validation, the repository checks and links, folders and FIFOs in place of
// the file.
#include "app/side_files/categories.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/commands/command_table.hpp"
#include "app/data/selection.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "core/content_hash.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::commands::categories {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::json_text;
using veltrix::testing::hash_of;
using veltrix::testing::saved;
using ipc::Answer;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Held as a std::string so that the tests can join it with literals by `+`.
const std::string kHeader(veltrix::categories::kHeader);
// The same answer serves two states: no data folder selected, and a folder without the file. Its
// null hash is also what a first save must send as its expected hash.
constexpr std::string_view kEmptyRead = R"({"entries":[],"exists":false,"parse_error":null,"hash":null})";

constexpr std::string_view kConflict = R"({"status":"disk_conflict"})";

class CategoriesCommands : public testing::DataFolderTest {
 protected:
  Answer side(std::string command, std::string body = "{}") {
    return testing::call(app(), ipc::command_table(), std::move(command), std::move(body),
                         test_app.current_headers());
  }
  // Returns only the JSON and drops the success flag. Tests that expect a failure compare the
  // error payload, or call side() when the flag matters.
  std::string read() { return side("categories_registry").json; }
  // A save of `entries` (JSON) with `expected` as the hash (JSON: null or a string).
  Answer save(std::string_view entries, std::string_view expected = "null") {
    // `expected` is pasted in as raw JSON, so a hash must arrive already quoted, as json_text does
    // it, while null stays bare.
    return side("save_categories_registry",
                "{\"entries\":" + std::string(entries) + ",\"expectedHash\":" + std::string(expected) + "}");
  }
  std::filesystem::path file() const { return root / "categories.yaml"; }
};

TEST_F(CategoriesCommands, ReadsTheThreeShapes) {
  // This has to run before load(), which binds the data folder.
  EXPECT_EQ(read(), kEmptyRead);  // no data folder selected
  load();
  EXPECT_EQ(read(), kEmptyRead);
  files({{"categories.yaml", ""}});
  EXPECT_EQ(read(), R"({"entries":[],"exists":true,"parse_error":null,"hash":")" + hash_of("") + "\"}");
  // The file lists memory before content, but the answer puts content first: kinds have a fixed
  // order. Inside a kind the file's order stays, so z comes before a. Fields left out read as an
  // empty description and draft false.
  const std::string text = "memory:\n- {key: m, label: M}\ncontent:\n- {key: z, label: Z}\n- {key: a, label: A, "
                           "description: d, draft: true}\n";
  files({{"categories.yaml", text}});
  EXPECT_EQ(read(), R"({"entries":[{"kind":"content","key":"z","label":"Z","description":"","draft":false},)"
                    R"({"kind":"content","key":"a","label":"A","description":"d","draft":true},)"
                    R"({"kind":"memory","key":"m","label":"M","description":"","draft":false}],)"
                    R"("exists":true,"parse_error":null,"hash":")" +
                        hash_of(text) + "\"}");
}

TEST_F(CategoriesCommands, SavesTheCanonicalFile) {
  load();
  // The save sorts by kind and then by key, whatever order the rows arrive in, and leaves out an
  // empty description and a false draft. The label 2024 is quoted because plain YAML would read it
  // as a number.
  const std::string golden = kHeader +
                             "content:\n- key: api\n  label: API\n- key: ops\n  label: '2024'\n  description: "
                             "Operations\n  draft: true\nskill:\n- key: docs\n  label: Docs\n- key: pdf\n  label: PDF\n";
  EXPECT_EQ(save(R"([{"kind":"skill","key":"pdf","label":"PDF","description":"","draft":false},
                     {"kind":"content","key":"ops","label":"2024","description":"Operations","draft":true},
                     {"kind":"skill","key":"docs","label":"Docs","description":"","draft":false},
                     {"kind":"content","key":"api","label":"API","description":"","draft":false}])"),
            (Answer{true, saved(golden)}));
  EXPECT_EQ(read_file(file()), golden);
  // The save also records its path among the application's own writes.
  EXPECT_TRUE(self_writes()->is_recent(file()));
  EXPECT_EQ(read(), R"({"entries":[{"kind":"content","key":"api","label":"API","description":"","draft":false},)"
                    R"({"kind":"content","key":"ops","label":"2024","description":"Operations","draft":true},)"
                    R"({"kind":"skill","key":"docs","label":"Docs","description":"","draft":false},)"
                    R"({"kind":"skill","key":"pdf","label":"PDF","description":"","draft":false}],)"
                    R"("exists":true,"parse_error":null,"hash":")" +
                        hash_of(golden) + "\"}");

  // The guard hash is that of the text just saved, header included. With no entries left, the file
  // is not removed but holds the header and an empty mapping.
  EXPECT_EQ(save("[]", json_text(hash_of(golden))), (Answer{true, saved(kHeader + "{}\n")}));
  EXPECT_EQ(read_file(file()), kHeader + "{}\n");
}

TEST_F(CategoriesCommands, TheHashGuardsTheDisk) {
  load();
  const std::string rows = R"([{"kind":"flow","key":"new","label":"New","description":"","draft":false}])";
  const std::string text = "flow:\n- {key: old, label: Old}\n";
  struct Case {
    std::string_view name;
    bool file_exists;
    std::string expected;
  };
  for (const auto& [name, exists, expected] : {Case{"null against a file", true, "null"},
                                               Case{"a hash against no file", false, json_text(hash_of(text))},
                                               Case{"empty against no file", false, R"("")"},
                                               Case{"empty against a file", true, R"("")"},
                                               Case{"another hash", true, json_text(hash_of("flow: []\n"))}}) {
    SCOPED_TRACE(name);
    // Each case starts from a clean state, as the previous one may have left the file in place.
    std::filesystem::remove(file());
    if (exists) files({{"categories.yaml", text}});
    // A conflict is a successful answer with its own status, not an error. The checks after it
    // show that it neither creates a file nor alters the one on disk.
    EXPECT_EQ(save(rows, expected), (Answer{true, std::string(kConflict)}));
    EXPECT_EQ(std::filesystem::exists(file()), exists);
    if (exists) {
      EXPECT_EQ(read_file(file()), text);
    }
  }

  // A CRLF copy of the file accepts the hash read from the LF file.
  files({{"categories.yaml", "flow:\r\n- {key: old, label: Old}\r\n"}});
  // The hash was taken from the text with LF endings, while the disk now holds CRLF. The save goes
  // through, so a change of line endings alone is not a conflict.
  EXPECT_TRUE(save(rows, json_text(hash_of(text))).json.starts_with(R"({"status":"saved")"));
}

TEST_F(CategoriesCommands, TwoSavesFromOneReadAndAFollowUp) {
  load();
  const std::string rows = R"([{"kind":"agent","key":"ab","label":"AB","description":"","draft":false}])";
  const std::string first = save(rows).json;
  ASSERT_TRUE(first.starts_with(R"({"status":"saved","hash":")")) << first;
  // The second save still sends null, as if it came from the same first read. By now the file
  // exists, so it conflicts instead of overwriting the first save.
  EXPECT_EQ(save(rows), (Answer{true, std::string(kConflict)}));
  // The hash in a "saved" answer can guard the next save without another read in between. It is
  // copied into a string here because the parsed document is a temporary that ends with this
  // statement.
  const std::string hash = json_text(veltrix::json::parse(first)->as_object().find("hash")->as_string());
  EXPECT_TRUE(save(R"([{"kind":"agent","key":"cd","label":"CD","description":"","draft":false}])", hash)
                  .json.starts_with(R"({"status":"saved")"));
  EXPECT_EQ(read_file(file()), kHeader + "agent:\n- key: cd\n  label: CD\n");
}

TEST_F(CategoriesCommands, ABrokenFileReadsEmptyAndASaveWithItsHashReplacesIt) {
  load();
  // Conflict markers left by a git merge make the file invalid YAML. The read still succeeds, with
  // no entries, the parser's message, and the hash of the text on disk.
  const std::string broken = "skill:\n<<<<<<< HEAD\n- {key: a, label: A}\n=======\n- {key: b, label: B}\n>>>>>>> x\n";
  files({{"categories.yaml", broken}});
  auto answer = veltrix::json::parse(read());
  ASSERT_THAT(answer, Succeeds());
  const auto& object = answer->as_object();
  EXPECT_TRUE(object.find("entries")->as_array().empty());
  EXPECT_TRUE(object.find("exists")->as_bool());
  EXPECT_TRUE(object.find("parse_error")->as_string().starts_with("YAML error: ")) << read();
  EXPECT_EQ(object.find("hash")->as_string(), hash_of(broken));

  // That hash is what makes a repair possible: it proves the caller saw the broken text, so the
  // save may replace it. Nothing of the old content is carried over.
  EXPECT_TRUE(save(R"([{"kind":"skill","key":"ab","label":"AB","description":"","draft":false}])",
                   json_text(hash_of(broken)))
                  .json.starts_with(R"({"status":"saved")"));
  EXPECT_EQ(read_file(file()), kHeader + "skill:\n- key: ab\n  label: AB\n");
}

TEST_F(CategoriesCommands, ExtraKeysComeBackWhileKindAndKeyStay) {
  load();
  // `skills` is not a known kind, and `color` and `icon` are not known fields, so all three count
  // as extras.
  const std::string text =
      "skills:\n- {key: typo, label: T}\nskill:\n- {key: pdf, label: PDF, color: red}\n- {key: doc, label: D, "
      "icon: book}\n";
  files({{"categories.yaml", text}});
  // pdf keeps its key and kind; doc changes its key; a content "pdf" is another entry.
  EXPECT_TRUE(save(R"([{"kind":"skill","key":"pdf","label":"PDF 2","description":"","draft":false},
                       {"kind":"skill","key":"docs","label":"D","description":"","draft":false},
                       {"kind":"content","key":"pdf","label":"P","description":"","draft":false}])",
                   json_text(hash_of(text)))
                  .json.starts_with(R"({"status":"saved")"));
  // Extras are matched by kind and key together. The skill pdf keeps its color despite the new
  // label, doc loses its icon by becoming docs, and the content pdf inherits nothing. The unknown
  // group `skills` is kept and written after the known kinds.
  EXPECT_EQ(read_file(file()), kHeader +
                                   "content:\n- key: pdf\n  label: P\nskill:\n- key: docs\n  label: D\n- key: pdf\n"
                                   "  label: PDF 2\n  color: red\nskills:\n- key: typo\n  label: T\n");
}

TEST_F(CategoriesCommands, ValidationFailsWithTheJoinedMessages) {
  load();
  files({{"categories.yaml", "{}\n"}});
  const std::string hash = json_text(hash_of("{}\n"));
  // The defaults are valid, so a case breaks just the fields it names. json_text does the quoting,
  // which lets a key be empty or contain anything.
  auto row = [](std::string_view key, std::string_view label = "L", std::string_view description = "") {
    return R"({"kind":"prompt","key":)" + json_text(key) + R"(,"label":)" + json_text(label) + R"(,"description":)" +
           json_text(description) + R"(,"draft":false})";
  };
  const std::string fifty_one(51, 'k');
  struct Case {
    std::string entries;
    std::string message;
  };
  // The lengths sit one past their limits: 51, 41 and 141 characters. A key that fails the
  // kebab-case rule gets no second message about its length, as "" and "A" show. Three equal keys
  // give two messages, one for each repeat. A label of 41 spaces gets two as well: it counts as
  // empty, yet its length is taken with the spaces.
  const Case cases[] = {
      {"[" + row("") + "]", R"(prompt: category key "" must be kebab-case (lowercase, digits, dashes))"},
      {"[" + row("A") + "]", R"(prompt: category key "A" must be kebab-case (lowercase, digits, dashes))"},
      {"[" + row("a") + "]", R"(prompt: category key "a" must be at least 2 characters (found 1))"},
      {"[" + row(fifty_one) + "]",
       "prompt: category key \"" + fifty_one + "\" exceeds 50 characters (found 51)"},
      {"[" + row("ab") + "," + row("ab") + "," + row("ab") + "]",
       R"(prompt: category key "ab" is used more than once; prompt: category key "ab" is used more than once)"},
      {"[" + row("ab", std::string(41, ' ')) + "]",
       R"(prompt: category "ab" has an empty label; prompt: label of category "ab" exceeds 40 characters (found 41))"},
      {"[" + row("ab", "L", std::string(141, 'd')) + "]",
       R"(prompt: description of category "ab" exceeds 140 characters (found 141))"},
  };
  for (const auto& [entries, message] : cases) {
    SCOPED_TRACE(entries);
    // The hash is right, so the failure can only come from validation. The messages are joined
    // with "; " into a single error text, and the file stays as it was.
    EXPECT_EQ(save(entries, hash), (Answer{false, json_text(message)}));
    EXPECT_EQ(read_file(file()), "{}\n");
  }
}

TEST_F(CategoriesCommands, RepoMissingWithoutADataFolderAndCreatesNothing) {
  // Without a data folder the save answers successfully with a status the page can show, rather
  // than with an error.
  EXPECT_EQ(save("[]"), (Answer{true, R"({"status":"repo_missing","message":"No data folder is bound. Reconfigure )"
                                      R"(your Veltrix data folder to continue."})"}));

  // At library level: a root without `.git`, and one whose `.git` is a file.
  const std::string missing = " is missing or is no longer a git repository. Reconfigure it to continue.";
  // The three folders are one without .git, one whose .git is a plain file, and one that is never
  // created. All of them get the same answer.
  for (const char* name : {"plain", "worktree", "gone"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path folder = dir / name;
    if (std::string_view(name) == "plain") std::filesystem::create_directories(folder);
    if (std::string_view(name) == "worktree") write_file(folder / ".git", "gitdir: ../x\n");
    auto outcome = save_categories_registry_impl(folder, *self_writes(), {}, std::nullopt);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, (SaveCategoriesOutcome{SaveCategoriesOutcome::RepoMissing{
                            "The data folder at " + folder.string() + missing}}));
    EXPECT_FALSE(std::filesystem::exists(folder / "categories.yaml"));
  }
  // The save must not create the root itself either.
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST_F(CategoriesCommands, AReplacedCloneRefusesEveryCommand) {
  load();
  // The identity is recorded while the original .git is still there. Below, the folder is deleted
  // and created again under the same path, so a check by path alone would notice nothing.
  auto identity = data_folder::selection::inspect_clone(root);
  ASSERT_TRUE(identity) << identity.error();
  ASSERT_TRUE(app().state<data_folder::selection::MountedClone>()->set({root, *identity}));
  files({{"categories.yaml", "{}\n"}, {"memory-meta.yaml", "{}\n"}});
  std::filesystem::remove_all(root / ".git");
  std::filesystem::create_directories(root / ".git");

  // The saves below send the right hashes, so this refusal comes from the clone check and not from
  // the hash guard. It holds for categories and memory metadata alike, for reads as well as
  // writes.
  const Answer refused{false, R"({"kind":"repository_access","reason":"recovery"})"};
  EXPECT_EQ(read(), refused.json);
  EXPECT_EQ(save("[]", json_text(hash_of("{}\n"))), refused);
  EXPECT_EQ(side("memory_meta"), refused);
  EXPECT_EQ(side("save_memory_meta", R"({"entries":[],"expectedHash":")" + hash_of("{}\n") + "\"}"), refused);
  EXPECT_EQ(read_file(file()), "{}\n");
  EXPECT_EQ(read_file(root / "memory-meta.yaml"), "{}\n");
}

TEST_F(CategoriesCommands, LinksFoldersAndFifosAreNeitherFollowedNorReplaced) {
  load();
  veltrix::testing::TempDir outside;
  write_file(outside / "categories.yaml", "skill:\n- {key: ab, label: AB}\n");
  const std::string hash = json_text(hash_of("skill:\n- {key: ab, label: AB}\n"));
  const std::string path = file().string();
  struct Case {
    std::string_view name;
    std::string message;
  };
  for (const auto& [name, message] :
       {Case{"link", "artifact path escapes the data folder: categories.yaml"},
        Case{"folder", "read " + path + ": Is a directory"}, Case{"fifo", "read " + path + ": Invalid argument"}}) {
    SCOPED_TRACE(name);
    // For a link this removes the link itself and not the file it points to, so the outside file
    // survives the change of cases.
    std::filesystem::remove_all(file());
    if (name == "link") std::filesystem::create_symlink(outside / "categories.yaml", file());
    if (name == "folder") std::filesystem::create_directories(file());
    if (name == "fifo") {
      // Opening a FIFO for reading normally waits for a writer. None exists here, so the test also
      // depends on the command answering without that wait.
      ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    }
    EXPECT_EQ(side("categories_registry"), (Answer{false, json_text(message)}));
    // With the hash of the linked content and with null the message is the same: the kind of file
    // is judged before the hash is compared.
    for (const std::string& expected : {hash, std::string("null")}) {
      EXPECT_EQ(save("[]", expected), (Answer{false, json_text(message)}));
    }
    struct stat status {};
    // lstat looks at the entry itself. A plain stat would follow the link and report the regular
    // file behind it.
    ASSERT_EQ(::lstat(file().c_str(), &status), 0);
    EXPECT_EQ(S_ISLNK(status.st_mode), name == "link");
    EXPECT_EQ(S_ISDIR(status.st_mode), name == "folder");
    EXPECT_EQ(S_ISFIFO(status.st_mode), name == "fifo");
  }
  EXPECT_EQ(read_file(outside / "categories.yaml"), "skill:\n- {key: ab, label: AB}\n");
}

TEST_F(CategoriesCommands, APoisonedWorkspaceFailsBoth) {
  // No data folder is loaded, so without the poisoned lock these calls would give the empty read
  // and the repo_missing status. The lock error has to come before both.
  testing::poison(*workspace());
  EXPECT_EQ(read(), R"("workspace lock poisoned")");
  EXPECT_EQ(save("[]"), (Answer{false, R"("workspace lock poisoned")"}));
}

}  // namespace
}  // namespace veltrix_lib::commands::categories
