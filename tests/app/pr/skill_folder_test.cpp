// A skill folder against `origin/main` in real clones: the per-file operations of the
// one expansion, the phantom-delete test, and the side files' push-time checks.
#include "app/pr/support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/data/artifact_ids.hpp"
#include "app/pr/create/change_set.hpp"
#include "support/as_nobody.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::support {
namespace {

using ipc::dto::pr::PrFileOp;
using veltrix::model::ArtifactId;
using veltrix::testing::write_file;
using Ops = std::vector<SkillFileOp>;
using Listed = std::expected<Ops, SkillScanFailure>;
using Phantom = std::expected<bool, std::string>;
namespace scope = veltrix::model::context_scope;

// Clones of real repositories are changed on disk, and the skill's working files are compared with
// origin/main to give one create, update or delete per differing file. skill_folder_scan keeps
// both listings and the reason of a failure, skill_folder_file_ops returns the operations or that
// failure, and the pull-request plan passes the failure on. A failed listing or walk has to be an
// error, because a partial result would publish wrong creates or deletes. The push-time checks at
// the end use no git: each reads one side file and says whether it blocks.
constexpr const char* kFolder = "contexts/global/skills/review/";

// The slug is taken unchecked, so tests can build identities such as ".." or an empty name that
// must not lead to a folder.
ArtifactId skill(std::string slug) { return ArtifactId{ArtifactId::Skill{scope::Context::global(), std::move(slug)}}; }
const ArtifactId kReview = skill("review");

std::string in_folder(std::string_view name) { return std::string(kFolder) + std::string(name); }

// The change set of a pull request that publishes the skill `id`.
std::expected<create::BucketChanges, create::PublicationError> planned(const git::GitRunner& git,
                                                                       const std::filesystem::path& clone,
                                                                       const ArtifactId& id) {
  ipc::dto::pr::PrBucketSpec bucket;
  // The entry names the skill as a whole; the operations in the resulting plan name its single
  // files.
  bucket.file_changes = {{commands::artifact_id_to_dto(id), PrFileOp::Update}};
  return create::plan_bucket_changes(git, clone, bucket, {});
}

class SkillFolder : public ::testing::Test {
 protected:
  // A git that fails every `ls-tree` and runs the real git for everything else.
  git::GitRunner failing_listing() {
    // The script joins its arguments with a space at each end, so only the whole word ls-tree
    // matches and not a path that contains it. Other commands go to git by its absolute path,
    // because a bare name would find this script again through PATH.
    auto bin = veltrix::testing::write_fake_git(
        repos.root() / "bin", "case \" $* \" in *\" ls-tree \"*) exit 128;; esac\nexec /usr/bin/git \"$@\"");
    veltrix::platform::Environment environment = repos.environment();
    // The script's folder goes in front so that it is found before the real git; the rest of PATH
    // stays for other tools.
    environment.set("PATH", bin.string() + ":" + std::string(*environment.find("PATH")));
    return git::GitRunner(environment);
  }

  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
};

// Creates and updates come first, in path order, and deletes follow. In the last check the
// caller's two paths replace main's listing for deletes only: z.md is not on disk and becomes a
// delete, kept.md is on disk and gives nothing, and gone.md is no longer named. The comparison of
// contents still uses main, so edited.md stays an update.
TEST_F(SkillFolder, OperationsComeFromTheWorkingFilesThenMainsLeftovers) {
  auto clone = repos.published_clone({{in_folder("SKILL.md"), "# Review\nsteps\n"},
                                      {in_folder("references/kept.md"), "kept\n"},
                                      {in_folder("references/gone.md"), "gone\n"},
                                      {in_folder("references/edited.md"), "before\n"}});
  write_file(clone / in_folder("SKILL.md"), "# Review\r\nsteps");  // line endings and last newline only
  write_file(clone / in_folder("references/a.md"), "new\n");
  write_file(clone / in_folder("references/edited.md"), "after\n");
  std::filesystem::remove(clone / in_folder("references/gone.md"));
  const SkillFolderScan scan = skill_folder_scan(git, clone, kReview);
  EXPECT_TRUE(scan.listed);
  // SKILL.md and kept.md are missing from the list on purpose: the first differs from main only in
  // ways the comparison ignores, the second not at all.
  EXPECT_EQ(scan.operations, (Ops{{in_folder("references/a.md"), PrFileOp::Create},
                                  {in_folder("references/edited.md"), PrFileOp::Update},
                                  {in_folder("references/gone.md"), PrFileOp::Delete}}));
  // Both counts are four for different reasons: main holds SKILL.md, kept.md, gone.md and
  // edited.md, while the disk has a.md in place of gone.md.
  EXPECT_EQ(scan.main_files.size(), 4u);
  EXPECT_EQ(scan.working_files.size(), 4u);
  EXPECT_EQ(skill_folder_file_ops(git, clone, kReview), Listed(scan.operations));

  // The caller's paths stand for main's listing when naming what goes away.
  EXPECT_EQ(skill_folder_file_ops(git, clone, kReview,
                                  std::vector<std::string>{in_folder("z.md"), in_folder("references/kept.md")}),
            Listed(Ops{{in_folder("references/a.md"), PrFileOp::Create},
                       {in_folder("references/edited.md"), PrFileOp::Update},
                       {in_folder("z.md"), PrFileOp::Delete}}));
}

TEST_F(SkillFolder, OnlyTheNewReferenceOfALineEndingEditIsACreate) {
  auto clone = repos.published_clone({{in_folder("SKILL.md"), "# Review\nsteps\n"}});
  // The bytes differ on both lines, so a plain byte comparison would report an update here.
  write_file(clone / in_folder("SKILL.md"), "# Review\r\nsteps\r\n");
  write_file(clone / in_folder("references/a.md"), "a\n");
  EXPECT_EQ(skill_folder_file_ops(git, clone, kReview), Listed((Ops{{in_folder("references/a.md"), PrFileOp::Create}})));
}

TEST_F(SkillFolder, LinksAreNeitherWalkedNorListed) {
  auto clone = repos.published_clone({{in_folder("SKILL.md"), "s\n"}});
  write_file(repos.root() / "outside/secret.md", "secret\n");
  // One link leads to a folder and the next to a file. If either were followed, text from outside
  // the clone would be published as a new file of the skill.
  std::filesystem::create_symlink(repos.root() / "outside", clone / in_folder("docs"));
  std::filesystem::create_symlink(repos.root() / "outside/secret.md", clone / in_folder("link.md"));
  // SKILL.md is unchanged, so the right answer is a success with no operations, which is not the
  // same as a failed listing.
  EXPECT_EQ(skill_folder_file_ops(git, clone, kReview), Listed(Ops{}));
}

TEST_F(SkillFolder, AFailedListingIsNoExpansion) {
  auto clone = repos.published_clone({{in_folder("SKILL.md"), "s\n"}, {in_folder("old.md"), "o\n"}});
  // With a working listing this would be a delete, so the failure below also withholds a real
  // change.
  std::filesystem::remove(clone / in_folder("old.md"));
  const SkillFolderScan scan = skill_folder_scan(failing_listing(), clone, kReview);
  EXPECT_FALSE(scan.listed);
  const std::string failure = "git ls-tree origin/main -- " + std::string(kFolder) + " exited exit code: 128";
  // The source tells a git failure from a failed walk of the disk, and the plan picks its own kind
  // of failure to match.
  EXPECT_EQ(scan.listing_failure, (SkillScanFailure{SkillScanFailure::Source::git, failure}));
  // The walk alone would publish SKILL.md, which main holds, as a new file.
  EXPECT_EQ(skill_folder_file_ops(failing_listing(), clone, kReview), Listed(std::unexpected(scan.listing_failure)));
  // A pull request of the skill stops with git's failure, not a local file's.
  const auto plan = planned(failing_listing(), clone, kReview);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().kind(), create::PrPublicationFailure::Git);
  EXPECT_EQ(plan.error().message(), failure);
  // The question for a delete is asked about SKILL.md, not the folder. A git failure must stay an
  // error here, because true would claim that main never had the file.
  EXPECT_EQ(skill_delete_is_phantom(failing_listing(), clone, skill("gone")),
            Phantom(std::unexpected("git ls-tree origin/main -- contexts/global/skills/gone/SKILL.md exited exit code: 128")));

