// The workflow-type catalog from real context folders: the file byte for byte, which
// files are skipped and with which warning, when it is rewritten, and the auto-resolution
// of a folder's context from its origin.
#include "app/sync/workflow_types.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/lib/call_record.hpp"
#include "app/test_app.hpp"
#include "platform/log.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::workflow_types {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

class WorkflowTypes : public ::testing::Test, public veltrix_lib::testing::TestApp {
 protected:
  fs::path data() const { return dir / "data"; }
  fs::path profile() const { return dir / "profile"; }
  fs::path catalog() const { return profile() / "workflow-types.json"; }
  void type(const std::string& slug, const std::string& text) {
    fs::create_directories(data() / "contexts" / slug);
    write_file(data() / "contexts" / slug / "workflow-type.json", text);
  }
  std::expected<bool, std::string> build(std::string_view version = "2.1.0") {
    fs::create_directories(profile());
    return build_catalog(data(), profile(), version);
  }
  // The log written while `work` runs.
  std::string logged(const std::function<void()>& work) {
    EXPECT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
    work();
    veltrix::platform::shutdown_log();
    return read_file(dir / "logs" / "veltrix.log");
  }
  veltrix::testing::TempDir dir;
};

TEST_F(WorkflowTypes, TheCatalogByteForByte) {
  fs::create_directories(data() / "contexts" / "empty");
  ASSERT_EQ(build(), true);
  const std::string empty = read_file(catalog());
  EXPECT_NE(empty.find("\"types\": []"), std::string::npos) << empty;
  type("ops", R"({"id":"ops","name":"Ops","suggested_repos":[{"name":"svc","origin_url":"https://u:secret@h.example/o/svc.git"}]})");
  ASSERT_EQ(build(), true);
  const std::string text = read_file(catalog());
  const std::size_t at = text.find("\"generated_at\": \"") + 17;
  const std::string generated = text.substr(at, text.find('"', at) - at);
  EXPECT_EQ(text, "{\n  \"schema_version\": 1,\n  \"generated_at\": \"" + generated +
                      "\",\n  \"veltrix_version\": \"2.1.0\",\n  \"types\": [\n    {\n      \"id\": \"ops\",\n"
                      "      \"context\": \"ops\",\n      \"name\": \"Ops\",\n      \"description\": \"\",\n"
                      "      \"version\": 1,\n      \"suggested_repos\": [\n        {\n          \"name\": \"svc\",\n"
                      "          \"origin_url\": \"https://h.example/o/svc.git\",\n          \"required\": false,\n"
                      "          \"default_base\": null\n        }\n      ]\n    }\n  ]\n}");
  EXPECT_EQ(text.find("secret"), std::string::npos);

  // Unchanged: kept with its time; a new version rewrites it.
  write_file(catalog(), text);
  EXPECT_EQ(build(), false);
  EXPECT_EQ(read_file(catalog()), text);
  EXPECT_EQ(build("2.2.0"), true);
  EXPECT_NE(read_file(catalog()).find("2.2.0"), std::string::npos);
}

TEST_F(WorkflowTypes, SkippedFilesAndTheirWarnings) {
  type("a", R"({"id":"dup","name":"A","version":4})");
  type("b", R"({"id":"dup","name":"B"})");
  type("c", "not json");  // on the denylist: never parsed
  type("d", R"({"id":"d","name":"D","schema_version":2})");
  type("e", R"({"id":"   ","name":"E"})");
  type("f", "{");
  fs::create_directories(data() / "contexts" / "g");  // no file: silent
  fs::create_directories(data() / "contexts" / "h");
  fs::create_symlink(data() / "contexts" / "a" / "workflow-type.json", data() / "contexts" / "h" / "workflow-type.json");
  write_file(data() / "workflow-type-denylist.yaml", "blocked:\n- c\n");
  WorkflowTypeCatalog collected;
  const std::string log = logged([&] {
    collected = collect_workflow_types(data(), {"a", "b", "c", "d", "e", "f", "g", "h"});
  });
  ASSERT_EQ(collected.entries.size(), 1u);
  EXPECT_EQ(collected.entries[0].context, "a");
  EXPECT_EQ(collected.entries[0].version, 4u);
  const std::string base = (data() / "contexts").string();
  for (const std::string& line :
       {"skipping " + base + "/b/workflow-type.json \u2014 duplicate id dup",
        "skipping " + base + "/c/workflow-type.json \u2014 context c is on the denylist",
        "skipping " + base + "/d/workflow-type.json \u2014 unsupported schema_version 2",
        "skipping " + base + "/e/workflow-type.json \u2014 empty id", "parse " + base + "/f/workflow-type.json failed",
        "read " + base + "/h/workflow-type.json failed"}) {
    EXPECT_NE(log.find("workflow-types: " + line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("/g/"), std::string::npos);
  EXPECT_EQ(log.find("/c/workflow-type.json failed"), std::string::npos);
}

TEST_F(WorkflowTypes, AutoResolution) {
  const std::string url = "https://h.example/o/svc.git";
  const auto repo_at = [&](const std::string& name, const std::string& origin) {
    const fs::path folder = dir / "w" / name;
    fs::create_directories(folder / ".git");
    write_file(folder / ".git" / "config", "[remote \"origin\"]\n\turl = " + origin + "\n");
    return folder;
  };
  const std::string suggests = R"({"id":"ID","name":"N","suggested_repos":[{"name":"svc","origin_url":")" + url + R"("}]})";
  type("zeta", std::string(suggests).replace(7, 2, "z"));
  type("beta", std::string(suggests).replace(7, 2, "b"));
  write_file(data() / "workflow-type-denylist.yaml", "blocked:\n- beta\n");
  const fs::path folder = repo_at("svc", "git@h.example:o/svc.git");
  std::optional<std::string> chosen;
  const std::string log = logged([&] { chosen = auto_resolve_workflow_type(data(), folder); });
  EXPECT_EQ(chosen, "beta");  // denylisted contexts' suggestions count
  EXPECT_NE(log.find("ambiguous auto-resolve"), std::string::npos) << log;
  EXPECT_NE(log.find("[\"beta\", \"zeta\"], using beta"), std::string::npos) << log;

  // The origins registry's owner comes first.
  fs::create_directories(data() / "contexts" / "owner");
  write_file(data() / "contexts" / "owner" / "origins.yaml", "match_origins:\n  - " + url + "\n");
  EXPECT_EQ(auto_resolve_workflow_type(data(), folder), "owner");
  fs::remove(data() / "contexts" / "owner" / "origins.yaml");

  // A chosen context folder that is a link, no origin, no .git: none.
  fs::remove_all(data() / "contexts" / "zeta");
  fs::rename(data() / "contexts" / "beta", dir / "beta");
  fs::create_directory_symlink(dir / "beta", data() / "contexts" / "beta");
  EXPECT_EQ(auto_resolve_workflow_type(data(), folder), std::nullopt);
  EXPECT_EQ(auto_resolve_workflow_type(data(), repo_at("other", "https://h.example/o/other.git")), std::nullopt);
  fs::create_directories(dir / "w" / "plain");
  EXPECT_EQ(auto_resolve_workflow_type(data(), dir / "w" / "plain"), std::nullopt);
}

}  // namespace
}  // namespace veltrix_lib::sync::workflow_types
