// memory-meta.yaml through its two commands and its hooks on a real data folder: the
// read, the canonical file a save writes, validation, the redeployment of memories
// whose draft flag a save flips (through the recorded push), and the hooks of
// creating, deleting and renaming memories.
#include "app/side_files/memory_meta.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/commands/command_table.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/repository/access.hpp"
#include "app/sync/apply.hpp"
#include "core/content_hash.hpp"
#include "core/json/writer.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::commands::memory_meta {
namespace {

using veltrix::testing::json_text;
using veltrix::testing::hash_of;
using veltrix::testing::saved;
using ipc::Answer;
using veltrix::model::ArtifactId;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;
using Scope = veltrix::model::context_scope::Context;

const std::string kHeader(veltrix::memory_meta::kHeader);

ArtifactId memory(std::string_view context, std::string subpath) {
  return ArtifactId{ArtifactId::Memory{context == "global" ? Scope::global() : Scope::named(std::string(context)),
                                       std::move(subpath)}};
}

class MemoryMetaCommands : public testing::DataFolderTest {
 protected:
  MemoryMetaCommands() { sync::apply::push_record(app()); }  // records the pushes from here on
  Answer side(std::string command, std::string body = "{}") {
    return testing::call(app(), ipc::command_table(), std::move(command), std::move(body),
                         test_app.current_headers());
  }
  Answer save(std::string_view entries, std::string_view expected = "null") {
    return side("save_memory_meta",
                "{\"entries\":" + std::string(entries) + ",\"expectedHash\":" + std::string(expected) + "}");
  }
  std::vector<sync::apply::PushedFile> pushes() { return sync::apply::push_record(app())->calls(); }
  std::filesystem::path file() const { return root / "memory-meta.yaml"; }
  // Each memory "<context>" or "<context>/<sub-path>" as its AGENTS.md.
  void memories(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      const std::size_t slash = name.find('/');
      const std::string context(name.substr(0, slash));
      const std::string sub = slash == std::string_view::npos ? "" : std::string(name.substr(slash + 1)) + "/";
      write_file(root / "contexts" / context / "memories" / (sub + "AGENTS.md"), "Remember.\n");
    }
  }
};

TEST_F(MemoryMetaCommands, ReadsTheFileAsItStands) {
  const std::string empty = R"({"entries":[],"exists":false,"parse_error":null,"hash":null})";
  EXPECT_EQ(side("memory_meta").json, empty);  // no data folder selected
  load();
  EXPECT_EQ(side("memory_meta").json, empty);
  files({{"memory-meta.yaml", ""}});
  EXPECT_EQ(side("memory_meta").json, R"({"entries":[],"exists":true,"parse_error":null,"hash":")" + hash_of("") + "\"}");
  // File order, and an entry that carries nothing is passed on as read.
  const std::string text = "memories:\n- {context: team, subpath: a, category: ops, draft: true}\n- {context: global}\n";
  files({{"memory-meta.yaml", text}});
  EXPECT_EQ(side("memory_meta").json,
            R"({"entries":[{"context":"team","subpath":"a","category":"ops","featured":false,"draft":true},)"
            R"({"context":"global","subpath":"","category":null,"featured":false,"draft":false}],)"
            R"("exists":true,"parse_error":null,"hash":")" +
                hash_of(text) + "\"}");
  files({{"memory-meta.yaml", "memories: [\n"}});
  EXPECT_TRUE(side("memory_meta").json.starts_with(R"({"entries":[],"exists":true,"parse_error":"YAML error: )"));
}

TEST_F(MemoryMetaCommands, SavesTheCanonicalFile) {
  load();
  memories({"global", "team", "team/a/b", "team/z"});
  const std::string golden = kHeader +
                             "memories:\n- context: global\n  featured: true\n- context: team\n  category: ops\n"
                             "- context: team\n  subpath: a/b\n  draft: true\n";
  EXPECT_EQ(save(R"([{"context":"team","subpath":"a/b","category":null,"featured":false,"draft":true},
                     {"context":"team","subpath":"z","featured":false,"draft":false},
                     {"context":"team","subpath":"","category":"ops","featured":false,"draft":false},
                     {"context":"global","subpath":"","category":null,"featured":true,"draft":false}])"),
            (Answer{true, saved(golden)}));
  EXPECT_EQ(read_file(file()), golden);
  EXPECT_TRUE(self_writes()->is_recent(file()));
  EXPECT_EQ(pushes(), (std::vector<sync::apply::PushedFile>{{root, memory("team", "a/b")}}));  // became a draft

  // Extra keys come back by identity; a repeated key of an element keeps its last value.
  write_file(file(), "memories:\n- {context: team, category: ops, pin: 1}\nowner: ops\n");
  EXPECT_EQ(save(R"([{"context":"x","context":"team","subpath":"","category":"docs","featured":false,"draft":false}])",
                 json_text(hash_of("memories:\n- {context: team, category: ops, pin: 1}\nowner: ops\n"))),
            (Answer{true, saved(kHeader + "memories:\n- context: team\n  category: docs\n  pin: 1\nowner: ops\n")}));
  EXPECT_EQ(save("[]", json_text(hash_of(read_file(file())))), (Answer{true, saved(kHeader + "owner: ops\n")}));
}

