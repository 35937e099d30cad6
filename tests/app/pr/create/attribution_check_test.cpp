// The attribution check over a publication's change sets: ambiguous paths sorted and
// once, tracked paths in path order with their pull request, the update's own pull
// request left out, the refresh flag, and the poisoned runtime.
#include "app/pr/create/attribution_check.hpp"

#include <gtest/gtest.h>

#include "app/pr/runtime.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::create {
namespace {

using ipc::dto::pr_attribution::PrAttributedPathDto;
using veltrix::model::ArtifactId;
using veltrix::testing::FailsWith;

// Built anew in each test, so choices, entries and the poisoned lock of one test do not reach
// another.
struct Runtime {
  veltrix::testing::TempDir dir;
  testing::TestApp test_app;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
  lib::App& app() { return test_app.app(); }
};

// Carries no artifact id: the check has to work from the path alone.
ExpandedOp op(std::string path) { return {std::nullopt, std::move(path), PrFileOp::Update}; }
// The ids are fixed and unrelated to the paths, so a check that took its paths from them would
// miss the expected results.
ExpandedRename rename(std::string from, std::string to) {
  return {ArtifactId{ArtifactId::Prompt{"a"}}, ArtifactId{ArtifactId::Prompt{"b"}}, std::move(from), std::move(to)};
}

TEST(AttributionCheck, CollectsEveryPathOfEveryBucketOnce) {
  Runtime r;
  {
    auto held = r.runtime->lock().value();
    // operator[] inserts an empty entry, and the presence of the key is what makes a path
    // ambiguous. "prompts/unused.md" is in no bucket and so must not be reported.
    held->attribution_choices["prompts/z.md"];
    held->attribution_choices["prompts/b.md"];
    held->attribution_choices["prompts/unused.md"];
    held->files["prompts/old.md"] = FilePrState{12, "h", false};
    held->files["categories.yaml"] = FilePrState{9, "h", false};
    held->files["prompts/mine.md"] = FilePrState{4, "h", false};
    // An entry without a pull request number: the path is known but belongs to no pull request, so
    // it is not tracked.
    held->files["prompts/free.md"] = FilePrState{std::nullopt, "h", false};
    held->attribution_reconciled = true;
  }
  // "prompts/b.md" comes once as the target of a rename and once as an operation, and
  // "categories.yaml" is in both buckets; each may be reported once. "prompts/old.md" is reached
  // only as the source of a rename.
  const std::vector<BucketChanges> buckets{
      {{op("prompts/z.md"), op("prompts/mine.md"), op("categories.yaml")}, {rename("prompts/old.md", "prompts/b.md")}},
      {{op("prompts/b.md"), op("prompts/free.md"), op("categories.yaml")}, {}},
  };
  auto checked = check_attribution(r.app(), buckets);
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->ambiguous, (std::vector<std::string>{"prompts/b.md", "prompts/z.md"}));
  EXPECT_EQ(checked->tracked, (std::vector<PrAttributedPathDto>{
                                  {"categories.yaml", 9}, {"prompts/mine.md", 4}, {"prompts/old.md", 12}}));
  EXPECT_FALSE(checked->refresh_required);

  // An update of pull request 4 does not find its own paths elsewhere.
  auto own = check_attribution(r.app(), buckets, 4);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->tracked, (std::vector<PrAttributedPathDto>{{"categories.yaml", 9}, {"prompts/old.md", 12}}));
}

TEST(AttributionCheck, AnUnreconciledOrUnreadableRuntime) {
  Runtime r;
  auto fresh = check_attribution(r.app(), {{{op("prompts/a.md")}, {}}});
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->refresh_required);
  EXPECT_TRUE(fresh->ambiguous.empty());
  EXPECT_TRUE(fresh->tracked.empty());
  testing::poison(*r.runtime);
  // Fails even with no buckets, so the runtime is read whether or not there is a path to check.
  EXPECT_THAT(check_attribution(r.app(), {}), FailsWith(std::string("PR state unavailable")));
}

}  // namespace
}  // namespace veltrix_lib::pr::create
