// The classification of a refresh's snapshot, on snapshots built by hand over a bound
// session and its real PR state file: states, events and their order, the merged
// cohort, what is saved and when, the failures that change nothing; and the automatic
// attribution with its choices.
#include "app/pr/classification.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/lib/repository_context.hpp"
#include "app/pr/attribution_choices.hpp"
#include "app/pr/poll_fixture.hpp"
#include "core/content_hash.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using attribution_choices::AttributionCandidate;
using client::GhPull;
using fixture::PollFixture;
using ipc::dto::pr::PrStateDto;
using namespace std::chrono_literals;

const git::RepoOrigin kGithub{"o", "r", "main", std::nullopt};

// An open pull with no body, merge time or mergeable state. The number is worked into title, link
// and branch, so data taken from the wrong pull shows up in a comparison.
GhPull pull(std::uint32_t number, std::string created_at = "2026-01-01T00:00:00Z") {
  GhPull p;
  p.number = number;
  p.title = "T" + std::to_string(number);
  p.state = "open";
  p.html_url = "u" + std::to_string(number);
  p.created_at = std::move(created_at);
  p.head.ref = "veltrix/ann/x" + std::to_string(number);
  return p;
}

// Mounts and binds on construction, so a test that creates one instance per case starts each case
// with its own session state.
struct Classifying : PollFixture {
  Classifying() {
    mount();
    bind();
  }

  // Applies a snapshot as the current session would: epoch and state path are read just before the
  // call, so they match. The test of changed sessions can't use this helper, because it has to
  // alter the session between those two steps.
  std::expected<void, client::GhError> apply(RefreshSnapshot snapshot, git::RepoOrigin origin = kGithub) {
    ClassificationContext context;
    {
      // The inner scope lets go of the lock before apply_refresh runs, since that call works on
      // the same runtime.
      auto held = runtime->lock().value();
      context = ClassificationContext{held->session_epoch, std::move(origin), held->state_path, {}};
    }
    return apply_refresh(app(), context, fetch.clone(), std::move(snapshot));
  }

  std::filesystem::path state_path() { return runtime->lock().value()->state_path; }
  // Keeps the order of open_prs, so a comparison with the result checks sorting as well as
  // membership.
  std::vector<std::uint32_t> listed() {
    std::vector<std::uint32_t> numbers;
    for (const auto& summary : runtime->lock().value()->open_prs) numbers.push_back(summary.number);
    return numbers;
  }
  ipc::dto::pr::PrSummaryDto summary(std::uint32_t number) {
    for (const auto& s : runtime->lock().value()->open_prs) {
      if (s.number == number) return s;
    }
    // Throwing names the pull that is missing; an empty summary would instead fail later on some
    // unrelated field.
    throw std::runtime_error("no summary of " + std::to_string(number));
  }
};

// Turns a result into text, so a failed assertion prints the actual error message and one
// comparison covers both success and a specific failure.
std::string failure(const std::expected<void, client::GhError>& result) {
  return result ? std::string("success") : client::display_text(result.error());
}

TEST(ApplyRefresh, TheFirstApplyTellsEveryOwnPullAndTheSameDataAgainNothing) {
  Classifying f;
  RefreshSnapshot snapshot{.own_open = {pull(1), pull(2)}};
  ASSERT_EQ(failure(f.apply(snapshot)), "success");
  // old_state is null because nothing had been classified before this apply. The events follow the
  // order of own_open.
  EXPECT_EQ(f.payloads(),
            (std::vector<std::string>{
                R"({"kind":"pr_polled_state_changed","pr_number":1,"old_state":null,"new_state":"open"})",
                R"({"kind":"pr_polled_state_changed","pr_number":2,"old_state":null,"new_state":"open"})"}));
  ASSERT_EQ(failure(f.apply(snapshot)), "success");
  // Payloads add up over applies, so a count still at two means the second apply sent nothing:
  // both pulls were already classified as open.
  EXPECT_EQ(f.payloads().size(), 2u);
  const auto one = f.summary(1);
  EXPECT_EQ(one.title, "T1");
  EXPECT_EQ(one.body, "");
  EXPECT_EQ(one.branch, "veltrix/ann/x1");
  EXPECT_EQ(one.html_url, "u1");
}