TEST_F(MemoryMetaCommands, RefusalsWriteNothing) {
  EXPECT_EQ(save("[]"), (Answer{true, R"({"status":"repo_missing","message":"No data folder is bound. Reconfigure )"
                                      R"(your Veltrix data folder to continue."})"}));
  load();
  files({{"memory-meta.yaml", "{}\n"}});
  const std::string hash = json_text(hash_of("{}\n"));
  EXPECT_EQ(save(R"([{"context":"Bad","subpath":"","featured":true,"draft":false},
                     {"context":"team","subpath":"","featured":true,"draft":false},
                     {"context":"team","subpath":"","featured":false,"draft":true}])",
                 hash),
            (Answer{false, json_text("memory metadata: context \"Bad\" must be \"global\" or a kebab-case context slug; "
                                     "memory metadata: the memory \"team\" / \"(root)\" appears more than once")}));
  EXPECT_EQ(save("[]"), (Answer{true, R"({"status":"disk_conflict"})"}));
  EXPECT_EQ(save("[]", R"("")"), (Answer{true, R"({"status":"disk_conflict"})"}));
  EXPECT_EQ(read_file(file()), "{}\n");
  EXPECT_TRUE(pushes().empty());
}

TEST_F(MemoryMetaCommands, ArgumentsDecodeInOrder) {
  load();
  EXPECT_EQ(side("save_memory_meta", R"({"entries":[{"context":"a"}],"expectedHash":5})"),
            (Answer{false, json_text("invalid args `entries` for command `save_memory_meta`: missing field `subpath`")}));
  const Answer hash = side("save_memory_meta", R"({"entries":[],"expectedHash":5})");
  EXPECT_FALSE(hash.ok);
  EXPECT_TRUE(hash.json.starts_with(R"("invalid args `expectedHash` for command `save_memory_meta`: )")) << hash.json;
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(MemoryMetaCommands, RowsOfMemoriesThatAreGoneAreLeftOutWhileBadRowsStillRefuse) {
  load();
  memories({"team", "team/kept"});
  write_file(root / "contexts/team/memories/legacy/CLAUDE.md", "Not migrated yet.\n");
  veltrix::testing::TempDir outside;
  write_file(outside / "AGENTS.md", "Elsewhere.\n");
  std::filesystem::create_directories(root / "contexts/team/memories");
  std::filesystem::create_directory_symlink(outside.path(), root / "contexts/team/memories/linked");
  // The page sends back the rows of memories deleted meanwhile: the save keeps the rest.
  const std::string rows = R"([{"context":"team","subpath":"","featured":true,"draft":false},
                               {"context":"team","subpath":"kept","category":"ops","featured":false,"draft":false},
                               {"context":"team","subpath":"legacy","featured":true,"draft":false},
                               {"context":"team","subpath":"deleted","featured":true,"draft":false},
                               {"context":"team","subpath":"linked","featured":true,"draft":false},
                               {"context":"gone","subpath":"","featured":true,"draft":false}])";
  const std::string golden = kHeader +
                             "memories:\n- context: team\n  featured: true\n- context: team\n  subpath: kept\n"
                             "  category: ops\n- context: team\n  subpath: legacy\n  featured: true\n";
  EXPECT_EQ(save(rows), (Answer{true, saved(golden)}));
  EXPECT_EQ(read_file(file()), golden);

  // The rules of a row still come first: a hostile sub-path refuses the save, named or not.
  for (std::string_view sub : {".git/config", "~/x", "-rf", "a\\rb"}) {
    SCOPED_TRACE(sub);
    const Answer refused =
        save(R"([{"context":"team","subpath":")" + std::string(sub) + R"(","featured":true,"draft":false}])",
             json_text(hash_of(golden)));
    EXPECT_FALSE(refused.ok) << refused.json;
    EXPECT_EQ(read_file(file()), golden);
  }
}

