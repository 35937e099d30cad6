// Every reader of git, through the command table where it is a command, with a git that
// exits non-zero, one that runs past its time limit, on its listings, its reads of
// contents and counts or its reads of history and the origin, and with no git to start:
// each answers the failure's text, none a success with an empty list, a count of 0, a
// file read as equal or changed, "no origin" or a date read as "never merged", and the
// next call after git recovers answers the real list. A failure prunes no rename hint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/commands/command_table.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/fs/self_writes.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/revisions.hpp"
#include "app/pr/create/change_set.hpp"
#include "app/pr/create/preflight.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/pr/rename_ledger.hpp"
#include "app/pr/renames.hpp"
#include "app/pr/update/change_set.hpp"
#include "app/pr/update/side_files.hpp"
#include "support/fake_git.hpp"

namespace veltrix_lib::commands::git_failures {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using veltrix::model::ArtifactId;
using veltrix::testing::write_file;
using veltrix_lib::pr::polling::fixture::PollFixture;

constexpr std::string_view kSkill = R"({"kind":"skill","context":{"kind":"global"},"slug":"s"})";
const ArtifactId kSkillId{ArtifactId::Skill{veltrix::model::context_scope::Context::global(), "s"}};
// A memory main holds under its legacy name too: publishing it deletes that file.
const ArtifactId kMemoryId{ArtifactId::Memory{veltrix::model::context_scope::Context::named("team"), ""}};

// What a reader answered: whether it succeeded, and its JSON or its failure's text.
struct Reply {
  bool ok = false;
  std::string text;
};

// A clone with something for every reader to list: a new prompt, a prompt with conflict
// markers, a changed skill file, side files of a context and of the root, and a rename of
// the app's own.
struct GitFailures : PollFixture {
  fs::path mode = fetch.repos().root() / "git-mode";
  fs::path commands = fetch.repos().root() / "git-commands";
  fs::path ledger = profile / "rename-ledger.json";
  fs::path no_git = fetch.repos().root() / "no-git";
  std::string path_with_git;
  git::GitLimits limits;
  git::GitRunner git;
  std::shared_ptr<git::ManagedGitRunner> managed;

  GitFailures() : PollFixture() {
    // Misbehaves on the git commands `commands` names while `mode` names how; every
    // other run, and every run once `mode` is gone, goes to the fixture's wrapper.
    const fs::path bin = veltrix::testing::write_fake_git(
        fetch.repos().root() / "troubled",
        "listing=no\nfor word in $(cat " + commands.string() + " 2>/dev/null); do\n"
        "  case \" $* \" in *\" $word \"*) listing=yes;; esac\n"
        "done\n"
        "if [ $listing = yes ]; then\n"
        "  case \"$(cat " + mode.string() + " 2>/dev/null)\" in\n"
        "    exit) echo 'fatal: not today' >&2; exit 128;;\n"
        "    sleep) sleep 20;;\n"
        "  esac\n"
        "fi\n"
        "exec " + (fetch.bin() / "git").string() + " \"$@\"");
    path_with_git = bin.string() + ":" + fetch.bin().string() + ":/usr/bin:/bin";
    fs::create_directories(no_git);
    limits.common = limits.fetch = limits.history = 1500ms;
    limits.cat_file_session = 1500ms;
    limits.kill_grace = 100ms;
    managed = app().manage(std::make_shared<git::ManagedGitRunner>(git::ManagedGitRunner{git}));
    git_found(true);

    const auto& repos = fetch.repos();
    fetch.advance_origin({{"prompts/old.md", "o\n"},
                          {"prompts/bad.md", "b\n"},
                          {"contexts/global/skills/s/SKILL.md", "---\nname: s\ndescription: d\n---\n"},
                          {"contexts/team/values.yaml", "slug: team\n"},
                          {"memory-meta.yaml", "memories:\n- {context: global, featured: true}\n"},
                          {"workflow-type-denylist.yaml", "blocked:\n- a\n"},
                          {"contexts/team/memories/AGENTS.md", "m\n"},
                          {"contexts/team/memories/CLAUDE.md", "legacy\n"}});
    repos.git(clone(), {"-c", "url.file://" + fetch.bare().string() + ".insteadOf=" + std::string(fetch.origin_url),
                        "pull", "--quiet", "--ff-only", "origin", "main"});
    write_file(clone() / "prompts/new.md", "n\n");
    write_file(clone() / "contexts/team/memories/AGENTS.md", "m changed\n");
    fs::remove(clone() / "contexts/team/memories/CLAUDE.md");
    write_file(clone() / "prompts/bad.md", "<<<<<<< mine\nb\n=======\nc\n>>>>>>> main\n");
    write_file(clone() / "contexts/global/skills/s/SKILL.md", "---\nname: s\ndescription: changed\n---\n");
    write_file(clone() / "contexts/team/origins.yaml", "match_origins:\n  - https://h/t/r\n");
    write_file(clone() / "contexts/team/workflow-type.json", R"({"id":"team","name":"T"})");
    fs::rename(clone() / "prompts/old.md", clone() / "prompts/renamed.md");
    write_file(clone() / "categories.yaml", "content:\n- {key: api, label: API}\n");
    write_file(clone() / "memory-meta.yaml", "memories:\n- {context: global, draft: true}\n");
    runtime->lock().value()->session_loaded = true;
    // A frozen clock: the preview fetches once, then reuses that fetch, whose own git
    // runs carry the standard limits.
    const auto now = std::chrono::steady_clock::now();
    runtime->lock().value()->clock = [now] { return now; };
    if (!pr::rename_ledger::record_rename_hint(ledger, "prompts/old.md", "prompts/renamed.md")) {
      throw std::runtime_error("no rename hint");
    }
    mount();
  }

