// The revert engine on a real clone with a bare file:// origin: a batch's rows in their
// order (restores, skill units, deletions, refusals), the skipped deletions after a
// failed restore, the whole-batch refusals before any file or blob is touched, the
// legacy-only memories, a folder on main at a plain path, and a committed link that is
// never written through.
#include "app/pr/revert.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/fs/self_writes.hpp"
#include "app/git/revisions.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::revert {
namespace {

namespace fs = std::filesystem;
namespace scope = veltrix::model::context_scope;
using git::RevertedPath;
using git::RevertKind;
using veltrix::model::ArtifactId;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix_lib::fs::self_writes::RecentSelfWrites;

// Reverts local changes in a real clone to what origin/main holds and checks the result rows, the
// files on disk and at times the Git calls made. The fixture publishes a known main and then edits
// the clone, so a path may be changed, missing, added locally or refused. Tests pass paths to
// `run_revert_batch` or `run_single_revert`; a batch restores first and deletes only if no restore
// failed. Writes and deletions are noted in a shared register of recent own changes, built here
// with a clock that stands still so that no entry ages during a test.
RecentSelfWrites still_register() {
  return RecentSelfWrites([] { return std::chrono::steady_clock::time_point{}; });
}

// This helper and the next two build expected rows, so a whole batch result can be compared by
// value, order included.
RevertPathOutcome done(std::string path, RevertKind kind) {
  return {std::move(path), RevertPathResult{RevertPathResult::Done{kind}}};
}
RevertPathOutcome failed(std::string path, std::string message) {
  return {std::move(path), RevertPathResult{RevertPathResult::Failed{std::move(message)}}};
}
RevertPathOutcome skipped(std::string path) { return {std::move(path), RevertPathResult{RevertPathResult::Skipped{}}}; }

// An empty subpath names the memory at the top of the context.
ArtifactId memory(std::string context, std::string subpath) {
  return ArtifactId{ArtifactId::Memory{scope::Context::named(std::move(context)), std::move(subpath)}};
}

// Asking for this file reverts the skill as a unit, with all files in its folder, not this file
// alone.
constexpr std::string_view kSkill = "contexts/team/skills/s/SKILL.md";

// main: a command, a skill with an asset, a memory with both names, a memory with only
// its legacy name and a folder. The clone then edits, adds and removes files.
class RevertEngine : public ::testing::Test {
 protected:
  // Runs after the members are initialised, so main is already published and these edits stay
  // local. c.md, the skill and the readme differ from main, gone.md is missing, added.md and
  // extra.md exist only here, and docs/a.md is left as it was.
  RevertEngine() {
    write_file(clone / "contexts/team/commands/c.md", "local c\n");
    fs::remove(clone / "contexts/team/commands/gone.md");
    write_file(clone / "contexts/team/commands/added.md", "added\n");
    write_file(clone / kSkill, "local skill\n");
    write_file(clone / "contexts/team/skills/s/extra.md", "extra\n");
    write_file(clone / "README.md", "local readme\n");
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failure
  // it returns no rows, so a caller that indexes the result should check the size first.
  std::vector<RevertPathOutcome> batch(const std::vector<std::string>& paths) {
    auto result = run_revert_batch(git, clone, self_writes, paths);
    EXPECT_TRUE(result.has_value()) << result.error();
    if (!result) return {};
    // A successful result may also say that origin/main could not be resolved, which these tests
    // treat as a failure.
    auto* rows = std::get_if<std::vector<RevertPathOutcome>>(&*result);
    EXPECT_NE(rows, nullptr);
    return rows != nullptr ? *rows : std::vector<RevertPathOutcome>{};
  }

  // A git on PATH that logs every call before running the real one.
  git::GitRunner logging_git() {
    // The runner puts two arguments before the subcommand, so the third is the one worth logging.
    // `exec` then hands over to the real Git by its full path, which keeps its output and exit
    // code and avoids finding this script again.
    auto bin = veltrix::testing::write_fake_git(repos.root() / "bin",
                                                "echo \"$3\" >> '" + log.string() + "'; exec /usr/bin/git \"$@\"");
    veltrix::platform::Environment environment = repos.environment();
    // The script's folder comes first, so it is found before the system's Git.
    environment.set("PATH", bin.string() + ":/usr/bin:/bin");
    return git::GitRunner(environment);
  }
  // No log file means Git hasn't been called yet, which reads as empty text.
  std::string logged() { return fs::exists(log) ? read_file(log) : std::string(); }

  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
  // The two contexts differ on purpose: "team" has a memory under both names, while "old" has only
  // CLAUDE.md, the case the engine refuses.
  fs::path clone = repos.published_clone({
      {"contexts/team/commands/c.md", "main c\n"},
      {"contexts/team/commands/gone.md", "gone\n"},
      {std::string(kSkill), "main skill\n"},
      {"contexts/team/skills/s/docs/a.md", "main a\n"},
      {"contexts/team/memories/AGENTS.md", "agents\n"},
      {"contexts/team/memories/CLAUDE.md", "claude\n"},
      {"contexts/old/memories/CLAUDE.md", "old\n"},
      {"contexts/team/folder/inner.md", "inner\n"},
      {"README.md", "readme\n"},
  });
  RecentSelfWrites self_writes = still_register();
  fs::path log = repos.root() / "git.log";
};

TEST_F(RevertEngine, ABatchRestoresFirstDeletesLastAndRefusesInPathOrder) {
  // Ten paths with c.md given twice, so nine distinct ones. The skill adds rows for docs/a.md and
  // extra.md, which makes eleven.
  const auto rows = batch({"contexts/team/commands/added.md", "contexts/old/memories/CLAUDE.md",
                           "contexts/team/commands/c.md", std::string(kSkill), "contexts/team/commands/gone.md",
                           "contexts/team/commands/c.md", "contexts/team/skills/s/extra.md", "README.md",
                           "contexts/team/commands/never.md", "contexts/old/memories/AGENTS.md"});
  const std::string legacy(memory_legacy::kLegacyOnlyRefusal);
  EXPECT_EQ(legacy.size(), 95u);
  // Plain restores come first in the order asked, then the skill's files with their deletion, then
  // plain deletions in the order asked, and the refusals last. The refusals are sorted: AGENTS.md
  // precedes CLAUDE.md although it was asked later. docs/a.md counts as written even though its
  // local copy was never edited.
  EXPECT_EQ(rows, (std::vector<RevertPathOutcome>{
                      done("contexts/team/commands/c.md", RevertKind::Wrote),
                      done("contexts/team/commands/gone.md", RevertKind::Wrote),
                      done("README.md", RevertKind::Wrote),
                      done(std::string(kSkill), RevertKind::Wrote),
                      done("contexts/team/skills/s/docs/a.md", RevertKind::Wrote),
                      done("contexts/team/skills/s/extra.md", RevertKind::Deleted),
                      done("contexts/team/commands/added.md", RevertKind::Deleted),
                      // The asset was also asked as a plain path: gone by then.
                      done("contexts/team/skills/s/extra.md", RevertKind::Noop),
                      done("contexts/team/commands/never.md", RevertKind::Noop),
                      failed("contexts/old/memories/AGENTS.md", legacy),
                      failed("contexts/old/memories/CLAUDE.md", legacy),
                  }));
  EXPECT_EQ(read_file(clone / "contexts/team/commands/c.md"), "main c\n");
  EXPECT_EQ(read_file(clone / "contexts/team/skills/s/docs/a.md"), "main a\n");
  EXPECT_FALSE(fs::exists(clone / "contexts/team/commands/added.md"));
  // The deletion must be registered as the app's own, so that it can be told apart from a change
  // made by someone else.
  EXPECT_TRUE(self_writes.is_recent(clone / "contexts/team/commands/added.md"));
  EXPECT_TRUE(fs::exists(clone / "contexts/old/memories/CLAUDE.md"));
}

TEST_F(RevertEngine, AFailedRestoreSkipsEveryDeletion) {
  // A folder stands where main has a file: its restore fails.
  fs::remove(clone / "README.md");
  // The nested folder keeps README.md from being empty, so it can't simply be replaced by a file.
  fs::create_directories(clone / "README.md/inside");
  const auto rows = batch({"README.md", "contexts/team/commands/added.md", std::string(kSkill)});
  // Three paths give six rows: one for the readme, four for the skill and one for added.md.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<RevertPathResult::Failed>(rows[0].result.value));
  EXPECT_EQ(rows[0].path, "README.md");
  // One failed restore doesn't stop the others, because writing main's content back is still
  // useful. Only deletions are held back.
  EXPECT_EQ(rows[1], done(std::string(kSkill), RevertKind::Wrote));
  EXPECT_EQ(rows[2], done("contexts/team/skills/s/docs/a.md", RevertKind::Wrote));
  EXPECT_EQ(rows[3], skipped("contexts/team/skills/s/extra.md"));
  // The requested skill path appears a second time: its content was written, but the unit as a
  // whole was not finished because extra.md is still there.
  EXPECT_EQ(rows[4], skipped(std::string(kSkill)));
  EXPECT_EQ(rows[5], skipped("contexts/team/commands/added.md"));
  // The rule also holds without a skill in the batch.
  EXPECT_EQ(batch({"README.md", "contexts/team/commands/added.md"})[1], skipped("contexts/team/commands/added.md"));
  EXPECT_TRUE(fs::exists(clone / "contexts/team/commands/added.md"));
  EXPECT_TRUE(fs::exists(clone / "contexts/team/skills/s/extra.md"));
}

TEST_F(RevertEngine, AWholeBatchIsRefusedBeforeAnyBlobOrFileIsTouched) {
  const git::GitRunner counted = logging_git();
  // A backslash, a colon and a parent step are each refused. The valid path placed before the bad
  // one must not be reverted either, so all paths are checked before work starts.
  for (const std::string bad : {"contexts/a\\b.md", "contexts/a:b.md", "contexts/../x.md"}) {
    EXPECT_THAT(run_revert_batch(counted, clone, self_writes, {"contexts/team/commands/c.md", bad}),
                veltrix::testing::FailsWith("invalid path: " + bad));
    EXPECT_THAT(run_single_revert(counted, clone, self_writes, bad), veltrix::testing::FailsWith("invalid path: " + bad));
  }
  // `cat-file` is the call that reads a blob, so its absence shows that no content was fetched.
  EXPECT_EQ(logged().find("cat-file"), std::string::npos) << logged();
  EXPECT_EQ(read_file(clone / "contexts/team/commands/c.md"), "local c\n");

  // Only memories need the listing of contexts/.
  fs::remove(log);
  // The exact log matters: one call resolves main and at most one reads the blob, with no listing
  // in between.
  ASSERT_THAT(run_revert_batch(counted, clone, self_writes, {"contexts/team/commands/c.md"}),
              veltrix::testing::Succeeds());
  // The blob may be kept from an earlier test of this process whose commit had the same id.
  EXPECT_THAT(logged(), ::testing::AnyOf("rev-parse\ncat-file\n", "rev-parse\n"));
}

TEST_F(RevertEngine, OneMemoryPathRevertsAsItsOwnFileUnlessMainHasOnlyItsLegacyName) {
  write_file(clone / "contexts/team/memories/CLAUDE.md", "edited claude\n");
  // Main has both names in "team", so CLAUDE.md is an ordinary file here and the single row shows
  // that AGENTS.md isn't touched with it.
  EXPECT_THAT(run_single_revert(git, clone, self_writes, "contexts/team/memories/CLAUDE.md"),
              veltrix::testing::SucceedsWith(
                  std::vector<RevertedPath>{{"contexts/team/memories/CLAUDE.md", RevertKind::Wrote}}));
  EXPECT_EQ(read_file(clone / "contexts/team/memories/CLAUDE.md"), "claude\n");
  // In "old" main has only CLAUDE.md, so asking for AGENTS.md is refused instead of being taken as
  // a file absent from main.
  EXPECT_THAT(run_single_revert(git, clone, self_writes, "contexts/old/memories/AGENTS.md"),
              veltrix::testing::FailsWith(std::string(memory_legacy::kLegacyOnlyRefusal)));
  // "team" is left out of the list because it has AGENTS.md too.
  EXPECT_THAT(list_legacy_memories(git, clone), veltrix::testing::SucceedsWith(std::vector<ArtifactId>{memory("old", "")}));
}

TEST_F(RevertEngine, AFolderOnMainKeepsTheLocalFile) {
  fs::remove_all(clone / "contexts/team/folder");
  // The path is now a file locally and a folder on main. Treating it as absent from main would
  // delete the user's file.
  write_file(clone / "contexts/team/folder", "a file here\n");
  const std::string refusal = "main carries a folder at contexts/team/folder";
  EXPECT_THAT(run_single_revert(git, clone, self_writes, "contexts/team/folder"), veltrix::testing::FailsWith(refusal));
  // This refusal counts as a failed restore, so the deletion of added.md is skipped as well.
  EXPECT_EQ(batch({"contexts/team/folder", "contexts/team/commands/added.md"}),
            (std::vector<RevertPathOutcome>{failed("contexts/team/folder", refusal),
                                            skipped("contexts/team/commands/added.md")}));
  EXPECT_EQ(read_file(clone / "contexts/team/folder"), "a file here\n");
}

TEST_F(RevertEngine, WithoutOriginMainNothingIsTouched) {
  // Removes the clone's record of main. Without it every file would look like a local addition,
  // and a revert would delete it.
  repos.git(clone, {"update-ref", "-d", "refs/remotes/origin/main"});
  auto result = run_revert_batch(git, clone, self_writes, {"contexts/team/commands/added.md"});
  ASSERT_TRUE(result);
  // The batch reports this as a separate kind of success, while the single revert below returns it
  // as an error text.
  EXPECT_TRUE(std::holds_alternative<OriginMainUnresolved>(*result));
  EXPECT_THAT(run_single_revert(git, clone, self_writes, "contexts/team/commands/added.md"),
              veltrix::testing::FailsWith(std::string(kOriginMainUnresolved)));
  // For the listing, an unresolved main means no legacy memories, not an error.
  EXPECT_THAT(list_legacy_memories(git, clone), veltrix::testing::SucceedsWith(std::vector<ArtifactId>{}));
  EXPECT_TRUE(fs::exists(clone / "contexts/team/commands/added.md"));
}

TEST(RevertThroughALink, ACommittedLinkIsNeverWrittenThroughDeletedThroughOrWalked) {
  veltrix::testing::GitRepos repos;
  // Stands for a folder the clone has no right to change; its files must survive both calls.
  veltrix::testing::TempDir outside;
  write_file(outside / "SKILL.md", "outside\n");
  write_file(outside / "private.md", "private\n");
  const fs::path clone = repos.published_clone({{"contexts/x/commands/c.md", "c\n"}});
  fs::create_directories(clone / "contexts/x/skills");
  // Git stores a link as one entry of its own, so main has nothing beneath "skills/s". Files seen
  // through the link would look like local additions, and deleting them would reach the outside
  // folder.
  fs::create_directory_symlink(outside.path(), clone / "contexts/x/skills/s");
  repos.git(clone, {"add", "-A"});
  repos.git(clone, {"commit", "-q", "-m", "link"});
  // Pushing and fetching puts the link on origin/main, so the revert meets it on both sides.
  repos.git(clone, {"push", "-q", "origin", "main"});
  repos.git(clone, {"fetch", "-q", "origin"});

  const git::GitRunner git{repos.environment()};
  RecentSelfWrites self_writes = still_register();
  (void)run_single_revert(git, clone, self_writes, "contexts/x/skills/s/SKILL.md");
  (void)run_revert_batch(git, clone, self_writes,
                         {"contexts/x/skills/s/SKILL.md", "contexts/x/skills/s/private.md", "contexts/x/skills/s/new.md"});
  // The outcomes of both calls are ignored, since a refusal and a no-op are equally fine. What
  // counts is that nothing outside was rewritten, removed or created, and that the link itself is
  // still in place.
  EXPECT_EQ(read_file(outside / "SKILL.md"), "outside\n");
  EXPECT_EQ(read_file(outside / "private.md"), "private\n");
  EXPECT_FALSE(fs::exists(outside / "new.md"));
  EXPECT_TRUE(fs::is_symlink(clone / "contexts/x/skills/s"));
}

}  // namespace
}  // namespace veltrix_lib::pr::revert