  // A clone never fetched has no main: every working file is new, and no delete is real.
  repos.git(clone, {"update-ref", "-d", "refs/remotes/origin/main"});
  // A missing origin/main is an answer, unlike an ls-tree that fails: main's listing counts as
  // empty, so even the unchanged SKILL.md becomes a create.
  EXPECT_EQ(skill_folder_file_ops(git, clone, kReview), Listed(Ops{{in_folder("SKILL.md"), PrFileOp::Create}}));
  EXPECT_EQ(skill_delete_is_phantom(git, clone, skill("gone")), Phantom(true));
}

// A sub-folder that cannot be read holds files nobody knows of: publishing the skill
// then would delete them on main. The expansion, and so the skill's pull request, is
// refused with the folder's name as a local file unread.
TEST_F(SkillFolder, AnUnreadableSubFolderIsNoExpansion) {
  auto clone = repos.published_clone({{in_folder("SKILL.md"), "s\n"}, {in_folder("refs/locked/a.md"), "a\n"}});
  // A real edit has to be present, so that the refusal is seen to hold back something that could
  // otherwise be published.
  write_file(clone / in_folder("SKILL.md"), "s changed\n");
  const std::filesystem::path locked = clone / in_folder("refs/locked");
  // "nobody" may reach and read the clone, but not list the locked folder.
  for (auto folder = clone; folder != repos.root().parent_path(); folder = folder.parent_path()) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
  }
  // This comes after the loop and leaves access to the owner alone, so the walk fails at exactly
  // this folder.
  std::filesystem::permissions(locked, std::filesystem::perms(0700));
  const std::filesystem::path config = repos.root() / "nobody.gitconfig";
  // Git refuses a repository owned by another user unless safe.directory allows it. Without this
  // setting git could fail on ownership, and the test would see a git failure in place of the
  // walk's.
  write_file(config, "[safe]\n\tdirectory = *\n");
  veltrix::platform::Environment environment = repos.environment();
  environment.set("GIT_CONFIG_GLOBAL", config.string());
  const git::GitRunner as_nobody(environment);
  // The checks report through the exit code: 1 to 5 name the one that failed and 0 means that all
  // passed, so a mismatch in the log points to its step.
  EXPECT_EQ(veltrix::testing::exit_code_as_nobody([&] {
              auto files = skill_working_files(clone, kFolder);
              if (files || files.error().find(locked.string()) == std::string::npos) return 1;
              auto ops = skill_folder_file_ops(as_nobody, clone, kReview);
              if (ops || ops.error().source != SkillScanFailure::Source::walk) return 2;
              if (ops.error().text.find(locked.string()) == std::string::npos) return 3;
              auto plan = planned(as_nobody, clone, kReview);
              // A failed walk becomes a Storage failure, where the failed ls-tree of the test
              // before became a Git one.
              if (plan || plan.error().kind() != create::PrPublicationFailure::Storage) return 4;
              if (plan.error().message() != ops.error().text) return 5;
              return 0;
            }),
            0);
  // Readable again, the same folder publishes only the change.
  std::filesystem::permissions(locked, std::filesystem::perms(0755));
  // The file a.md in the reopened folder equals main's copy, so it adds no operation.
  EXPECT_EQ(skill_folder_file_ops(git, clone, kReview), Listed(Ops{{in_folder("SKILL.md"), PrFileOp::Update}}));
  const auto plan = planned(git, clone, kReview);
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  EXPECT_EQ(plan->operations, (std::vector<create::ExpandedOp>{{kReview, in_folder("SKILL.md"), PrFileOp::Update}}));
}

