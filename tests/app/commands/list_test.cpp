// The `list` command over a real data folder: per-kind summaries, the target counts of
// the profile's sync-targets.json, memory-meta.yaml and the pull-request states, and
// what each broken or missing input leaves out.
#include "app/commands/list.hpp"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/data/artifact_ids.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/sync/runtime.hpp"
#include "bench/corpus_generator.hpp"
#include "bench/mixed_corpus.hpp"
#include "core/validate/flow.hpp"
#include "core/validate/prompt.hpp"
#include "core/json/reader.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/expected_matchers.hpp"
#include "support/thread_state.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::testing::Succeeds;
using ipc::dto::ArtifactSummary;
using veltrix::model::ArtifactId;
using Scope = veltrix::model::context_scope::Context;

std::uint32_t clamp_hard(const veltrix::validate::Findings& findings) {
  return static_cast<std::uint32_t>(veltrix::validate::count_hard(findings));
}

class ListCommand : public testing::DataFolderTest {
 protected:
  std::vector<ArtifactSummary> listed() {
    auto answer = send("list");
    EXPECT_TRUE(answer.ok) << answer.json;
    // The summaries again through the body, for field-wise checks.
    auto guard = repository_access::admit_repository(app(), test_app.current_headers());
    EXPECT_THAT(guard, Succeeds());
    auto summaries = list(std::move(*guard), app(), lib::State<ManagedWorkspace>{workspace()});
    EXPECT_TRUE(summaries) << summaries.error();
    // The answer is written in slices beside the summaries: the vector's own text.
    if (summaries) {
      EXPECT_EQ(answer.json, veltrix::record::to_json_text(*summaries));
    }
    return summaries ? *summaries : std::vector<ArtifactSummary>{};
  }
  static const ArtifactSummary& find(const std::vector<ArtifactSummary>& all, const ArtifactId& id) {
    const auto dto = artifact_id_to_dto(id);
    auto found = std::ranges::find_if(all, [&](const ArtifactSummary& s) { return s.id == dto; });
    if (found == all.end()) throw std::runtime_error("not listed: " + veltrix::model::debug_text(id));
    return *found;
  }
  // The profile's targets file, the store's form around `by_context`.
  void targets(std::string_view by_context) {
    veltrix::testing::write_file(profile() / "sync-targets.json",
                                 R"({"_veltrix_store_version":1,"targets":)" + std::string(by_context) + "}");
  }
};

std::string target(std::string_view id, bool paused = false) {
  return R"({"id":")" + std::string(id) + R"(","path":"/t/)" + std::string(id) +
         R"(","added_at":"2026-01-01T00:00:00Z","paused":)" + (paused ? "true" : "false") + "}";
}

TEST_F(ListCommand, AnEmptyWorkspaceListsNothing) {
  load();
  EXPECT_EQ(send("list").json, "[]");
}

TEST_F(ListCommand, EachKindIsSummarisedFromItsOwnFields) {
  files({
      {"contents/c.md", "---\nslug: c\ntitle: C\ndescription: Cd\ncontext: team\ntags:\n- a\nfeatured: true\n"
                        "category: '  ops  '\n---\nBody\n"},
      {"prompts/p.md", "---\nslug: elsewhere\ntitle: P\ndescription: Pd\nfeatured: 'true'\ndraft: true\n"
                       "category: '   '\n---\n\n<!-- block: rich_text -->\nHi\n<!-- /block -->\n"},
      {"flows/f.yaml", "slug: other\ntitle: F\ndescription: Fd\ncontext: team\ninputs: []\nbody: []\n"},
      {"contexts/team/values.yaml", "slug: team\ntitle: T\ndescription: Td\ncategory: ops\nvalues:\n"
                                    "- key: a\n  type: scalar\n  value: x\n- key: b\n  type: scalar\n  value: y\n"},
      {"contexts/team/skills/s/SKILL.md", "---\nname: s\ndescription: Sd\n---\nBody\n"},
      {"contexts/team/commands/go.md", "---\ndescription: Gd\n---\nBody\n"},
      {"contexts/global/agents/a.md", "---\nname: a\ndescription: Ad\n---\nBody\n"},
      {"contexts/team/memories/notes/AGENTS.md", "Remember.\n"},
      {"contents/broken.md", "no front matter\n"},
  });
  load();
  const auto all = listed();
  ASSERT_EQ(all.size(), 9u);

  const auto& content = find(all, ArtifactId{ArtifactId::Content{"c"}});
  EXPECT_EQ(content.title, "C");
  EXPECT_EQ(content.context_tag, "team");
  EXPECT_EQ(content.tags, std::vector<std::string>{"a"});
  EXPECT_TRUE(content.featured);
  EXPECT_EQ(content.category, "ops");

  const auto& prompt = find(all, ArtifactId{ArtifactId::Prompt{"p"}});
  EXPECT_EQ(prompt.slug, "p");
  EXPECT_FALSE(prompt.featured);  // the string "true" is not the boolean
  EXPECT_TRUE(prompt.draft);
  EXPECT_EQ(prompt.category, std::nullopt);

  const auto& flow = find(all, ArtifactId{ArtifactId::Flow{"f"}});
  EXPECT_EQ(flow.slug, "f");  // the file name's slug, not the one written in the file
  EXPECT_EQ(flow.errors, 0u);

  const auto& context = find(all, ArtifactId{ArtifactId::Context{"team"}});
  EXPECT_EQ(context.value_count, 2u);
  EXPECT_EQ(context.category, "ops");
  EXPECT_EQ(context.target_count, 0u);
  EXPECT_TRUE(context.deletable);

  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Skill{Scope::named("team"), "s"}}).title, "s");
  const auto& command = find(all, ArtifactId{ArtifactId::Command{Scope::named("team"), "go"}});
  EXPECT_EQ(command.title, "");
  EXPECT_EQ(command.description, "Gd");
  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Agent{Scope::global(), "a"}}).title, "a");
  const auto& memory = find(all, ArtifactId{ArtifactId::Memory{Scope::named("team"), "notes"}});
  EXPECT_EQ(memory.slug, "notes");
  EXPECT_EQ(memory.errors, 0u);

  const auto& broken = find(all, ArtifactId{ArtifactId::Content{"broken"}});
  EXPECT_EQ(broken.errors, 1u);
  EXPECT_EQ(broken.parse_error, "missing or unterminated `---` frontmatter fence");
  EXPECT_EQ(broken.title, "");
}