  const fs::path& clone() const { return fetch.clone(); }

  // Puts git on the PATH of this process and of the runners, or leaves it off.
  void git_found(bool found) {
    env.set("PATH", found ? path_with_git : no_git.string());
    git = git::GitRunner(veltrix::platform::Environment::inherited(), limits);
    managed->runner = git;
  }

  Reply send(std::string command, std::string body = "{}") {
    const ipc::Answer answer =
        testing::call(app(), ipc::command_table(), std::move(command), std::move(body), test_app.current_headers());
    return {answer.ok, answer.json};
  }

  // The change set of a creation or an update carrying `id`, after the live renames both
  // start from when `with_renames`; the planned paths as text.
  Reply plan(bool update, bool with_renames, const ArtifactId& id = kSkillId) {
    auto pairs = with_renames
                     ? renames::live_rename_pairs(git, clone(), pr::rename_ledger::load_rename_ledger(ledger).value())
                     : std::vector<renames::RenamePair>{};
    if (!pairs) return {false, pairs.error()};
    const std::vector changes{ipc::dto::pr::PrFileChangeDto{artifact_id_to_dto(id), pr::create::PrFileOp::Update}};
    ipc::dto::pr::PrBucketSpec bucket;
    bucket.file_changes = changes;
    auto planned = update ? pr::update::plan_update_changes(git, clone(), changes, {}, *pairs)
                          : pr::create::plan_bucket_changes(git, clone(), bucket, *pairs);
    if (!planned) return {false, planned.error().message()};
    std::string text = pairs->empty() ? "" : pairs->front().second;
    for (const auto& operation : planned->operations) text += " " + operation.relative_path;
    return {true, text};
  }
  // The side files of a creation, or of an update, selecting every kind; the planned
  // paths as text, the blocked ones after a "|".
  Reply side_files(bool update) {
    ipc::dto::pr::PrUpdateSpec spec;
    spec.include_registry = spec.include_memory_meta = spec.include_workflow_denylist = true;
    spec.include_workflow_types = spec.include_origins = {"team"};
    std::vector<pr::create::ExpandedOp> operations;
    std::vector<std::string> blocked;
    if (update) {
      auto planned = pr::update::plan_side_files(app(), git, clone(), spec, 1);
      if (!planned) return {false, planned.error().message()};
      operations = std::move(planned->operations);
      blocked = std::move(planned->blocked);
    } else {
      ipc::dto::pr::PrBucketSpec bucket;
      bucket.include_registry = bucket.include_memory_meta = bucket.include_workflow_denylist = true;
      bucket.include_workflow_types = bucket.include_origins = {"team"};
      std::vector<pr::create::BucketChanges> changes(1);
      auto refused = pr::create::add_side_files(git, clone(), {bucket}, changes);
      if (!refused) return {false, refused.error()};
      operations = std::move(changes.front().operations);
      blocked = std::move(*refused);
    }
    std::string text;
    for (const auto& operation : operations) text += operation.relative_path + " ";
    text += "|";
    for (const std::string& path : blocked) text += " " + path;
    return {true, text};
  }

