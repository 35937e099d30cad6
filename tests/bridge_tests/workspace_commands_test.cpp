// The artifact commands end to end: a bridge started on a real git clone answers list,
// load, save, reload_workspace and read_working_file_by_path over HTTP as the window
// would, with the profile's sync targets joined and links in the clone never followed.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using veltrix::testing::Succeeds;

using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

const std::string kPrompt = "---\nslug: p\ntitle: P\ndescription: D\n---\n\n<!-- block: rich_text -->\nHi\n<!-- /block -->\n";

class WorkspaceOverTheBridge : public MountedCloneTest {
 protected:
  WorkspaceOverTheBridge() {
    clone = repos.published_clone({
        {"prompts/p.md", kPrompt},
        {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
        {"contexts/team/values.yaml", "slug: team\ntitle: Team\ndescription: T\nvalues: []\n"},
        {"contexts/team/memories/AGENTS.md", "Remember.\n"},
    });
  }

  // The `list` answer, as parsed JSON.
  veltrix::json::Array summaries() {
    HttpReply reply = call("list");
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto value = veltrix::json::parse(reply.body);
    if (!value || !value->is_array()) return {};
    return value->as_array();
  }
  static const veltrix::json::Object* summary(const veltrix::json::Array& all, std::string_view kind,
                                              std::string_view slug) {
    for (const auto& each : all) {
      const auto& object = each.as_object();
      if (object.find("kind")->as_string() == kind && object.find("slug")->as_string() == slug) return &object;
    }
    return nullptr;
  }
};

TEST_F(WorkspaceOverTheBridge, ListCountsTheProfilesTargets) {
  start();
  // The profile's targets are read on every call.
  write_file(bridge->config_folder() / "sync-targets.json",
             R"({"_veltrix_store_version":1,"targets":{"by_context":{"global":[{"id":"g","path":"/t/g","added_at":"2026-01-01T00:00:00Z"}],)"
             R"("team":[{"id":"t","path":"/t/t","added_at":"2026-01-01T00:00:00Z","paused":true}]}}})");
  const auto all = summaries();
  ASSERT_EQ(all.size(), 4u);
  const auto* global = summary(all, "context", "global");
  ASSERT_TRUE(global);
  EXPECT_EQ(global->find("target_count")->as_u64(), 2u);
  EXPECT_FALSE(global->find("deletable")->as_bool());
  ASSERT_TRUE(summary(all, "context", "team"));
  EXPECT_EQ(summary(all, "context", "team")->find("target_count")->as_u64(), 1u);
  ASSERT_TRUE(summary(all, "memory", ""));
}

TEST_F(WorkspaceOverTheBridge, LoadSaveAndConflict) {
  start();
  HttpReply loaded = call("load", R"({"id":{"kind":"prompt","slug":"p"}})");
  ASSERT_EQ(loaded.status, 200) << loaded.body;
  auto value = veltrix::json::parse(loaded.body);
  ASSERT_THAT(value, Succeeds());
  EXPECT_EQ(value->as_object().find("text")->as_string(), kPrompt);
  const double mtime = value->as_object().find("mtimeMs")->number_as_f64();

  EXPECT_EQ(call("load", R"({"id":{"kind":"prompt","slug":"x"}})").body, R"x("artifact not found: Prompt(\"x\")")x");

  // A save with a soft finding answers it as a warning and lands on disk.
  const std::string edited = "---\nslug: p\ntitle: P\ndescription: D\ncontext: nowhere\n---\n\nBody\n";
  HttpReply saved = call("save", R"({"id":{"kind":"prompt","slug":"p"},"text":)" + json_text(edited) +
                                     R"(,"expectedMtimeMs":)" + veltrix::json::write_compact(veltrix::json::Value::from_f64(mtime)) +
                                     "}");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_NE(saved.body.find(R"("status":"saved")"), std::string::npos) << saved.body;
  EXPECT_NE(saved.body.find("BrokenContextSoftTag"), std::string::npos) << saved.body;
  EXPECT_EQ(read_file(clone / "prompts/p.md"), edited);

  // Someone else edits the file; the stale baseline conflicts unless the disk holds
  // the editor's baseline text.
  write_file(clone / "prompts/p.md", kPrompt);
  struct timespec later[2] = {{2'000'000'000, 0}, {2'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (clone / "prompts/p.md").c_str(), later, 0), 0);
  const std::string stale = R"({"id":{"kind":"prompt","slug":"p"},"text":)" + json_text(edited) +
                            R"(,"expectedMtimeMs":1000)";
  HttpReply conflict = call("save", stale + "}");
  EXPECT_EQ(conflict.status, 200);
  EXPECT_TRUE(conflict.body.starts_with(R"({"status":"conflict","disk_mtime_ms":2000000000000.0,"disk_text":)"))
      << conflict.body;
  HttpReply echo = call("save", stale + R"(,"expectedDiskText":)" + json_text(kPrompt) + "}");
  EXPECT_NE(echo.body.find(R"("status":"saved")"), std::string::npos) << echo.body;
}

// No page listens to the watcher here and none asks for a reload: `load` itself brings
// the workspace up to the disk, at the first take (a whole check) and at later ones (the
// paths the watcher named).
// An unsaved text's front matter as the core reads it, keys and refusal with its file line.
TEST_F(WorkspaceOverTheBridge, ReadsAnUnsavedFrontMatter) {
  start();
  const std::string text = "\xEF\xBB\xBF---\nslug: p\ntitle: P\ndescription: D\ncontext: [a, b]\n---\n\nBody\n";
  HttpReply read = call("read_front_matter", R"({"id":{"kind":"prompt","slug":"p"},"text":)" + json_text(text) + "}");
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_NE(read.body.find(R"("found":true)"), std::string::npos) << read.body;
  EXPECT_NE(read.body.find(R"({"key":"context","type":"list","text":"","items":["a","b"],"first_line":5,"last_line":5,"rewrite":"flow"})"),
            std::string::npos)
      << read.body;
  EXPECT_NE(read.body.find(R"("line":5,"key":"context")"), std::string::npos) << read.body;
}

// A field edit written by the core: only the edited key's line changes, the mark and the
// comment stay, CRLF is written as LF; a YAML that does not read is refused in its words.
TEST_F(WorkspaceOverTheBridge, PatchesAnUnsavedFrontMatter) {
  start();
  const std::string text = "\xEF\xBB\xBF---\r\ndescription: >\r\n  Folded\r\n  text\r\n# hint\r\nargument-hint: <file>\r\n---\r\nBody\r\n";
  HttpReply patched = call("patch_front_matter", R"({"id":{"kind":"command","context":{"kind":"global"},"slug":"c"},"text":)" +
                                                     json_text(text) + R"(,"edits":[{"key":"argument-hint","text":"<path>"}]})");
  ASSERT_EQ(patched.status, 200) << patched.body;
  EXPECT_EQ(patched.body, R"({"text":")" "\xEF\xBB\xBF" R"(---\ndescription: >\n  Folded\n  text\n# hint\nargument-hint: <path>\n---\nBody\n","rewrite":null})");
  HttpReply refused = call("patch_front_matter", R"({"id":{"kind":"command","context":{"kind":"global"},"slug":"c"},"text":)" +
                                                     json_text("---\na: [1\n---\n") + R"(,"edits":[{"key":"a"}]})");
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_NE(refused.body.find("YAML error: "), std::string::npos) << refused.body;
}

// A flow's inputs sent as a structured value: printed in block style at their key, the
// keys of each input in the order sent, the comment around them kept.
TEST_F(WorkspaceOverTheBridge, PatchesAStructuredValueIntoAFlow) {
  start();
  HttpReply patched = call("patch_front_matter", R"({"id":{"kind":"flow","slug":"f"},"text":)" +
                                                     json_text("slug: f\n# inputs\ninputs: []\nbody: []\n") +
                                                     R"(,"edits":[{"key":"inputs","json":"[{\"name\":\"a\",\"type\":\"text\"}]"}]})");
  ASSERT_EQ(patched.status, 200) << patched.body;
  EXPECT_EQ(patched.body, R"({"text":"slug: f\n# inputs\ninputs:\n- name: a\n  type: text\nbody: []\n","rewrite":null})");

  // With the entries the editor read: only the changed entry's line, the comment between
  // the entries and a key the editor does not hold kept.
  const std::string inputs = "inputs:\n  - name: a\n    type: text\n    label: kept\n  # then b\n  - name: b\n    type: text\n";
  HttpReply entry = call("patch_front_matter", R"({"id":{"kind":"flow","slug":"f"},"text":)" + json_text(inputs) +
                                                   R"(,"edits":[{"key":"inputs","json":"[{\"name\":\"a\",\"type\":\"text\"},)"
                                                   R"({\"name\":\"b\",\"type\":\"long_text\"}]","json_base":"[{\"name\":\"a\",)"
                                                   R"(\"type\":\"text\"},{\"name\":\"b\",\"type\":\"text\"}]"}]})");
  ASSERT_EQ(entry.status, 200) << entry.body;
  EXPECT_EQ(entry.body, R"({"text":)" + json_text("inputs:\n  - name: a\n    type: text\n    label: kept\n  # then b\n  - name: b\n    type: long_text\n") +
                            R"(,"rewrite":null})");
}

TEST_F(WorkspaceOverTheBridge, AnOutsideEditShowsAtTheNextLoadWithNoListener) {
  start();
  const std::string memory = R"({"id":{"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":""}})";
  const std::string prompt = R"({"id":{"kind":"prompt","slug":"p"}})";
  write_file(clone / "contexts/team/memories/AGENTS.md", "Changed.\n");
  HttpReply first = call("load", memory);
  EXPECT_TRUE(first.body.starts_with(R"({"text":"Changed.\n")")) << first.body;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string edited = kPrompt + "Outside.\n";
  write_file(clone / "prompts/p.md", edited);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  HttpReply second = call("load", prompt);
  EXPECT_TRUE(second.body.starts_with(R"({"text":)" + json_text(edited))) << second.body;
  EXPECT_EQ(call("reload_workspace").body, "null");
  EXPECT_TRUE(call("load", prompt).body.starts_with(R"({"text":)" + json_text(edited)));
}

TEST_F(WorkspaceOverTheBridge, AMissingRepositoryNeedsRecovery) {
  start();
  std::filesystem::remove_all(clone / ".git");
  HttpReply saved = call("save", R"({"id":{"kind":"skill","context":{"kind":"named","slug":"new"},"slug":"s"},)"
                                 R"("text":"---\nname: s\ndescription: d\n---\nBody\n"})");
  // The mounted clone's identity no longer reads, so the gate refuses before the save
  // looks at the folder.
  EXPECT_EQ(saved.status, 400);
  EXPECT_EQ(saved.body, R"({"kind":"repository_access","reason":"recovery"})");
  EXPECT_FALSE(std::filesystem::exists(clone / "contexts/new"));
  EXPECT_EQ(call("list").body, R"({"kind":"repository_access","reason":"recovery"})");
}

TEST_F(WorkspaceOverTheBridge, LinksAndPipesInTheCloneAreNeitherFollowedNorOpened) {
  veltrix::testing::TempDir outside;
  write_file(outside / "skills/evil/SKILL.md", "---\nname: evil\ndescription: d\n---\nBody\n");
  write_file(outside / "secret", "token");
  std::filesystem::create_directory_symlink(outside / "skills", clone / "contexts/team/skills");
  std::filesystem::create_symlink(outside / "secret", clone / "memory-meta.yaml");
  std::filesystem::create_directories(clone / "flows");
  ASSERT_EQ(::mkfifo((clone / "flows/pipe.yaml").c_str(), 0600), 0);
  start();  // the load neither follows the links nor hangs on the FIFO

  const auto all = summaries();
  EXPECT_EQ(all.size(), 4u);
  EXPECT_FALSE(summary(all, "skill", "evil"));
  EXPECT_EQ(call("read_working_file_by_path", R"({"path":"memory-meta.yaml"})").body,
            R"("artifact path escapes the data folder: memory-meta.yaml")");
  HttpReply through = call("save", R"({"id":{"kind":"skill","context":{"kind":"named","slug":"team"},"slug":"x"},)"
                                   R"("text":"---\nname: x\ndescription: d\n---\nBody\n"})");
  EXPECT_EQ(through.body, R"("artifact path escapes the data folder: contexts/team/skills/x/SKILL.md")");
  EXPECT_FALSE(std::filesystem::exists(outside / "skills/x"));
}

TEST_F(WorkspaceOverTheBridge, AScaffoldFolderLinkedOutOfTheCloneIsNeverEntered) {
  veltrix::testing::TempDir outside;
  std::filesystem::create_directory_symlink(outside.path(), clone / "contents");
  start();
  EXPECT_EQ(call("data_folder_boot").body, R"({"status":"selected","path":)" + json_text(clone.string()) +
                                               R"(,"mounted":false})");
  EXPECT_EQ(call("list").body, R"({"kind":"repository_access","reason":"recovery"})");
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST_F(WorkspaceOverTheBridge, CreateQueryAndRender) {
  start();
  HttpReply created = call("create_artifact", R"({"spec":{"kind":"content","slug":"guide","title":"Guide",)"
                                              R"("description":"D","featured":true,"category":"ops"}})");
  EXPECT_EQ(created.body, R"({"kind":"content","slug":"guide"})");
  EXPECT_EQ(read_file(clone / "contents/guide.md"),
            "---\nslug: guide\ntitle: Guide\ndescription: D\nfeatured: true\ncategory: ops\n---\n\n");
  EXPECT_EQ(call("create_artifact", R"({"spec":{"kind":"prompt","slug":"p","title":"P","description":"D"}})").body,
            R"("an artifact already exists at data/prompts/p.md")");

  const std::string prompt = json_text("---\nslug: q\ntitle: Q\ndescription: D\n---\n\n"
                                         "<!-- block: content_ref slug=guide -->\n");
  HttpReply rendered = call("render_prompt", R"({"text":)" + prompt + "}");
  EXPECT_EQ(rendered.status, 200) << rendered.body;
  EXPECT_TRUE(rendered.body.starts_with(R"({"text":")")) << rendered.body;
  EXPECT_EQ(call("render_prompt", R"({"text":"no fence"})").body,
            R"("missing or unterminated `---` frontmatter fence")");
  EXPECT_EQ(call("referrers", R"({"id":{"kind":"content","slug":"guide"}})").body, "[]");

  // The body commands pass no gate: they answer during recovery and without a context.
  std::filesystem::remove_all(clone / ".git");
  call("save", R"({"id":{"kind":"prompt","slug":"p"},"text":)" + json_text(kPrompt) + "}");
  EXPECT_EQ(call("search_index").body, R"({"kind":"repository_access","reason":"recovery"})");
  HttpReply segments = bridge->command("segment_content", R"({"body":"<a>x</a>"})");
  EXPECT_EQ(segments.body, R"([{"emitted":true,"text":"<a>x</a>"}])");
}

TEST_F(WorkspaceOverTheBridge, RootSideFilesAreSavedUnderTheirHashGuard) {
  start();
  EXPECT_EQ(call("categories_registry").body, R"({"entries":[],"exists":false,"parse_error":null,"hash":null})");
  const std::string rows = R"([{"kind":"prompt","key":"ops","label":"Ops","description":"","draft":false}])";
  HttpReply saved = call("save_categories_registry", R"({"entries":)" + rows + R"(,"expectedHash":null})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_TRUE(saved.body.starts_with(R"({"status":"saved","hash":")")) << saved.body;
  EXPECT_TRUE(std::filesystem::exists(clone / "categories.yaml"));
  // The same stale read again conflicts and writes nothing.
  EXPECT_EQ(call("save_categories_registry", R"({"entries":[],"expectedHash":null})").body,
            R"({"status":"disk_conflict"})");

  HttpReply memories = call("save_memory_meta", R"({"entries":[{"context":"team","subpath":"","category":"ops",)"
                                                R"("featured":true,"draft":false}],"expectedHash":null})");
  EXPECT_TRUE(memories.body.starts_with(R"({"status":"saved")")) << memories.body;
  const auto all = summaries();
  ASSERT_TRUE(summary(all, "memory", ""));
  EXPECT_TRUE(summary(all, "memory", "")->find("featured")->as_bool());
}

}  // namespace
}  // namespace veltrix_bridge::testing
