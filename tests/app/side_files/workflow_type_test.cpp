// A context's workflow-type.json through its commands on a real data folder: the
// skeleton and its refusals, the editor's rewrite and the patch rules, reading and
// validity, disabling, revealing, the catalog republished after each change, hostile
// context names and links, and the picker's origin URLs.
#include "app/side_files/workflow_type.hpp"

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/lib/desktop.hpp"
#include "app/sync/workflow_types.hpp"
#include "core/json/writer.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/answer_texts.hpp"

namespace veltrix_lib::commands::workflow_type {
namespace {

using veltrix::testing::json_text;
using ipc::Answer;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

const std::string kSkeleton =
    "{\n  \"description\": \"\",\n  \"id\": \"s\",\n  \"name\": \"s\",\n  \"schema_version\": 1,\n"
    "  \"suggested_repos\": []\n}";

std::string context_body(std::string_view context) { return R"({"context":)" + json_text(context) + "}"; }

class WorkflowTypeCommands : public testing::DataFolderTest {
 protected:
  WorkflowTypeCommands() {
    for (const char* slug : {"a", "b", "s", "u", "d"}) {
      files({{"contexts/" + std::string(slug) + "/values.yaml", "slug: " + std::string(slug) + "\nvalues: []\n"}});
    }
    files({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}});
  }

