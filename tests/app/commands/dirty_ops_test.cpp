// The classification of touched artifacts against `origin/main` in real clones, with the
// workspace's view of what is present, and its degraded answers while git cannot be
// trusted.
#include "app/commands/dirty_ops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/data/artifact_ids.hpp"
#include "platform/log.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands::dirty_ops {
namespace {

using veltrix::testing::Succeeds;
using ipc::dto::pr::DirtyClassificationDto;
using ipc::dto::pr::PrFileOp;
using veltrix::model::ArtifactId;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
namespace scope = veltrix::model::context_scope;

ArtifactId prompt(std::string slug) { return ArtifactId{ArtifactId::Prompt{std::move(slug)}}; }
// Skills and memories are built in the global context, so their files lie below
// contexts/global/skills and contexts/global/memories.
ArtifactId skill(std::string slug) { return ArtifactId{ArtifactId::Skill{scope::Context::global(), std::move(slug)}}; }
ArtifactId memory(std::string subpath) {
  return ArtifactId{ArtifactId::Memory{scope::Context::global(), std::move(subpath)}};
}

// `no_op` marks an operation that would leave main as it is: an Update whose content is equal, or
// a Delete of something main does not have.
struct Row {
  ArtifactId id;
  PrFileOp operation;
  bool no_op;
};

// Keeps the order of the rows, and the answers are compared as whole lists, so position counts as
// much as content.
std::vector<DirtyClassificationDto> rows(const std::vector<Row>& expected) {
  std::vector<DirtyClassificationDto> out;
  for (const Row& row : expected) out.push_back({artifact_id_to_dto(row.id), row.operation, row.no_op});
  return out;
}

// The question is derived from the expected rows, so the two lists cannot get out of step when a
// row is added.
std::vector<ArtifactId> ids_of(const std::vector<Row>& expected) {
  std::vector<ArtifactId> ids;
  for (const Row& row : expected) ids.push_back(row.id);
  return ids;
}

class DirtyOps : public ::testing::Test {
 protected:
  // A git that writes each argument list to `calls` and then runs the real git.
  git::GitRunner recording() {
    // The script runs the real git by its absolute path. Looked up through PATH it would find
    // itself again and never end. `$*` joins the arguments with spaces, so each git call adds a
    // line to the log.
    auto bin = veltrix::testing::write_fake_git(repos.root() / "bin",
                                                "printf '%s\\n' \"$*\" >> \"$VELTRIX_FAKE_LOG\"\nexec /usr/bin/git \"$@\"");
    veltrix::platform::Environment environment = repos.environment();
    // The folder of the script goes in front of the old PATH, so `git` resolves to the script
    // while other programs are still found. The environment is a copy, and the plain `git` runner
    // of the fixture stays unrecorded.
    environment.set("PATH", bin.string() + ":" + std::string(*environment.find("PATH")));
    environment.set("VELTRIX_FAKE_LOG", calls.string());
    return git::GitRunner(environment);
  }

  std::vector<DirtyClassificationDto> classify(const git::GitRunner& runner,
                                               const std::filesystem::path& clone,
                                               const std::vector<ArtifactId>& ids) {
    // Loaded anew on each call, so files a test has just written or removed on disk are seen in
    // the presence snapshot.
    auto workspace = veltrix::workspace::Workspace::load(clone);
    EXPECT_THAT(workspace, Succeeds());
    auto rows = classify_dirty_ops(runner, clone, presence_snapshot(*workspace, ids), ids);
    EXPECT_THAT(rows, Succeeds());
    // A failed classification has already been reported above. The empty list lets the caller's
    // comparison go on without reading a value that is not there.
    return rows.value_or(std::vector<DirtyClassificationDto>{});
  }

