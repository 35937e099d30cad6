// The composer's queries over HTTP on real clones whose main is pushed to a bare
// origin and fetched before the bridge starts: the paths ahead of main, the publishable
// artifacts, a skill's files, the classification of touched artifacts and the in-app
// renames with their ledger.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/pr/rename_ledger.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// The values file of the global context, which the clones of these tests are created with.
constexpr const char* kGlobal = "slug: global\nvalues: []\n";

// This and the next two builders spell artifact ids the way the replies do. Whole bodies are
// compared as text, so key order matters, and the slug goes in unescaped: it must hold nothing
// that JSON would escape.
std::string prompt(std::string_view slug) { return R"({"kind":"prompt","slug":")" + std::string(slug) + R"("})"; }
std::string skill(std::string_view slug) {
  return R"({"kind":"skill","context":{"kind":"global"},"slug":")" + std::string(slug) + R"("})";
}
std::string memory(std::string_view subpath) {
  return R"({"kind":"memory","context":{"kind":"global"},"subpath":")" + std::string(subpath) + R"("})";
}
// One expected element of a classify_dirty_ops answer. The id is JSON already and goes in bare,
// while the operation gets its quotes here.
std::string row(const std::string& id, std::string_view operation, bool no_op) {
  return R"({"artifact_id":)" + id + R"(,"operation":")" + std::string(operation) + R"(","no_op":)" +
         (no_op ? "true" : "false") + "}";
}

class PublishableSetsOverTheBridge : public MountedCloneTest {
 protected:
  // Publishes what mounting added (the folder scaffold), leaving the memories as they
  // are, so that main and the working tree start out equal.
  void publish_scaffold() {
    // Run this after start(), since mounting writes the files committed here. The exclusion keeps
    // the move of a memory from CLAUDE.md to AGENTS.md out of the commit, so main still carries
    // the legacy name that the ahead list expects.
    repos.git(clone, {"add", "--all", "--", ".", ":!contexts/global/memories"});
    repos.git(clone, {"commit", "--quiet", "-m", "scaffold"});
    repos.git(clone, {"push", "--quiet", "origin", "HEAD:main"});
    repos.git(clone, {"fetch", "--quiet", "origin"});
  }
};

