// `rename` through the command table on a data clone bound to its pull-request session:
// the referrers rewritten once each before the move, the dry run that leaves every file
// as it was, the start refusals, the moves of each kind with their approvals and side
// files, and the failures after the batch that leave the rename standing.
#include "app/commands/rename.hpp"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/create.hpp"
#include "app/data/paths.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "app/data_folder_fixture.hpp"
#include "platform/log.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::commands::rename {
namespace {

using ipc::Answer;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using Clock = std::chrono::steady_clock;

const git::RepoOrigin kOrigin{"acme", "prompts", "main", std::nullopt};
// A fixed time of approval, so that the approvals recorded by a rename can be compared whole.
const Clock::time_point kGranted = Clock::time_point(std::chrono::hours(3));

const std::string kContent = "---\nslug: a\ntitle: A\ndescription: D\n---\n\nBody a\n";
const std::string kFlow = "slug: f\ntitle: F\ndescription: D\ninputs: []\nbody:\n- type: content_ref\n  slug: a\n";
// The references to content `a` are blocks 0 and 3, with two rich text blocks between them. The
// context tag and the words `keep a` hold the same letter but do not refer to the content, so a
// rename has to leave them alone.
const std::string kPrompt =
    "---\nslug: p\ntitle: P\ndescription: D\ncontext: a\n---\n\n<!-- block: content_ref slug=a -->\n\n"
    "<!-- block: rich_text -->\nkeep a\n<!-- /block -->\n\n<!-- block: rich_text -->\nx\n<!-- /block -->\n\n"
    "<!-- block: content_ref slug=a -->\n";

// Replaces each occurrence and goes on searching after the inserted text, so a replacement that
// contains `from` is not replaced again: `a` to `aa` in `a` ends at `aa`. `from` must not be
// empty, since it would match at every position and the loop would not end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Sets up a git clone bound to the pull-request session, with contents, a flow, a prompt and two
// contexts. The clock and move hooks it uses are global, so they are given back when a test ends.
class RenameArtifact : public veltrix_lib::testing::DataFolderTest {
 protected:
  RenameArtifact() {
    sync::pending_deletes::testing::approval_clock = [] { return kGranted; };
    // Starts the repository afresh, so that its branch and remote are the ones named in `kOrigin`.
    std::filesystem::remove_all(root / ".git");
    repos.git(root, {"init", "-q", "-b", "main"});
    repos.git(root, {"remote", "add", "origin", "https://github.com/acme/prompts.git"});
    // In the memory metadata the first entry has no sub-path and belongs to the root memory of
    // team. The second is for sub-path `m`, where there is no file; the draft memory test moves
    // the root memory onto it.
    files({
        {"contents/a.md", kContent},
        {"flows/f.yaml", kFlow},
        {"prompts/p.md", kPrompt},
        {"contexts/global/values.yaml", "slug: global\ntitle: G\ndescription: D\nvalues: []\n"},
        {"contexts/global/memories/AGENTS.md", "Global.\n"},
        {"contexts/team/values.yaml", "slug: team\ntitle: T\ndescription: D\nvalues: []\n"},
        {"contexts/team/skills/s/SKILL.md", "---\nname: s\ndescription: D\n---\n\n"},
        {"contexts/team/skills/s/assets/logo.png", "\x89PNG"},
        {"contexts/team/commands/go.md", "---\ndescription: D\n---\n\n"},
        {"contexts/team/memories/AGENTS.md", "Root.\n"},
        {"memory-meta.yaml", "memories:\n- {context: team, draft: true, category: ops}\n- {context: team, subpath: m, featured: true}\n"},
    });
    load();
    // The guard lives to the end of the constructor, so the runtime is locked while the session is
    // bound.
    auto held = pr_runtime().lock().value();
    // EXPECT and not ASSERT: the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_EQ(pr::session::bind_session_clone(*held, kOrigin, root), (std::expected<void, std::string>{}));
  }
  ~RenameArtifact() override {
    // Both hooks outlive the test object. The functions put in `before_move` hold references to
    // the fixture, so one left in place would reach a destroyed object in the next test.
    sync::pending_deletes::testing::approval_clock = nullptr;
    testing::before_move = nullptr;
  }

