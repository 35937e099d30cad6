// What a creation reads from and writes to the pull-request runtime: the declared
// paths another pull request carries, the attribution check of its change sets, the
// inputs it copies, the open-list cache; and the per-bucket publication files and short
// ids.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "app/data/artifact_ids.hpp"
#include "app/data/workspace_state.hpp"
#include "app/pr/create/attribution_check.hpp"
#include "app/pr/create/buckets.hpp"
#include "app/pr/create/cache.hpp"
#include "app/pr/create/create_fixture.hpp"
#include "app/pr/create/declared_paths.hpp"
#include "app/pr/create/inputs.hpp"
#include "app/pr/runtime.hpp"
#include "app/test_app.hpp"
#include "core/content_hash.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::create {
namespace {

namespace scope = veltrix::model::context_scope;
using ipc::dto::pr::PrBucketSpec;
using ipc::dto::pr::PrCreateSpec;
using ipc::dto::pr::PrStateDto;
using ipc::dto::pr_attribution::PrAttributedPathDto;
using ipc::dto::pr_publication::PrPublicationFailure;
using veltrix::model::ArtifactId;
using veltrix::testing::Fails;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;
using veltrix::testing::SucceedsWith;
using Paths = std::vector<PrAttributedPathDto>;

// Member order matters: the runtime's initializer uses both dir and test_app, and members are
// built in declaration order. The pointer kept here is the object the app manages, so a test can
// change or poison what the code under test will read.
struct Runtime {
  veltrix::testing::TempDir dir;
  testing::TestApp test_app;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
  lib::App& app() { return test_app.app(); }
  // Replaces any earlier entry for the path. An empty number stands for a file the runtime knows
  // but no pull request carries. The lock is a temporary, released when the statement ends.
  void track(const std::string& path, std::optional<std::uint32_t> number) {
    runtime->lock().value()->files[path] = FilePrState{number, "h", false};
  }
};

ipc::dto::pr::PrFileChangeDto change(const ArtifactId& id) {
  return {commands::artifact_id_to_dto(id), ipc::dto::pr::PrFileOp::Update};
}

// The first bucket yields the workflow type (3) and prompts/a.md (5); its origins file has no
// number and prompts/free.md has no entry, so both drop out. The second adds the registry (7) and
// the skill's two numbered files (9), while its repeat of prompts/a.md is dropped. The result
// follows the buckets and not the path order, which would put categories.yaml first.
TEST(DeclaredPaths, ListsEachTrackedCandidateOnceInBucketOrder) {
  Runtime r;
  r.track("categories.yaml", 7);
  r.track("contexts/docs/workflow-type.json", 3);
  r.track("contexts/docs/origins.yaml", std::nullopt);
  r.track("prompts/a.md", 5);
  r.track("contexts/global/skills/review/z.md", 9);
  r.track("contexts/global/skills/review/SKILL.md", 9);
  r.track("contexts/global/skills/review/untracked.md", std::nullopt);
  // Shares the leading text "review" with the declared skill. A prefix match that did not stop at
  // the folder's slash would wrongly list it with number 4.
  r.track("contexts/global/skills/reviewer/SKILL.md", 4);
  PrBucketSpec first;
  first.include_origins = {"docs"};
  first.include_workflow_types = {"docs"};
  first.file_changes = {change(ArtifactId{ArtifactId::Prompt{"a"}}), change(ArtifactId{ArtifactId::Prompt{"free"}})};
  PrBucketSpec second;
  second.include_registry = true;
  // A skill is declared by its id alone but stands for its folder, so z.md is found beside
  // SKILL.md without being named.
  second.file_changes = {change(ArtifactId{ArtifactId::Prompt{"a"}}),
                         change(ArtifactId{ArtifactId::Skill{scope::Context::global(), "review"}})};
  EXPECT_THAT(check_declared_paths(r.app(), PrCreateSpec{{first, second}, false}),
              SucceedsWith(Paths{{"contexts/docs/workflow-type.json", 3},
                                 {"prompts/a.md", 5},
                                 {"categories.yaml", 7},
                                 {"contexts/global/skills/review/SKILL.md", 9},
                                 {"contexts/global/skills/review/z.md", 9}}));
  EXPECT_THAT(check_declared_paths(r.app(), PrCreateSpec{{PrBucketSpec{}}, false}), SucceedsWith(Paths{}));
  // Poisoning lasts, so it has to follow the calls that are expected to succeed. The bare app
  // below has no runtime at all, which gives a different message from a runtime that cannot be
  // locked.
  veltrix_lib::testing::poison(*r.runtime);
  EXPECT_THAT(check_declared_paths(r.app(), PrCreateSpec{{first}, false}), FailsWith("PrRuntime lock poisoned"));
  testing::TestApp bare;
  EXPECT_THAT(check_declared_paths(bare.app(), PrCreateSpec{{first}, false}), FailsWith("PrRuntime not managed"));
}

// The list starts as 1, 4, 2 and receives 2, 3 and 2 again. The last summary given for a number
// wins, so 2 ends with the title "later" and not "old" or "first". Number 4 leads although its
// date is the oldest, because it is merged and waiting for a pull; the others follow newest first:
// 3 (April), 2 (March), 1 (January).
TEST(CacheCreatedPrs, ReplacesByNumberSetsTheStateAndSorts) {
  Runtime r;
  {
    // The inner block releases the lock before cache_created_prs runs, since that call locks the
    // same runtime.
    auto held = r.runtime->lock().value();
    held->open_prs = {summary_of(1, PrStateDto::Open, "2026-01-01"), summary_of(4, PrStateDto::MergedPendingPull, "2025-01-01"),
                      summary_of(2, PrStateDto::Conflict, "2026-02-01", "old")};
  }
  ASSERT_THAT(cache_created_prs(r.app(), {summary_of(2, PrStateDto::Open, "2026-03-01", "first"),
                                          summary_of(3, PrStateDto::Open, "2026-04-01"),
                                          summary_of(2, PrStateDto::Open, "2026-03-01", "later")}),
              Succeeds());
  auto held = r.runtime->lock().value();
  std::vector<std::pair<std::uint32_t, std::string>> order;
  for (const auto& pr : held->open_prs) order.emplace_back(pr.number, pr.title);
  EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::string>>{{4, ""}, {3, ""}, {2, "later"}, {1, ""}}));
  // Only the numbers just created gain a classification; 1 and 4 were in the list beforehand and
  // get none. Number 2 is Open here although the cached entry was a Conflict.
  EXPECT_EQ(held->last_classified, (std::map<std::uint32_t, PrStateDto>{{2, PrStateDto::Open}, {3, PrStateDto::Open}}));
}