TEST_F(PublishableSetsOverTheBridge, TheAheadSetAndItsArtifacts) {
  clone = repos.published_clone({{"contexts/global/values.yaml", kGlobal},
                                 {"prompts/crlf.md", "a\nb\n"},
                                 {"prompts/bom.md", "x\n"},
                                 {"prompts/newline.md", "y\n"},
                                 {"prompts/gone.md", "g\n"},
                                 {"prompts/conflicted.md", "c\n"},
                                 {"contexts/global/skills/review/SKILL.md", "s\n"},
                                 {"contexts/global/skills/review/ref.md", "r\n"},
                                 {"contexts/global/memories/team/CLAUDE.md", "t\n"},
                                 {".gitignore", "*.tmp\n"}});
  start();
  publish_scaffold();
  // This file and the next two differ from main just in line endings, a byte order mark or the
  // final newline. They are in neither expected list: such a difference does not put a file ahead
  // of main.
  write_file(clone / "prompts/crlf.md", "a\r\nb\r\n");
  write_file(clone / "prompts/bom.md", "\xEF\xBB\xBFx\n");
  write_file(clone / "prompts/newline.md", "y");
  fs::remove(clone / "prompts/gone.md");
  // Conflict markers leave the file ahead of main but keep its prompt out of the publishable ids.
  write_file(clone / "prompts/conflicted.md", "<<<<<<< ours\nc\n=======\nd\n>>>>>>> theirs\n");
  write_file(clone / "prompts/new.md", "n\n");
  // Matched by *.tmp in the clone's .gitignore, so it must appear in neither list.
  write_file(clone / "scratch.tmp", "ignored\n");
  // The skill is gone from disk but still on main: its two files are listed as ahead, and together
  // they give one publishable id.
  fs::remove_all(clone / "contexts/global/skills/review");
  // With no SKILL.md on disk or on main there is no skill to publish, so this path is ahead
  // without an id of its own.
  write_file(clone / "contexts/global/skills/ghost/notes.md", "no SKILL.md anywhere\n");
  // Mounting moved the memory to AGENTS.md; here it is back under its legacy name.
  fs::remove(clone / "contexts/global/memories/team/AGENTS.md");
  write_file(clone / "contexts/global/memories/team/CLAUDE.md", "t, edited\n");

  // Asks for the paths and then the ids on the same working tree, so that a path without an id
  // shows up as a difference between the two lists.
  auto ahead_then_ids = [&](const std::string& ahead, const std::string& ids) {
    HttpReply reply = call("list_files_ahead_of_main");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, ahead);
    reply = call("list_publishable_ids");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, ids);
  };
  // This piece lacks its opening bracket and ends with the closing one; common_ids is the other
  // way round, so that one more id can be appended. The order is by bytes, which puts SKILL.md
  // before ref.md.
  const std::string common_ahead =
      R"("contexts/global/memories/team/CLAUDE.md","contexts/global/skills/ghost/notes.md","contexts/global/skills/review/SKILL.md",)"
      R"("contexts/global/skills/review/ref.md","prompts/conflicted.md","prompts/gone.md","prompts/new.md"])";
  const std::string common_ids = "[" + prompt("gone") + "," + prompt("new") + "," + skill("review");
  {
    SCOPED_TRACE("the legacy memory file still on disk");
    ahead_then_ids("[" + common_ahead, common_ids + "]");
  }
  {
    SCOPED_TRACE("the legacy memory file removed, main still carrying it");
    // Edited or deleted, the file differs from main, so the ahead list stays the same. The ids do
    // change: the memory becomes publishable once its legacy file is off the disk.
    fs::remove(clone / "contexts/global/memories/team/CLAUDE.md");
    ahead_then_ids("[" + common_ahead, common_ids + "," + memory("team") + "]");
  }

  // An id that is not a skill gets an empty list rather than an error, although prompts/new.md is
  // itself ahead of main.
  EXPECT_EQ(call("skill_pr_files", R"({"artifactId":)" + prompt("new") + "}").body, "[]");
  EXPECT_EQ(call("skill_pr_files", R"({"artifactId":)" + skill("review") + "}").body,
            R"([{"relative_path":"contexts/global/skills/review/SKILL.md","operation":"delete"},)"
            R"({"relative_path":"contexts/global/skills/review/ref.md","operation":"delete"}])");
  // A context slug of ".." would climb out of the contexts folder if it were joined into a path.
  // The answer is an empty list with no files from elsewhere.
  const std::string escaping = R"({"kind":"skill","context":{"kind":"named","slug":".."},"slug":"global"})";
  EXPECT_EQ(call("skill_pr_files", R"({"artifactId":)" + escaping + "}").body, "[]");
}