TEST_F(ListCommand, FilesThatAreNotUtf8ComeLast) {
  files({{"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n"},
         {"contexts/x/agents/a.md", "---\nname: a\ndescription: caf\xe9\n---\n"}});
  load();
  const auto all = listed();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].id, artifact_id_to_dto(ArtifactId{ArtifactId::Agent{Scope::named("x"), "a"}}));
  EXPECT_EQ(all[1].parse_error, "The file is not valid UTF-8 text");
  EXPECT_EQ(all[1].errors, 1u);
}

TEST_F(ListCommand, TargetCountsComeFromTheProfile) {
  files({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
         {"contexts/team/values.yaml", "slug: team\nvalues: []\n"},
         {"contexts/brennick/values.yaml", "slug: brennick\nvalues: []\n"},
         {"contexts/brennick/skills/s/SKILL.md", "---\nname: s\ndescription: d\n---\nBody\n"}});
  targets(R"({"by_context":{"global":[)" + target("g1") + "," + target("g2", true) + R"(],"team":[)" +
          target("t1") + "]}}");
  load();
  auto all = listed();
  const auto& global = find(all, ArtifactId{ArtifactId::Context{"global"}});
  EXPECT_EQ(global.target_count, 3u);
  EXPECT_FALSE(global.deletable);
  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Context{"team"}}).target_count, 1u);
  EXPECT_FALSE(find(all, ArtifactId{ArtifactId::Context{"brennick"}}).deletable);
  EXPECT_TRUE(find(all, ArtifactId{ArtifactId::Skill{Scope::named("brennick"), "s"}}).deletable);

  // A broken targets file, and then a poisoned sync runtime, leave the built-in count.
  veltrix::testing::write_file(profile() / "sync-targets.json", "{not json");
  all = listed();
  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Context{"global"}}).target_count, 1u);
  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Context{"team"}}).target_count, 0u);
  targets(R"({"by_context":{"global":[)" + target("g1") + "]}}");
  testing::poison(*app().state<sync::ManagedSyncRuntime>());
  all = listed();
  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Context{"global"}}).target_count, 1u);
}

TEST_F(ListCommand, MemoryFlagsComeFromMemoryMetaAndTheLaterEntryWins) {
  files({{"contexts/global/memories/AGENTS.md", "Root.\n"},
         {"contexts/team/memories/a/AGENTS.md", "A.\n"},
         {"memory-meta.yaml", "memories:\n- context: global\n  featured: true\n- context: team\n  subpath: a\n"
                              "  category: ops\n- context: team\n  subpath: a\n  draft: true\n"}});
  load();
  auto all = listed();
  EXPECT_TRUE(find(all, ArtifactId{ArtifactId::Memory{Scope::global(), ""}}).featured);
  const auto& a = find(all, ArtifactId{ArtifactId::Memory{Scope::named("team"), "a"}});
  EXPECT_TRUE(a.draft);
  EXPECT_EQ(a.category, std::nullopt);

  veltrix::testing::write_file(root / "memory-meta.yaml", "memories: [");
  all = listed();
  EXPECT_FALSE(find(all, ArtifactId{ArtifactId::Memory{Scope::global(), ""}}).featured);
}