// The poisoned runtime shows whether the lock is touched: the empty list succeeds on it, and a
// single summary on the same runtime fails. Failures to reach the runtime come back as Storage
// errors.
TEST(CacheCreatedPrs, AnEmptyListLocksNothing) {
  Runtime r;
  veltrix_lib::testing::poison(*r.runtime);
  EXPECT_THAT(cache_created_prs(r.app(), {}), Succeeds());
  EXPECT_THAT(cache_created_prs(r.app(), {summary_of(1, PrStateDto::Open, "")}),
              FailsWith(PublicationError{PublicationError::Storage{"PrRuntime lock poisoned"}}));
  testing::TestApp bare;
  EXPECT_THAT(cache_created_prs(bare.app(), {summary_of(1, PrStateDto::Open, "")}),
              FailsWith(PublicationError{PublicationError::Storage{"PrRuntime not managed"}}));
}

// The workspace and the token must both be in place, as gathering fails without either. The origin
// is left unset and comes through as nullopt, so an absent origin is no failure at this stage.
TEST(GatherCreateInputs, CopiesTheSessionOnceEveryGuardPasses) {
  Runtime r;
  veltrix::testing::TempDir root;
  r.app().manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(root.path()).value()));
  {
    auto held = r.runtime->lock().value();
    held->cached_token = "tok";
    held->api_base = "";
    held->branch_prefix = "veltrix/ann/";
    // Indexing the map creates the entry, which gives the copied ledger its expected size of one.
    held->rename_ledger.entries["prompts/b.md"] = {};
  }
  auto inputs = gather_create_inputs(r.app());
  ASSERT_THAT(inputs, Succeeds());
  EXPECT_EQ(inputs->api_base, "https://api.github.com");
  EXPECT_EQ(inputs->data_root, root.path());
  ASSERT_TRUE(inputs->token.has_value());
  EXPECT_EQ(inputs->token->view(), "tok");
  EXPECT_EQ(inputs->branch_prefix, std::optional<std::string>("veltrix/ann/"));
  EXPECT_EQ(inputs->origin, std::nullopt);
  EXPECT_EQ(inputs->rename_ledger.entries.size(), 1u);
  // Locked again only after gathering has finished, because gather_create_inputs takes this lock
  // itself.
  auto held = r.runtime->lock().value();
  EXPECT_EQ(inputs->write_gate, held->write_gate);
  EXPECT_EQ(inputs->poll_notify, held->poll_notify);
}

