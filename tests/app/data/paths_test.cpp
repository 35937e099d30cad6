// The data-folder path helpers, memory-meta.yaml as the commands read it, the data
// repository check, and the repository paths of the pull-request side.
#include "app/data/paths.hpp"

#include <gtest/gtest.h>

#include "app/side_files/memory_meta.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/memory_legacy.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::testing::Succeeds;
using veltrix::model::ArtifactId;
using veltrix::testing::FailsWith;
using veltrix::testing::write_file;
using Scope = veltrix::model::context_scope::Context;

TEST(ArtifactDiskPath, ASkillIsItsFolderAndEscapesAreRefused) {
  const std::filesystem::path root = "/data";
  // A skill maps to its folder, not to the `SKILL.md` inside it, while a prompt maps to its file.
  EXPECT_EQ(artifact_disk_path(root, ArtifactId{ArtifactId::Skill{Scope::global(), "review"}}),
            std::filesystem::path("/data/contexts/global/skills/review"));
  EXPECT_EQ(artifact_disk_path(root, ArtifactId{ArtifactId::Prompt{"p"}}), std::filesystem::path("/data/prompts/p.md"));
  // The two `..` segments climb past `contents` and the root. The refusal shows the path relative
  // to the data folder, with `.md` already added.
  EXPECT_THAT(artifact_disk_path(root, ArtifactId{ArtifactId::Content{"../../etc/x"}}),
              FailsWith("artifact path escapes the data folder: contents/../../etc/x.md"));
}

TEST(ValidateRel, Table) {
  struct Case {
    std::string_view rel;
    std::optional<std::string> error;  // none: accepted as it is
  };
  // `..` is refused only as a whole segment, so `c..d` is an ordinary name. `c:/x` begins like a
  // Windows drive, whereas `1:/x` passes because a digit is no drive letter. Backslashes are
  // refused with their own text and never converted.
  for (const Case& c : {
           Case{"scripts/run.sh", std::nullopt},
           Case{"SKILL.md", std::nullopt},
           Case{"a.b/c..d", std::nullopt},
           Case{"", "the path is empty"},
           Case{"a\\b", R"("a\b" must use `/` separators, not `\`)"},
           Case{"/a", R"("/a" is not a valid relative path)"},
           Case{"a/", R"("a/" is not a valid relative path)"},
           Case{"./a", R"("./a" is not a valid relative path)"},
           Case{"a/../b", R"("a/../b" is not a valid relative path)"},
           Case{"c:/x", R"("c:/x" is not a valid relative path)"},
           Case{"1:/x", std::nullopt},
       }) {
    SCOPED_TRACE(c.rel);
    auto checked = validate_rel(c.rel);
    if (c.error) {
      EXPECT_THAT(checked, FailsWith(*c.error));
    } else {
      // An accepted path comes back unchanged.
      EXPECT_EQ(checked, std::string(c.rel));
    }
  }
}