TEST_F(PublishableSetsOverTheBridge, AGitThatFailsItsListingsIsAnErrorNeverAnEmptyList) {
  clone = repos.published_clone({{"contexts/global/values.yaml", kGlobal},
                                 {"contexts/global/skills/review/SKILL.md", "s\n"},
                                 {"prompts/a.md", "a\n"}});
  // The bridge inherits this PATH: its git fails the listings while `broken` exists.
  const fs::path broken = repos.root() / "broken";
  veltrix::testing::ScopedEnv env;
  // Read before the override below. The script sets this value again before its exec, so that
  // "git" there finds the real program and not the script itself, which would call itself without
  // end.
  const std::string path = std::string(std::getenv("PATH"));
  // The arguments are padded with spaces so that a subcommand matches as a whole word: "ls-files
  // -z" becomes " ls-files -z ". Other subcommands pass through to the real git even while the
  // marker file exists.
  env.set("PATH", veltrix::testing::write_fake_git(
                      repos.root() / "troubled",
                      "case \" $* \" in *\" ls-files \"*|*\" diff \"*|*\" ls-tree \"*)\n"
                      "  if [ -e " + broken.string() + " ]; then echo 'fatal: not today' >&2; exit 128; fi;;\n"
                      "esac\nPATH=" + path + " exec git \"$@\"")
                          .string() +
                      ":" + path);
  start();
  publish_scaffold();
  // This and the next three writes give each query below something to list: a new prompt, a
  // conflicted one, a changed skill and a workflow type.
  write_file(clone / "prompts/new.md", "n\n");
  write_file(clone / "prompts/a.md", "<<<<<<< mine\na\n=======\nb\n>>>>>>> main\n");
  write_file(clone / "contexts/global/skills/review/SKILL.md", "s, changed\n");
  write_file(clone / "contexts/team/workflow-type.json", R"({"id":"team","name":"T"})");
  struct Case {
    std::string command;
    std::string body;
    std::string listed;  // part of the real answer
  };
  // Each case names a fragment that must be in the healthy answer. Without it, an empty list after
  // the recovery would pass unnoticed.
  for (const Case& c : {Case{"list_files_ahead_of_main", "{}", R"("prompts/new.md")"},
                        Case{"list_publishable_ids", "{}", prompt("new")},
                        Case{"pr_list_divergent_invalid_files", "{}", R"("relative_path":"prompts/a.md")"},
                        Case{"workflow_types_pr_status", "{}", R"("context":"team")"},
                        Case{"skill_pr_files", R"({"artifactId":)" + skill("review") + "}",
                             R"({"relative_path":"contexts/global/skills/review/SKILL.md","operation":"update"})"},
                        Case{"pr_pull_preview", "{}", R"("relative_path":"prompts/new.md")"}}) {
    SCOPED_TRACE(c.command);
    // The failing call comes first and the same call is repeated with git working. This shows that
    // the error is not remembered and that there was something to list all along.
    write_file(broken, "");
    HttpReply reply = call(c.command, c.body);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_NE(reply.body.find("exited exit code: 128"), std::string::npos) << reply.body;
    // The reply gives the exit code but must not carry what git wrote to its error output.
    EXPECT_EQ(reply.body.find("not today"), std::string::npos) << reply.body;
    fs::remove(broken);
    reply = call(c.command, c.body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find(c.listed), std::string::npos) << reply.body;
  }
}

TEST_F(PublishableSetsOverTheBridge, NeverFetchedOnlyUntrackedFilesAreAhead) {
  // The bare origin is empty and nothing is pushed to it, so the clone has no origin/main to
  // compare with.
  clone = repos.clone(repos.bare("lonely.git"), "lonely");
  repos.commit(clone, {{"contexts/global/values.yaml", kGlobal}, {"prompts/tracked.md", "t\n"}});
  repos.git(clone, {"remote", "remove", "origin"});
  start();
  // A plain commit instead of publish_scaffold(), whose push needs the origin removed above. It
  // also leaves the scaffold tracked, so that loose.md is the one untracked file.
  repos.git(clone, {"add", "--all"});
  repos.git(clone, {"commit", "--quiet", "-m", "scaffold"});
  // A changed tracked file is not reported here: without a main there is nothing to tell the
  // change from.
  write_file(clone / "prompts/tracked.md", "changed\n");
  write_file(clone / "prompts/loose.md", "l\n");
  HttpReply reply = call("list_files_ahead_of_main");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"(["prompts/loose.md"])");
  EXPECT_EQ(call("list_publishable_ids").body, "[" + prompt("loose") + "]");
}

