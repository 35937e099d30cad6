// What an update records once its commits are on the branch: the attribution of what it
// pushed (a deleted path loses its entry, unlike a creation's), saved before the
// runtime takes it, and the summary with only this update's rows.
#include "app/pr/update/records.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/data/artifact_ids.hpp"
#include "app/pr/create/create_fixture.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/update/attribution.hpp"
#include "app/test_app.hpp"
#include "core/content_hash.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::update {
namespace {

using create::PushedFile;
using ipc::dto::pr::PrFileOp;
using ipc::dto::pr::PrStateDto;
using veltrix::model::ArtifactId;
using veltrix::testing::Fails;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;
using veltrix::testing::SucceedsWith;

// Runs the recording step of an update against a published clone, a state file and a managed
// runtime, then compares the attribution in memory with the one on disk. The fixture starts with
// entries for pull requests 9 and 5 in the runtime and an empty state file, so whatever the file
// holds afterwards was saved by the call under test. The lookups by number and by path read the
// same attribution back. The summary test needs none of this and works on plain values.
ArtifactId prompt(std::string slug) { return ArtifactId{ArtifactId::Prompt{std::move(slug)}}; }
std::string hash(std::string_view text) { return veltrix::file_hash_for_sync(text); }

class UpdateRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    clone = repos.published_clone({{"prompts/a.md", "a\n"}, {"prompts/b.md", "b\n"}});
    // Saved empty on purpose, while the runtime below gets three entries.
    ASSERT_THAT(pr_state::save_pr_state(state_file(), {}), Succeeds());
    // This guard is released when SetUp returns; the tests and the code they call take the same
    // lock again.
    auto held = runtime->lock().value();
    // Two paths belong to pull request 9, the one being updated, and one to 5. The entry of 5 has
    // its flag set, so a test can see that it is carried over unchanged.
    held->files = {{"prompts/a.md", {9, hash("a\n"), false}},
                   {"prompts/b.md", {9, hash("b\n"), false}},
                   {"prompts/other.md", {5, hash("o\n"), true}}};
    // Set to true so that a test can see a successful record clear it.
    held->attribution_reconciled = true;
  }
  lib::App& app() { return test_app.app(); }
  std::filesystem::path state_file() const { return dir / "pr-state.json"; }

  veltrix::testing::GitRepos repos;
  // Members are built in the order they are declared: the runner needs `repos` first, and the
  // runtime below needs both `dir` and `test_app`.
  git::GitRunner git{repos.environment()};
  veltrix::testing::TempDir dir;
  testing::TestApp test_app;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
  std::filesystem::path clone;
};

TEST_F(UpdateRecords, ADeletedPathLosesItsEntryAndAWriteIsAttributed) {
  // One operation of each kind under number 9: a.md loses its entry, b.md goes from the hash of
  // "b" to that of "b2", and n.md gains an entry. other.md is not pushed and keeps number 5.
  const std::vector<PushedFile> pushed{{prompt("a"), "prompts/a.md", hash(""), PrFileOp::Delete},
                                       {prompt("b"), "prompts/b.md", hash("b2\n"), PrFileOp::Update},
                                       {prompt("n"), "prompts/n.md", hash("n\n"), PrFileOp::Create}};
  ASSERT_THAT(record_updated_files(app(), git, 9, pushed, clone), Succeeds());
  const FilePrStates expected{{"prompts/b.md", {9, hash("b2\n"), false}},
                              {"prompts/n.md", {9, hash("n\n"), false}},
                              {"prompts/other.md", {5, hash("o\n"), true}}};
  EXPECT_EQ(runtime->lock().value()->files, expected);
  // The file must hold the full map, other.md included, and not just the paths of this update.
  EXPECT_EQ(pr_state::load_pr_state(state_file()).value().files, expected);
  EXPECT_FALSE(runtime->lock().value()->attribution_reconciled);
  EXPECT_THAT(paths_attributed_to_pr(app(), 9), SucceedsWith(std::vector<std::string>{"prompts/b.md", "prompts/n.md"}));
  EXPECT_THAT(attributed_pr_of_path(app(), "prompts/other.md"), SucceedsWith(std::optional<std::uint32_t>{5}));
  // A path without an entry is a success with an empty value, not a failure.
  EXPECT_THAT(attributed_pr_of_path(app(), "prompts/a.md"), SucceedsWith(std::optional<std::uint32_t>{}));
}