// No case sets a token, so each earlier failure also shows that its guard comes before the token
// check. The bare app at the end has neither a workspace nor a runtime and reports the runtime, so
// that lookup comes before the one for the workspace.
TEST(GatherCreateInputs, EachGuardHasItsFailure) {
  using Setup = std::function<void(Runtime&)>;
  // Loads the workspace from the runtime's own temporary folder. The cases about the runtime call
  // it first, since the workspace guards would otherwise answer in their place; used alone, it
  // leads to the token failure.
  auto mount = [](Runtime& r) {
    r.app().manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(r.dir.path()).value()));
  };
  struct Case {
    std::string what;
    Setup setup;
    PublicationError error;
  };
  auto categorized = [](PrPublicationFailure kind, std::string text) {
    return PublicationError{PublicationError::Categorized{kind, std::move(text)}};
  };
  for (const auto& [what, setup, error] : {
           // An app without a workspace and a workspace without a folder are different failures:
           // the first is a Storage error, the second is RepositoryUnavailable and tells the user
           // what to do.
           Case{"no workspace", [](Runtime&) {}, PublicationError{PublicationError::Storage{"Workspace not managed"}}},
           Case{"a poisoned workspace",
                [mount](Runtime& r) {
                  mount(r);
                  veltrix_lib::testing::poison(*r.app().state<commands::ManagedWorkspace>());
                },
                PublicationError{PublicationError::Storage{"Workspace lock poisoned"}}},
           Case{"no data folder",
                [](Runtime& r) { r.app().manage(std::make_shared<commands::ManagedWorkspace>()); },
                categorized(PrPublicationFailure::RepositoryUnavailable,
                            "No data folder is mounted. Complete the first-run wizard.")},
           Case{"a poisoned runtime",
                [mount](Runtime& r) {
                  mount(r);
                  veltrix_lib::testing::poison(*r.runtime);
                },
                PublicationError{PublicationError::Storage{"PrRuntime lock poisoned"}}},
           Case{"signed out",
                [mount](Runtime& r) {
                  mount(r);
                  r.runtime->lock().value()->signed_out = true;
                },
                categorized(PrPublicationFailure::AccessRequired, "The Veltrix session is signed out")},
           Case{"closing",
                [mount](Runtime& r) {
                  mount(r);
                  // A runtime that is closing is refused with the same category and text as one
                  // that is signed out.
                  r.runtime->lock().value()->closing = true;
                },
                categorized(PrPublicationFailure::AccessRequired, "The Veltrix session is signed out")},
           Case{"no token", mount, missing_token_error()},
       }) {
    SCOPED_TRACE(what);
    // A new runtime for each case, because poisoning and the session flags would carry over into
    // the next one.
    Runtime r;
    setup(r);
    EXPECT_THAT(gather_create_inputs(r.app()), FailsWith(error));
  }
  testing::TestApp bare;
  EXPECT_THAT(gather_create_inputs(bare.app()),
              FailsWith(PublicationError{PublicationError::Storage{"PrRuntime not managed"}}));
}