  // `id` is JSON and goes in as it stands. `slug` is put between quotes without escaping, so it
  // must hold no quote or backslash.
  Answer rename(std::string_view id, std::string_view slug) {
    return send("rename", R"({"id":)" + std::string(id) + R"(,"newSlug":")" + std::string(slug) + "\"}");
  }
  pr::ManagedPrRuntime& pr_runtime() { return *app().state<pr::ManagedPrRuntime>(); }
  sync::ManagedSyncRuntime& sync_runtime() { return *app().state<sync::ManagedSyncRuntime>(); }
  // The lock is held only for this expression and the path is returned as a copy, so the callers
  // read the file with the runtime unlocked.
  std::filesystem::path ledger_path() { return pr_runtime().lock().value()->ledger_path; }
  // A ledger that was never written reads as empty text, so a comparison of before and after also
  // works on a fresh clone.
  std::string ledger_text() {
    const auto path = ledger_path();
    return std::filesystem::exists(path) ? read_file(path) : std::string();
  }
  std::vector<sync::DeleteApproval> approvals() { return sync_runtime().lock().value()->clone.delete_approvals; }
  // Runs `work` with the log written to a file of the test, and answers the log.
  std::string logged(const std::function<void()>& work) {
    EXPECT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
    work();
    // The log is shut down before its file is read, so that lines still held back are not missed.
    veltrix::platform::shutdown_log();
    return read_file(dir / "logs" / "veltrix.log");
  }

  veltrix::testing::GitRepos repos;
};

constexpr std::string_view kContentA = R"({"kind":"content","slug":"a"})";

TEST_F(RenameArtifact, EachReferrerIsRewrittenOnceThenTheArtifactMoves) {
  // Referrers come first, in path order, and the move comes last under its new id. The prompt
  // refers to the content twice but is one entry, which makes the total three: two files rewritten
  // and one moved.
  EXPECT_EQ(rename(kContentA, "b"),
            (Answer{true, R"({"entries":[)"
                          R"({"artifact":{"kind":"flow","slug":"f"},"label":"flows/f.yaml","status":{"kind":"applied"}},)"
                          R"({"artifact":{"kind":"prompt","slug":"p"},"label":"prompts/p.md","status":{"kind":"applied"}},)"
                          R"({"artifact":{"kind":"content","slug":"b"},"label":"contents/a.md → contents/b.md",)"
                          R"("status":{"kind":"applied"}}],"applied_count":3,"total_count":3,"interrupted":false})"}));
  // Only the recorded sites changed: the rich text and the prompt's context tag did not.
  EXPECT_EQ(read_file(root / "prompts/p.md"), replaced(kPrompt, "slug=a", "slug=b"));
  EXPECT_EQ(read_file(root / "flows/f.yaml"), replaced(kFlow, "slug: a", "slug: b"));
  // The pattern includes the field name, so the expected body still reads `Body a`.
  EXPECT_EQ(read_file(root / "contents/b.md"), replaced(kContent, "slug: a", "slug: b"));
  EXPECT_FALSE(std::filesystem::exists(root / "contents/a.md"));
  EXPECT_NE(ledger_text().find(R"("old_path": "contents/a.md")"), std::string::npos) << ledger_text();
  // The ledger is keyed by the new path and keeps the old one as a value, both in memory and in
  // the file.
  EXPECT_EQ(pr_runtime().lock().value()->rename_ledger.entries.at("contents/b.md").old_path, "contents/a.md");
  EXPECT_TRUE(approvals().empty());  // a content has no copies
  // The workspace is re-keyed and reindexed: the content's referrers follow it.
  EXPECT_TRUE(send("load", R"({"id":{"kind":"content","slug":"b"}})").ok);
  // Finding the prompt under the new slug takes a fresh index, since the old one knew its
  // references as pointing to `a`.
  EXPECT_NE(send("referrers", R"({"id":{"kind":"content","slug":"b"}})").json.find(R"("kind":"prompt")"),
            std::string::npos);
}