  // Declared first because the initialisers of `git` and `calls` below read it, and members are
  // initialised in the order of their declaration.
  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
  std::filesystem::path calls = repos.root() / "calls";
};

TEST_F(DirtyOps, NoIdsStartNoGit) {
  auto clone = repos.published_clone({{"prompts/a.md", "a\n"}});
  EXPECT_EQ(classify_dirty_ops(recording(), clone, {}, {}), std::vector<DirtyClassificationDto>{});
  // The log file comes into being with the first recorded git call, so its absence proves that
  // none was started.
  EXPECT_FALSE(std::filesystem::exists(calls));
}

TEST_F(DirtyOps, EachIdAgainstMain) {
  // This is the content of main. The changes that follow touch the working folder alone and are
  // never committed, so the classification has to compare files on disk with main.
  auto clone = repos.published_clone({{"prompts/crlf.md", "one\ntwo\n"},
                                      {"prompts/edited.md", "before\n"},
                                      {"prompts/binary.md", "text\n"},
                                      {"prompts/gone.md", "g\n"},
                                      {"contexts/global/skills/asset/SKILL.md", "s\n"},
                                      {"contexts/global/skills/asset/ref.md", "r\n"},
                                      {"contexts/global/skills/same/SKILL.md", "s\n"},
                                      {"contexts/global/skills/deleted/SKILL.md", "d\n"},
                                      {"contexts/global/memories/legacy/CLAUDE.md", "l\n"},
                                      {"contexts/global/memories/both/AGENTS.md", "b\n"},
                                      {"contexts/global/memories/both/CLAUDE.md", "old b\n"}});
  // The same two lines with CRLF endings. They must count as equal to main, hence an Update that
  // is a no-op.
  write_file(clone / "prompts/crlf.md", "one\r\ntwo\r\n");
  write_file(clone / "prompts/edited.md", "after\n");
  // These bytes are not valid UTF-8. Such a file still has to be answered as a changed one, not as
  // an error.
  write_file(clone / "prompts/binary.md", "\xff\xfe bytes\n");
  std::filesystem::remove(clone / "prompts/gone.md");
  write_file(clone / "prompts/new.md", "n\n");
  // SKILL.md of this skill stays equal. One differing file anywhere in the folder is enough to
  // make the whole skill a real Update.
  write_file(clone / "contexts/global/skills/asset/ref.md", "r2\n");
  write_file(clone / "contexts/global/skills/same/SKILL.md", "s\r\n");
  write_file(clone / "contexts/global/skills/fresh/SKILL.md", "f\n");
  std::filesystem::remove_all(clone / "contexts/global/skills/deleted");
  // AGENTS.md remains equal to main, so the removal of this second file is the sole difference for
  // the memory `both`.
  std::filesystem::remove(clone / "contexts/global/memories/both/CLAUDE.md");
  // A memory is present locally through its AGENTS.md. The CLAUDE.md of `legacy` still lies
  // untouched in the working folder, yet the answer is a Delete, and a real one because main has
  // that file.
  const std::vector<Row> expected{
      {prompt("crlf"), PrFileOp::Update, true},
      {prompt("edited"), PrFileOp::Update, false},
      {prompt("binary"), PrFileOp::Update, false},
      {prompt("gone"), PrFileOp::Delete, false},
      {prompt("never"), PrFileOp::Delete, true},  // deleted locally, never on main
      {prompt("new"), PrFileOp::Create, false},
      {skill("asset"), PrFileOp::Update, false},
      {skill("same"), PrFileOp::Update, true},
      {skill("deleted"), PrFileOp::Delete, false},
      {skill("fresh"), PrFileOp::Create, false},
      {skill("never"), PrFileOp::Delete, true},
      {memory("legacy"), PrFileOp::Delete, false},  // main has it as CLAUDE.md only
      {memory("both"), PrFileOp::Update, false},    // equal, but main's CLAUDE.md is still to go
      {prompt("crlf"), PrFileOp::Update, true},     // a repeat answers again, in place
  };
  EXPECT_EQ(classify(recording(), clone, ids_of(expected)), rows(expected));
  // One git per question, however many skills: main resolved, the files' blobs, one
  // listing of every skill folder and one batch of the skills' shared files.
  std::ifstream log(calls);
  std::vector<std::string> ran;
  for (std::string line; std::getline(log, line);) ran.push_back(line);
  // The rows name five different skills, so a listing for each skill would show up here as more
  // than one call.
  EXPECT_EQ(std::ranges::count_if(ran, [](const std::string& call) { return call.find("ls-tree") != std::string::npos; }),
            1) << ::testing::PrintToString(ran);
  EXPECT_LE(ran.size(), 4u) << ::testing::PrintToString(ran);
}

// Main's tree and blobs are kept by commit: a repeat asks git only where main is, and
// once main moves the classification follows it.
TEST_F(DirtyOps, ARepeatOnlyResolvesMainAndAMovedMainIsReadAgain) {
  auto clone = repos.published_clone({{"prompts/a.md", "a\n"},
                                      {"contexts/global/skills/s/SKILL.md", "s\n"},
                                      {"contexts/global/skills/s/ref.md", "r\n"}});
  write_file(clone / "prompts/a.md", "edited\n");
  const std::vector<Row> before{{prompt("a"), PrFileOp::Update, false}, {skill("s"), PrFileOp::Update, true}};
  // The first pass, with the unrecorded runner, reads main's tree and blobs. The second uses
  // another runner and still needs neither, so what was kept does not belong to a runner.
  EXPECT_EQ(classify(git, clone, ids_of(before)), rows(before));
  EXPECT_EQ(classify(recording(), clone, ids_of(before)), rows(before));
  std::string asked = read_file(calls);
  EXPECT_EQ(asked.find("ls-tree"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("cat-file"), std::string::npos) << asked;

  // Someone else publishes the same edit and changes the skill; the fetch moves main.
  auto other = repos.clone(repos.root() / "clone-origin.git", "other");
  // The prompt on main now equals the local edit, so its Update turns into a no-op. The skill
  // moves the other way: its local ref.md still says "r" while main says "r2".
  repos.commit(other, {{"prompts/a.md", "edited\n"}, {"contexts/global/skills/s/ref.md", "r2\n"}});
  repos.git(other, {"push", "--quiet", "origin", "HEAD:main"});
  // The fetch moves origin/main in the clone and leaves the working files alone, so the changed
  // answers come from main only.
  repos.git(clone, {"fetch", "--quiet", "origin"});
  const std::vector<Row> after{{prompt("a"), PrFileOp::Update, true}, {skill("s"), PrFileOp::Update, false}};
  EXPECT_EQ(classify(git, clone, ids_of(after)), rows(after));
}

TEST_F(DirtyOps, IdsLeavingTheirFolderReachNeitherGitNorTheDisk) {
  auto clone = repos.published_clone({{"contexts/global/skills/SKILL.md", "s\n"}, {"prompts/a.md", "a\n"}});
  write_file(clone / "contexts/global/skills/SKILL.md", "changed\n");
  // Joined to the memories folder without a check, the subpath `../x` would lead to exactly this
  // file, and the memory would wrongly count as present.
  write_file(clone / "contexts/global/x/AGENTS.md", "x\n");
  // An id that leaves its folder is answered like one that exists on neither side, a Delete that
  // is a no-op. The ordinary prompt beside it still gets its real answer.
  const std::vector<Row> expected{{skill(".."), PrFileOp::Delete, true},
                                  {memory("../x"), PrFileOp::Delete, true},
                                  {prompt("a"), PrFileOp::Update, true}};
  EXPECT_EQ(classify(recording(), clone, ids_of(expected)), rows(expected));
  const std::string asked = read_file(calls);
  EXPECT_EQ(asked.find(".."), std::string::npos) << asked;
  // The one skill asked for was turned away, so there is no skill folder left to list.
  EXPECT_EQ(asked.find("ls-tree"), std::string::npos) << asked;
}

TEST_F(DirtyOps, UntrustedGitNeverClaimsACreateAndRecoveryIsLoggedOnce) {
  // The bare repository has no main yet and the commit below stays local, so origin/main cannot be
  // resolved in the clone.
  auto origin = repos.bare("late.git");
  auto clone = repos.clone(origin, "late");
  repos.commit(clone, {{"prompts/kept.md", "k\n"}});
  write_file(clone / "prompts/new.md", "n\n");
  write_file(clone / "contexts/global/skills/s/SKILL.md", "s\n");
  // Without main nobody can tell whether a present file is new. It is called an Update that is not
  // a no-op, and an absent one a Delete that is.
  const std::vector<Row> degraded{{prompt("new"), PrFileOp::Update, false},
                                  {prompt("absent"), PrFileOp::Delete, true},
                                  {skill("s"), PrFileOp::Update, false},
                                  {skill("t"), PrFileOp::Delete, true}};
  const std::filesystem::path logs = repos.root() / "logs";
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = logs}));
  EXPECT_EQ(classify(git, clone, ids_of(degraded)), rows(degraded));

  // The push creates main with kept.md alone and the fetch makes it known to the clone. The
  // uncommitted prompt and skill can now be recognised as a Create.
  repos.git(clone, {"push", "--quiet", "origin", "HEAD:main"});
  repos.git(clone, {"fetch", "--quiet", "origin"});
  const std::vector<Row> real{{prompt("new"), PrFileOp::Create, false},
                              {prompt("absent"), PrFileOp::Delete, true},
                              {skill("s"), PrFileOp::Create, false},
                              {skill("t"), PrFileOp::Delete, true}};
  EXPECT_EQ(classify(git, clone, ids_of(real)), rows(real));
  // A second trusted answer, which must not log the recovery again.
  EXPECT_EQ(classify(git, clone, ids_of(real)), rows(real));
  // Logging is ended before the file is read, so nothing is written to it any more while the
  // checks below search it.
  veltrix::platform::shutdown_log();

  const std::string log = read_file(logs / "veltrix.log");
  const std::string recovered = "[veltrix_lib::commands::pr::publishable] classify_dirty_ops: git is trustworthy again";
  const auto first = log.find(recovered);
  ASSERT_NE(first, std::string::npos) << log;
  // The search starts one character after the first hit, so it finds a second message if there is
  // one.
  EXPECT_EQ(log.find(recovered, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("classify_dirty_ops: git is not trustworthy (origin/main unresolved); reporting present files "
                     "as Update and absent ones as no-op Delete until it recovers"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace veltrix_lib::commands::dirty_ops
