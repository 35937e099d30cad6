// Every reader of git, through the command table where it is a command, with a git that
// exits non-zero on its listings and with one that runs past its time limit there: each
// answers the failure's text, none a success with an empty list, and the next call after
// git recovers answers the real list. A failure prunes no rename hint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/command_table.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/git/app_runner.hpp"
#include "app/pr/create/change_set.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/pr/rename_ledger.hpp"
#include "app/pr/renames.hpp"
#include "app/pr/update/change_set.hpp"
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

// What a reader answered: whether it succeeded, and its JSON or its failure's text.
struct Reply {
  bool ok = false;
  std::string text;
};

// A clone with something for every reader to list: a new prompt, a prompt with conflict
// markers, a changed skill file, side files of a context and a rename of the app's own.
struct GitFailures : PollFixture {
  fs::path mode = fetch.repos().root() / "git-mode";
  fs::path ledger = profile / "rename-ledger.json";
  git::GitRunner git;

  GitFailures() : PollFixture() {
    // Misbehaves on the listings while `mode` names how; every other run, and every run
    // once `mode` is gone, goes to the fixture's wrapper.
    const fs::path bin = veltrix::testing::write_fake_git(
        fetch.repos().root() / "troubled",
        "listing=no\ncase \" $* \" in *\" ls-files \"*|*\" diff \"*|*\" ls-tree \"*) listing=yes;; esac\n"
        "if [ $listing = yes ]; then\n"
        "  case \"$(cat " + mode.string() + " 2>/dev/null)\" in\n"
        "    exit) echo 'fatal: not today' >&2; exit 128;;\n"
        "    sleep) sleep 20;;\n"
        "  esac\n"
        "fi\n"
        "exec " + (fetch.bin() / "git").string() + " \"$@\"");
    env.set("PATH", bin.string() + ":" + fetch.bin().string() + ":/usr/bin:/bin");
    git::GitLimits limits;
    limits.common = 1500ms;
    limits.kill_grace = 100ms;
    git = git::GitRunner(veltrix::platform::Environment::inherited(), limits);
    app().manage(std::make_shared<git::ManagedGitRunner>(git::ManagedGitRunner{git}));

    const auto& repos = fetch.repos();
    fetch.advance_origin({{"prompts/old.md", "o\n"},
                          {"prompts/bad.md", "b\n"},
                          {"contexts/global/skills/s/SKILL.md", "---\nname: s\ndescription: d\n---\n"},
                          {"contexts/team/values.yaml", "slug: team\n"}});
    repos.git(clone(), {"-c", "url.file://" + fetch.bare().string() + ".insteadOf=" + std::string(fetch.origin_url),
                        "pull", "--quiet", "--ff-only", "origin", "main"});
    write_file(clone() / "prompts/new.md", "n\n");
    write_file(clone() / "prompts/bad.md", "<<<<<<< mine\nb\n=======\nc\n>>>>>>> main\n");
    write_file(clone() / "contexts/global/skills/s/SKILL.md", "---\nname: s\ndescription: changed\n---\n");
    write_file(clone() / "contexts/team/origins.yaml", "match_origins:\n  - https://h/t/r\n");
    write_file(clone() / "contexts/team/workflow-type.json", R"({"id":"team","name":"T"})");
    fs::rename(clone() / "prompts/old.md", clone() / "prompts/renamed.md");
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

  Reply send(std::string command, std::string body = "{}") {
    const ipc::Answer answer =
        testing::call(app(), ipc::command_table(), std::move(command), std::move(body), test_app.current_headers());
    return {answer.ok, answer.json};
  }

  // The change set of a creation or an update carrying the skill, after the live
  // renames both start from when `with_renames`; the planned paths as text.
  Reply plan(bool update, bool with_renames) {
    auto pairs = with_renames
                     ? renames::live_rename_pairs(git, clone(), pr::rename_ledger::load_rename_ledger(ledger).value())
                     : std::vector<renames::RenamePair>{};
    if (!pairs) return {false, pairs.error()};
    const std::vector changes{ipc::dto::pr::PrFileChangeDto{artifact_id_to_dto(kSkillId), pr::create::PrFileOp::Update}};
    ipc::dto::pr::PrBucketSpec bucket;
    bucket.file_changes = changes;
    auto planned = update ? pr::update::plan_update_changes(git, clone(), changes, {}, *pairs)
                          : pr::create::plan_bucket_changes(git, clone(), bucket, *pairs);
    if (!planned) return {false, planned.error().message()};
    std::string text = pairs->empty() ? "" : pairs->front().second;
    for (const auto& operation : planned->operations) text += " " + operation.relative_path;
    return {true, text};
  }
};

TEST(GitFailures, EveryReaderAnswersTheFailureThenTheRealList) {
  GitFailures f;
  struct Case {
    std::string name;
    std::function<Reply()> read;
    std::string listed;  // part of the real answer
  };
  const std::vector<Case> cases{
      {"list_files_ahead_of_main", [&] { return f.send("list_files_ahead_of_main"); }, R"("prompts/new.md")"},
      {"list_publishable_ids", [&] { return f.send("list_publishable_ids"); }, R"("slug":"new")"},
      {"origins_pr_status", [&] { return f.send("origins_pr_status"); }, R"("context":"team")"},
      {"workflow_types_pr_status", [&] { return f.send("workflow_types_pr_status"); }, R"("context":"team")"},
      {"pr_list_divergent_invalid_files", [&] { return f.send("pr_list_divergent_invalid_files"); },
       R"("relative_path":"prompts/bad.md")"},
      {"pr_pull_preview", [&] { return f.send("pr_pull_preview"); },
       R"("your_changes_kept":[{"relative_path":"contexts/global/skills/s/SKILL.md")"},
      {"pr_list_renames", [&] { return f.send("pr_list_renames"); }, R"("slug":"renamed")"},
      {"skill_pr_files", [&] { return f.send("skill_pr_files", R"({"artifactId":)" + std::string(kSkill) + "}"); },
       R"({"relative_path":"contexts/global/skills/s/SKILL.md","operation":"update"})"},
      {"the renames of a creation", [&] { return f.plan(false, true); },
       "prompts/renamed.md contexts/global/skills/s/SKILL.md"},
      {"the change set of a creation", [&] { return f.plan(false, false); }, " contexts/global/skills/s/SKILL.md"},
      {"the renames of an update", [&] { return f.plan(true, true); },
       "prompts/renamed.md contexts/global/skills/s/SKILL.md"},
      {"the change set of an update", [&] { return f.plan(true, false); }, " contexts/global/skills/s/SKILL.md"},
  };
  struct Trouble {
    std::string mode;
    std::string text;
  };
  for (const auto& [mode, text] : {Trouble{"exit", "exited exit code: 128"},
                                   Trouble{"sleep", std::string(git::git_timeout_text)}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " with a git that does " + mode);
      write_file(f.mode, mode);
      const Reply failed = c.read();
      EXPECT_FALSE(failed.ok) << failed.text;
      EXPECT_THAT(failed.text, HasSubstr(text));
      EXPECT_THAT(failed.text, Not(HasSubstr("not today")));  // git's own words stay in the log
      fs::remove(f.mode);
      const Reply recovered = c.read();
      EXPECT_TRUE(recovered.ok) << recovered.text;
      EXPECT_THAT(recovered.text, HasSubstr(c.listed));
    }
  }
  // No failed listing pruned the hint.
  EXPECT_EQ(pr::rename_ledger::load_rename_ledger(f.ledger).value().entries.size(), 1u);
}

}  // namespace
}  // namespace veltrix_lib::commands::git_failures
