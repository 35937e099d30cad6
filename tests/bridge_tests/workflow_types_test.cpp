// The workflow-type and denylist commands end to end: a bridge started on a real git
// clone reads and saves the denylist under its hash guard, enables, edits, reads and
// disables a context's workflow type, lists the picker's URLs without credentials and
// reports the pull-request status of both, over HTTP as the window would; hostile
// context names touch nothing.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "core/workflow_denylist.hpp"
#include "support/answer_texts.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using veltrix::testing::hash_of;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

const std::string kHeader(veltrix::workflow_denylist::kHeader);
const std::string kMarked = "{\n<<<<<<< ours\n  \"id\": \"m\"\n=======\n  \"id\": \"n\"\n>>>>>>> theirs\n}\n";

class WorkflowTypesOverTheBridge : public MountedCloneTest {
 protected:
  WorkflowTypesOverTheBridge() {
    clone = repos.published_clone({
        {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
        {"contexts/a/values.yaml", "slug: a\nvalues: []\n"},
        {"contexts/b/values.yaml", "slug: b\nvalues: []\n"},
        {"contexts/s/values.yaml", "slug: s\nvalues: []\n"},
        {"contexts/m/workflow-type.json", kMarked},
        {"contexts/v/workflow-type.json", R"({"id":"v","name":"V"})"},
        {"contexts/a/origins.yaml", "match_origins:\n  - https://tok:pw@github.com/team/repo.git\n"},
    });
  }

  HttpReply on(std::string_view name, std::string_view slug) {
    return call(name, R"({"context":)" + json_text(slug) + "}");
  }
  std::string save_denylist(std::string_view blocked, std::string_view expected = "null") {
    return call("save_workflow_denylist",
                R"({"blocked":)" + std::string(blocked) + R"(,"expectedHash":)" + std::string(expected) + "}")
        .body;
  }
  std::filesystem::path type_file(std::string_view slug) { return clone / "contexts" / slug / "workflow-type.json"; }
  std::string status(std::string_view slug, bool exists, bool valid, bool blocked = false) {
    return R"({"exists":)" + std::string(exists ? "true" : "false") + R"(,"valid":)" + (valid ? "true" : "false") +
           R"(,"id":)" + (valid ? json_text(slug) : "null") + R"(,"path":)" + json_text(type_file(slug).string()) +
           R"(,"blocked_by_policy":)" + (blocked ? "true" : "false") + "}";
  }

};

TEST_F(WorkflowTypesOverTheBridge, TheDenylistUnderItsHashGuard) {
  start();
  const std::filesystem::path file = clone / "workflow-type-denylist.yaml";
  EXPECT_EQ(call("workflow_denylist").body, R"({"blocked":[],"exists":false,"parse_error":null,"hash":null})");
  write_file(file, "blocked:\n- b\n- a\n- b\n");
  EXPECT_EQ(call("workflow_denylist").body,
            R"({"blocked":["a","b"],"exists":true,"parse_error":null,"hash":")" + hash_of(read_file(file)) + "\"}");
  // Both guard mismatches.
  EXPECT_EQ(save_denylist(R"(["a"])"), R"({"status":"disk_conflict"})");
  std::filesystem::remove(file);
  EXPECT_EQ(save_denylist(R"(["a"])", json_text(hash_of("x"))), R"({"status":"disk_conflict"})");

  // A number is refused before anything is read or written.
  HttpReply number = call("save_workflow_denylist", R"({"blocked":["a",1],"expectedHash":null})");
  EXPECT_EQ(number.status, 400);
  EXPECT_EQ(number.body, json_text("invalid args `blocked` for command `save_workflow_denylist`: invalid type: "
                                     "integer `1`, expected a string"));
  EXPECT_FALSE(std::filesystem::exists(file));

