// The publishable artifacts of a real clone: the ahead set mapped to identities, the
// conflict-marker gate, deleted skills and memories still published under CLAUDE.md.
#include "app/pr/publishable.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/data/skill_assets.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::commands::publishable {
namespace {

using veltrix::model::ArtifactId;
using veltrix::testing::write_file;
using Ids = std::vector<ArtifactId>;
using Listed = std::expected<Ids, std::string>;
using Ahead = std::expected<std::vector<std::string>, std::string>;
namespace scope = veltrix::model::context_scope;

ArtifactId prompt(std::string slug) { return ArtifactId{ArtifactId::Prompt{std::move(slug)}}; }
ArtifactId skill(std::string slug) { return ArtifactId{ArtifactId::Skill{scope::Context::global(), std::move(slug)}}; }
// `subpath` is the folder below the memories folder, without a file name: memory("team") stands
// for contexts/global/memories/team.
ArtifactId memory(std::string subpath) {
  return ArtifactId{ArtifactId::Memory{scope::Context::global(), std::move(subpath)}};
}

class PublishableIds : public ::testing::Test {
 protected:
  veltrix::testing::GitRepos repos;
  // The runner takes its environment from `repos`, so `repos` must be declared first.
  git::GitRunner git{repos.environment()};
};

TEST_F(PublishableIds, AheadPathsBecomeIdentitiesExceptConflictedOnes) {
  auto clone = repos.published_clone({{"prompts/crlf.md", "a\nb\n"},
                                      {"prompts/gone.md", "g\n"},
                                      {"prompts/edited.md", "e\n"},
                                      {"prompts/heading.md", "h\n"},
                                      {"prompts/README.md", "r\n"}});
  // Against the published "a\nb\n" this copy differs by a byte order mark, CRLF and a missing last
  // newline. The expected list has no "crlf", so such differences alone do not make a file
  // publishable.
  write_file(clone / "prompts/crlf.md", "\xEF\xBB\xBF" "a\r\nb");
  std::filesystem::remove(clone / "prompts/gone.md");
  write_file(clone / "prompts/edited.md", "<<<<<<< ours\ne\n=======\nf\n>>>>>>> theirs\n");
  // A line of equals signs underlines a heading in Markdown. It must not count as a conflict
  // without the other markers, or ordinary prompts would be held back.
  write_file(clone / "prompts/heading.md", "Title\n=======\n");
  // The README and the stray notes.txt differ from main as well, but neither maps to an artifact,
  // so both are missing from the result.
  write_file(clone / "prompts/README.md", "changed\n");
  write_file(clone / "prompts/new.md", "n\n");
  write_file(clone / "notes.txt", "stray\n");
  // A name with a control character would reach a commit, a branch and a page as it is.
  for (const std::string name : {"a\nb", "esc\x1b[2J", "c1\xc2\x85"}) write_file(clone / "prompts" / (name + ".md"), "x\n");
  // "gone" is listed although its file was deleted, because a deletion is a change to publish too.
  // "edited" is missing because of its markers.
  EXPECT_EQ(list_publishable_ids_impl(git, clone), Listed((Ids{prompt("gone"), prompt("heading"), prompt("new")})));
  EXPECT_TRUE(file_has_conflict_markers(clone, "prompts/edited.md"));
  EXPECT_FALSE(file_has_conflict_markers(clone, "prompts/heading.md"));
}

TEST_F(PublishableIds, ASkillIsOneIdWhileItsSkillFileIsSomewhere) {
  auto clone = repos.published_clone({{"contexts/global/skills/review/SKILL.md", "s\n"},
                                      {"contexts/global/skills/review/references/a.md", "a\n"}});
  // The whole folder goes, yet "review" stays an id because main still has its SKILL.md. "ghost"
  // has that file on neither side and yields nothing, while the two files of "fresh" collapse into
  // one id.
  std::filesystem::remove_all(clone / "contexts/global/skills/review");
  write_file(clone / "contexts/global/skills/ghost/notes.md", "only an asset\n");
  write_file(clone / "contexts/global/skills/fresh/SKILL.md", "f\n");
  write_file(clone / "contexts/global/skills/fresh/b.md", "b\n");
  EXPECT_EQ(list_publishable_ids_impl(git, clone), Listed((Ids{skill("fresh"), skill("review")})));
}

TEST_F(PublishableIds, ALegacyMemoryFileCountsOnceTheMigrationRemovedIt) {
  auto clone = repos.published_clone({{"contexts/global/memories/CLAUDE.md", "old\n"},
                                      {"contexts/global/memories/team/CLAUDE.md", "old team\n"}});
  // The top-level CLAUDE.md is edited but still present, so it gives no id. Only the deleted one
  // below "team" does.
  write_file(clone / "contexts/global/memories/CLAUDE.md", "still here, edited\n");
  std::filesystem::remove(clone / "contexts/global/memories/team/CLAUDE.md");
  EXPECT_EQ(list_publishable_ids_impl(git, clone), Listed((Ids{memory("team")})));
  // A migrated memory with conflict markers waits for them to go.
  write_file(clone / "contexts/global/memories/team/AGENTS.md", "<<<<<<< ours\nx\n");
  // The deletion that gave the id a moment ago is still there, but the markers in the new
  // AGENTS.md hold back the whole memory.
  EXPECT_EQ(list_publishable_ids_impl(git, clone), Listed(Ids{}));
}

TEST_F(PublishableIds, ALinkOrFifoIsNeverPublishableAsTheListLeavesItOut) {
  auto clone = repos.published_clone({{"prompts/a.md", "a\n"}, {"contexts/global/skills/s/SKILL.md", "s\n"}});
  const std::filesystem::path outside = repos.root() / "outside.md";
  // The target has complete front matter, so it is being a link, and not unreadable content, that
  // keeps it out of the list.
  write_file(outside, "---\nslug: linked\ntitle: T\ndescription: D\n---\n");
  std::filesystem::create_symlink(outside, clone / "prompts/linked.md");
  // Opening a FIFO for reading can block until a writer appears, so a listing that tried to read
  // this file could hang the test.
  ASSERT_EQ(::mkfifo((clone / "contexts/global/skills/s/pipe.md").c_str(), 0600), 0);
  std::filesystem::create_directories(repos.root() / "elsewhere");
  write_file(repos.root() / "elsewhere/inner.md", "i\n");
  // inner.md can be reached only through this folder link, so finding it would mean that the walk
  // follows links out of the clone.
  std::filesystem::create_symlink(repos.root() / "elsewhere", clone / "contexts/global/skills/s/docs");
  write_file(clone / "prompts/b.md", "b\n");
  EXPECT_EQ(list_publishable_ids_impl(git, clone), Listed(Ids{prompt("b")}));
  // A folder in a tracked file's place deletes the file, which a revert then restores.
  std::filesystem::remove(clone / "prompts/a.md");
  write_file(clone / "prompts/a.md/inside.txt", "in the way\n");
  EXPECT_EQ(list_publishable_ids_impl(git, clone), Listed((Ids{prompt("a"), prompt("b")})));
  // The skill's own listing, which the composer expands, leaves them out too.
  std::vector<std::string> assets;
  // A failed listing would fall back to the empty `assets` below and look like the expected
  // answer, so success is checked on its own first.
  EXPECT_TRUE(commands::skill_assets::list_assets(clone, skill("s")).has_value());
  EXPECT_EQ(commands::skill_assets::list_assets(clone, skill("s")).value_or(assets), std::vector<std::string>{});
}

TEST_F(PublishableIds, ANameThatIsNotUtf8IsLeftOutAsTheListLeavesItOut) {
  auto clone = repos.published_clone({{"prompts/a.md", "a\n"}, {"contexts/global/skills/s/SKILL.md", "s\n"}});
  // The lone byte \xe9 starts a UTF-8 sequence that the following "." breaks, and \xff cannot
  // occur in UTF-8 at all. The names cover a prompt, a skill's asset and a memory's folder.
  write_file(clone / "prompts/caf\xe9.md", "x\n");
  write_file(clone / "contexts/global/skills/s/\xff.md", "x\n");
  write_file(clone / "contexts/global/memories/m\xff/AGENTS.md", "x\n");
  write_file(clone / "prompts/b.md", "b\n");
  EXPECT_EQ(list_publishable_ids_impl(git, clone), Listed(Ids{prompt("b")}));
  // The names are already absent from the ahead set, before any path is mapped to an identity.
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead(std::vector<std::string>{"prompts/b.md"}));
}

TEST_F(PublishableIds, NeverFetchedOnlyUntrackedFilesCount) {
  auto origin = repos.bare("lonely.git");
  auto clone = repos.clone(origin, "lonely");
  // The commit is not pushed and the origin is empty, so there is no main to compare with. The
  // change to the tracked file cannot be judged and is left out, while the untracked file counts
  // without a comparison.
  repos.commit(clone, {{"prompts/tracked.md", "t\n"}});
  write_file(clone / "prompts/tracked.md", "changed\n");
  write_file(clone / "prompts/loose.md", "l\n");
  EXPECT_EQ(list_publishable_ids_impl(git, clone), Listed(Ids{prompt("loose")}));
  // An empty clone path is answered with an empty list and not with an error.
  EXPECT_EQ(list_publishable_ids_impl(git, ""), Listed(Ids{}));
}

}  // namespace
}  // namespace veltrix_lib::commands::publishable