TEST(ApplyRefresh, OnlyExactlyDirtyIsAConflict) {
  Classifying f;
  struct Case {
    std::optional<std::string> mergeable;
    std::string state;
    PrStateDto classified;
  };
  // The match is on the exact lower-case text, so "Dirty" stays Open. The last row shows that the
  // pull must also be open: a closed one marked "dirty" is no conflict.
  const std::vector<Case> cases = {{std::nullopt, "open", PrStateDto::Open},
                                   {"clean", "open", PrStateDto::Open},
                                   {"Dirty", "open", PrStateDto::Open},
                                   {"dirty", "open", PrStateDto::Conflict},
                                   {"dirty", "closed", PrStateDto::Open}};
  RefreshSnapshot snapshot;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Pull numbers start at 1, so case i is pull i + 1, both here and in the lookup below.
    GhPull p = pull(static_cast<std::uint32_t>(i + 1));
    p.mergeable_state = cases[i].mergeable;
    p.state = cases[i].state;
    snapshot.own_open.push_back(std::move(p));
  }
  ASSERT_EQ(failure(f.apply(snapshot)), "success");
  const auto classified = f.runtime->lock().value()->last_classified;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(classified.at(static_cast<std::uint32_t>(i + 1)), cases[i].classified);
  }
}

TEST(ApplyRefresh, AClosedPullWithAMergeAndEntriesWaitsForThePull) {
  Classifying f;
  f.attribute("contexts/a.md", 1);
  GhPull merged = pull(1);
  merged.state = "closed";
  merged.merged_at = "2026-01-02T00:00:00Z";
  // Differs from the first pull in its number alone, and no file is attributed to 2. That is what
  // keeps it out of MergedPendingPull: a merge with no local entries leaves nothing to wait for,
  // and the pull is classified Open.
  GhPull bare = merged;
  bare.number = 2;
  ASSERT_EQ(failure(f.apply(RefreshSnapshot{.own_open = {merged, bare}})), "success");
  const auto classified = f.runtime->lock().value()->last_classified;
  EXPECT_EQ(classified.at(1), PrStateDto::MergedPendingPull);
  EXPECT_EQ(classified.at(2), PrStateDto::Open);
}

TEST(ApplyRefresh, AMergedPullIsToldOnceAndKeptWithALinkOfItsOrigin) {
  struct Case {
    git::RepoOrigin origin;
    std::string link;
  };
  // Same scenario with both kinds of origin, which differ in the expected link: /pull/5 on
  // github.com, /pullrequest/5 after the clone address.
  for (const Case& c : {Case{kGithub, "https://github.com/o/r/pull/5"},
                        Case{{"p", "r", "main", std::string("https://ado.example.test/c/p/_git/r")},
                             "https://ado.example.test/c/p/_git/r/pullrequest/5"}}) {
    SCOPED_TRACE(c.link);
    Classifying f;
    f.attribute("prompts/a.md", 5);
    GhPull done = pull(5, "2026-03-01T00:00:00Z");
    done.title = "Five";
    done.body = "B";
    done.state = "closed";
    done.merged_at = "2026-03-02T00:00:00Z";
    ASSERT_EQ(failure(f.apply(RefreshSnapshot{.tracked = {TrackedPull{TrackedPull::Merged{done, 5}}}}, c.origin)),
              "success");
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"pr_merged"}));
    // Right after the merge the summary still has the title and body of the pull in the snapshot.
    auto first = f.summary(5);
    EXPECT_EQ(first.title, "Five");
    EXPECT_EQ(first.body, "B");
    EXPECT_EQ(first.state, PrStateDto::MergedPendingPull);
    ASSERT_EQ(first.files.size(), 1u);

    // Merged and waiting: no longer followed, so the next snapshots do not carry it.
    for (int again = 0; again < 2; ++again) {
      // The snapshot is empty, so the summary has to be rebuilt from what was kept. Title, body
      // and branch fall back to "PR #5" and empty text, the creation date survives, and the link
      // is made from the origin. The second round starts from the state the first one left, so a
      // date kept for just one refresh would be caught.
      ASSERT_EQ(failure(f.apply(RefreshSnapshot{}, c.origin)), "success");
      EXPECT_EQ(f.count("pr_merged"), 1u);
      auto later = f.summary(5);
      EXPECT_EQ(later.title, "PR #5");
      EXPECT_EQ(later.body, "");
      EXPECT_EQ(later.branch, "");
      EXPECT_EQ(later.created_at, "2026-03-01T00:00:00Z");
      EXPECT_EQ(later.html_url, c.link);
      EXPECT_EQ(later.state, PrStateDto::MergedPendingPull);
    }
  }
}