  struct Case {
    std::string blocked;
    std::string message;
  };
  for (const auto& [blocked, message] :
       {Case{R"(["b","a","b"])", R"(blocked: slug "b" is listed more than once)"},
        Case{R"(["global"])",
             R"(blocked: the built-in context "global" cannot host a workflow type and does not belong on the list)"},
        Case{R"(["Ctx"])", R"(blocked: slug "Ctx" must be kebab-case (lowercase, digits, dashes))"},
        Case{R"([""])", R"(blocked: slug "" must be kebab-case (lowercase, digits, dashes))"}}) {
    SCOPED_TRACE(blocked);
    HttpReply refused = call("save_workflow_denylist", R"({"blocked":)" + blocked + R"(,"expectedHash":null})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, json_text(message));
    EXPECT_FALSE(std::filesystem::exists(file));
  }

  const std::string golden = kHeader + "blocked:\n- a-ctx\n- z-ctx\n";
  const std::string saved = save_denylist(R"(["z-ctx","a-ctx"])");
  EXPECT_EQ(saved, R"({"status":"saved","hash":")" + hash_of(golden) + "\"}");
  EXPECT_EQ(read_file(file), golden);
  EXPECT_EQ(read_file(file).substr(0, 208), kHeader);
  const std::string hash = veltrix::json::parse(saved)->as_object().find("hash")->as_string();
  EXPECT_EQ(veltrix::json::parse(call("workflow_denylist").body)->as_object().find("hash")->as_string(), hash);

  // A hand-added key survives; an empty list writes "{}" when nothing else is left.
  write_file(file, golden + "owner: ops\n");
  EXPECT_TRUE(save_denylist("[]", json_text(hash_of(golden + "owner: ops\n"))).starts_with(R"({"status":"saved")"));
  EXPECT_EQ(read_file(file), kHeader + "owner: ops\n");
  write_file(file, "{}\n");
  EXPECT_TRUE(save_denylist("[]", json_text(hash_of("{}\n"))).starts_with(R"({"status":"saved")"));
  EXPECT_EQ(read_file(file), kHeader + "{}\n");
}

TEST_F(WorkflowTypesOverTheBridge, TheDenylistsStatusAndWhatItBlocks) {
  start();
  const std::filesystem::path file = clone / "workflow-type-denylist.yaml";
  write_file(file, "blocked:\n- Ctx\n");
  std::filesystem::create_directories(clone / "contexts/Ctx");
  std::filesystem::create_directories(clone / "contexts/ctx");
  EXPECT_EQ(on("workflow_type_status", "Ctx").body, status("Ctx", false, false, true));
  EXPECT_EQ(on("workflow_type_status", "ctx").body, status("ctx", false, false, false));
  EXPECT_EQ(call("workflow_denylist_status").body,
            R"({"divergent_from_main":true,"operation":"create","blocked_invalid":true,"in_pr":null})");
  write_file(file, "blocked:\n<<<<<<< ours\n- a\n=======\n- b\n>>>>>>> theirs\n");
  EXPECT_EQ(call("workflow_denylist_status").body,
            R"({"divergent_from_main":true,"operation":"create","blocked_invalid":true,"in_pr":null})");
  write_file(file, "blocked:\n- a\n");
  EXPECT_EQ(call("workflow_denylist_status").body,
            R"({"divergent_from_main":true,"operation":"create","blocked_invalid":false,"in_pr":null})");
}