TEST_F(RenameArtifact, AReferrerEditedSinceIndexingFailsTheDryRunAndNothingIsWritten) {
  // The longer pattern starts in the rich text block before it and so hits only the second
  // reference, block 3. Block 0 still names `a`.
  const std::string edited = replaced(kPrompt, "x\n<!-- /block -->\n\n<!-- block: content_ref slug=a",
                                      "x\n<!-- /block -->\n\n<!-- block: content_ref slug=z");
  // No load() follows, so the index still holds block 3 as a reference to `a` while the file says
  // `z`.
  write_file(root / "prompts/p.md", edited);
  const std::string ledger_before = ledger_text();
  // The flow comes before the prompt and would have been rewritten by then if each file were
  // checked and written in turn. Its `not_attempted` shows that the whole batch is tried before
  // the first write. The command itself still answers ok and gives the failure in the entry.
  EXPECT_EQ(rename(kContentA, "b"),
            (Answer{true, R"({"entries":[)"
                          R"({"artifact":{"kind":"flow","slug":"f"},"label":"flows/f.yaml","status":{"kind":"not_attempted"}},)"
                          R"({"artifact":{"kind":"prompt","slug":"p"},"label":"prompts/p.md","status":{"kind":"failed",)"
                          R"("reason":"the reference at Block(3) was not found — the file changed since it was indexed"}},)"
                          R"({"artifact":{"kind":"content","slug":"b"},"label":"contents/a.md → contents/b.md",)"
                          R"("status":{"kind":"not_attempted"}}],"applied_count":0,"total_count":3,"interrupted":true})"}));
  EXPECT_EQ(read_file(root / "flows/f.yaml"), kFlow);
  EXPECT_EQ(read_file(root / "prompts/p.md"), edited);
  EXPECT_EQ(read_file(root / "contents/a.md"), kContent);
  EXPECT_FALSE(std::filesystem::exists(root / "contents/b.md"));
  EXPECT_EQ(ledger_text(), ledger_before);
  EXPECT_TRUE(pr_runtime().lock().value()->rename_ledger.entries.empty());
}

TEST_F(RenameArtifact, StartRefusalsChangeNothing) {
  // These files are written before load(), so the workspace knows them when the refusals are
  // tried.
  write_file(root / "contents/taken.md", kContent);
  write_file(root / "contents/latin.md", "caf\xe9");
  write_file(root / "workflow-type-denylist.yaml", "blocked: [team]\n");
  files({{"contexts/kept/values.yaml", "slug: kept\ntitle: K\ndescription: D\nvalues: []\n"}});
  load();
  // Written after load(), so this file exists only on disk; the check for a taken path has to look
  // there as well as in the workspace.
  write_file(root / "contents/unknown.md", "not in the workspace");
  // The path is copied out first, so the sync runtime is not locked while the targets file is
  // updated.
  std::filesystem::path targets_path = sync_runtime().lock().value()->targets_path;
  ASSERT_TRUE(sync::storage::update_targets(targets_path, [](sync::SyncTargetsBlob& blob) {
    sync::PersistedTarget target;
    target.id = "t1";
    target.path = "/w/t1";
    // One target is enough to make the context `kept` refuse its rename.
    blob.by_context["kept"].push_back(std::move(target));
    return std::expected<void, std::string>();
  }));
  struct Case {
    std::string id;
    std::string slug;
    std::string error;
  };
  // Where two rules apply the expected text fixes which one speaks: `kept` to `global` breaks both
  // the sync target rule and the reserved name, and the targets are reported. In the last row the
  // slug `..` and the ending `.md` join to `...md`, and it is refused as leaving the folder before
  // any lookup can call it missing.
  for (const Case& c : {
           Case{R"({"kind":"context","slug":"brennick"})", "x", "context 'brennick' is protected and cannot be renamed"},
           Case{R"({"kind":"content","slug":"latin"})", "x",
                "contents/latin.md is not valid UTF-8 text; save it as UTF-8 before renaming it"},
           Case{R"({"kind":"content","slug":"none"})", "x", "artifact not found: contents/none.md"},
           Case{R"({"kind":"context","slug":"none"})", "x", "artifact not found: contexts/none/values.yaml"},
           Case{std::string(kContentA), "B", "\"B\" is not a valid kebab-case slug"},
           Case{std::string(kContentA), "a_b", "\"a_b\" is not a valid kebab-case slug"},
           Case{std::string(kContentA), "a.b", "\"a.b\" is not a valid kebab-case slug"},
           Case{R"({"kind":"context","slug":"kept"})", "global",
                "context 'kept' has sync targets — remove them before renaming it"},
           Case{R"({"kind":"context","slug":"team"})", "x",
                "context 'team' is on the workflow-type denylist — remove it there first"},
           Case{std::string(kContentA), "a", "the new slug is the same as the current slug"},
           Case{std::string(kContentA), "taken", "an artifact already exists at contents/taken.md"},
           Case{std::string(kContentA), "unknown", "an artifact already exists at contents/unknown.md"},
           Case{R"({"kind":"memory","context":{"kind":"global"},"subpath":""})", "m",
                std::string(commands::kGlobalSubpathMemory)},
           Case{R"({"kind":"content","slug":".."})", "x", "artifact path escapes the data folder: contents/...md"},
       }) {
    SCOPED_TRACE(c.id + " " + c.slug);
    EXPECT_EQ(rename(c.id, c.slug), (Answer{false, ipc::error_value_from_text(c.error)}));
  }
  // None of the refused renames may touch the file that was in the way, the source or a referrer.
  EXPECT_EQ(read_file(root / "contents/unknown.md"), "not in the workspace");
  EXPECT_EQ(read_file(root / "prompts/p.md"), kPrompt);
  EXPECT_EQ(read_file(root / "contents/a.md"), kContent);
}