TEST(ApplyRefresh, AClosedPullNeverClassifiedIsToldAndItsEntriesLeaveTheFile) {
  Classifying f;
  f.attribute("contexts/a.md", 9);
  f.attribute("contexts/b.md", 3);
  // Pull 9 was not classified before, so there is no earlier state to compare with, and the close
  // must still be reported. Pull 3 isn't in the snapshot at all, and its entry has to stay:
  // absence alone doesn't count as closed.
  ASSERT_EQ(failure(f.apply(RefreshSnapshot{.tracked = {TrackedPull{TrackedPull::Closed{9}}}})), "success");
  EXPECT_EQ(f.payloads(), (std::vector<std::string>{R"({"kind":"pr_externally_closed","pr_number":9})"}));
  const auto saved = pr_state::load_pr_state(f.state_path()).value();
  EXPECT_EQ(saved.files.size(), 1u);
  EXPECT_TRUE(saved.files.contains("contexts/b.md"));
  // The entries in memory and in the file must agree after a save, or a later session would load a
  // different attribution.
  EXPECT_EQ(f.runtime->lock().value()->files, saved.files);
}

TEST(ApplyRefresh, NothingToSaveLeavesTheFileUntouched) {
  Classifying f;
  f.attribute("contexts/a.md", 1);
  const std::filesystem::path file = f.state_path();
  const std::string before = veltrix::testing::read_file(file);
  const auto written = std::filesystem::last_write_time(file);
  // Puts distance between the two possible write times. Without it, a rewrite could fall within
  // the file system's time resolution and go unnoticed, and rewriting identical content would pass
  // the comparison of the text as well.
  std::this_thread::sleep_for(20ms);
  // Both parts of the snapshot do some work but change no entry: pull 1 is classified, which isn't
  // kept in this file's entries, and pull 4 closes without having files attributed to it.
  ASSERT_EQ(failure(f.apply(RefreshSnapshot{.own_open = {pull(1)}, .tracked = {TrackedPull{TrackedPull::Closed{4}}}})),
            "success");
  EXPECT_EQ(veltrix::testing::read_file(file), before);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
}

TEST(ApplyRefresh, AFailedSaveOrAChangedSessionChangesAndSendsNothing) {
  struct Case {
    std::string label;
    std::function<void(Classifying&)> spoil;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"a folder in place of the file",
       [](Classifying& f) {
         // The path has to be free first, as a directory can't be created over an existing file.
         // With a directory there, the save fails while the session itself stays valid.
         std::filesystem::remove(f.state_path());
         std::filesystem::create_directory(f.state_path());
       },
       "network: Could not save PR attribution; retry the refresh"},
      {"signed out", [](Classifying& f) { f.runtime->lock().value()->signed_out = true; },
       "network: The repository session changed"},
      {"another epoch", [](Classifying& f) { ++f.runtime->lock().value()->session_epoch; },
       "network: The repository session changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Classifying f;
    f.attribute("contexts/a.md", 9);
    ClassificationContext context;
    {
      auto held = f.runtime->lock().value();
      // Taken before the spoiling step, so the context describes the session as it was when the
      // refresh began. In the epoch case it then holds a number one lower than the runtime's.
      context = ClassificationContext{held->session_epoch, kGithub, held->state_path, {}};
    }
    c.spoil(f);
    // Would touch every field checked below if it were applied: pull 1 would be listed and
    // classified, closing 9 would drop its entry, and x.md would be noted as being in someone
    // else's pull. A partly applied refresh therefore shows.
    RefreshSnapshot snapshot{.own_open = {pull(1)}, .tracked = {TrackedPull{TrackedPull::Closed{9}}},
                             .files_in_others_prs = {"x.md"}};
    EXPECT_EQ(failure(apply_refresh(f.app(), context, f.fetch.clone(), snapshot)), c.failure);
    EXPECT_TRUE(f.kinds().empty());
    auto held = f.runtime->lock().value();
    EXPECT_TRUE(held->open_prs.empty());
    EXPECT_TRUE(held->last_classified.empty());
    EXPECT_TRUE(held->files_in_others_prs.empty());
    // The entry of pull 9 is still there, although the snapshot reports that pull as closed.
    EXPECT_EQ(held->files.size(), 1u);
  }
}

