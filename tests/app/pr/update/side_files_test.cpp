// The side files an update selects: each judged against main and looked up in the
// attribution, and a path tracked by another pull request listed once.
#include "app/pr/update/side_files.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/pr/create/create_fixture.hpp"
#include "app/pr/runtime.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::update {
namespace {

using ipc::dto::pr::PrFileOp;
using Paths = std::vector<ipc::dto::pr_attribution::PrAttributedPathDto>;
using veltrix::testing::write_file;

TEST(UpdateSideFiles, ARegistryTrackedElsewhereIsListedOnceWithItsNumber) {
  veltrix::testing::GitRepos repos;
  const git::GitRunner git{repos.environment()};
  const std::filesystem::path clone = repos.published_clone(
      {{"contexts/a.md", "a\n"}, {"categories.yaml", "content:\n- {key: api, label: API}\n"}});
  write_file(clone / "categories.yaml", "content:\n- {key: api, label: API}\n- {key: web, label: Web}\n");
  write_file(clone / "memory-meta.yaml", "<<<<<<< ours\n");
  veltrix::testing::TempDir dir;
  veltrix_lib::testing::TestApp test_app;
  auto runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
  runtime->lock().value()->files["categories.yaml"] = FilePrState{5, "h", false};

  ipc::dto::pr::PrUpdateSpec spec;
  spec.pr_number = 9;
  spec.include_registry = true;
  spec.include_memory_meta = true;
  auto side = plan_side_files(test_app.app(), git, clone, spec, 9);
  ASSERT_TRUE(side.has_value());
  EXPECT_EQ(side->elsewhere, (Paths{{"categories.yaml", 5}}));
  EXPECT_EQ(side->operations, (std::vector<create::ExpandedOp>{{std::nullopt, "categories.yaml", PrFileOp::Update}}));
  EXPECT_EQ(side->blocked, (std::vector<std::string>{"memory-meta.yaml"}));

  // The attribution check reports it too; the answer names it once, with 5.
  EXPECT_EQ(merge_attributed_elsewhere(side->elsewhere, {{"categories.yaml", 5}, {"prompts/a.md", 3}}),
            (Paths{{"categories.yaml", 5}, {"prompts/a.md", 3}}));
}

}  // namespace
}  // namespace veltrix_lib::pr::update