  // A reader of the git layer called directly; its answer as text.
  template <class Answer>
  static Reply direct(const git::GitResult<Answer>& answer) {
    if (!answer) return {false, answer.error().message};
    if constexpr (std::is_same_v<Answer, std::map<std::string, bool>>) {
      std::string text;
      for (const auto& [path, equal] : *answer) text += path + "=" + (equal ? "equal" : "changed") + " ";
      return {true, text};
    } else {
      return {true, std::to_string(*answer)};
    }
  }

  std::string first_commit() const {
    std::string id = fetch.repos().git(clone(), {"rev-list", "--max-parents=0", "HEAD"});
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }
};

// What a reader asks git: listings of paths, contents and counts, or both.
enum GitFailureReads : unsigned { kListings = 1, kContents = 2, kBoth = 3, kHistory = 4, kEvery = 7 };

struct GitFailureCase {
  std::string name;
  std::function<Reply()> read;
  std::string listed;  // part of the real answer
  unsigned reads = kBoth;
  // A command answering a category only: its failure is exactly this JSON.
  std::string category{};
};

// Each case with a git that exits 128, one past its limit and none to start, on the
// commands it reads with, then once git is back.
void run_git_troubles(GitFailures& f, const std::vector<GitFailureCase>& cases) {
  struct Trouble {
    std::string mode;
    std::string commands;
    GitFailureReads reads;
    std::vector<std::string> texts;  // one of them is in the failure
  };
  const std::vector<Trouble> troubles{
      {"exit", "ls-files diff ls-tree", kListings, {"exited exit code: 128"}},
      {"sleep", "ls-files diff ls-tree", kListings, {std::string(git::git_timeout_text)}},
      // A batch git left before answering cannot say how it ended.
      {"exit", "cat-file rev-list rev-parse", kContents, {"exited exit code: 128", "ended before answering every request"}},
      {"sleep", "cat-file rev-list rev-parse", kContents, {"exceeded its timeout"}},
      {"nostart", "", kEvery, {"git was not found"}},
      // Last: a `detect_origin` that succeeds binds the session to the clone, whose own
      // rename ledger is empty.
      {"exit", "log fetch remote symbolic-ref", kHistory, {"exited exit code: 128"}},
      {"sleep", "log fetch remote symbolic-ref", kHistory, {std::string(git::git_timeout_text)}},
  };
  for (const Trouble& trouble : troubles) {
    std::vector<::testing::Matcher<const std::string&>> named;
    for (const std::string& text : trouble.texts) named.push_back(HasSubstr(text));
    write_file(f.commands, trouble.commands);
    for (const GitFailureCase& c : cases) {
      if ((c.reads & trouble.reads) == 0) continue;
      SCOPED_TRACE(c.name + " with a git that does " + trouble.mode + " on " + trouble.commands);
      write_file(f.mode, trouble.mode);
      if (trouble.mode == "nostart") f.git_found(false);
      const Reply failed = c.read();
      EXPECT_FALSE(failed.ok) << failed.text;
      if (c.category.empty()) {
        EXPECT_THAT(failed.text, ::testing::AnyOfArray(named));
      } else {
        EXPECT_EQ(failed.text, c.category);
      }
      EXPECT_THAT(failed.text, Not(HasSubstr("not today")));  // git's own words stay in the log
      fs::remove(f.mode);
      f.git_found(true);
      const Reply recovered = c.read();
      EXPECT_TRUE(recovered.ok) << recovered.text;
      EXPECT_THAT(recovered.text, HasSubstr(c.listed));
    }
  }
}

TEST(GitFailures, EveryReaderAnswersTheFailureThenTheRealList) {
  GitFailures f;
  const std::string root_commit = f.first_commit();
  // A folder's validation answers its verdict as a record.
  const auto validated = [&] {
    Reply reply = f.send("validate_data_folder", R"({"path":")" + f.clone().string() + R"("})");
    reply.ok = reply.ok && reply.text.find(R"("status":"ok")") != std::string::npos;
    return reply;
  };
  const std::vector<GitFailureCase> cases{
      // Main's blobs read by their ids are kept once read, so the set ahead of main meets
      // git's contents only on its first call (tests/app/pr/files_ahead_of_main_test.cpp).
      {"list_files_ahead_of_main", [&] { return f.send("list_files_ahead_of_main"); }, R"("prompts/new.md")", kListings},
      {"list_publishable_ids", [&] { return f.send("list_publishable_ids"); }, R"("slug":"new")", kListings},
      {"origins_pr_status", [&] { return f.send("origins_pr_status"); }, R"("context":"team")"},
      {"workflow_types_pr_status", [&] { return f.send("workflow_types_pr_status"); }, R"("context":"team")"},
      {"pr_list_divergent_invalid_files", [&] { return f.send("pr_list_divergent_invalid_files"); },
       R"("relative_path":"prompts/bad.md")"},
      {"pr_pull_preview", [&] { return f.send("pr_pull_preview"); },
       R"({"relative_path":"contexts/global/skills/s/SKILL.md","hard_invalid":false},)"},
      {"pr_list_renames", [&] { return f.send("pr_list_renames"); }, R"("slug":"renamed")", kListings},
      {"skill_pr_files", [&] { return f.send("skill_pr_files", R"({"artifactId":)" + std::string(kSkill) + "}"); },
       R"({"relative_path":"contexts/global/skills/s/SKILL.md","operation":"update"})"},
      {"the renames of a creation", [&] { return f.plan(false, true); },
       "prompts/renamed.md contexts/global/skills/s/SKILL.md"},
      {"the change set of a creation", [&] { return f.plan(false, false); }, " contexts/global/skills/s/SKILL.md"},
      // A failed read of main's legacy memory file is no "main holds none": the pull
      // request is refused before anything is pushed.
      {"the change set of a memory", [&] { return f.plan(false, false, kMemoryId); },
       "contexts/team/memories/AGENTS.md contexts/team/memories/CLAUDE.md", kContents},
      {"the renames of an update", [&] { return f.plan(true, true); },
       "prompts/renamed.md contexts/global/skills/s/SKILL.md"},
      {"the change set of an update", [&] { return f.plan(true, false); }, " contexts/global/skills/s/SKILL.md"},
      {"pr_origin_main_resolves", [&] { return f.send("pr_origin_main_resolves"); }, "true", kContents},
      {"pr_legacy_memories_on_main", [&] { return f.send("pr_legacy_memories_on_main"); }, "[]", kContents},
      {"classify_dirty_ops",
       [&] { return f.send("classify_dirty_ops", R"({"artifactIds":[)" + std::string(kSkill) + "]}"); },
       R"("operation":"update")", kContents},
      {"list_artifacts_last_modified", [&] { return f.send("list_artifacts_last_modified"); },
       R"("lastModifiedIso":"2)", kHistory},
      {"pr_check_for_updates", [&] { return f.send("pr_check_for_updates"); }, R"("commit_count")", kHistory},
      {"detect_origin", [&] { return f.send("detect_origin"); }, R"("owner":"o")", kHistory},
      {"validate_data_folder", validated, R"("status":"ok")", kHistory},
      {"categories_registry_status", [&] { return f.send("categories_registry_status"); },
       R"("divergent_from_main":true,"operation":"create")", kContents},
      {"memory_meta_status", [&] { return f.send("memory_meta_status"); },
       R"("divergent_from_main":true,"operation":"update")", kContents},
      {"workflow_denylist_status", [&] { return f.send("workflow_denylist_status"); },
       R"("divergent_from_main":false)", kContents},
      {"the side files of a creation", [&] { return f.side_files(false); },
       "categories.yaml memory-meta.yaml contexts/team/workflow-type.json contexts/team/origins.yaml |", kContents},
      {"the side files of an update", [&] { return f.side_files(true); },
       "categories.yaml memory-meta.yaml contexts/team/workflow-type.json contexts/team/origins.yaml |", kContents},
      {"count_commits_ahead", [&] { return GitFailures::direct(git::count_commits_ahead(f.git, f.clone())); }, "0",
       kContents},
      {"count_commits_behind", [&] { return GitFailures::direct(git::count_commits_behind(f.git, f.clone(), root_commit)); },
       "1", kContents},
      {"disk_matches_origin_main",
       [&] { return GitFailures::direct(git::disk_matches_origin_main(f.git, f.clone(), "contexts/team/values.yaml")); },
       "1", kContents},
      {"disk_matches_head",
       [&] { return GitFailures::direct(git::disk_matches_head(f.git, f.clone(), "memory-meta.yaml")); }, "0",
       kContents},
      {"working_files_match_revision",
       [&] {
         return GitFailures::direct(git::working_files_match_revision(
             f.git, f.clone(), "HEAD", {"prompts/bad.md", "contexts/team/values.yaml"}));
       },
       "contexts/team/values.yaml=equal prompts/bad.md=changed", kContents},
  };
  run_git_troubles(f, cases);
  // No failed listing pruned the hint.
  EXPECT_EQ(pr::rename_ledger::load_rename_ledger(f.ledger).value().entries.size(), 1u);
}

// The commands that also ask the hosting service, on a session bound to the clone and
// signed in as ann, with pull request 7 open: git's failure is answered before any
// request that writes, never as "repository changed", "storage" or an unreachable server.
TEST(GitFailures, EveryHostedCommandAnswersTheFailureThenTheRealAnswer) {
  GitFailures f;
  f.bind();
  {
    ipc::dto::pr::PrSummaryDto seven;
    seven.number = 7;
    seven.branch = "veltrix/ann/x7";
    f.runtime->lock().value()->open_prs = {seven};
  }
  f.attribute("prompts/bad.md", 7);
  f.app().manage(std::make_shared<veltrix_lib::fs::self_writes::RecentSelfWrites>());
  // Main's and the branch's copy of any file is "o".
  f.stand_in.on([](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (request.method != "GET" || !request.target.starts_with("/repos/o/r/contents/")) return std::nullopt;
    return veltrix::testing::hosting::respond(200, R"({"sha":"s","content":"bwo=","encoding":"base64"})");
  });
  const std::string new_prompt = R"({"artifact_id":{"kind":"prompt","slug":"new"},"operation":"create"})";
  const std::vector<GitFailureCase> cases{
      {"load_upstream_artifact",
       [&] { return f.send("load_upstream_artifact", R"({"artifactId":{"kind":"prompt","slug":"old"}})"); }, "o\\n",
       kHistory, R"({"kind":"git"})"},
      {"load_upstream_file_by_path",
       [&] { return f.send("load_upstream_file_by_path", R"({"path":"prompts/old.md"})"); }, "o\\n", kHistory, R"({"kind":"git"})"},
      {"load_branch_file_by_path",
       [&] { return f.send("load_branch_file_by_path", R"({"branch":"veltrix/ann/x7","path":"prompts/old.md"})"); },
       "o\\n", kHistory, R"({"kind":"git"})"},
      {"revert_to_main", [&] { return f.send("revert_to_main", R"({"artifactId":{"kind":"prompt","slug":"bad"}})"); },
       "", kHistory},
      {"pr_revert_to_main_batch", [&] { return f.send("pr_revert_to_main_batch", R"({"paths":["prompts/bad.md"]})"); },
       R"("result":"wrote")", kContents},
      // Main's own copy, so the other rows still read the clone they expect.
      {"pr_revert_file_to_main",
       [&] { return f.send("pr_revert_file_to_main", R"({"path":"workflow-type-denylist.yaml"})"); }, "null",
       kContents},
      {"pr_create",
       [&] {
         return f.send("pr_create", R"({"spec":{"buckets":[{"title":"T","description":"D","file_changes":[)" +
                                        new_prompt + "]}]}}");
       },
       "", kListings | kHistory, R"("git")"},
      {"pr_update",
       [&] {
         return f.send("pr_update", R"({"spec":{"pr_number":7,"commit_message":null,"file_changes":[)" + new_prompt +
                                        "]}}");
       },
       "", kListings | kHistory, R"("git")"},
      {"pr_pull_main",
       [&] { return f.send("pr_pull_main", R"({"spec":{"decisions":[],"expected_origin_main":null}})"); }, "",
       kEvery},
  };
  run_git_troubles(f, cases);
}

}  // namespace
}  // namespace veltrix_lib::commands::git_failures