TEST(ApplyRefresh, EventsComeClosedAndMergedThenReopenedThenStateChanges) {
  Classifying f;
  f.attribute("contexts/old.md", 3);
  GhPull done = pull(4);
  done.state = "closed";
  done.merged_at = "2026-01-02T00:00:00Z";
  const std::string hash = veltrix::file_hash_for_sync("x\n");
  // The orders are mixed to tell the sorting rules apart. Both own_open and recovered name 2
  // before 1. The reopened events are expected by number, 1 then 2, while the state changes keep
  // the order of own_open, 2 then 1. The list goes by creation date, so 1 from February precedes 2
  // from January.
  RefreshSnapshot snapshot{
      .own_open = {pull(2, "2026-01-01T00:00:00Z"), pull(1, "2026-02-01T00:00:00Z")},
      .tracked = {TrackedPull{TrackedPull::Closed{3}}, TrackedPull{TrackedPull::Merged{done, 4}}},
      .recovered = {{2, {{"prompts/b.md", hash}}}, {1, {{"prompts/a.md", hash}, {"prompts/c.md", hash}}}}};
  ASSERT_EQ(failure(f.apply(snapshot)), "success");
  EXPECT_EQ(f.payloads(),
            (std::vector<std::string>{
                R"({"kind":"pr_externally_closed","pr_number":3})", R"({"kind":"pr_merged","pr_number":4})",
                R"({"kind":"pr_reopened","pr_number":1,"file_count":2})",
                R"({"kind":"pr_reopened","pr_number":2,"file_count":1})",
                R"({"kind":"pr_polled_state_changed","pr_number":2,"old_state":null,"new_state":"open"})",
                R"({"kind":"pr_polled_state_changed","pr_number":1,"old_state":null,"new_state":"open"})"}));
  // Merged-pending first, then the newer open one.
  EXPECT_EQ(f.listed(), (std::vector<std::uint32_t>{4, 1, 2}));
  const auto saved = pr_state::load_pr_state(f.state_path()).value();
  // A recovered path is saved under its pull with the recovered hash, just as if it had been
  // attributed here.
  EXPECT_EQ(saved.files.at("prompts/a.md"), (FilePrState{1, hash, false}));
  EXPECT_FALSE(saved.files.contains("contexts/old.md"));
  EXPECT_EQ(f.summary(1).files.size(), 2u);
}

TEST(ApplyRefresh, ARecoveredPathOfTwoPullsBecomesAChoice) {
  Classifying f;
  const std::string hash = veltrix::file_hash_for_sync("x\n");
  // Both pulls carry the path with the same hash, so equal content must not be used to pick one of
  // them.
  RefreshSnapshot snapshot{.own_open = {pull(1), pull(2)},
                           .recovered = {{1, {{"contexts/a.md", hash}}}, {2, {{"contexts/a.md", hash}}}}};
  ASSERT_EQ(failure(f.apply(snapshot)), "success");
  // Neither pull gained a file, so there is no reopening to report.
  EXPECT_EQ(f.count("pr_reopened"), 0u);
  auto held = f.runtime->lock().value();
  // Reconciling counts as done even though a choice is still open; the open question is kept in
  // attribution_choices and not in this flag.
  EXPECT_TRUE(held->attribution_reconciled);
  ASSERT_TRUE(held->attribution_choices.contains("contexts/a.md"));
  EXPECT_EQ(held->attribution_choices.at("contexts/a.md").candidates.size(), 2u);
  EXPECT_FALSE(held->files.contains("contexts/a.md"));
}

// The hash is the same "h" for each candidate, so what tells them apart in these tests is the
// number, the branch made from it and the title.
AttributionCandidate candidate(std::uint32_t number, std::string title = "T") {
  return {{number, std::move(title), "veltrix/ann/x" + std::to_string(number)}, std::string("h")};
}