TEST_F(PublishableSetsOverTheBridge, TouchedArtifactsAreClassifiedAgainstMain) {
  clone = repos.published_clone({{"contexts/global/values.yaml", kGlobal},
                                 {"prompts/crlf.md", "a\nb\n"},
                                 {"prompts/binary.md", "text\n"},
                                 {"contexts/global/skills/review/SKILL.md", "s\n"},
                                 {"contexts/global/skills/review/ref.md", "r\n"}});
  // Equal to main apart from the line endings. Its row turns into a no-op once main can be read
  // again.
  write_file(clone / "prompts/crlf.md", "a\r\nb\r\n");
  // These bytes are not valid UTF-8. The file must still be classified, as an update both with and
  // without main.
  write_file(clone / "prompts/binary.md", "\xff\xfe\n");
  write_file(clone / "prompts/new.md", "n\n");
  write_file(clone / "contexts/global/skills/review/ref.md", "r2\n");
  // main's branch stays in the bare origin; only the local reference is gone.
  repos.git(clone, {"update-ref", "-d", "refs/remotes/origin/main"});
  start();

  EXPECT_EQ(call("classify_dirty_ops", R"({"artifactIds":[]})").body, "[]");
  const std::string escaping_memory = R"({"kind":"memory","context":{"kind":"global"},"subpath":"../x"})";
  const std::string escaping_skill = R"({"kind":"skill","context":{"kind":"global"},"slug":".."})";
  // Holds eight ids, with crlf first and last. The answer must have eight rows in the same order:
  // duplicates are not folded, and ids that would leave their folder are answered, not refused.
  const std::string ids = R"({"artifactIds":[)" + prompt("crlf") + "," + prompt("binary") + "," + prompt("never") +
                          "," + prompt("new") + "," + skill("review") + "," + escaping_skill + "," +
                          escaping_memory + "," + prompt("crlf") + "]}";
  HttpReply reply = call("classify_dirty_ops", ids);
  EXPECT_EQ(reply.status, 200);
  // Without main, whatever is on disk counts as an update that is not a no-op, even the new prompt
  // and the file that differs in line endings. What is not on disk is a delete with nothing to do.
  EXPECT_EQ(reply.body, "[" + row(prompt("crlf"), "update", false) + "," + row(prompt("binary"), "update", false) +
                            "," + row(prompt("never"), "delete", true) + "," + row(prompt("new"), "update", false) +
                            "," + row(skill("review"), "update", false) + "," + row(escaping_skill, "delete", true) +
                            "," + row(escaping_memory, "delete", true) + "," +
                            row(prompt("crlf"), "update", false) + "]");

  // Brings origin/main back while the bridge runs. Two prompts change their rows: crlf becomes a
  // no-op, in both of its places, and new becomes a create.
  repos.git(clone, {"fetch", "--quiet", "origin"});
  reply = call("classify_dirty_ops", ids);
  EXPECT_EQ(reply.body, "[" + row(prompt("crlf"), "update", true) + "," + row(prompt("binary"), "update", false) +
                            "," + row(prompt("never"), "delete", true) + "," + row(prompt("new"), "create", false) +
                            "," + row(skill("review"), "update", false) + "," + row(escaping_skill, "delete", true) +
                            "," + row(escaping_memory, "delete", true) + "," + row(prompt("crlf"), "update", true) +
                            "]");
  // Beyond the equal answer, this second healthy call gives the bridge a chance to log the
  // recovery again, which the last check forbids.
  EXPECT_EQ(call("classify_dirty_ops", ids).body, reply.body);
  const fs::path log = bridge->home() / "state" / "com.veltrix.app" / "logs" / "veltrix.log";
  const std::string recovered = "classify_dirty_ops: git is trustworthy again";
  // The log is written by another process; give its writer a moment.
  std::string text;
  // Waits at most 50 times 100 ms, about five seconds, and stops as soon as the line is there.
  for (int tries = 0; tries < 50 && text.find(recovered) == std::string::npos; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = fs::exists(log) ? read_file(log) : "";
  }
  const auto first = text.find(recovered);
  ASSERT_NE(first, std::string::npos) << text;
  // Searching from one character past the first hit finds a second line if there is one: the
  // recovery is reported once, not on each healthy call.
  EXPECT_EQ(text.find(recovered, first + 1), std::string::npos) << text;
}

class RenamesOverTheBridge : public MountedCloneTest {
 protected:
  RenamesOverTheBridge() {
    bare = repos.root() / "clone-origin.git";
    clone = repos.published_clone({{"contexts/global/values.yaml", kGlobal},
                                   {"prompts/a.md", "a\n"},
                                   {"prompts/x.md", "x\n"},
                                   {"prompts/y.md", "y\n"}});
    // Changed after the clone is published, since pushes to "origin" would from here on go to the
    // network. That is why publish() below names the bare folder itself.
    repos.git(clone, {"remote", "set-url", "origin", "https://github.com/o/r.git"});
  }