TEST_F(SkillFolder, IdentitiesThatAreNoSkillFolderGiveNothing) {
  // The first file lies directly in the skills folder, where an empty slug would lead if it were
  // simply joined into the path.
  auto clone = repos.published_clone({{"contexts/global/skills/SKILL.md", "s\n"}, {"prompts/p.md", "p\n"}});
  // This file is not on main and lies where the slug ".." would lead, so a walk that followed the
  // slug would report it as a create.
  write_file(clone / "contexts/global/values.yaml", "slug: global\n");
  const ArtifactId prompt{ArtifactId::Prompt{"p"}};
  for (const ArtifactId& id : {prompt, skill(".."), skill("a/b"), skill("")}) {
    SCOPED_TRACE(veltrix::model::debug_text(id));
    EXPECT_EQ(skill_folder_file_ops(git, clone, id), Listed(Ops{}));
  }
  // A prompt is no skill, so its delete is never called phantom by this test for skills. The slug
  // "..", in contrast, is a skill that can have no folder, and so main cannot hold it.
  EXPECT_EQ(skill_delete_is_phantom(git, clone, prompt), Phantom(false));
  EXPECT_EQ(skill_delete_is_phantom(git, clone, skill("..")), Phantom(true));
}

TEST_F(SkillFolder, APhantomDeleteIsOneMainNeverHad) {
  auto clone = repos.published_clone({{in_folder("SKILL.md"), "s\n"}});
  EXPECT_EQ(skill_delete_is_phantom(git, clone, kReview), Phantom(false));  // on disk
  // The disk is emptied only after the first check, so the second answer can rest on main alone.
  std::filesystem::remove_all(clone / kFolder);
  EXPECT_EQ(skill_delete_is_phantom(git, clone, kReview), Phantom(false));  // on main only: a real delete
  EXPECT_EQ(skill_delete_is_phantom(git, clone, skill("other")), Phantom(true));
  // A link where SKILL.md was is no file of the folder.
  auto other = repos.published_clone({{"contexts/global/skills/other/notes.md", "n\n"}}, "other");
  write_file(repos.root() / "SKILL.md", "s\n");
  // The link leads to an existing regular file, so a check that followed it would answer false.
  std::filesystem::create_symlink(repos.root() / "SKILL.md", other / "contexts/global/skills/other/SKILL.md");
  EXPECT_EQ(skill_delete_is_phantom(git, other, skill("other")), Phantom(true));
}

