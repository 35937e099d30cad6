// Settling an inspected publication into the runtime and a real "pr-state.json": the
// attributions a create or a close leaves, and the refusals that change nothing.
#include "app/pr/publication.hpp"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/pr/runtime.hpp"
#include "app/saved_state/store.hpp"
#include "app/test_app.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::publication {
namespace {

namespace fs = std::filesystem;
using ipc::dto::pr_publication::PrPublicationOperation;
using ipc::dto::pr_publication::PrPublicationReview;
using ipc::dto::pr_publication::PrPublicationStatus;
using pr_state::FilePrState;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// The three hash letters tell the slots of a PlannedFile apart. A settled create must record the
// last one, 'a' for prompts/a.md and 'z' for prompts/gone.md, so an 'e' in the result would show
// that the wrong hash was taken. gone.md has no middle hash, which covers a planned file with that
// slot empty.
Intent an_intent(PrPublicationOperation operation, std::optional<std::uint32_t> number) {
  Intent intent;
  intent.id = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  intent.operation = operation;
  intent.branch = "veltrix/ana/fix";
  intent.pr_number = number;
  intent.files = {PlannedFile{"prompts/a.md", std::string(64, 'e'), std::string(64, 'a')},
                  PlannedFile{"prompts/gone.md", std::nullopt, std::string(64, 'z')}};
  return intent;
}

PrPublicationReview a_review(PrPublicationStatus status, std::optional<std::uint32_t> number) {
  PrPublicationReview review;
  review.status = status;
  review.pr_number = number;
  return review;
}

// Members are built in declaration order, and the initialiser of `runtime` uses both `dir` and
// `test_app`, so those two must stay above it. Destruction runs backwards, which keeps the
// temporary folder until the runtime pointer and the app are gone.
struct Settlement {
  veltrix::testing::TempDir dir;
  veltrix_lib::testing::TestApp test_app;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
  lib::App& app() { return test_app.app(); }
  fs::path state() const { return dir / "pr-state.json"; }