TEST_F(UpdateRecords, AFailedSaveLeavesTheRuntimeAsItWas) {
  std::filesystem::remove(state_file());
  std::filesystem::create_directory(state_file());  // no file can be saved in its place
  // A copy, not a reference, so it keeps the old entries whatever the call does to the runtime.
  const FilePrStates before = runtime->lock().value()->files;
  const std::vector<PushedFile> pushed{{prompt("a"), "prompts/a.md", hash(""), PrFileOp::Delete},
                                       {prompt("n"), "prompts/n.md", hash("n\n"), PrFileOp::Create}};
  auto failed = record_updated_files(app(), git, 9, pushed, clone);
  ASSERT_THAT(failed, Fails());
  EXPECT_THAT(failed.error(), ::testing::StartsWith("save_state failed: "));
  // Neither the delete nor the create may show: a.md is still there and n.md is not, because the
  // runtime changes only after the save succeeds.
  EXPECT_EQ(runtime->lock().value()->files, before);
}

TEST_F(UpdateRecords, TheAttributionLookupsFailOnAPoisonedRuntime) {
  veltrix_lib::testing::poison(*runtime);
  // Both lookups report the poisoned lock as a storage error instead of answering that nothing is
  // attributed.
  const create::PublicationError poisoned{create::PublicationError::Storage{"PrRuntime lock poisoned"}};
  EXPECT_THAT(paths_attributed_to_pr(app(), 9), FailsWith(poisoned));
  EXPECT_THAT(attributed_pr_of_path(app(), "prompts/a.md"), FailsWith(poisoned));
}

TEST(UpdatedPrSummary, IsOpenAndListsOnlyWhatThisUpdatePushed) {
  // The cached state is Conflict, so the Open expected below cannot have been copied from it.
  // Title, body, branch, creation time and address are expected to carry over.
  ipc::dto::pr::PrSummaryDto cached = create::summary_of(9, PrStateDto::Conflict, "2026-01-01T00:00:00Z", "Title");
  cached.body = "Body";
  cached.branch = "veltrix/ann/x";
  cached.html_url = "https://github.test/acme/prompts/pull/9";
  // A file from an earlier push; it must not reach the new summary.
  cached.files.push_back({commands::artifact_id_to_dto(prompt("earlier")), "prompts/earlier.md", "h", true});
  // Only p.md ends up among the files, since the deleted q.md gets no row. The paths without an
  // artifact id go elsewhere: categories.yaml becomes the registry entry and
  // contexts/docs/origins.yaml an origins entry for `docs`, the folder name in its path. No
  // memory-meta.yaml is pushed, so that part stays empty.
  const std::vector<PushedFile> pushed{{prompt("p"), "prompts/p.md", hash("p\n"), PrFileOp::Update},
                                       {prompt("q"), "prompts/q.md", hash(""), PrFileOp::Delete},
                                       {std::nullopt, "categories.yaml", hash("c\n"), PrFileOp::Update},
                                       {std::nullopt, "contexts/docs/origins.yaml", hash("o\n"), PrFileOp::Create}};
  const ipc::dto::pr::PrSummaryDto summary = updated_pr_summary(cached, 9, pushed);
  EXPECT_EQ(summary.state, PrStateDto::Open);
  EXPECT_EQ(summary.title, "Title");
  EXPECT_EQ(summary.body, "Body");
  EXPECT_EQ(summary.branch, "veltrix/ann/x");
  EXPECT_EQ(summary.created_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(summary.html_url, cached.html_url);
  ASSERT_EQ(summary.files.size(), 1u);
  EXPECT_EQ(summary.files[0].relative_path, "prompts/p.md");
  EXPECT_EQ(summary.registry, (ipc::dto::pr::PrRegistryFileDto{hash("c\n"), false}));
  EXPECT_FALSE(summary.memory_meta);
  ASSERT_EQ(summary.origins.size(), 1u);
  EXPECT_EQ(summary.origins[0].context, "docs");
}

}  // namespace
}  // namespace veltrix_lib::pr::update