TEST_F(RenameArtifact, TheGlobalContextNameAndTheTakenFolderAreRefused) {
  // There is no values file, so this folder is not a context, yet its presence alone blocks the
  // name. The error gives the full path of the folder and not a path inside the data folder.
  files({{"contexts/other/notes.txt", "a folder without values"}});
  // Here team has no sync targets and no denylist entry, so the reserved name is what stops the
  // rename.
  EXPECT_EQ(rename(R"({"kind":"context","slug":"team"})", "global"),
            (Answer{false, ipc::error_value_from_text("\"global\" is reserved and cannot name a context")}));
  EXPECT_EQ(rename(R"({"kind":"context","slug":"team"})", "other"),
            (Answer{false, ipc::error_value_from_text("an artifact already exists at " +
                                                      (root / "contexts/other").string())}));
}

TEST_F(RenameArtifact, ASkillMovesWithItsAssetsAndApprovesItsOldFolder) {
  sync_runtime().lock().value()->poll_notify->try_take();  // no earlier wake-up counts
  EXPECT_TRUE(rename(R"({"kind":"skill","context":{"kind":"named","slug":"team"},"slug":"s"})", "t").ok);
  // A skill takes its slug from its folder, so the `name` inside the file is not rewritten.
  EXPECT_EQ(read_file(root / "contexts/team/skills/t/SKILL.md"), "---\nname: s\ndescription: D\n---\n\n");
  // The asset is not valid UTF-8, so it has to move as bytes and not pass through a text rewrite.
  EXPECT_EQ(read_file(root / "contexts/team/skills/t/assets/logo.png"), "\x89PNG");
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/team/skills/s"));
  // The approval covers the old folder as a whole, with a closing slash and relative to the
  // context, so the asset needs no approval of its own.
  EXPECT_EQ(approvals(), (std::vector<sync::DeleteApproval>{{"team", "skills/s/", kGranted}}));
  // The rename has to wake the poll itself: the signal was emptied above, so a success here comes
  // from this rename.
  EXPECT_TRUE(sync_runtime().lock().value()->poll_notify->try_take());
  // The ledger records the skill by its main file, not by its folder.
  EXPECT_EQ(pr_runtime().lock().value()->rename_ledger.entries.at("contexts/team/skills/t/SKILL.md").old_path,
            "contexts/team/skills/s/SKILL.md");
}

TEST_F(RenameArtifact, ADraftRootMemoryMovesOneLevelDownAndStaysADraft) {
  // An empty sub-path means the root memory. Its new slug becomes a folder below `memories`, so
  // the file goes one level down and does not change its own name.
  EXPECT_TRUE(rename(R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":""})", "m").ok);
  EXPECT_EQ(read_file(root / "contexts/team/memories/m/AGENTS.md"), "Root.\n");
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/team/memories/AGENTS.md"));
  EXPECT_EQ(is_draft_context_file(root, "team", "memories/m/AGENTS.md"), DraftAnswer::draft);
  // The stale entry already kept for the new sub-path went; the moved one keeps its category.
  const auto meta = read_memory_meta(root);
  // Two entries would now claim sub-path `m`: the moved one and the one kept from before. One has
  // to give way, or the lookup of a draft would have two answers.
  ASSERT_EQ(meta.memories.size(), 1u);
  EXPECT_EQ(meta.memories[0].subpath, "m");
  EXPECT_EQ(meta.memories[0].category, "ops");
  // The older entry was featured, so false here shows that the two were not merged.
  EXPECT_FALSE(meta.memories[0].featured);
  // The approval names the file and not the folder, because `memories/` still holds the memory at
  // its new place.
  EXPECT_EQ(approvals(), (std::vector<sync::DeleteApproval>{{"team", "memories/AGENTS.md", kGranted}}));
}

