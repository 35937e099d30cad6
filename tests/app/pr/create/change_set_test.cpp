// The change set of a bucket and of an update in real clones: renames paired from
// live pairs, memories and skills expanded, and the refusals that stop the planning.
#include "app/pr/create/change_set.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/data/artifact_ids.hpp"
#include "app/pr/update/change_set.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::pr::create {
namespace {

namespace scope = veltrix::model::context_scope;
using ipc::dto::pr::PrBucketSpec;
using ipc::dto::pr::PrFileChangeDto;
using veltrix::model::ArtifactId;
using veltrix::testing::FailsWith;
using veltrix::testing::SucceedsWith;
using veltrix::testing::write_file;

ArtifactId prompt(std::string slug) { return ArtifactId{ArtifactId::Prompt{std::move(slug)}}; }
ArtifactId context(std::string slug) { return ArtifactId{ArtifactId::Context{std::move(slug)}}; }
// Always in the global context, so its files lie under contexts/global/skills/ and the slug.
ArtifactId skill(std::string slug) { return ArtifactId{ArtifactId::Skill{scope::Context::global(), std::move(slug)}}; }
// Must stay above kAgents, which is computed from it: objects of one source file are initialized
// in the order of their definition.
const ArtifactId kMemory{ArtifactId::Memory{scope::Context::named("docs"), ""}};
const std::string kAgents = kMemory.relative_path();
const std::string kClaude = "contexts/docs/memories/CLAUDE.md";

PrFileChangeDto change(const ArtifactId& id, PrFileOp operation) {
  return PrFileChangeDto{commands::artifact_id_to_dto(id), operation};
}

// For artifacts that are a single file, whose path follows from the id. The overload below takes
// the path apart from the id, for files inside a skill folder and for the legacy memory file.
ExpandedOp op(const ArtifactId& id, PrFileOp operation) { return ExpandedOp{id, id.relative_path(), operation}; }
ExpandedOp op(const ArtifactId& id, std::string path, PrFileOp operation) {
  return ExpandedOp{id, std::move(path), operation};
}

ExpandedRename rename(const ArtifactId& from, const ArtifactId& to) {
  return ExpandedRename{from, to, from.relative_path(), to.relative_path()};
}

class ChangeSet : public ::testing::Test {
 protected:
  // main holds prompts a and keep, the context docs, the skill review and the memory
  // of docs under its legacy name; the working tree moved a to b and the memory to
  // AGENTS.md with main's text, and added the context ops.
  void SetUp() override {
    clone = repos.published_clone({{"prompts/a.md", "a\n"},
                                   {"prompts/keep.md", "keep\n"},
                                   {"contexts/docs/values.yaml", "name: docs\n"},
                                   {"contexts/global/skills/review/SKILL.md", "# Review\n"},
                                   {"contexts/global/skills/review/old.md", "old\n"},
                                   {kClaude, "memory\n"},
                                   {kAgents, "memory\n"}});
    // Moved on disk only, without git, so main still has a.md and the working tree has b.md: a
    // delete and a create until a live pair joins them.
    std::filesystem::rename(clone / "prompts/a.md", clone / "prompts/b.md");
    // AGENTS.md is in main with the same text, so the missing CLAUDE.md is the memory's only
    // difference.
    std::filesystem::remove(clone / kClaude);
    write_file(clone / "contexts/ops/values.yaml", "name: ops\n");
    // One file gone and one new while SKILL.md stays as in main, so expanding the skill gives one
    // delete and one create and leaves SKILL.md out.
    std::filesystem::remove(clone / "contexts/global/skills/review/old.md");
    write_file(clone / "contexts/global/skills/review/new.md", "new\n");
  }

  // Sets only the file changes of the bucket. Without pairs, nothing can be planned as a rename.
  std::expected<BucketChanges, PublicationError> plan(std::vector<PrFileChangeDto> changes,
                                                 const std::vector<RenamePair>& pairs = {}) {
    PrBucketSpec bucket;
    bucket.file_changes = std::move(changes);
    return plan_bucket_changes(git, clone, bucket, pairs);
  }