TEST_F(ListCommand, PullRequestStatesJoinByRepositoryPathAndTheLegacyMemoryName) {
  files({{"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n"},
         {"contexts/team/memories/AGENTS.md", "Notes.\n"},
         {"contents/c.md", "---\nslug: c\ntitle: C\ndescription: D\n---\nBody\n"}});
  load();
  {
    auto runtime = app().state<pr::ManagedPrRuntime>();
    auto held = runtime->lock();
    (*held)->files["prompts/p.md"] = pr::FilePrState{7, "abc", true};
    (*held)->files["contexts/team/memories/CLAUDE.md"] = pr::FilePrState{9, std::nullopt, false};
  }
  auto all = listed();
  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Prompt{"p"}}).pr_state,
            (ipc::dto::pr::PrFileStateDto{7, "abc", true}));
  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Memory{Scope::named("team"), ""}}).pr_state,
            (ipc::dto::pr::PrFileStateDto{9, std::nullopt, false}));
  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Content{"c"}}).pr_state, std::nullopt);

  testing::poison(*app().state<pr::ManagedPrRuntime>());
  all = listed();
  EXPECT_EQ(find(all, ArtifactId{ArtifactId::Prompt{"p"}}).pr_state, std::nullopt);
}

// A thread that holds the runtime's lock may go on to take the workspace's (the poller's
// snapshot once did): a list waiting for the runtime's must not hold the workspace's
// meanwhile, or the two wait for each other for good.
TEST_F(ListCommand, AListWaitingForThePullRequestStatesHoldsNoWorkspace) {
  files({{"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n"}});
  load();
  auto runtime = app().state<pr::ManagedPrRuntime>();
  std::optional<pr::ManagedPrRuntime::Access> polling(runtime->lock().value());
  std::atomic<pid_t> lister = 0;
  auto listed_list = std::async(std::launch::async, [&] {
    lister = veltrix::testing::this_thread_id();
    auto guard = repository_access::admit_repository(app(), test_app.current_headers());
    return guard && list(std::move(*guard), app(), lib::State<ManagedWorkspace>{workspace()}).has_value();
  });
  // The list is asleep on the runtime's lock, which the test holds.
  while (lister == 0 || !veltrix::testing::thread_sleeps(lister)) std::this_thread::yield();
  // As the snapshot does next: the workspace's lock, with the runtime's still held.
  auto snapshot = std::async(std::launch::async, [&] { return workspace()->lock().has_value(); });
  const bool taken = snapshot.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  polling.reset();
  EXPECT_TRUE(taken) << "the list held the workspace while it waited for the pull-request states";
  EXPECT_TRUE(snapshot.get());
  EXPECT_TRUE(listed_list.get());
}