TEST(ContextSlugOfSidecarPath, Table) {
  EXPECT_EQ(context_slug_of_sidecar_path("contexts/a/origins.yaml", "origins.yaml"), "a");
  // Exactly one non-empty segment may stand between `contexts/` and the file name. The paths break
  // this in turn: an extra folder, an empty slug, backslashes, another file name and another top
  // folder.
  for (std::string_view path : {"contexts/a/b/origins.yaml", "contexts//origins.yaml", "contexts\\a\\origins.yaml",
                                "contexts/a/workflow-type.json", "other/a/origins.yaml"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(context_slug_of_sidecar_path(path, "origins.yaml"), std::nullopt);
  }
}

TEST(MemorySubpathOf, Table) {
  // The empty string is a real answer, the context's root memory, and differs from no value, which
  // means the path is no memory file. Callers must test for a value, not for emptiness.
  EXPECT_EQ(memory_subpath_of("memories/AGENTS.md"), "");
  EXPECT_EQ(memory_subpath_of("memories/a/b/AGENTS.md"), "a/b");
  EXPECT_EQ(memory_subpath_of("agents/AGENTS.md"), std::nullopt);
  // Only `AGENTS.md` counts here. The older `CLAUDE.md` name is handled by `legacy_memory_path`.
  EXPECT_EQ(memory_subpath_of("memories/CLAUDE.md"), std::nullopt);
}

TEST(IsDraftContextFile, EachKindAsksItsOwnSource) {
  veltrix::testing::TempDir dir;
  const auto& root = dir.path();
  // Skill `d` and agent `a` carry their draft flag in their own front matter. The memories have
  // none, and their flag comes from `memory-meta.yaml` further down.
  write_file(root / "contexts/x/skills/d/SKILL.md", "---\nname: d\ndescription: d\ndraft: true\n---\n");
  write_file(root / "contexts/x/skills/s/SKILL.md", "---\nname: s\ndescription: d\n---\n");
  write_file(root / "contexts/x/skills/s/run.sh", "echo\n");
  write_file(root / "contexts/x/agents/a.md", "---\nname: a\ndescription: d\ndraft: true\n---\n");
  write_file(root / "contexts/x/commands/c.md", "---\ndescription: d\n---\n");
  write_file(root / "contexts/x/memories/AGENTS.md", "Root\n");
  write_file(root / "contexts/x/memories/n/AGENTS.md", "Notes\n");
  struct Case {
    std::string_view path;
    DraftAnswer answer;
  };
  // `skills/d/assets/logo.png` is not on disk and still answers draft, because the skill's flag
  // decides before the file is looked up. In the finished skill `s`, a missing file is absent.
  const std::vector<Case> before_meta{
      {"skills/d/assets/logo.png", DraftAnswer::draft},  // a draft skill's every file
      {"skills/s/run.sh", DraftAnswer::present},
      {"skills/s/missing.png", DraftAnswer::absent},
      {"skills/none/x.md", DraftAnswer::absent},
      {"agents/a.md", DraftAnswer::draft},
      {"agents/gone.md", DraftAnswer::absent},
      {"commands/c.md", DraftAnswer::present},
      {"memories/AGENTS.md", DraftAnswer::present},
      {"memories/n/AGENTS.md", DraftAnswer::present},
      {"other/file.md", DraftAnswer::absent},
      {"a.md", DraftAnswer::absent},
  };
  for (const Case& c : before_meta) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_draft_context_file(root, "x", c.path), c.answer);
  }
  // The entry names the subpath `n` alone, so the root memory stays present. The changed answer
  // also shows that the metadata is read again at each call.
  write_file(root / "memory-meta.yaml", "memories:\n- context: x\n  subpath: n\n  draft: true\n");
  EXPECT_EQ(is_draft_context_file(root, "x", "memories/n/AGENTS.md"), DraftAnswer::draft);
  EXPECT_EQ(is_draft_context_file(root, "x", "memories/AGENTS.md"), DraftAnswer::present);
}

TEST(ReadMemoryMeta, BrokenOrMissingIsEmpty) {
  veltrix::testing::TempDir dir;
  EXPECT_TRUE(read_memory_meta(dir.path()).memories.empty());
  // Unfinished YAML gives the same empty answer as a missing file, so callers of
  // `read_memory_meta` cannot tell the two apart. `load_memory_meta` can.
  write_file(dir / "memory-meta.yaml", "memories: [");
  EXPECT_TRUE(read_memory_meta(dir.path()).memories.empty());
  // An entry without `subpath` is accepted.
  write_file(dir / "memory-meta.yaml", "memories:\n- context: global\n");
  EXPECT_EQ(read_memory_meta(dir.path()).memories.size(), 1u);
}

TEST(LoadMemoryMeta, ExistenceHashAndParseError) {
  veltrix::testing::TempDir dir;
  auto read = memory_meta::load_memory_meta(dir.path());
  ASSERT_THAT(read, Succeeds());
  // A missing file is a success with `exists` false and no hash.
  EXPECT_FALSE(read->exists);
  EXPECT_EQ(read->hash, std::nullopt);

  write_file(dir / "memory-meta.yaml", "memories:\r\n- context: team\r\n  featured: true\r\n");
  read = memory_meta::load_memory_meta(dir.path());
  ASSERT_THAT(read, Succeeds());
  EXPECT_TRUE(read->exists);
  ASSERT_EQ(read->entries.size(), 1u);
  EXPECT_TRUE(read->entries[0].featured);
  // Kept to compare with the same text under plain line feeds, so that a change of line endings
  // alone does not look like an edit.
  const auto crlf_hash = read->hash;
  write_file(dir / "memory-meta.yaml", "memories:\n- context: team\n  featured: true\n");
  EXPECT_EQ(memory_meta::load_memory_meta(dir.path())->hash, crlf_hash);  // line endings do not count

  // Valid YAML of the wrong shape. The load still succeeds: the file exists and has a hash, and
  // the problem is reported in `parse_error` beside an empty list.
  write_file(dir / "memory-meta.yaml", "memories: 3");
  read = memory_meta::load_memory_meta(dir.path());
  ASSERT_THAT(read, Succeeds());
  EXPECT_TRUE(read->exists);
  EXPECT_TRUE(read->entries.empty());
  ASSERT_TRUE(read->parse_error);
  EXPECT_TRUE(read->parse_error->starts_with("YAML error: ")) << *read->parse_error;
  EXPECT_TRUE(read->hash);

  // A link in its place is never followed.
  std::filesystem::remove(dir / "memory-meta.yaml");
  write_file(dir / "elsewhere.yaml", "memories: []\n");
  std::filesystem::create_symlink(dir / "elsewhere.yaml", dir / "memory-meta.yaml");
  // The target holds valid metadata, so only the link itself can cause the failure.
  EXPECT_THAT(memory_meta::load_memory_meta(dir.path()),
              FailsWith("artifact path escapes the data folder: memory-meta.yaml"));
  // The lenient reader turns the same refusal into an empty answer.
  EXPECT_TRUE(read_memory_meta(dir.path()).memories.empty());
}