TEST(AttributionChoices, OneNumberAttributesAtOnce) {
  for (const auto& found : {std::vector<AttributionCandidate>{candidate(4)},
                            std::vector<AttributionCandidate>{candidate(4, "first"), candidate(4, "again")}}) {
    SCOPED_TRACE(found.size());
    // This entry exists but names no pull, so it doesn't block attribution. It is replaced as a
    // whole: number 4, hash "h" instead of "old", and the flag cleared.
    pr_state::FilePrStates files{{"a.md", FilePrState{std::nullopt, std::string("old"), true}}};
    auto result = attribution_choices::build_attribution_choices({{"a.md", found}}, files, "id/0", 1);
    EXPECT_TRUE(result.choices.empty());
    // Maps a pull number to how many paths it gained. Two candidates with the same number still
    // count as one path, so the value is 1 in both cases.
    EXPECT_EQ(result.attributed, (std::map<std::uint32_t, std::uint32_t>{{4, 1}}));
    EXPECT_EQ(files.at("a.md"), (FilePrState{4, std::string("h"), false}));
  }
}

TEST(AttributionChoices, TwoNumbersMakeAChoiceInNumberOrderWithARevisionOfItsInputs) {
  // Starts with no entries and checks that none are added: as long as the choice is open, the path
  // must not be attributed to either pull.
  auto choose = [](std::string_view token, std::uint64_t session, std::vector<AttributionCandidate> found) {
    pr_state::FilePrStates files;
    auto result = attribution_choices::build_attribution_choices({{"a.md", std::move(found)}}, files, token, session);
    EXPECT_TRUE(files.empty());
    return result.choices.at("a.md");
  };
  // Three candidates with two distinct numbers, out of order. The result is 3 then 9, and of the
  // two entries for 9 the first one stays, hence the title "T" and not "again".
  const auto choice = choose("id/0", 1, {candidate(9), candidate(3), candidate(9, "again")});
  ASSERT_EQ(choice.candidates.size(), 2u);
  EXPECT_EQ(choice.candidates[0].pull.pr_number, 3u);
  EXPECT_EQ(choice.candidates[1].pull.title, "T");
  // Sorting and removing duplicates come before the revision is computed, so the same set found in
  // another order, or found twice, gives the same revision. The next three checks change one input
  // each, the token, the session number or a title, and expect a different one.
  EXPECT_EQ(choose("id/0", 1, {candidate(3), candidate(9)}).revision, choice.revision);
  EXPECT_NE(choose("id/1", 1, {candidate(3), candidate(9)}).revision, choice.revision);
  EXPECT_NE(choose("id/0", 2, {candidate(3), candidate(9)}).revision, choice.revision);
  EXPECT_NE(choose("id/0", 1, {candidate(3), candidate(9, "renamed")}).revision, choice.revision);
  // Fixes the exact text that is hashed: token, session number, path, then the candidates in
  // number order. Changing the order of the keys or the spacing would change the revision even for
  // equal inputs.
  EXPECT_EQ(choice.revision,
            veltrix::file_hash_for_sync(
                R"(["id/0",1,"a.md",[{"pull":{"pr_number":3,"title":"T","branch":"veltrix/ann/x3"},"last_pushed_sha":"h"},)"
                R"({"pull":{"pr_number":9,"title":"T","branch":"veltrix/ann/x9"},"last_pushed_sha":"h"}]])"));
}

TEST(AttributionChoices, AnAttributedPathGivesNoChoice) {
  // The path already belongs to pull 7, which isn't among the candidates. The existing attribution
  // still wins, so neither a choice nor a count comes back and the entry keeps its number.
  pr_state::FilePrStates files{{"a.md", FilePrState{7, std::string("mine"), false}}};
  auto result =
      attribution_choices::build_attribution_choices({{"a.md", {candidate(3), candidate(9)}}}, files, "id/0", 1);
  EXPECT_TRUE(result.choices.empty());
  EXPECT_TRUE(result.attributed.empty());
  EXPECT_EQ(files.at("a.md").pending_pr, 7u);
}

}  // namespace
}  // namespace veltrix_lib::pr::polling