  Answer on(std::string command, std::string_view context) { return send(std::move(command), context_body(context)); }
  Answer update(std::string_view context, std::string_view patch) {
    return send("update_workflow_type", R"({"context":)" + json_text(context) + R"(,"patch":)" + std::string(patch) +
                                            "}");
  }
  std::filesystem::path file(std::string_view slug) const {
    return root / "contexts" / std::string(slug) / "workflow-type.json";
  }
  std::string status(std::string_view slug, bool exists, bool valid, std::optional<std::string> id,
                     bool blocked = false) const {
    return R"({"exists":)" + std::string(exists ? "true" : "false") + R"(,"valid":)" + (valid ? "true" : "false") +
           R"(,"id":)" + (id ? json_text(*id) : "null") + R"(,"path":)" + json_text(file(slug).string()) +
           R"(,"blocked_by_policy":)" + (blocked ? "true" : "false") + "}";
  }
  std::uint64_t publications() { return sync::workflow_types::publish_requests(app()); }
  static Answer refusal(std::string_view text) { return Answer{false, json_text(text)}; }
};

TEST_F(WorkflowTypeCommands, ScaffoldWritesTheSkeletonOnce) {
  EXPECT_EQ(on("scaffold_workflow_type", "s"), refusal("no data folder is mounted"));
  EXPECT_EQ(publications(), 0u);
  load();
  const Answer first = on("scaffold_workflow_type", "s");
  EXPECT_EQ(first, (Answer{true, status("s", true, true, "s")}));
  EXPECT_EQ(read_file(file("s")), kSkeleton);
  EXPECT_FALSE(self_writes()->is_recent(file("s")));  // the watcher reports it like an outside change
  EXPECT_EQ(publications(), 1u);

  EXPECT_EQ(on("scaffold_workflow_type", "s"), first);
  EXPECT_EQ(read_file(file("s")), kSkeleton);
  EXPECT_EQ(publications(), 2u);  // republished although nothing was written

  const std::string mine = R"({"id":"s","name":"Mine","extra":true})";
  write_file(file("s"), mine);
  EXPECT_EQ(on("scaffold_workflow_type", "s"), first);
  EXPECT_EQ(read_file(file("s")), mine);
  EXPECT_EQ(on("workflow_type_status", "s"), first);
}

TEST_F(WorkflowTypeCommands, ScaffoldRefusals) {
  load();
  files({{"workflow-type-denylist.yaml", "blocked:\n- d\n"},
         {"contexts/d/workflow-type.json", R"({"id":"d","name":"D"})"},
         {"contexts/a/workflow-type.json", R"({"id":"b","name":"B"})"}});
  struct Case {
    std::string context;
    std::string text;
  };
  for (const auto& [context, text] :
       {Case{"global", "the global context cannot host a workflow type"},
        Case{"nowhere", "context nowhere does not exist"},
        Case{"d", "context d is blocked from hosting a workflow type by the denylist"},
        Case{"b", "workflow type id b is already declared by context a"}}) {
    SCOPED_TRACE(context);
    EXPECT_EQ(on("scaffold_workflow_type", context), refusal(text));
  }
  EXPECT_EQ(read_file(file("d")), R"({"id":"d","name":"D"})");
  EXPECT_FALSE(std::filesystem::exists(file("b")));
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/nowhere"));
  EXPECT_EQ(publications(), 0u);
  // Ids compare byte for byte, blanks included.
  files({{"contexts/u/workflow-type.json", R"({"id":" s ","name":"U"})"}});
  EXPECT_TRUE(on("scaffold_workflow_type", "s").ok);
  files({{"contexts/b/workflow-type.json", R"({"id":" s ","name":"B"})"}});
  EXPECT_EQ(update("b", R"(["N","",[]])"), refusal("workflow type id  s  is already declared by context u"));
  std::filesystem::remove(file("s"));
  EXPECT_EQ(publications(), 1u);
  // The status says blocked; the file itself is still valid.
  EXPECT_EQ(on("workflow_type_status", "d"), (Answer{true, status("d", true, true, "d", true)}));
  EXPECT_EQ(on("workflow_type_status", "global"), refusal("the global context cannot host a workflow type"));
}

TEST_F(WorkflowTypeCommands, UpdateRewritesTheFileFromScratch) {
  load();
  files({{"contexts/u/workflow-type.json",
          R"({"zeta":{"k":[1]},"suggested_repos":[{"name":"old","origin_url":"x"}],"name":"Old","id":"u",)"
          R"("schema_version":0})"}});
  const std::string patch =
      R"({"name":"  Ñandú  ","description":" d ","id":"other","version":9,"suggested_repos":[)"
      R"({"name":" r ","origin_url":" https://user:secret@github.com/o/r.git ","required":true,"default_base":"  "},)"
      R"(["q","git@h:o/q.git",false," main "]]})";
  EXPECT_EQ(update("u", patch), (Answer{true, status("u", true, true, "u")}));
  EXPECT_EQ(read_file(file("u")),
            "{\n  \"description\": \" d \",\n  \"id\": \"u\",\n  \"name\": \"Ñandú\",\n  \"schema_version\": 0,\n"
            "  \"suggested_repos\": [\n    {\n      \"default_base\": null,\n      \"name\": \"r\",\n"
            "      \"origin_url\": \"https://github.com/o/r.git\",\n      \"required\": true\n    },\n"
            "    {\n      \"default_base\": \"main\",\n      \"name\": \"q\",\n"
            "      \"origin_url\": \"git@h:o/q.git\",\n      \"required\": false\n    }\n  ],\n"
            "  \"version\": null\n}");
  EXPECT_TRUE(self_writes()->is_recent(file("u")));
  EXPECT_EQ(publications(), 1u);

  // A version the file has is kept; an empty table clears the rows.
  write_file(file("u"), R"({"id":"u","name":"N","version":3,"suggested_repos":[{"name":"a","origin_url":"b"}]})");
  EXPECT_TRUE(update("u", R"(["M","",[]])").ok);
  EXPECT_EQ(read_file(file("u")), "{\n  \"description\": \"\",\n  \"id\": \"u\",\n  \"name\": \"M\",\n"
                                  "  \"schema_version\": 1,\n  \"suggested_repos\": [],\n  \"version\": 3\n}");
  EXPECT_EQ(publications(), 2u);
}

TEST_F(WorkflowTypeCommands, UpdateRefusalsWriteAndPublishNothing) {
  load();
  const std::string valid = R"({"id":"u","name":"U"})";
  files({{"contexts/u/workflow-type.json", valid},
         {"contexts/b/workflow-type.json", "{\"id\":\"b\",\"name\":\"B\",\"name\":\"again\"}"},
         {"contexts/a/workflow-type.json", R"({"id":"shared","name":"A"})"},
         {"contexts/s/workflow-type.json", R"({"id":"shared","name":"S"})"},
         {"workflow-type-denylist.yaml", "blocked:\n- d\n- nowhere\n"},
         {"contexts/c/values.yaml", "slug: c\nvalues: []\n"}});
  const std::string row = R"({"name":"x","origin_url":"https://h/u","required":false})";
  struct Case {
    std::string context;
    std::string patch;
    std::string text;
  };
  const Case cases[] = {
      {"u", R"({"name":" \t ","description":"","suggested_repos":[]})", "The workflow type name cannot be empty."},
      {"u", R"({"name":"N","description":"","suggested_repos":[)" + row + R"(,{"name":" ","origin_url":"https://h/u","required":true}]})",
       "Repo #2 needs a name."},
      // The companion tool clones from these: nothing git reads as an option, a helper or a file.
      {"u", R"({"name":"N","description":"","suggested_repos":[)" + row + R"(,{"name":"y","origin_url":"ext::sh -c x","required":true}]})",
       "Repo #2 has an origin URL that is not an https, http or ssh address."},
      {"u", R"({"name":"N","description":"","suggested_repos":[{"name":"y","origin_url":"--upload-pack=x","required":true}]})",
       "Repo #1 has an origin URL that is not an https, http or ssh address."},
      {"u", R"({"name":"N","description":"","suggested_repos":[{"name":"y","origin_url":"file:///etc/passwd","required":true}]})",
       "Repo #1 has an origin URL that is not an https, http or ssh address."},
      {"u", R"({"name":"N","description":"","suggested_repos":[{"name":" x ","origin_url":"  ","required":true}]})",
       "Repo x needs an origin URL."},
      {"u", R"(["N","D",[],null])",
       "invalid args `patch` for command `update_workflow_type`: invalid length 4, expected fewer elements in array"},
      {"u", R"({"name":"N","description":""})",
       "invalid args `patch` for command `update_workflow_type`: missing field `suggested_repos`"},
      {"c", R"(["N","",[]])", "read " + file("c").string() + ": No such file or directory"},
      {"b", R"(["N","",[]])", file("b").string() + " is not a valid workflow-type file"},
      {"s", R"(["N","",[]])", "workflow type id shared is already declared by context a"},
      {"d", R"(["N","",[]])", "context d is blocked from hosting a workflow type by the denylist"},
      {"nowhere", R"(["N","",[]])", "context nowhere is blocked from hosting a workflow type by the denylist"},
      {"global", R"(["N","",[]])", "the global context cannot host a workflow type"},
  };
  for (const auto& [context, patch, text] : cases) {
    SCOPED_TRACE(patch);
    EXPECT_EQ(update(context, patch), refusal(text));
  }
  EXPECT_EQ(read_file(file("u")), valid);
  EXPECT_FALSE(std::filesystem::exists(file("c")));
  EXPECT_FALSE(std::filesystem::exists(file("d")));
  EXPECT_FALSE(self_writes()->is_recent(file("u")));
  EXPECT_EQ(publications(), 0u);
}

TEST_F(WorkflowTypeCommands, ReadingAndValidity) {
  load();
  EXPECT_EQ(on("read_workflow_type", "a"), refusal("read " + file("a").string() + ": No such file or directory"));
  EXPECT_EQ(on("workflow_type_status", "a"), (Answer{true, status("a", false, false, std::nullopt)}));

  struct Case {
    std::string name;
    std::string text;
    bool exists;
    std::optional<std::string> id;  // none: not valid
  };
  const Case cases[] = {
      {"minimal", R"({"id":"a","name":"A"})", true, "a"},
      {"schema 0", R"({"schema_version":0,"id":"a","name":"A"})", true, "a"},
      {"schema 2", R"({"schema_version":2,"id":"a","name":"A"})", true, std::nullopt},
      {"blank id", R"({"id":" \t","name":"A"})", true, std::nullopt},
      {"padded id", R"({"id":" a ","name":"A"})", true, " a "},
      {"no name", R"({"id":"a"})", true, std::nullopt},
      {"repeated key", R"({"id":"a","id":"a","name":"A"})", true, std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"id\":\"a\",\"name\":\"A\"}", true, std::nullopt},
      {"trailing text", R"({"id":"a","name":"A"} x)", true, std::nullopt},
      {"null version", R"({"id":"a","name":"A","version":null})", true, "a"},
      {"negative version", R"({"id":"a","name":"A","version":-1})", true, std::nullopt},
      {"not UTF-8", "{\"id\":\"a\",\"name\":\"\xFF\"}", false, std::nullopt},
  };
  for (const auto& [name, text, exists, id] : cases) {
    SCOPED_TRACE(name);
    write_file(file("a"), text);
    EXPECT_EQ(on("workflow_type_status", "a"), (Answer{true, status("a", exists, id.has_value(), id)}));
    if (!exists) {
      EXPECT_EQ(on("read_workflow_type", "a"), refusal("read " + file("a").string() + ": invalid UTF-8"));
    } else if (!id) {
      EXPECT_EQ(on("read_workflow_type", "a"), refusal(file("a").string() + " is not a valid workflow-type file"));
    }
  }

  write_file(file("a"), R"({"id":"a","name":"A","suggested_repos":[{"name":"r","origin_url":"https://t:pw@h/o/r",)"
                        R"("default_base":"dev","required":true},{"origin_url":"git@h:o/q","name":"q"}]})");
  EXPECT_EQ(on("read_workflow_type", "a"),
            (Answer{true, R"({"schema_version":1,"id":"a","name":"A","description":"","version":null,)"
                          R"("suggested_repos":[{"name":"r","origin_url":"https://h/o/r","required":true,)"
                          R"("default_base":"dev"},{"name":"q","origin_url":"git@h:o/q","required":false,)"
                          R"("default_base":null}]})"}));
}

TEST_F(WorkflowTypeCommands, DisableDeletesEvenOnADenylistedContext) {
  load();
  EXPECT_EQ(on("disable_workflow_type", "a"), refusal(file("a").string() + " does not exist"));
  EXPECT_EQ(publications(), 0u);
  files({{"workflow-type-denylist.yaml", "blocked:\n- d\n"}, {"contexts/d/workflow-type.json", "not even JSON"}});
  EXPECT_EQ(on("disable_workflow_type", "d"), (Answer{true, status("d", false, false, std::nullopt, true)}));
  EXPECT_FALSE(std::filesystem::exists(file("d")));
  EXPECT_TRUE(self_writes()->is_recent(file("d")));
  EXPECT_EQ(publications(), 1u);

  std::filesystem::create_directories(file("b"));
  EXPECT_EQ(on("disable_workflow_type", "b"), refusal("delete " + file("b").string() + ": Is a directory"));
  EXPECT_EQ(publications(), 1u);
}

TEST_F(WorkflowTypeCommands, RevealHandsAFileUriToTheFileManager) {
  load();
  test_app.launches->installed = {"dbus-send"};
  EXPECT_EQ(on("reveal_workflow_type", "a"), refusal(file("a").string() + " does not exist"));
  EXPECT_TRUE(test_app.launches->ran.empty());
  files({{"contexts/a/workflow-type.json", "{}"}});
  EXPECT_EQ(on("reveal_workflow_type", "a"), (Answer{true, "null"}));
  ASSERT_EQ(test_app.launches->ran.size(), 1u);
  const std::vector<std::string>& argv = test_app.launches->ran[0];
  EXPECT_EQ(argv[0], "/usr/bin/dbus-send");
  EXPECT_NE(std::ranges::find(argv, "array:string:" + lib::file_uri(file("a"))), argv.end());

  test_app.launches->installed = {};
  EXPECT_EQ(on("reveal_workflow_type", "a"), refusal("launch the file manager: xdg-open is not installed"));
}

TEST_F(WorkflowTypeCommands, HostileContextNamesTouchNothing) {
  load();
  const std::string own = R"({"id":"root","name":"R"})";
  files({{"workflow-type.json", own}, {"contexts/workflow-type.json", own}, {"contexts/a/b/workflow-type.json", own}});
  files({{"workflow-type-denylist.yaml", "blocked:\n- x\n"}});
  test_app.launches->installed = {"dbus-send", "xdg-open"};
  const std::string patch = R"(["N","",[]])";
  for (std::string_view context : {"..", "a/b", ".", "", "a\\b"}) {
    SCOPED_TRACE(context);
    const Answer missing = refusal("context " + std::string(context) + " does not exist");
    for (const char* command : {"workflow_type_status", "scaffold_workflow_type", "read_workflow_type",
                                "disable_workflow_type", "reveal_workflow_type"}) {
      SCOPED_TRACE(command);
      EXPECT_EQ(on(command, context), missing);
    }
    EXPECT_EQ(update(context, patch), missing);
  }
  EXPECT_EQ(read_file(root / "workflow-type.json"), own);
  EXPECT_EQ(read_file(root / "contexts/workflow-type.json"), own);
  EXPECT_EQ(read_file(root / "contexts/a/b/workflow-type.json"), own);
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/a/workflow-type.json"));
  EXPECT_TRUE(test_app.launches->ran.empty());
  EXPECT_TRUE(test_app.launches->started.empty());
  EXPECT_EQ(publications(), 0u);
}

TEST_F(WorkflowTypeCommands, LinksAreNeverReadWrittenOrDeletedThrough) {
  load();
  veltrix::testing::TempDir outside;
  const std::string theirs = R"({"id":"a","name":"Outside"})";
  write_file(outside / "type.json", theirs);
  std::filesystem::create_symlink(outside / "type.json", file("a"));
  const std::string looped = "read " + file("a").string() + ": Too many levels of symbolic links";

  EXPECT_EQ(on("workflow_type_status", "a"), (Answer{true, status("a", false, false, std::nullopt)}));
  EXPECT_EQ(on("scaffold_workflow_type", "a"), (Answer{true, status("a", false, false, std::nullopt)}));
  EXPECT_EQ(on("read_workflow_type", "a"), refusal(looped));
  EXPECT_EQ(update("a", R"(["N","",[]])"), refusal(looped));
  EXPECT_EQ(read_file(outside / "type.json"), theirs);
  EXPECT_TRUE(std::filesystem::is_symlink(file("a")));
  // Disabling removes the link itself.
  EXPECT_TRUE(on("disable_workflow_type", "a").ok);
  EXPECT_FALSE(std::filesystem::is_symlink(file("a")));
  EXPECT_EQ(read_file(outside / "type.json"), theirs);

  // A dangling link counts as existing: nothing is written through it.
  std::filesystem::create_symlink(outside / "later.json", file("a"));
  EXPECT_EQ(on("scaffold_workflow_type", "a"), (Answer{true, status("a", false, false, std::nullopt)}));
  EXPECT_FALSE(std::filesystem::exists(outside / "later.json"));

  // A linked context folder is no context.
  std::filesystem::create_symlink(outside.path(), root / "contexts/linked");
  EXPECT_EQ(on("scaffold_workflow_type", "linked"), refusal("context linked does not exist"));
  EXPECT_FALSE(std::filesystem::exists(outside / "workflow-type.json"));
}

TEST_F(WorkflowTypeCommands, APoisonedWorkspaceFailsEveryCommand) {
  load();
  testing::poison(*workspace());
  const Answer poisoned = refusal("workspace lock poisoned");
  for (const char* command : {"workflow_type_status", "scaffold_workflow_type", "read_workflow_type",
                              "disable_workflow_type", "reveal_workflow_type"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(on(command, "a"), poisoned);
  }
  EXPECT_EQ(update("a", R"(["N","",[]])"), poisoned);
  EXPECT_EQ(send("known_origin_urls"), poisoned);
  EXPECT_EQ(send("workflow_types_pr_status"), poisoned);
}

class KnownOrigins : public testing::DataFolderTest {};

TEST_F(KnownOrigins, OneEntryPerMatchKeySortedByLabel) {
  EXPECT_EQ(send("known_origin_urls"), (Answer{true, "[]"}));
  files({
      {"contexts/alpha/values.yaml", "slug: alpha\ntitle: Zed Alpha\ndescription: A\nvalues: []\n"},
      {"contexts/alpha/origins.yaml",
       "match_origins:\n  - https://github.com/o/shared.git\n  - https://tok:secret@github.com/o/private.git\n"},
      {"contexts/beta/values.yaml", "slug: beta\nvalues: []\n"},
      {"contexts/beta/origins.yaml", "match_origins:\n  - git@github.com:o/shared.git\n  - https://github.com/o/beta\n"},
      {"contexts/beta/workflow-type.json",
       R"({"id":"beta","name":"B","suggested_repos":[)"
       R"({"name":"dup","origin_url":"http://github.com/o/shared"},)"
       R"({"name":" Tool ","origin_url":" https://u:pw@git.test/t/tool.git "},)"
       R"({"name":"  ","origin_url":"https://u:pw@git.test/t/nameless"},)"
       R"({"name":"blank","origin_url":"  "},)"
       R"({"name":"again","origin_url":"https://git.test/t/tool"}]})"},
      {"contexts/gamma/values.yaml", "slug: gamma\nvalues: []\n"},
      {"contexts/gamma/workflow-type.json",
       R"({"schema_version":2,"id":"g","name":"G","suggested_repos":[{"name":"n","origin_url":"https://x/y"}]})"},
  });
  load();
  const Answer answer = send("known_origin_urls");
  EXPECT_EQ(answer, (Answer{true, R"([{"context_slug":null,"origin_url":"https://git.test/t/tool.git","label":"Tool"},)"
                                  R"({"context_slug":"alpha","origin_url":"https://github.com/o/shared.git","label":"Zed Alpha"},)"
                                  R"({"context_slug":"alpha","origin_url":"https://github.com/o/private.git","label":"Zed Alpha"},)"
                                  R"({"context_slug":"beta","origin_url":"https://github.com/o/beta","label":"beta"},)"
                                  R"({"context_slug":null,"origin_url":"https://git.test/t/nameless","label":"https://git.test/t/nameless"}])"}));
  EXPECT_EQ(answer.json.find("secret"), std::string::npos);
  EXPECT_EQ(answer.json.find("pw@"), std::string::npos);
}

}  // namespace
}  // namespace veltrix_lib::commands::workflow_type