TEST_F(RenameArtifact, AContextMovesItsFolderRewritesItsSlugAndReKeysWhatItHolds) {
  EXPECT_TRUE(rename(R"({"kind":"context","slug":"team"})", "crew").ok);
  EXPECT_FALSE(std::filesystem::exists(root / "contexts/team"));
  // The slug of a context stands inside its values file as well as in the folder name, so the move
  // has to be followed by an edit of that field.
  EXPECT_EQ(read_file(root / "contexts/crew/values.yaml"), "slug: crew\ntitle: T\ndescription: D\nvalues: []\n");
  // What lies inside the context is known by the context's slug too, so the command must load
  // under `crew` without a rename of its own.
  EXPECT_TRUE(send("load", R"({"id":{"kind":"command","context":{"kind":"named","slug":"crew"},"slug":"go"}})").ok);
  EXPECT_TRUE(send("load", R"({"id":{"kind":"context","slug":"crew"}})").ok);
  const auto meta = read_memory_meta(root);
  // Both entries follow the context, including the one for `m`, which has no file.
  ASSERT_EQ(meta.memories.size(), 2u);
  EXPECT_EQ(meta.memories[0].context, "crew");
  EXPECT_EQ(meta.memories[1].context, "crew");
  // A context rename leaves neither delete approvals nor ledger entries, unlike the rename of a
  // single skill or memory.
  EXPECT_TRUE(approvals().empty());
  EXPECT_TRUE(pr_runtime().lock().value()->rename_ledger.entries.empty());
}

TEST_F(RenameArtifact, AFileThatAppearsAtTheNewPathKeepsItsBytes) {
  // The hook creates the file after the check at the start has passed and just before the move,
  // which is the gap in which another program could take the path.
  testing::before_move = [&] { write_file(root / "contents/b.md", "theirs"); };
  const Answer answer = rename(kContentA, "b");
  // `File exists` comes from the write itself and not from the refusal at the start, so the move
  // must create its target without replacing what is there.
  EXPECT_NE(answer.json.find("\"reason\":\"write " + (root / "contents/b.md").string() + ": File exists\""),
            std::string::npos)
      << answer.json;
  EXPECT_EQ(read_file(root / "contents/b.md"), "theirs");
  // The source stays whole when the move fails, so its text is never lost between the two paths.
  EXPECT_EQ(read_file(root / "contents/a.md"), kContent);

  // A command is tried as well as a content. Setting the hook again replaces the first one, which
  // would otherwise write `contents/b.md` once more.
  testing::before_move = [&] { write_file(root / "contexts/team/commands/run.md", "theirs"); };
  const Answer moved = rename(R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"go"})", "run");
  EXPECT_NE(moved.json.find(": File exists\""), std::string::npos) << moved.json;
  EXPECT_EQ(read_file(root / "contexts/team/commands/run.md"), "theirs");
}

TEST_F(RenameArtifact, TheRenameStandsWhenItsLedgerCannotBeWritten) {
  // A folder stands where the ledger file should be, so the write of the ledger fails while the
  // data folder stays writable.
  std::filesystem::create_directories(dir / "ledger-folder");
  pr_runtime().lock().value()->ledger_path = dir / "ledger-folder";
  // The answer is still ok: the ledger is saved after the files have moved, so a failure there is
  // only logged.
  const std::string unwritable = logged([&] { EXPECT_TRUE(rename(kContentA, "b").ok); });
  EXPECT_NE(unwritable.find("rename: persisting the rename ledger failed: "), std::string::npos) << unwritable;
  EXPECT_TRUE(std::filesystem::exists(root / "contents/b.md"));

  // As another command would, on its own thread: the rename holds the workspace's lock,
  // which nobody keeps while taking the runtime's.
  testing::before_move = [&] { std::thread([&] { veltrix_lib::testing::poison(pr_runtime()); }).join(); };
  // The lock fails before the ledger path is used, so the reason is now the poisoned lock and not
  // the folder in the way.
  const std::string poisoned = logged([&] {
    EXPECT_TRUE(rename(R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"go"})", "run").ok);
  });
  EXPECT_NE(poisoned.find("rename: persisting the rename ledger failed: pr runtime lock poisoned"), std::string::npos)
      << poisoned;
  // With the runtime poisoned its lock gives no value, so the proof that the rename stands is
  // taken from disk and not from the ledger.
  EXPECT_TRUE(std::filesystem::exists(root / "contexts/team/commands/run.md"));
}

}  // namespace
}  // namespace veltrix_lib::commands::rename
