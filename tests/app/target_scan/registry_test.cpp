// The origins registry over real data folders: one owner per match key, collisions and
// broken files, the lookups, and the context listing and titles it is built from.
#include "app/target_scan/registry.hpp"

#include <gtest/gtest.h>

#include "app/data/contexts.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::target_scan::registry {
namespace {

using veltrix::testing::TempDir;
using veltrix::testing::write_file;

void origins(const std::filesystem::path& root, std::string_view slug, std::string_view text) {
  write_file(root / "contexts" / slug / "origins.yaml", text);
}

TEST(OriginsRegistry, TheSmallestSlugOwnsAKey) {
  TempDir root;
  origins(root.path(), "beta", "match_origins:\n  - git@github.com:team/repo.git\n  - ' https://h/beta '\n  - ''\n");
  origins(root.path(), "alpha", "match_origins:\n  - https://github.com/team/repo\n");
  // One context listing one repository in two forms collides with nobody.
  origins(root.path(), "gamma", "match_origins:\n  - https://h/g\n  - git@h:g.git\n");
  const OriginsRegistry registry = read_all_context_origins(root.path());

  EXPECT_EQ(registry.collisions,
            (std::vector<OriginsCollision>{{"git@github.com:team/repo.git", "github.com/team/repo", "alpha", "beta"}}));
  EXPECT_TRUE(registry.broken.empty());
  EXPECT_EQ(registry.owner_by_origin,
            (std::map<std::string, std::string>{
                {"github.com/team/repo", "alpha"}, {"h/beta", "beta"}, {"h/g", "gamma"}}));
  EXPECT_EQ(registry.origins_for_context("beta"),
            (std::vector<std::string>{"git@github.com:team/repo.git", "https://h/beta"}));
  EXPECT_EQ(registry.origins_for_context("nobody"), std::vector<std::string>{});

  EXPECT_EQ(registry.context_for_origin("ssh://git@github.com/Team/Repo.git"), "alpha");
  EXPECT_EQ(registry.context_for_origin("https://h/unknown"), std::nullopt);
  EXPECT_EQ(registry.other_owner("https://github.com/team/repo.git", "alpha"), "beta");
  EXPECT_EQ(registry.other_owner("https://github.com/team/repo.git", "beta"), "alpha");
  EXPECT_EQ(registry.other_owner("https://h/g", "gamma"), std::nullopt);
}

TEST(OriginsRegistry, BrokenFilesOwnNothing) {
  TempDir root;
  TempDir outside;
  origins(root.path(), "yaml", "match_origins: [unclosed\n");
  origins(root.path(), "bytes", "match_origins:\n  - https://h/\xFF\n");
  origins(root.path(), "sound", "match_origins:\n  - https://h/s\n");
  std::filesystem::create_directories(root / "contexts/link");
  write_file(outside / "origins.yaml", "match_origins:\n  - https://h/linked\n");
  std::filesystem::create_symlink(outside / "origins.yaml", root / "contexts/link/origins.yaml");
  std::filesystem::create_directories(root / "contexts/folder/origins.yaml");
  std::filesystem::create_directories(root / "contexts/absent");
  const OriginsRegistry registry = read_all_context_origins(root.path());

  ASSERT_EQ(registry.broken.size(), 4u);
  const std::string read = "read " + (root / "contexts").string();
  EXPECT_EQ(registry.broken[0].context, "bytes");
  EXPECT_EQ(registry.broken[0].message, read + "/bytes/origins.yaml: stream did not contain valid UTF-8");
  EXPECT_EQ(registry.broken[1].context, "folder");
  EXPECT_TRUE(registry.broken[1].message.starts_with(read + "/folder/origins.yaml: ")) << registry.broken[1].message;
  EXPECT_EQ(registry.broken[2].context, "link");
  EXPECT_TRUE(registry.broken[2].message.starts_with(read + "/link/origins.yaml: ")) << registry.broken[2].message;
  EXPECT_EQ(registry.broken[3].context, "yaml");
  EXPECT_TRUE(registry.broken[3].message.starts_with("YAML error: ")) << registry.broken[3].message;
  EXPECT_EQ(registry.owner_by_origin, (std::map<std::string, std::string>{{"h/s", "sound"}}));
  EXPECT_EQ(registry.context_for_origin("https://h/linked"), std::nullopt);
  EXPECT_FALSE(registry.origins_by_context.contains("absent"));
  EXPECT_TRUE(read_all_context_origins("").owner_by_origin.empty());
}

TEST(NamedContexts, FoldersOnlyInByteOrder) {
  TempDir root;
  TempDir outside;
  for (std::string_view name : {"b", "A", "global", "Global", "a"}) std::filesystem::create_directories(root / "contexts" / name);
  write_file(root / "contexts/file", "x");
  std::filesystem::create_directory_symlink(outside.path(), root / "contexts/linked");
  std::filesystem::create_directories(root / "contexts/\xFF");
  EXPECT_EQ(data_folder::named_context_slugs(root.path()), (std::vector<std::string>{"A", "Global", "a", "b"}));

  TempDir empty;
  EXPECT_TRUE(data_folder::named_context_slugs(empty.path()).empty());
  std::filesystem::create_directory_symlink(root / "contexts", empty / "contexts");
  EXPECT_TRUE(data_folder::named_context_slugs(empty.path()).empty());  // the listing never follows a link
}

TEST(ContextTitle, TitleOrSlug) {
  struct Case {
    std::string name;
    std::optional<std::string> values;  // none: no file
    std::string title;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "ctx"},
      {"a title", "slug: ctx\ntitle: Team Ctx\ndescription: d\nvalues: []\n", "Team Ctx"},
      {"spaces kept around text", "slug: ctx\ntitle: '  Ctx  '\ndescription: d\nvalues: []\n", "  Ctx  "},
      {"a blank title", "slug: ctx\ntitle: '   '\ndescription: d\nvalues: []\n", "ctx"},
      {"broken YAML", "slug: [\n", "ctx"},
      {"not UTF-8", "slug: ctx\ntitle: T\xFF\ndescription: d\nvalues: []\n", "ctx"},
  };
  for (const auto& [name, values, title] : cases) {
    SCOPED_TRACE(name);
    TempDir root;
    std::filesystem::create_directories(root / "contexts/ctx");
    if (values) write_file(root / "contexts/ctx/values.yaml", *values);
    EXPECT_EQ(data_folder::context_title(root.path(), "ctx"), title);
  }
}

}  // namespace
}  // namespace veltrix_lib::target_scan::registry