TEST_F(WorkflowTypesOverTheBridge, EnableEditReadAndDisable) {
  start();
  EXPECT_EQ(on("read_workflow_type", "s").body,
            json_text("read " + type_file("s").string() + ": No such file or directory"));
  const HttpReply first = on("scaffold_workflow_type", "s");
  EXPECT_EQ(first.body, status("s", true, true));
  EXPECT_EQ(read_file(type_file("s")),
            "{\n  \"description\": \"\",\n  \"id\": \"s\",\n  \"name\": \"s\",\n  \"schema_version\": 1,\n"
            "  \"suggested_repos\": []\n}");
  EXPECT_EQ(on("scaffold_workflow_type", "s").body, first.body);

  // Refusals of the scaffold.
  write_file(clone / "workflow-type-denylist.yaml", "blocked:\n- b\n");
  write_file(type_file("b"), R"({"id":"b","name":"B"})");
  write_file(type_file("a"), R"({"id":"s2","name":"A"})");
  std::filesystem::create_directories(clone / "contexts/s2");
  EXPECT_EQ(on("scaffold_workflow_type", "global").body, json_text("the global context cannot host a workflow type"));
  EXPECT_EQ(on("scaffold_workflow_type", "none").body, json_text("context none does not exist"));
  EXPECT_EQ(on("scaffold_workflow_type", "b").body,
            json_text("context b is blocked from hosting a workflow type by the denylist"));
  EXPECT_EQ(on("scaffold_workflow_type", "s2").body,
            json_text("workflow type id s2 is already declared by context a"));
  EXPECT_FALSE(std::filesystem::exists(type_file("s2")));

  // The editor's rewrite: keys in byte order, the unknown key gone, the version null.
  write_file(type_file("s"), R"({"id":"s","name":"S","unknown":1})");
  HttpReply updated = call("update_workflow_type",
                           R"({"context":"s","patch":{"name":" New ","description":"","suggested_repos":[)"
                           R"({"name":"r","origin_url":"https://me:pw@github.com/team/r","required":false,"default_base":" "}]}})");
  EXPECT_EQ(updated.body, status("s", true, true));
  EXPECT_EQ(read_file(type_file("s")),
            "{\n  \"description\": \"\",\n  \"id\": \"s\",\n  \"name\": \"New\",\n  \"schema_version\": 1,\n"
            "  \"suggested_repos\": [\n    {\n      \"default_base\": null,\n      \"name\": \"r\",\n"
            "      \"origin_url\": \"https://github.com/team/r\",\n      \"required\": false\n    }\n  ],\n"
            "  \"version\": null\n}");
  for (const auto& [patch, text] : std::vector<std::pair<std::string, std::string>>{
           {R"({"name":"  ","description":"","suggested_repos":[]})", "The workflow type name cannot be empty."},
           {R"(["N","",[["x","https://h/u",true,null],["","https://h/u",true,null]]])", "Repo #2 needs a name."},
           {R"(["N","",[["x","ext::sh -c x",true,null]]])", "Repo #1 has an origin URL that is not an https, http or ssh address."},
           {R"(["N","",[["x"," ",true,null]]])", "Repo x needs an origin URL."},
           {R"(["N","D",[],null])",
            "invalid args `patch` for command `update_workflow_type`: invalid length 4, expected fewer elements in "
            "array"}}) {
    SCOPED_TRACE(patch);
    EXPECT_EQ(call("update_workflow_type", R"({"context":"s","patch":)" + patch + "}").body, json_text(text));
  }
  EXPECT_NE(read_file(type_file("s")).find("\"New\""), std::string::npos);
  EXPECT_EQ(on("read_workflow_type", "s").body,
            R"({"schema_version":1,"id":"s","name":"New","description":"","version":null,"suggested_repos":[)"
            R"({"name":"r","origin_url":"https://github.com/team/r","required":false,"default_base":null}]})");

  // Validity as the status reads it.
  write_file(type_file("s"), R"({"schema_version":2,"id":"s","name":"S"})");
  EXPECT_EQ(on("workflow_type_status", "s").body, status("s", true, false));
  write_file(type_file("s"), R"({"id":" ","name":"S"})");
  EXPECT_EQ(on("workflow_type_status", "s").body, status("s", true, false));
  write_file(type_file("s"), R"({"id":"s","name":"S"})");
  EXPECT_TRUE(on("read_workflow_type", "s").body.starts_with(R"({"schema_version":1,)"));

  // Disabling: an absent file, then a denylisted context's leftover file.
  EXPECT_EQ(on("disable_workflow_type", "s2").body, json_text(type_file("s2").string() + " does not exist"));
  EXPECT_EQ(on("disable_workflow_type", "b").body, status("b", false, false, true));
  EXPECT_FALSE(std::filesystem::exists(type_file("b")));
  EXPECT_EQ(on("reveal_workflow_type", "b").body, json_text(type_file("b").string() + " does not exist"));
}

TEST_F(WorkflowTypesOverTheBridge, ThePickerAndThePullRequestStatus) {
  start();
  write_file(type_file("b"), R"({"id":"b","name":"B","suggested_repos":[)"
                             R"({"name":"same","origin_url":"git@github.com:team/repo"},)"
                             R"({"name":"Tool","origin_url":"https://x:secret@git.test/t/tool"}]})");
  const HttpReply known = call("known_origin_urls");
  EXPECT_EQ(known.body, R"([{"context_slug":null,"origin_url":"https://git.test/t/tool","label":"Tool"},)"
                        R"({"context_slug":"a","origin_url":"https://github.com/team/repo.git","label":"a"}])");
  EXPECT_EQ(known.body.find("pw"), std::string::npos);

  // m's file is broken on main and locally; v's equals main; b's is new.
  EXPECT_EQ(call("workflow_types_pr_status").body,
            R"([{"context":"b","relative_path":"contexts/b/workflow-type.json","divergent_from_main":true,)"
            R"("operation":"create","blocked_invalid":false,"in_pr":null},)"
            R"({"context":"m","relative_path":"contexts/m/workflow-type.json","divergent_from_main":false,)"
            R"("operation":null,"blocked_invalid":true,"in_pr":null}])");
}

TEST_F(WorkflowTypesOverTheBridge, HostileContextNamesTouchNothing) {
  const std::string own = R"({"id":"root","name":"R"})";
  write_file(clone / "workflow-type.json", own);
  write_file(clone / "contexts/a/b/workflow-type.json", own);
  start();
  for (std::string_view slug : {"..", "a/b"}) {
    SCOPED_TRACE(slug);
    const std::string missing = json_text("context " + std::string(slug) + " does not exist");
    for (const char* command : {"workflow_type_status", "scaffold_workflow_type", "read_workflow_type",
                                "disable_workflow_type", "reveal_workflow_type"}) {
      SCOPED_TRACE(command);
      EXPECT_EQ(on(command, slug).body, missing);
    }
    EXPECT_EQ(call("update_workflow_type", R"({"context":)" + json_text(slug) + R"(,"patch":["N","",[]]})").body,
              missing);
  }
  EXPECT_EQ(read_file(clone / "workflow-type.json"), own);
  EXPECT_EQ(read_file(clone / "contexts/a/b/workflow-type.json"), own);
}

TEST_F(WorkflowTypesOverTheBridge, ALinkedTypeFileIsNeverFollowed) {
  veltrix::testing::TempDir outside;
  const std::string theirs = R"({"id":"a","name":"Outside"})";
  write_file(outside / "type.json", theirs);
  std::filesystem::create_symlink(outside / "type.json", type_file("a"));
  start();
  EXPECT_EQ(on("workflow_type_status", "a").body, status("a", false, false));
  EXPECT_EQ(on("scaffold_workflow_type", "a").body, status("a", false, false));
  EXPECT_EQ(call("update_workflow_type", R"({"context":"a","patch":["N","",[]]})").body,
            json_text("read " + type_file("a").string() + ": Too many levels of symbolic links"));
  EXPECT_EQ(on("disable_workflow_type", "a").body, status("a", false, false));
  EXPECT_FALSE(std::filesystem::is_symlink(type_file("a")));
  EXPECT_EQ(read_file(outside / "type.json"), theirs);
}

}  // namespace
}  // namespace veltrix_bridge::testing