  // Must stay above the runner, which is built from its environment.
  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
  std::filesystem::path clone;
};

// With the pair, the two halves leave the operations and become one rename. Without it they stay
// apart and keep the order in which they were given, as the reversed list shows; a similar text
// alone does not make a rename.
TEST_F(ChangeSet, ALivePairOfADeleteAndACreateIsOneRename) {
  const RenamePair pair{"prompts/a.md", "prompts/b.md"};
  const std::vector changes{change(prompt("a"), PrFileOp::Delete), change(prompt("b"), PrFileOp::Create)};
  EXPECT_THAT(plan(changes, {pair}), SucceedsWith(BucketChanges{{}, {rename(prompt("a"), prompt("b"))}}));
  EXPECT_THAT(plan(changes), SucceedsWith(BucketChanges{
                                 {op(prompt("a"), PrFileOp::Delete), op(prompt("b"), PrFileOp::Create)}, {}}));
  const std::vector reversed{change(prompt("b"), PrFileOp::Create), change(prompt("a"), PrFileOp::Delete)};
  EXPECT_THAT(plan(reversed), SucceedsWith(BucketChanges{
                                  {op(prompt("b"), PrFileOp::Create), op(prompt("a"), PrFileOp::Delete)}, {}}));
}

// In each row the pair is live but one condition fails: the second half is an update, the
// artifacts are contexts, or the create is not in the bucket. The changes must then come through
// as plain operations and none may be lost.
TEST_F(ChangeSet, OnlyADeleteAndACreateOfOtherKindsPair) {
  // A delete is refused while its file is still on disk, so the contexts row needs this file out
  // of the way.
  std::filesystem::rename(clone / "contexts/docs/values.yaml", clone / "contexts/docs.yaml.bak");
  struct Case {
    std::string what;
    std::vector<PrFileChangeDto> changes;
    RenamePair pair;
    BucketChanges planned;
  };
  for (const auto& [what, changes, pair, planned] : {
           Case{"an update half",
                {change(prompt("a"), PrFileOp::Delete), change(prompt("b"), PrFileOp::Update)},
                {"prompts/a.md", "prompts/b.md"},
                {{op(prompt("a"), PrFileOp::Delete), op(prompt("b"), PrFileOp::Update)}, {}}},
           Case{"contexts",
                {change(context("docs"), PrFileOp::Delete), change(context("ops"), PrFileOp::Create)},
                {"contexts/docs/values.yaml", "contexts/ops/values.yaml"},
                {{op(context("docs"), PrFileOp::Delete), op(context("ops"), PrFileOp::Create)}, {}}},
           Case{"a missing half",
                {change(prompt("a"), PrFileOp::Delete)},
                {"prompts/a.md", "prompts/b.md"},
                {{op(prompt("a"), PrFileOp::Delete)}, {}}},
       }) {
    SCOPED_TRACE(what);
    EXPECT_THAT(plan(changes, {pair}), SucceedsWith(planned));
  }
}

// A path can be moved only once. The first pair in the list takes a.md, so the second finds its
// source used and b.md stays a create. The text of c.md differs from that of a.md, so the pair
// decides and not the content.
TEST_F(ChangeSet, OfTwoPairsSharingAPathOnlyTheFirstPairs) {
  write_file(clone / "prompts/c.md", "c\n");
  const std::vector changes{change(prompt("a"), PrFileOp::Delete), change(prompt("b"), PrFileOp::Create),
                            change(prompt("c"), PrFileOp::Create)};
  const std::vector<RenamePair> pairs{{"prompts/a.md", "prompts/c.md"}, {"prompts/a.md", "prompts/b.md"}};
  EXPECT_THAT(plan(changes, pairs),
              SucceedsWith(BucketChanges{{op(prompt("b"), PrFileOp::Create)}, {rename(prompt("a"), prompt("c"))}}));
}

// The operations come from comparing the folder with main, so the requested operation makes no
// difference. The skill "other" has files neither in main nor on disk and therefore adds nothing.
TEST_F(ChangeSet, ASkillOfAnyOperationIsItsFoldersOperations) {
  const std::string folder = "contexts/global/skills/review/";
  const BucketChanges expanded{{op(skill("review"), folder + "new.md", PrFileOp::Create),
                                op(skill("review"), folder + "old.md", PrFileOp::Delete)},
                               {}};
  for (PrFileOp operation : {PrFileOp::Create, PrFileOp::Update, PrFileOp::Delete}) {
    SCOPED_TRACE(static_cast<int>(operation));
    EXPECT_THAT(plan({change(skill("review"), operation)}), SucceedsWith(expanded));
  }
  // A skill's halves travel as folder operations, never as one rename.
  EXPECT_THAT(plan({change(skill("review"), PrFileOp::Delete), change(skill("other"), PrFileOp::Create)},
                   {{folder + "SKILL.md", "contexts/global/skills/other/SKILL.md"}}),
              SucceedsWith(expanded));
}

// The current file equals main and needs no write, while the legacy file is in main but gone from
// disk and must be deleted. Once the text is edited, the update is planned too, ahead of the
// delete.
TEST_F(ChangeSet, AMemoryMovedToItsCurrentNameWithMainsTextOnlyDeletesTheLegacyFile) {
  EXPECT_THAT(plan({change(kMemory, PrFileOp::Update)}),
              SucceedsWith(BucketChanges{{op(kMemory, kClaude, PrFileOp::Delete)}, {}}));
  write_file(clone / kAgents, "memory, edited\n");
  EXPECT_THAT(plan({change(kMemory, PrFileOp::Update)}),
              SucceedsWith(BucketChanges{
                  {op(kMemory, kAgents, PrFileOp::Update), op(kMemory, kClaude, PrFileOp::Delete)}, {}}));
}

// A path the pull request already carries may hold other text on its branch, so equality with main
// does not prove that there is nothing to write. The same memory gives only the delete when
// untracked, and the update as well when AGENTS.md is tracked.
TEST_F(ChangeSet, InAnUpdateATrackedMemoryPathIsNeverTheSameAsMain) {
  const std::vector changes{change(kMemory, PrFileOp::Update)};
  EXPECT_THAT(update::plan_update_changes(git, clone, changes, {}, {}),
              SucceedsWith(BucketChanges{{op(kMemory, kClaude, PrFileOp::Delete)}, {}}));
  EXPECT_THAT(update::plan_update_changes(git, clone, changes, {kAgents}, {}),
              SucceedsWith(BucketChanges{
                  {op(kMemory, kAgents, PrFileOp::Update), op(kMemory, kClaude, PrFileOp::Delete)}, {}}));
}

// Deletes come from the tracked paths here, not from main: old.md is in main and gone from disk,
// yet it is not tracked and so not deleted, unlike in a bucket's plan.
TEST_F(ChangeSet, AnUpdatedSkillDeletesOnlyItsOwnTrackedPaths) {
  const std::string folder = "contexts/global/skills/review/";
  // Only the first is inside the skill's folder. The last shares the text "skills/review" but
  // belongs to the skill "reviewer", so the match must include the closing slash.
  const std::vector<std::string> tracked{folder + "gone.md", "prompts/keep-gone.md", "contexts/global/skills/reviewer/x.md"};
  EXPECT_THAT(update::plan_update_changes(git, clone, {change(skill("review"), PrFileOp::Update)}, tracked, {}),
              SucceedsWith(BucketChanges{{op(skill("review"), folder + "new.md", PrFileOp::Create),
                                          op(skill("review"), folder + "gone.md", PrFileOp::Delete)},
                                         {}}));
}

// One refused change fails the whole plan, even when a valid create stands before it, so no
// partial change set is returned.
TEST_F(ChangeSet, RefusalsStopThePlanning) {
  struct Case {
    std::string what;
    std::vector<PrFileChangeDto> changes;
    std::string refusal;
  };
  // The slug ".." plus ".md" gives the name "...md" in the third message. In the last row the
  // first change would be refused on its own, as AGENTS.md is still on disk, yet the error names
  // the second: the paths of all changes are checked before the disk is looked at.
  for (const auto& [what, changes, refusal] : {
           Case{"a delete of a file on disk",
                {change(prompt("b"), PrFileOp::Create), change(prompt("keep"), PrFileOp::Delete)},
                "refusing to delete `prompts/keep.md`: the file still exists in the working tree"},
           Case{"a memory deleted while its file stands",
                {change(kMemory, PrFileOp::Delete)},
                "refusing to delete `" + kAgents + "`: the file still exists in the working tree"},
           Case{"a climbing slug",
                {change(prompt("b"), PrFileOp::Create), change(prompt(".."), PrFileOp::Update)},
                "artifact path escapes the data folder: prompts/...md"},
           Case{"a climbing context, checked before any read",
                {change(kMemory, PrFileOp::Delete), change(context("../x"), PrFileOp::Delete)},
                "artifact path escapes the data folder: contexts/../x/values.yaml"},
       }) {
    SCOPED_TRACE(what);
    EXPECT_THAT(plan(changes), FailsWith(PublicationError{PublicationError::Validation{refusal}}));
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::create