TEST_F(MemoryMetaCommands, PushesTheMemoriesWhoseDraftFlagFlipped) {
  load();
  memories({"global", "team", "team/a", "team/b", "team/c"});
  const std::string before =
      "memories:\n"
      "- {context: team, subpath: a, draft: true}\n"
      "- {context: team, subpath: b, draft: true}\n"
      "- {context: team, subpath: c, featured: true}\n"
      "- {context: team, subpath: ../x, draft: true}\n"
      "- {context: global, draft: true}\n";
  files({{"memory-meta.yaml", before}});
  const std::string rows = R"([{"context":"team","subpath":"a","featured":true,"draft":false},
                               {"context":"team","subpath":"c","featured":false,"draft":false},
                               {"context":"team","subpath":"","featured":false,"draft":true},
                               {"context":"global","subpath":"","featured":false,"draft":true}])";
  // A conflict pushes nothing.
  EXPECT_EQ(save(rows, json_text(hash_of("memories: []\n"))), (Answer{true, R"({"status":"disk_conflict"})"}));
  EXPECT_TRUE(pushes().empty());

  // Became a draft, no longer one, and a draft no longer sent; "../x" is skipped.
  const Answer answer = save(rows, json_text(hash_of(before)));
  EXPECT_TRUE(answer.json.starts_with(R"({"status":"saved")")) << answer.json;
  EXPECT_EQ(pushes(), (std::vector<sync::apply::PushedFile>{
                          {root, memory("team", "")}, {root, memory("team", "a")}, {root, memory("team", "b")}}));

  // The same flags again push nothing.
  EXPECT_TRUE(save(rows, json_text(hash_of(read_file(file())))).json.starts_with(R"({"status":"saved")"));
  EXPECT_EQ(pushes().size(), 3u);
}

TEST_F(MemoryMetaCommands, AFailedPushWorkerFailsTheAnswerAfterTheSave) {
  load();
  memories({"global"});
  sync::apply::push_record(app())->set_hook(
      [](const sync::apply::PushedFile&) { throw std::runtime_error("target unreachable"); });
  EXPECT_EQ(save(R"([{"context":"global","subpath":"","featured":false,"draft":true}])"),
            (Answer{false, R"("distribution task failed: target unreachable")"}));
  EXPECT_EQ(read_file(file()), kHeader + "memories:\n- context: global\n  draft: true\n");
  // The worker gave the lease back.
  EXPECT_TRUE(repository_access::try_exclusive_lease(app()).has_value());
}

TEST_F(MemoryMetaCommands, APoisonedWorkspaceFailsBoth) {
  testing::poison(*workspace());
  EXPECT_EQ(side("memory_meta"), (Answer{false, R"("workspace lock poisoned")"}));
  EXPECT_EQ(save("[]"), (Answer{false, R"("workspace lock poisoned")"}));
}

TEST(DraftFlips, EveryIdentityOfEitherMap) {
  const DraftMap before{{{"t", "a"}, true}, {{"t", "b"}, false}, {{"t", "c"}, true}};
  const DraftMap after{{{"t", "a"}, true}, {{"t", "b"}, true}, {{"t", "d"}, true}, {{"t", "e"}, false}};
  EXPECT_EQ(flipped_draft_memories(before, after),
            (std::vector<MemoryIdentity>{{"t", "b"}, {"t", "c"}, {"t", "d"}}));
  EXPECT_EQ(draft_flag_map(std::vector<MemoryMetaEntryDto>{{"t", "a", std::nullopt, false, true},
                                                          {"t", "a", std::nullopt, false, false}}),
            (DraftMap{{{"t", "a"}, false}}));
}

// The hooks at library level, on a data folder of their own.
class MemoryHooks : public ::testing::Test {
 protected:
  MemoryHooks() { std::filesystem::create_directories(root / ".git"); }
  std::filesystem::path file() const { return root / "memory-meta.yaml"; }
  veltrix::testing::TempDir dir;
  std::filesystem::path root = dir / "data";
  fs::self_writes::RecentSelfWrites self_writes;
};