// Thousands of artifacts of every kind (embedding chains, flows above them, broken and
// non-UTF-8 files among them): the answer, written in slices on several threads, is the
// vector's text byte for byte, and each summary equals the one built alone.
TEST_F(ListCommand, ALargeFolderIsAnsweredAsItsSummariesWrite) {
  veltrix::bench::MixedCorpus mixed = veltrix::bench::mixed_corpus(5'000);
  veltrix::bench::write_data_folder(root, mixed, {100, 100, 100, 100});
  files({{"prompts/cycle-a.md", "---\nslug: cycle-a\ntitle: A\ndescription: D\n---\n\n"
                                "<!-- block: prompt_ref slug=cycle-b -->\n"},
         {"prompts/cycle-b.md", "---\nslug: cycle-b\ntitle: B\ndescription: D\n---\n\n"
                                "<!-- block: prompt_ref slug=cycle-a -->\n"},
         {"contents/broken.md", "no front matter\n"},
         {"contexts/x/agents/latin1.md", "---\nname: a\ndescription: caf\xe9\n---\n"}});
  load();
  const auto all = listed();
  ASSERT_GT(all.size(), 5'000u);
  EXPECT_EQ(all.back().parse_error, "The file is not valid UTF-8 text");
  const auto& cycle = find(all, ArtifactId{ArtifactId::Prompt{"cycle-a"}});
  EXPECT_EQ(cycle.errors, 1u);

  const TargetCounts counts = target_counts(app());
  auto held = workspace()->lock();
  ASSERT_TRUE(held);
  const veltrix::workspace::Workspace& loaded = **held;
  const MemoryMetaIndex memories = memory_meta_index(loaded.root());
  const std::optional<pr::FilePrStates> no_states;
  const veltrix::validate::EmbeddingIndex embeddings(loaded.corpus());
  const SummaryContext context{loaded.corpus(), counts, memories, no_states, embeddings};
  // The entries in the workspace's order, then the one file that is not UTF-8 text.
  ASSERT_EQ(loaded.entries().size() + 1, all.size());
  std::size_t i = 0;
  for (const auto& [id, entry] : loaded.entries()) {
    // Validated alone, with the walk of each artifact's own embeddings.
    ArtifactSummary alone = build_artifact_summaries(id, entry.text, context);
    const auto& corpus = loaded.corpus();
    if (const auto* prompt = corpus.prompt(alone.slug); prompt && id.kind() == veltrix::model::ArtifactKind::Prompt) {
      alone.errors = clamp_hard(veltrix::validate::validate_prompt(*prompt, corpus));
    } else if (const auto* flow = corpus.flow(alone.slug); flow && id.kind() == veltrix::model::ArtifactKind::Flow) {
      alone.errors = clamp_hard(veltrix::validate::validate_flow(*flow, corpus));
    }
    ASSERT_EQ(all[i++], alone) << veltrix::model::debug_text(id);
  }
}

// What a list read from a skill, command or agent is kept for the next list only while
// the text is the same: an edit of the same length, a fix and a break are each seen.
TEST_F(ListCommand, AChangedTextIsReadAgain) {
  const ArtifactId agent{ArtifactId::Agent{Scope::named("x"), "a"}};
  const ArtifactId skill{ArtifactId::Skill{Scope::named("x"), "s"}};
  const ArtifactId command{ArtifactId::Command{Scope::named("x"), "c"}};
  files({{"contexts/x/agents/a.md", "---\nname: a\ndescription: AAA\n---\n"},
         {"contexts/x/skills/s/SKILL.md", "no front matter\n"},
         {"contexts/x/commands/c.md", "---\ndescription: Cd\n---\nBody\n"}});
  load();
  auto all = listed();
  EXPECT_EQ(find(all, agent).description, "AAA");
  EXPECT_EQ(find(all, skill).errors, 1u);
  EXPECT_EQ(find(listed(), command).description, "Cd");  // a second list from the kept summaries

  files({{"contexts/x/agents/a.md", "---\nname: a\ndescription: BBB\n---\n"},
         {"contexts/x/skills/s/SKILL.md", "---\nname: s\ndescription: Sd\n---\nBody\n"},
         {"contexts/x/commands/c.md", "no front matter\n"}});
  load();
  all = listed();
  EXPECT_EQ(find(all, agent).description, "BBB");
  EXPECT_EQ(find(all, skill).errors, 0u);
  EXPECT_EQ(find(all, skill).description, "Sd");
  EXPECT_EQ(find(all, command).parse_error, "missing or unterminated `---` frontmatter fence");
  EXPECT_EQ(find(all, command).description, "");
}

// What set-up reads ahead stands in for the first list's own reading of skills,
// commands and agents: the list answers as without it, the pull-request state of the
// moment joined, and a text changed since read again.
TEST_F(ListCommand, SummariesReadAheadAnswerAsTheListsOwn) {
  const ArtifactId skill{ArtifactId::Skill{Scope::named("ahead"), "s"}};
  const ArtifactId agent{ArtifactId::Agent{Scope::named("ahead"), "a"}};
  const ArtifactId command{ArtifactId::Command{Scope::named("ahead"), "c"}};
  files({{"contexts/ahead/skills/s/SKILL.md", "---\nname: s\ndescription: Sd\n---\nBody\n"},
         {"contexts/ahead/agents/a.md", "---\nname: a\ndescription: AAA\n---\n"},
         {"contexts/ahead/commands/c.md", "no front matter\n"}});
  load();
  read_text_summaries_ahead(app());
  {
    auto runtime = app().state<pr::ManagedPrRuntime>();
    auto held = runtime->lock();
    (*held)->files["contexts/ahead/skills/s/SKILL.md"] = pr::FilePrState{3, "def", false};
  }
  files({{"contexts/ahead/agents/a.md", "---\nname: a\ndescription: BBB\n---\n"}});
  load();
  const auto all = listed();
  EXPECT_EQ(find(all, skill).description, "Sd");
  EXPECT_EQ(find(all, skill).pr_state, (ipc::dto::pr::PrFileStateDto{3, "def", false}));
  EXPECT_EQ(find(all, agent).description, "BBB");
  EXPECT_EQ(find(all, command).parse_error, "missing or unterminated `---` frontmatter fence");
  EXPECT_EQ(find(all, command).errors, 1u);
}

TEST_F(ListCommand, APoisonedWorkspaceFailsTheCommand) {
  testing::poison(*workspace());
  EXPECT_EQ(send("list").json, R"("workspace lock poisoned")");
}

}  // namespace
}  // namespace veltrix_lib::commands
