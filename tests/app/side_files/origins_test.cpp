// The origins commands through the application's table on a real data folder: the
// shapes of a read, the guarded save with its cleaning, validation, conflicts and
// deletion, hostile context names and links, the listing, a folder's own origin, the
// preview, and the manual target-path check.
#include "app/side_files/origins.hpp"

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "core/content_hash.hpp"
#include "core/json/writer.hpp"
#include "core/origins.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/answer_texts.hpp"

namespace veltrix_lib::commands::origins {
namespace {

using veltrix::testing::json_text;
using veltrix::testing::hash_of;
using veltrix::testing::saved;
using ipc::Answer;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

const std::string kHeader(veltrix::origins::kOriginsHeader);
constexpr std::string_view kEmptyRead = R"({"origin_urls":[],"exists":false,"parse_error":null,"hash":null})";
constexpr std::string_view kDiskConflict = R"({"status":"disk_conflict"})";

class OriginsCommands : public testing::DataFolderTest {
 protected:
  std::string read(std::string_view context) { return send("context_origins", R"({"context":)" + json_text(context) + "}").json; }
  // A save of `urls` (a JSON list) with `expected` as the hash (JSON: null or a string).
  Answer save(std::string_view context, std::string_view urls, std::string_view expected = "null") {
    return send("save_context_origins", R"({"context":)" + json_text(context) + R"(,"originUrls":)" +
                                            std::string(urls) + R"(,"expectedHash":)" + std::string(expected) + "}");
  }
  std::filesystem::path file(std::string_view context) const { return root / "contexts" / context / "origins.yaml"; }
  void origins(std::string_view context, std::string_view text) { write_file(file(context), text); }
  std::string quoted_hash(std::string_view context) { return "\"" + hash_of(read_file(file(context))) + "\""; }
};

TEST_F(OriginsCommands, ReadShapes) {
  EXPECT_EQ(read("a"), kEmptyRead);  // no data folder mounted
  load();
  EXPECT_EQ(read("a"), kEmptyRead);

  origins("a", "match_origins: [unclosed\n");
  const std::string broken = read("a");
  EXPECT_TRUE(broken.starts_with(R"({"origin_urls":[],"exists":true,"parse_error":"YAML error: )")) << broken;
  EXPECT_TRUE(broken.ends_with(R"(,"hash":")" + hash_of("match_origins: [unclosed\n") + "\"}")) << broken;

  const std::string bytes = "match_origins:\n  - https://h/t/r\n# caf\xFF\n";
  origins("a", bytes);
  EXPECT_EQ(read("a"), R"({"origin_urls":["https://h/t/r"],"exists":true,)"
                       R"("parse_error":"Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index )" +
                           std::to_string(bytes.find('\xFF')) + R"(","hash":")" + hash_of(bytes) + "\"}");
  origins("a", "match_origins: [\xE2\x82");
  EXPECT_TRUE(read("a").find(R"("parse_error":"Invalid UTF-8: incomplete utf-8 byte sequence from index 16")") !=
              std::string::npos)
      << read("a");

  origins("a", "match_origins:\n  - https://u:tok@h/t/r\n  - ' git@h:t/x '\n");
  EXPECT_EQ(read("a"), R"({"origin_urls":["https://h/t/r"," git@h:t/x "],"exists":true,"parse_error":null,"hash":")" +
                           hash_of(read_file(file("a"))) + "\"}");
}

TEST_F(OriginsCommands, SaveCleansAndWritesTheCanonicalFile) {
  load();
  const Answer first = save("a", R"([" https://u:p@h/t/r ","","  ","git@h:t/other"])");
  const std::string text = kHeader + "schema_version: 1\nmatch_origins:\n- https://h/t/r\n- git@h:t/other\n";
  EXPECT_EQ(first, (Answer{true, saved(text)}));
  EXPECT_EQ(read_file(file("a")), text);
  EXPECT_TRUE(self_writes()->is_recent(file("a")));

  // The follow-up save uses the answer's hash; the file's other keys and version stay.
  origins("a", "schema_version: 7\nowner: me\nmatch_origins:\n  - https://h/t/r\n");
  const Answer second = save("a", R"(["https://alice@h/t/new"])", quoted_hash("a"));
  const std::string kept = kHeader + "schema_version: 7\nmatch_origins:\n- https://h/t/new\nowner: me\n";
  EXPECT_EQ(second, (Answer{true, saved(kept)}));
  EXPECT_EQ(read_file(file("a")), kept);

  // A broken file is replaced when its hash is presented.
  origins("a", "match_origins: [unclosed\n");
  EXPECT_EQ(save("a", R"(["https://h/t/r"])", quoted_hash("a")).json,
            saved(kHeader + "schema_version: 1\nmatch_origins:\n- https://h/t/r\n"));
}

TEST_F(OriginsCommands, GuardsAndDeletion) {
  load();
  EXPECT_EQ(save("a", R"(["https://h/t/r"])", R"("0000")").json, kDiskConflict);  // a hash for no file
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/a"));
  origins("a", "match_origins:\n  - https://h/t/r\n");
  EXPECT_EQ(save("a", R"(["https://h/t/x"])").json, kDiskConflict);  // no hash for a file
  EXPECT_EQ(save("a", R"(["https://h/t/x"])", R"("")").json, kDiskConflict);

  // Blanks delete an existing file, and write nothing for a missing one.
  EXPECT_EQ(save("a", R"(["", "  "])", quoted_hash("a")).json, R"({"status":"saved","hash":null})");
  EXPECT_FALSE(std::filesystem::exists(file("a")));
  EXPECT_TRUE(self_writes()->is_recent(file("a")));
  EXPECT_EQ(save("b", "[]").json, R"({"status":"saved","hash":null})");
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/b"));
}

TEST_F(OriginsCommands, EmptyingTheListKeepsTheFilesOtherKeys) {
  load();
  // What else the file holds, and the file an emptied list leaves (empty: none).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"owner: me\n", kHeader + "schema_version: 1\nowner: me\n"},
      {"schema_version: 7\n", kHeader + "schema_version: 7\n"},
      {"schema_version: 1\n", ""},
      {"", ""},
  };
  for (const auto& [rest, left] : cases) {
    for (const std::string_view emptied : {R"([])", R"([""])", R"(["  "])"}) {
      SCOPED_TRACE(rest + std::string(emptied));
      origins("a", "# my own notes\n" + rest + "match_origins:\n  - https://h/t/r\n");
      const Answer answer = save("a", emptied, quoted_hash("a"));
      if (left.empty()) {
        EXPECT_EQ(answer.json, R"({"status":"saved","hash":null})");
        EXPECT_FALSE(std::filesystem::exists(file("a")));
      } else {
        EXPECT_EQ(answer, (Answer{true, saved(left)}));
        EXPECT_EQ(read_file(file("a")), left);
      }
    }
  }
}

TEST_F(OriginsCommands, InvalidAndConflictingLists) {
  load();
  EXPECT_EQ(save("a", R"(["https://github.com/t/r","git@github.com:t/r.git"])").json,
            R"({"status":"invalid","errors":["match_origins: \"git@github.com:t/r.git\" duplicates another )"
            R"(registered origin"]})");
  EXPECT_EQ(save("a", R"(["ghp_x@host:t/r"])").json,
            R"({"status":"invalid","errors":["match_origins: \"ghp_x@host:t/r\" carries embedded credentials )"
            R"(— remove the credentials before the @"]})");
  EXPECT_FALSE(std::filesystem::exists(file("a")));
  // Only https and ssh addresses: nothing git would take as an option, a helper or a file.
  for (std::string_view url : {R"(ext::sh -c touch% /tmp/x)", "--upload-pack=touch /tmp/x", "javascript:alert(1)",
                               "file:///etc/passwd", "https://h/t/r\\u0000", "https://h/t/r\\r\\nx", "-oProxyCommand=x@h:r",
                               "ftp://h/t/r", "h:t/r"}) {
    SCOPED_TRACE(url);
    const std::string answer = save("a", "[\"" + std::string(url) + "\"]").json;
    EXPECT_TRUE(answer.starts_with(R"({"status":"invalid","errors":["match_origins: )")) << answer;
    EXPECT_NE(answer.find("is not an https, http or ssh address"), std::string::npos) << answer;
  }
  EXPECT_FALSE(std::filesystem::exists(file("a")));
  // A file that already holds one is read, and its editor is told.
  origins("a", "match_origins:\n  - file:///etc/passwd\n");
  EXPECT_TRUE(veltrix::origins::validate_origins_file(*veltrix::origins::parse_origins_file(read_file(file("a"))))
                  .at(0)
                  .ends_with("is not an https, http or ssh address"));
  std::filesystem::remove(file("a"));

  origins("alpha", "match_origins:\n  - https://github.com/team/repo\n");
  origins("beta", "match_origins:\n  - git@github.com:team/repo.git\n");
  EXPECT_EQ(save("beta", R"(["https://h/b","git@github.com:team/repo.git"])", quoted_hash("beta")).json,
            R"({"status":"conflict","url":"git@github.com:team/repo.git","owning_context":"alpha"})");
  EXPECT_EQ(save("alpha", R"(["https://github.com/team/repo"])", quoted_hash("alpha")).json,
            R"({"status":"conflict","url":"https://github.com/team/repo","owning_context":"beta"})");
  EXPECT_EQ(save("gamma", R"(["https://github.com/Team/Repo.git"])").json,
            R"({"status":"conflict","url":"https://github.com/Team/Repo.git","owning_context":"alpha"})");
  EXPECT_FALSE(std::filesystem::exists(file("gamma")));

  // A broken file lists nothing another context could collide with.
  origins("delta", "match_origins: [https://h/d\n");
  EXPECT_TRUE(save("epsilon", R"(["https://h/d"])").json.starts_with(R"({"status":"saved","hash":")"));
}

TEST_F(OriginsCommands, RepositoryPrecondition) {
  EXPECT_EQ(save("a", R"(["https://h/t/r"])").json,
            R"({"status":"repo_missing","message":"No data folder is bound. Reconfigure your Veltrix data folder )"
            R"(to continue."})");
  load();
  std::filesystem::remove_all(root / ".git");
  EXPECT_EQ(save("a", R"(["https://h/t/r"])").json,
            R"({"status":"repo_missing","message":"The data folder at )" + root.string() +
                R"( is missing or is no longer a git repository. Reconfigure it to continue."})");
  EXPECT_FALSE(std::filesystem::exists(root / "contexts"));
}

TEST_F(OriginsCommands, HostileContextsTouchNothing) {
  load();
  for (std::string_view context : {"..", "", "a/b", "a\\b", ".", "../../x"}) {
    SCOPED_TRACE(context);
    const std::string refusal =
        json_text("artifact path escapes the data folder: contexts/" + std::string(context) + "/origins.yaml");
    EXPECT_EQ(send("context_origins", R"({"context":)" + json_text(context) + "}"), (Answer{false, refusal}));
    EXPECT_EQ(save(context, R"(["https://h/t/r"])"), (Answer{false, refusal}));
    EXPECT_EQ(save(context, "[]"), (Answer{false, refusal}));
  }
  // A folder name that reads as an option, hides or holds a control character is no
  // context whose file a save would make.
  for (std::string_view context : {"-rf", ".git", "~", "a\r\nb", "esc\x1b[2J"}) {
    SCOPED_TRACE(context);
    const Answer refused = save(context, R"(["https://h/t/r"])");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.json.starts_with(R"("the context )")) << refused.json;
  }
  EXPECT_FALSE(std::filesystem::exists(root / "contexts"));
  EXPECT_FALSE(std::filesystem::exists(root / "origins.yaml"));
  EXPECT_FALSE(std::filesystem::exists(dir / "origins.yaml"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST_F(OriginsCommands, ALinkAtTheFileIsNeverFollowed) {
  load();
  TempDir outside;
  write_file(outside / "origins.yaml", "match_origins:\n  - https://h/secret\n");
  std::filesystem::create_directories(root / "contexts/a");
  std::filesystem::create_symlink(outside / "origins.yaml", file("a"));
  const std::string escape = json_text("artifact path escapes the data folder: contexts/a/origins.yaml");
  EXPECT_EQ(send("context_origins", R"({"context":"a"})"), (Answer{false, escape}));
  EXPECT_EQ(save("a", R"(["https://h/t/r"])"), (Answer{false, escape}));
  EXPECT_EQ(save("a", "[]"), (Answer{false, escape}));
  EXPECT_EQ(read_file(outside / "origins.yaml"), "match_origins:\n  - https://h/secret\n");
  EXPECT_TRUE(std::filesystem::is_symlink(file("a")));
  EXPECT_TRUE(origins_blocked_invalid(root, "contexts/a/origins.yaml"));

  // A linked `contexts/b` folder is refused as well.
  std::filesystem::create_directory_symlink(outside.path(), root / "contexts/b");
  EXPECT_EQ(save("b", R"(["https://h/t/r"])").json,
            json_text("artifact path escapes the data folder: contexts/b/origins.yaml"));
  EXPECT_EQ(read_file(outside / "origins.yaml"), "match_origins:\n  - https://h/secret\n");
}

TEST_F(OriginsCommands, ListShowsTheLoserOfACollision) {
  EXPECT_EQ(send("list_context_origins", R"({"dataFolderPath":null})").json, "[]");
  load();
  origins("alpha", "match_origins:\n  - https://github.com/team/repo\n");
  origins("beta", "match_origins:\n  - git@github.com:team/repo.git\n  - https://u:p@h/b\n");
  files({{"contexts/beta/values.yaml", "slug: beta\ntitle: Beta Team\ndescription: d\nvalues: []\n"}});
  origins("broken", "match_origins: [x\n");
  std::filesystem::create_directories(root / "contexts/empty");
  std::filesystem::create_directories(root / "contexts/global");
  // The titles are the mounted workspace's, as of its last scan.
  load();
  const std::string list = send("list_context_origins", "{}").json;
  EXPECT_TRUE(list.starts_with(
      R"([{"context_slug":"alpha","title":"alpha","origin_urls":["https://github.com/team/repo"],"parse_error":null,)"
      R"("collision_with":null},{"context_slug":"beta","title":"Beta Team","origin_urls":)"
      R"(["git@github.com:team/repo.git","https://h/b"],"parse_error":null,"collision_with":"alpha"},)"
      R"({"context_slug":"broken","title":"broken","origin_urls":[],"parse_error":"YAML error: )"))
      << list;
  EXPECT_TRUE(list.ends_with(R"("collision_with":null},{"context_slug":"empty","title":"empty","origin_urls":[],)"
                             R"("parse_error":null,"collision_with":null}])"))
      << list;
  EXPECT_EQ(send("list_context_origins", R"({"dataFolderPath":""})").json, list);
  TempDir other;
  write_file(other / "contexts/solo/origins.yaml", "match_origins: [https://h/s]\n");
  EXPECT_EQ(send("list_context_origins", R"({"dataFolderPath":)" + json_text(other.path().string()) + "}").json,
            R"([{"context_slug":"solo","title":"solo","origin_urls":["https://h/s"],"parse_error":null,)"
            R"("collision_with":null}])");
}

TEST_F(OriginsCommands, AFoldersOwnOrigin) {
  load();
  origins("team", "match_origins:\n  - git@host:t/r.git\n");
  TempDir folder;
  auto ask = [&](std::string_view path, std::string_view context = "null") {
    return send("read_folder_origin", R"({"path":)" + json_text(path) + R"(,"context":)" + std::string(context) + "}");
  };
  EXPECT_EQ(ask(folder.path().string()), (Answer{true, "null"}));  // no clone
  write_file(folder / ".git/config", "[core]\n\tbare = false\n");
  EXPECT_EQ(ask(folder.path().string()), (Answer{true, "null"}));  // no origin
  write_file(folder / ".git/config", "[remote \"origin\"]\n\turl = https://u:ghp_x@host/t/r.git\n");
  const std::string answer =
      R"({"raw":"https://host/t/r.git","normalized":"host/t/r","had_credentials":true,"already_registered_in":"team"})";
  EXPECT_EQ(ask(folder.path().string()), (Answer{true, answer}));
  EXPECT_EQ(ask(folder.path().string(), R"("other")"), (Answer{true, answer}));  // the context changes nothing
  EXPECT_FALSE(ask(folder.path().string(), "5").ok);
}

TEST_F(OriginsCommands, ThePreviewNeedsNoGate) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"https://u:p@Host:8443/Team/Repo.git", R"({"normalized":"host/team/repo","had_credentials":true})"},
      {"git@host:t/r", R"({"normalized":"host/t/r","had_credentials":false})"},
      {"", R"({"normalized":"","had_credentials":false})"},
  };
  for (const auto& [url, answer] : rows) {
    SCOPED_TRACE(url);
    EXPECT_EQ(testing::call(app(), ipc::command_table(), "normalize_origin_preview", R"({"url":)" + json_text(url) + "}", {}),
              (Answer{true, answer}));
  }
}

TEST_F(OriginsCommands, APoisonedWorkspaceIsReported) {
  load();
  try {
    auto held = workspace()->lock();
    throw std::runtime_error("poison");
  } catch (const std::runtime_error&) {
  }
  const Answer poisoned{false, json_text("workspace lock poisoned")};
  EXPECT_EQ(send("context_origins", R"({"context":"a"})"), poisoned);
  EXPECT_EQ(save("a", "[]"), poisoned);
  EXPECT_EQ(send("list_context_origins", "{}"), poisoned);
  EXPECT_EQ(send("read_folder_origin", R"({"path":"/"})"), poisoned);
  EXPECT_EQ(send("origins_pr_status", "{}"), poisoned);
}

TEST_F(OriginsCommands, TargetPathStatuses) {
  load();
  origins("team", "match_origins:\n  - https://github.com/team/app\n");
  origins("other", "match_origins:\n  - https://github.com/team/lib\n");
  std::filesystem::create_directories(root / "contexts/bare");
  TempDir disk;
  auto clone_at = [&](std::string name, std::string config) {
    write_file(disk / name / ".git/config", config);
    return disk / name;
  };
  auto with_origin = [](std::string_view url) { return "[remote \"origin\"]\n\turl = " + std::string(url) + "\n"; };
  write_file(disk / "file", "x");
  write_file(disk / "worktree/.git", "gitdir: /elsewhere/.git/worktrees/w\n");
  const auto no_origin = clone_at("no-origin", "[core]\n");
  const auto app = clone_at("app", with_origin("https://u:tok@github.com/team/app.git"));
  const auto lib = clone_at("lib", with_origin("git@github.com:team/lib.git"));
  const auto stray = clone_at("stray", with_origin("https://u:tok@github.com/team/stray.git"));

  using V = TargetPathValidationDto;
  struct Case {
    std::filesystem::path path;
    std::string context;
    V expected;
  };
  const std::vector<Case> cases = {
      {disk / "file", "team", V{V::NotADirectory{}}},
      {disk / "missing", "team", V{V::NotADirectory{}}},
      {disk / "worktree", "team", V{V::NotAGitClone{}}},
      {no_origin, "team", V{V::NoOriginUrl{}}},
      {app, "team", V{V::Ok{{"team", app.string(), "https://github.com/team/app.git"}}}},
      {lib, "team", V{V::MatchesOtherContext{"other"}}},
      {lib, "bare", V{V::MatchesOtherContext{"other"}}},  // also without origins of its own
      {stray, "bare", V{V::NoOriginsRegistered{"bare"}}},
      {stray, "team",
       V{V::NoMatch{"https://github.com/team/stray.git", "github.com/team/stray", {"https://github.com/team/app"}}}},
  };
  for (const auto& [path, context, expected] : cases) {
    SCOPED_TRACE(path.string() + " for " + context);
    EXPECT_EQ(validate_target_path_body(root, path, context), expected);
  }
  EXPECT_EQ(veltrix::record::to_json_text(validate_target_path_body(root, disk / "file", "team")),
            R"({"status":"not_a_directory"})");
  EXPECT_EQ(veltrix::record::to_json_text(validate_target_path_body(root, app, "team")),
            R"({"status":"ok","candidate":{"context_slug":"team","path":")" + app.string() +
                R"(","matched_url":"https://github.com/team/app.git"}})");
}

}  // namespace
}  // namespace veltrix_lib::commands::origins