  // The ledger file of the bound clone in the profile folder.
  fs::path bound_ledger() {
    // Needs a running bridge whose ledger file already exists. The first file with the prefix is
    // taken, so the helper counts on a single bound clone in the profile.
    for (const auto& entry : fs::directory_iterator(bridge->config_folder())) {
      if (entry.path().filename().string().starts_with("rename-ledger-clone-v1-")) return entry.path();
    }
    ADD_FAILURE() << "no clone-scoped ledger";
    return {};
  }

  // Records a rename hint as the `rename` command does.
  void hint(std::string_view from, std::string_view to) {
    // A failed ASSERT returns from this helper alone: the test is marked as failed but goes on
    // with its next line.
    ASSERT_TRUE(veltrix_lib::pr::rename_ledger::record_rename_hint(bound_ledger(), from, to).has_value());
  }

  veltrix_lib::pr::rename_ledger::RenameLedger stored() {
    return veltrix_lib::pr::rename_ledger::load_rename_ledger(bound_ledger()).value();
  }

  // Commits `path` as it is on disk, pushes it to the bare origin and fetches main back
  // by the origin's path, the clone's own origin being a GitHub address.
  void publish(const std::string& path) {
    repos.git(clone, {"add", path});
    repos.git(clone, {"commit", "--quiet", "-m", "publish " + path});
    repos.git(clone, {"push", "--quiet", bare.string(), "HEAD:main"});
    // The refspec is spelled out because a fetch from a bare path would otherwise leave
    // refs/remotes/origin/main where it was.
    repos.git(clone, {"fetch", "--quiet", bare.string(), "+refs/heads/main:refs/remotes/origin/main"});
  }

  fs::path bare;
};

TEST_F(RenamesOverTheBridge, OnlyLiveRenamesArePairedAndTheLedgerFollows) {
  start();
  // Comes before the first hint, because bound_ledger() has to find the clone's ledger in the
  // profile folder.
  ASSERT_EQ(call("detect_origin").status, 200);
  EXPECT_EQ(call("pr_list_renames").body, "[]");

  // A->B, then B->C: one pair A->C, and one entry keyed C.
  fs::remove(clone / "prompts/a.md");
  // The text differs from that of a.md, so the expected pair has to come from the hints and not
  // from equal contents.
  write_file(clone / "prompts/c.md", "a, renamed twice\n");
  hint("prompts/a.md", "prompts/b.md");
  hint("prompts/b.md", "prompts/c.md");
  // A cycle, a reverted rename and one of a file main never had.
  hint("prompts/x.md", "prompts/y.md");
  // Back to the starting name: the two hints cancel out and no rename of x.md is left.
  hint("prompts/y.md", "prompts/x.md");
  // x.md is still on disk and reverted.md does not exist, so this hint describes no rename that
  // could be published.
  hint("prompts/x.md", "prompts/reverted.md");
  write_file(clone / "prompts/v.md", "v\n");
  // v.md is on disk, but main has no u.md that it could replace, so it counts as a new file and
  // not as a rename.
  hint("prompts/u.md", "prompts/v.md");
  HttpReply reply = call("pr_list_renames");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"([{"old_id":)" + prompt("a") + R"(,"new_id":)" + prompt("c") + "}]");
  auto ledger = stored();
  // Asking for the list has also rewritten the ledger: the dead hints are gone and the chain is
  // one entry, keyed by the new path and holding the name main knows.
  ASSERT_EQ(ledger.entries.size(), 1u);
  EXPECT_EQ(ledger.entries.begin()->first, "prompts/c.md");
  EXPECT_EQ(ledger.entries.begin()->second.old_path, "prompts/a.md");

  // Merged: main now has C as it is on disk, so the pair and its hint go.
  publish("prompts/c.md");
  // publish() staged c.md alone, so main still has a.md. What ends the rename is that c.md is now
  // on main.
  EXPECT_EQ(call("pr_list_renames").body, "[]");
  EXPECT_TRUE(stored().entries.empty());

}

}  // namespace
}  // namespace veltrix_bridge::testing