TEST(BucketPublicationFiles, EveryBucketInOrderOrTheFirstFailureAsStorage) {
  veltrix::testing::TempDir root;
  // The carriage return separates the two readings of a file: the bytes to publish keep it, while
  // the sync hash equals that of plain "a", so line endings and the final newline do not affect
  // the hash.
  veltrix::testing::write_file(root / "prompts/a.md", "a\r\n");
  veltrix::testing::write_file(root / "prompts/b.md", "b\n");
  const ArtifactId a{ArtifactId::Prompt{"a"}};
  const ArtifactId b{ArtifactId::Prompt{"b"}};
  const ArtifactId gone{ArtifactId::Prompt{"gone"}};
  // The first bucket updates one path and deletes another; the second holds a single rename. The
  // rename becomes two rows, the old path without bytes and then the new path with its content.
  // prompts/gone.md is not on disk, so reading a path that is being removed would fail the call.
  const std::vector<BucketChanges> buckets{
      {{{a, "prompts/a.md", PrFileOp::Update}, {std::nullopt, "prompts/gone.md", PrFileOp::Delete}}, {}},
      {{}, {{gone, b, "prompts/gone.md", "prompts/b.md"}}}};
  auto files = bucket_publication_files(buckets, root.path());
  ASSERT_THAT(files, Succeeds());
  std::vector<std::vector<std::pair<std::string, bool>>> listed;
  for (const auto& bucket : *files) {
    auto& rows = listed.emplace_back();
    for (const auto& file : bucket) rows.emplace_back(file.file.relative_path, file.bytes.has_value());
  }
  EXPECT_EQ(listed, (std::vector<std::vector<std::pair<std::string, bool>>>{
                        {{"prompts/a.md", true}, {"prompts/gone.md", false}},
                        {{"prompts/gone.md", false}, {"prompts/b.md", true}}}));
  EXPECT_EQ((*files)[0][0].bytes, std::optional<std::string>("a\r\n"));
  EXPECT_EQ((*files)[0][0].file.sync_hash, veltrix::file_hash_for_sync("a"));

  // The first bucket is readable on its own, yet the failure in the second fails the whole call
  // and no partial list is returned. The message gives the path relative to the data root,
  // followed by the system's error text.
  const std::vector<BucketChanges> unreadable{buckets[0], {{{a, "prompts/missing.md", PrFileOp::Create}}, {}}};
  EXPECT_THAT(bucket_publication_files(unreadable, root.path()),
              FailsWith(PublicationError{PublicationError::Storage{
                  "Could not read approved publication content: \"prompts/missing.md\": No such file or directory"}}));
}

// Eight hex digits allow 4,294,967,296 values. Fifty ids form 1,225 pairs, so with uniform draws a
// repeat has a chance of about 3 in 10 million, and a failure here points to ids that are not
// fresh.
TEST(ShortId, EightFreshLowercaseHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = short_id();
    // Checked first because an empty id would pass the search for foreign characters.
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

ExpandedOp path_op(std::string path) { return {std::nullopt, std::move(path), PrFileOp::Update}; }
// The two ids are fixed whatever the paths are, so tests built on this can only depend on the
// paths.
ExpandedRename rename_of(std::string from, std::string to) {
  return {ArtifactId{ArtifactId::Prompt{"a"}}, ArtifactId{ArtifactId::Prompt{"b"}}, std::move(from), std::move(to)};
}

// Both ends of a rename count: its source is tracked by 12 and its target is ambiguous.
// prompts/b.md and categories.yaml occur twice but are listed once, prompts/free.md has no number
// and is left out, and prompts/unused.md is ambiguous but touched by no bucket. Both lists come
// out in path order, unlike the bucket order of check_declared_paths.
TEST(AttributionCheck, CollectsEveryPathOfEveryBucketOnce) {
  Runtime r;
  r.track("prompts/old.md", 12);
  r.track("categories.yaml", 9);
  r.track("prompts/mine.md", 4);
  r.track("prompts/free.md", std::nullopt);
  {
    auto held = r.runtime->lock().value();
    // Indexing inserts a default choice; the presence of the key is enough to make a path
    // ambiguous.
    for (const char* ambiguous : {"prompts/z.md", "prompts/b.md", "prompts/unused.md"}) held->attribution_choices[ambiguous];
    held->attribution_reconciled = true;
  }
  const std::vector<BucketChanges> buckets{
      {{path_op("prompts/z.md"), path_op("prompts/mine.md"), path_op("categories.yaml")},
       {rename_of("prompts/old.md", "prompts/b.md")}},
      {{path_op("prompts/b.md"), path_op("prompts/free.md"), path_op("categories.yaml")}, {}},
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

// An unreconciled runtime is a successful result that asks for a refresh, so callers must look at
// the flag and not only at success. A poisoned one is a failure even for an empty bucket list,
// where cache_created_prs would return without locking.
TEST(AttributionCheck, AnUnreconciledOrUnreadableRuntime) {
  Runtime r;
  auto fresh = check_attribution(r.app(), {{{path_op("prompts/a.md")}, {}}});
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->refresh_required);
  EXPECT_TRUE(fresh->ambiguous.empty());
  EXPECT_TRUE(fresh->tracked.empty());
  testing::poison(*r.runtime);
  EXPECT_THAT(check_attribution(r.app(), {}), FailsWith("PR state unavailable"));
}

}  // namespace
}  // namespace veltrix_lib::pr::create