TEST(DataRepoPrecondition, Table) {
  veltrix::testing::TempDir dir;
  const std::string missing = " is missing or is no longer a git repository. Reconfigure it to continue.";
  // An answer with a value is the text of the refusal, and no value means the folder may be used.
  // The empty path has its own text, since there is no folder to name.
  EXPECT_EQ(memory_meta::data_repo_precondition(""),
            "No data folder is bound. Reconfigure your Veltrix data folder to continue.");
  EXPECT_EQ(memory_meta::data_repo_precondition(dir / "gone"), "The data folder at " + (dir / "gone").string() + missing);
  std::filesystem::create_directories(dir / "plain");
  EXPECT_EQ(memory_meta::data_repo_precondition(dir / "plain"),
            "The data folder at " + (dir / "plain").string() + missing);
  write_file(dir / "worktree/.git", "gitdir: ../x\n");
  // A `.git` that is a plain file, as in a linked worktree, does not count as a repository here.
  EXPECT_TRUE(memory_meta::data_repo_precondition(dir / "worktree"));
  std::filesystem::create_directories(dir / "clone/.git");
  // An empty `.git` directory is enough: its contents are not checked.
  EXPECT_EQ(memory_meta::data_repo_precondition(dir / "clone"), std::nullopt);
  std::filesystem::create_directories(dir / "linked");
  std::filesystem::create_directory_symlink(dir / "clone/.git", dir / "linked/.git");
  EXPECT_EQ(memory_meta::data_repo_precondition(dir / "linked"), std::nullopt);  // links followed here
}

TEST(RepositoryPaths, LegacyMemoryName) {
  EXPECT_EQ(pr::memory_legacy::legacy_memory_path(ArtifactId{ArtifactId::Memory{Scope::named("team"), ""}}),
            "contexts/team/memories/CLAUDE.md");
  EXPECT_EQ(pr::memory_legacy::legacy_memory_path(ArtifactId{ArtifactId::Memory{Scope::global(), "a/b"}}),
            "contexts/global/memories/a/b/CLAUDE.md");
  // Only memories have a legacy name.
  EXPECT_EQ(pr::memory_legacy::legacy_memory_path(ArtifactId{ArtifactId::Skill{Scope::global(), "s"}}), std::nullopt);
  // Backslashes become `/`, and the byte `0xFF`, which is not valid UTF-8, becomes the replacement
  // character U+FFFD, the three bytes `EF BF BD`.
  EXPECT_EQ(pr::clone_scope::repository_path(ArtifactId{ArtifactId::Prompt{"a\\b\xff"}}), "prompts/a/b\xef\xbf\xbd.md");
}

TEST(ProtectedContexts, OnlyTheContextsThemselves) {
  for (std::string_view slug : {"global", "brennick", "kodashops"}) {
    // The context itself cannot be deleted, but a skill inside it can.
    EXPECT_FALSE(protected_contexts::is_deletable(ArtifactId{ArtifactId::Context{std::string(slug)}})) << slug;
    EXPECT_TRUE(protected_contexts::is_deletable(ArtifactId{ArtifactId::Skill{Scope::named(std::string(slug)), "s"}}));
  }
  // Slugs are compared with their case, so `Global` is not the protected `global`.
  EXPECT_TRUE(protected_contexts::is_deletable(ArtifactId{ArtifactId::Context{"Global"}}));
}

}  // namespace
}  // namespace veltrix_lib::commands