TEST_F(MemoryHooks, RecordNewMemory) {
  ASSERT_TRUE(record_new_memory(root, self_writes, "team", "notes", "ops", false, false));
  EXPECT_EQ(read_file(file()), kHeader + "memories:\n- context: team\n  subpath: notes\n  category: ops\n");
  EXPECT_TRUE(self_writes.is_recent(file()));

  // The first entry of the memory takes the new marks and keeps its extra keys.
  write_file(file(), "memories:\n- {context: team, category: ops, pin: 1}\n- {context: team, featured: true}\n");
  ASSERT_TRUE(record_new_memory(root, self_writes, "team", "", std::nullopt, true, true));
  EXPECT_EQ(read_file(file()), kHeader + "memories:\n- context: team\n  featured: true\n  draft: true\n  pin: 1\n"
                                         "- context: team\n  featured: true\n");

  const std::string broken = "memories: [\n";
  write_file(file(), broken);
  auto failed = record_new_memory(root, self_writes, "global", "", "ops", false, false);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("parse " + file().string() + ": YAML error: ")) << failed.error();
  EXPECT_EQ(read_file(file()), broken);

  EXPECT_THAT(record_new_memory(dir / "plain", self_writes, "global", "", "ops", false, false),
              FailsWith("data repo precondition failed"));
  EXPECT_FALSE(std::filesystem::exists(dir / "plain"));
  EXPECT_THAT(record_new_memory("", self_writes, "global", "", "ops", false, false),
              FailsWith("data repo precondition failed"));
}

TEST_F(MemoryHooks, ForgetAndRenameWriteOnlyWhatChanged) {
  // Not in canonical form, so that any rewrite shows.
  const std::string text =
      "memories:\n- {context: team, subpath: a, draft: true}\n- {context: other, featured: true}\n"
      "- {context: team, subpath: a, category: ops}\n- {context: team, featured: true}\n";
  struct Case {
    std::string_view name;
    std::function<std::expected<void, std::string>()> hook;
    std::string after;  // empty: untouched
  };
  const Case cases[] = {
      {"forget every duplicate", [&] { return forget_memory(root, self_writes, "team", "a"); },
       kHeader + "memories:\n- context: other\n  featured: true\n- context: team\n  featured: true\n"},
      {"forget a memory without entry", [&] { return forget_memory(root, self_writes, "team", "zz"); }, ""},
      {"forget a context", [&] { return forget_context_memories(root, self_writes, "team"); },
       kHeader + "memories:\n- context: other\n  featured: true\n"},
      {"forget a context without entries", [&] { return forget_context_memories(root, self_writes, "none"); }, ""},
      {"rename", [&] { return rename_memory_entries(root, self_writes, "team", "crew"); },
       kHeader + "memories:\n- context: crew\n  featured: true\n- context: crew\n  subpath: a\n  draft: true\n"
                 "- context: crew\n  subpath: a\n  category: ops\n- context: other\n  featured: true\n"},
      {"rename to the same slug", [&] { return rename_memory_entries(root, self_writes, "team", "team"); }, ""},
      {"rename a context without entries", [&] { return rename_memory_entries(root, self_writes, "x", "y"); }, ""},
  };
  for (const auto& [name, hook, after] : cases) {
    SCOPED_TRACE(name);
    write_file(file(), text);
    ASSERT_TRUE(hook());
    EXPECT_EQ(read_file(file()), after.empty() ? text : after);
  }
}

TEST_F(MemoryHooks, BrokenAbsentOrUnboundFilesAreLeftAlone) {
  const std::vector<std::function<std::expected<void, std::string>(const std::filesystem::path&)>> hooks = {
      [&](const std::filesystem::path& at) { return forget_memory(at, self_writes, "team", ""); },
      [&](const std::filesystem::path& at) { return forget_context_memories(at, self_writes, "team"); },
      [&](const std::filesystem::path& at) { return rename_memory_entries(at, self_writes, "team", "crew"); },
  };
  const std::string broken = "memories:\n- {context: team}\n- context: [\n";
  for (std::size_t i = 0; i < hooks.size(); ++i) {
    SCOPED_TRACE(i);
    std::filesystem::remove(file());
    EXPECT_TRUE(hooks[i](root));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(hooks[i](""));
    write_file(file(), broken);
    auto failed = hooks[i](root);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("YAML error: ")) << failed.error();
    EXPECT_EQ(read_file(file()), broken);
  }
}

}  // namespace
}  // namespace veltrix_lib::commands::memory_meta