  // The runtime and the file hold `files` (as the store writes them) and `intent`.
  void place(const FilePrStates& files, const Intent& intent) {
    // The state is saved before the intent is begun, so that the record is added to a file that
    // already holds `files`. A failed ASSERT in this void helper leaves place() but does not end
    // the calling test.
    ASSERT_TRUE(pr_state::save_pr_state(state(), pr_state::PrState{files}));
    ASSERT_TRUE(begin_publication(state(), intent));
    // The guard is held to the end of place() and released on return, before a test calls the code
    // that settles.
    auto held = runtime->lock().value();
    held->files = files;
    // Three default rows get the numbers 4, 9 and 5. The 9 stands in the middle so that the close
    // test can see both neighbours stay in their order.
    held->open_prs = {{}, {}, {}};
    held->open_prs[0].number = 4;
    held->open_prs[1].number = 9;
    held->open_prs[2].number = 5;
    // Both signals start in the state that a settlement changes: the flag is true, and a waiting
    // poll notification is taken on the next line. Without this a later check could mistake an old
    // signal for one sent by the settlement.
    held->attribution_reconciled = true;
    (void)held->poll_notify->try_take();
  }
  FilePrStates files_on_disk() { return pr_state::load_pr_state(state()).value().files; }
  bool publication_cleared() {
    // value() throws on a store or a record that cannot be read, so a broken file fails the test
    // instead of passing as cleared.
    const auto store = saved_state::read_saved_state_object_or_message(state()).value();
    return parse_publication_intent(state(), store).value() == std::nullopt;
  }
};

const FilePrStates kBefore{{"prompts/a.md", FilePrState{4, std::string(64, 'o'), true}},
                           {"prompts/other.md", FilePrState{9, std::string(64, 'p'), false}},
                           {"prompts/more.md", FilePrState{9, std::string(64, 'q'), false}}};

TEST(PublicationSettlement, AnAppliedCreateAttributesItsFilesWithTheirContentHash) {
  Settlement s;
  const Intent intent = an_intent(PrPublicationOperation::Create, std::nullopt);
  s.place(kBefore, intent);
  ASSERT_TRUE(record_publication_files(s.app(), s.state(), intent, a_review(PrPublicationStatus::Applied, 12)));
  FilePrStates expected = kBefore;
  // The planned entry is replaced as a whole: number 4 becomes 12, hash 'o' becomes 'a', and the
  // flag falls from true to false. gone.md had no entry before and gets one, although its middle
  // hash is empty.
  expected["prompts/a.md"] = FilePrState{12, std::string(64, 'a'), false};
  expected["prompts/gone.md"] = FilePrState{12, std::string(64, 'z'), false};
  EXPECT_EQ(s.files_on_disk(), expected);
  EXPECT_TRUE(s.publication_cleared());
  auto held = s.runtime->lock().value();
  EXPECT_EQ(held->files, expected);
  // New attributions have to be reconciled again, so the flag drops and a poll is requested.
  // try_take() consumes that request, so it can be checked once.
  EXPECT_FALSE(held->attribution_reconciled);
  EXPECT_TRUE(held->poll_notify->try_take());
  EXPECT_TRUE(held->recently_closed.empty());
}

TEST(PublicationSettlement, AnAppliedCloseDropsItsEntriesAndLeavesTheOpenList) {
  Settlement s;
  const Intent intent = an_intent(PrPublicationOperation::Close, 9);
  s.place(kBefore, intent);
  ASSERT_TRUE(record_publication_files(s.app(), s.state(), intent, a_review(PrPublicationStatus::Applied, 9)));
  const FilePrStates expected{{"prompts/a.md", FilePrState{4, std::string(64, 'o'), true}}};
  EXPECT_EQ(s.files_on_disk(), expected);
  auto held = s.runtime->lock().value();
  EXPECT_EQ(held->files, expected);
  // A closed number leaves the open list and is remembered in `recently_closed`; the create above
  // leaves that set empty.
  EXPECT_TRUE(held->recently_closed.contains(9));
  ASSERT_EQ(held->open_prs.size(), 2u);
  EXPECT_EQ(held->open_prs[0].number, 4u);
  EXPECT_EQ(held->open_prs[1].number, 5u);
}

TEST(PublicationSettlement, NoEffectsOnlyClearsTheRecord) {
  Settlement s;
  const Intent intent = an_intent(PrPublicationOperation::Update, 4);
  s.place(kBefore, intent);
  // The review carries number 4, yet no file is attributed to it: the status decides, not the
  // presence of a number.
  ASSERT_TRUE(record_publication_files(s.app(), s.state(), intent, a_review(PrPublicationStatus::NoEffects, 4)));
  EXPECT_TRUE(s.publication_cleared());
  EXPECT_EQ(s.files_on_disk(), kBefore);
  auto held = s.runtime->lock().value();
  EXPECT_EQ(held->files, kBefore);
  EXPECT_EQ(held->open_prs.size(), 3u);
  // Even without effects the reconciled flag is dropped, unlike in the refusals below, where it
  // stays true.
  EXPECT_FALSE(held->attribution_reconciled);
}

TEST(PublicationSettlement, RefusalsLeaveTheFileAndMemoryAsTheyWere) {
  const Intent intent = an_intent(PrPublicationOperation::Create, std::nullopt);
  struct Case {
    const char* name;
    std::function<fs::path(Settlement&)> arrange;  // answers the state file the record came from
    PrPublicationReview review;
    std::string error;
  };
  // Each case reaches a different refusal. The first passes a path that is not the one the runtime
  // was built with, the second has status Applied but no number to attribute to, and the third
  // finds its record already gone.
  const Case cases[] = {
      {"another state path", [](Settlement& s) { return s.dir / "pr-attribution-v1-other.json"; },
       a_review(PrPublicationStatus::Applied, 12), std::string(kAccountChanged)},
      {"applied without a number", [](Settlement& s) { return s.state(); },
       a_review(PrPublicationStatus::Applied, std::nullopt), std::string(kConfirmedPrMissing)},
      {"the record changed on disk",
       [](Settlement& s) {
         // The intent is built anew with equal values, which is enough because clearing compares
         // values. The record is then null, so the settlement that follows no longer finds the
         // intent it was given.
         EXPECT_TRUE(clear_publication(s.state(), an_intent(PrPublicationOperation::Create, std::nullopt)));
         return s.state();
       },
       a_review(PrPublicationStatus::Applied, 12), std::string(kRecordChanged)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settlement s;
    s.place(kBefore, intent);
    const fs::path record = c.arrange(s);
    // The bytes are read after `arrange`, so the clearing done by the third case is part of the
    // starting point and not counted as a change made by the refusal.
    const std::string bytes = read_file(s.state());
    EXPECT_EQ(record_publication_files(s.app(), record, intent, c.review),
              (std::expected<void, std::string>(std::unexpected(c.error))));
    EXPECT_EQ(read_file(s.state()), bytes);
    auto held = s.runtime->lock().value();
    EXPECT_EQ(held->files, kBefore);
    EXPECT_EQ(held->open_prs.size(), 3u);
    EXPECT_TRUE(held->attribution_reconciled);
    EXPECT_FALSE(held->poll_notify->try_take());
  }
  Settlement poisoned;
  // place() is not called here, so there is no state file either. The expected error is still the
  // one for the unavailable runtime state.
  veltrix_lib::testing::poison(*poisoned.runtime);
  EXPECT_EQ(record_publication_files(poisoned.app(), poisoned.state(), intent,
                                     a_review(PrPublicationStatus::Applied, 12)),
            (std::expected<void, std::string>(std::unexpected(std::string(kPublicationStateUnavailable)))));
}

}  // namespace
}  // namespace veltrix_lib::pr::publication