TEST(SidecarPushChecks, BlockBrokenFilesOnly) {
  veltrix::testing::TempDir dir;
  const std::filesystem::path root = dir.path();
  // One blocked result serves for markers, parse errors, failed validation and bad encoding alike;
  // they are not told apart.
  const SidecarPushCheck blocked{true, "ParseError"};
  const SidecarPushCheck clean{};
  const std::string origins = "contexts/a/origins.yaml";
  const std::string workflow = "contexts/a/workflow-type.json";
  struct Case {
    std::string name;
    std::string file;
    std::string bytes;
    // A plain function pointer lets one table hold all four checks.
    SidecarPushCheck (*check)(const std::filesystem::path&, std::string_view);
    SidecarPushCheck expected;
  };
  // These two checks take only the root, so the lambdas add the unused file name. They capture
  // nothing, which is what lets them convert to the pointer type in the table.
  auto categories = [](const std::filesystem::path& r, std::string_view) { return categories_push_check(r); };
  auto memory_meta = [](const std::filesystem::path& r, std::string_view) { return memory_meta_push_check(r); };
  // The pairs mark the borders between the results. A line of equals signs inside a quoted YAML
  // value passes, while an opening marker blocks. A blank registry passes, but an empty type file
  // blocks because it holds no JSON value, and so does a second value after the first. The key A
  // parses as YAML and fails only the validation.
  const Case cases[] = {
      {"registry with an opening marker", "categories.yaml", "content:\n- {key: api, label: API}\n<<<<<<< ours\n",
       categories, blocked},
      {"registry whose only marker line is a heading underline", "categories.yaml",
       "content:\n- key: api\n  label: \"API\n=======\n  heading\"\n", categories, clean},
      {"valid registry", "categories.yaml", "content:\n- {key: api, label: API}\n", categories, clean},
      {"blank registry", "categories.yaml", "", categories, clean},
      {"registry that does not validate", "categories.yaml", "content:\n- {key: A, label: API}\n", categories,
       blocked},
      {"memory metadata that does not parse", "memory-meta.yaml", "memories: [\n", memory_meta, blocked},
      {"valid memory metadata", "memory-meta.yaml", "memories:\n- {context: global, featured: true}\n", memory_meta,
       clean},
      {"origins with invalid UTF-8", origins, "match_origins:\n- https://github.com/o/\xff.git\n", origins_push_check,
       blocked},
      {"origins with a marker", origins, "<<<<<<< HEAD\nmatch_origins: []\n", origins_push_check, blocked},
      {"valid origins", origins, "match_origins:\n- https://github.com/o/r.git\n", origins_push_check, clean},
      {"empty type file", workflow, "", workflow_type_push_check, blocked},
      {"two JSON values", workflow, "{} {}", workflow_type_push_check, blocked},
      {"one JSON value", workflow, "{\"name\": \"x\"}\n", workflow_type_push_check, clean},
      {"JSON with a marker", workflow, "<<<<<<< HEAD\n{}\n", workflow_type_push_check, blocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(root / c.file, c.bytes);
    EXPECT_EQ(c.check(root, c.file), c.expected);
    // Removing each file leaves the root without side files, which the checks for missing ones
    // after the loop depend on.
    std::filesystem::remove(root / c.file);
  }

  // Missing, unreadable or not a regular file: the callers' business, never blocked.
  EXPECT_EQ(memory_meta_push_check(root), clean);
  EXPECT_EQ(origins_push_check(root, origins), clean);
  // The content is a marker that would block if it were read, so a clean result can come only from
  // the file not being read.
  write_file(root / "categories.yaml", "<<<<<<<\n");
  ::chmod((root / "categories.yaml").c_str(), 0);
  if (::access((root / "categories.yaml").c_str(), R_OK) != 0) {  // root reads it anyway
    EXPECT_EQ(categories_push_check(root), clean);
  }
  // Unreadable for root too: a folder where the registry should be.
  std::filesystem::remove(root / "categories.yaml");
  // The file of the step before had to be removed first, since a folder cannot be created over it.
  std::filesystem::create_directories(root / "categories.yaml/nested");
  EXPECT_EQ(categories_push_check(root), clean);
  std::filesystem::create_directories(root / "contexts/a");
  // Opening a pipe for reading waits until a writer appears, so a check that opened the path
  // before looking at its type would hang here.
  ASSERT_EQ(::mkfifo((root / workflow).c_str(), 0644), 0);
  EXPECT_EQ(workflow_type_push_check(root, workflow), clean);
  write_file(dir / "outside.yaml", "<<<<<<<\n");
  // The target holds a marker and is readable, so following the link would block; the clean result
  // shows that the link itself is judged and not the file behind it.
  std::filesystem::create_symlink(dir / "outside.yaml", root / origins);
  EXPECT_EQ(origins_push_check(root, origins), clean);
}

}  // namespace
}  // namespace veltrix_lib::pr::support
