// The pull, revert, file, publication, attribution and outcome records: their exact
// texts, the events a pull and a revert batch end with, and the one record read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ipc/dto/pr_events.hpp"
#include "app/ipc/dto/pr_files.hpp"
#include "app/ipc/dto/pr_outcomes.hpp"
#include "app/ipc/dto/pr_pull.hpp"
#include "app/ipc/dto/pr_revert.hpp"
#include "app/pr/log.hpp"
#include "dto_test_support.hpp"
#include "pr_event_fixtures.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using namespace testing;
using pr::PrPullBlockedFileDto;
using pr::PrPullOutcomeDto;
using pr::RevertBatchOutcomeDto;
using pr::RevertPathResultDto;
using pr_events::PrEvent;

// One blocked file shared by the pull goldens and the terminal events. Its three flags are not all
// equal and the reason is empty, so the text shows which flag lands under which key and that an
// empty reason is written as null.
const PrPullBlockedFileDto kBlocked{"a.md", false, true, true, std::nullopt};
// Must stay in step with kBlocked member by member; the golden rows embed it as an array element.
constexpr std::string_view kBlockedText =
    R"({"relative_path":"a.md","hard_invalid":false,"main_changed":true,"you_changed":true,"invalid_reason":null})";

// Both sides own their text, since many goldens are joined at run time from shared pieces and a
// view would outlive the joined temporary.
struct Golden {
  std::string text;
  std::string golden;
};

// Compares the rows in turn and goes on after a mismatch. A failure is reported at this line, so
// the printed texts are what identify the row.
void expect_golden(const std::vector<Golden>& rows) {
  for (const Golden& g : rows) EXPECT_EQ(g.text, g.golden);
}

TEST(PullRecords, GoldenTexts) {
  // Only three lists are filled. The two left untouched must appear as empty arrays, and the unset
  // optionals as null.
  pr::PrPullPreviewDto normal;
  normal.conflicts = {{"c.md", true}};
  normal.commits = {{"abc", "Ann", "2024-05-01T12:00:00+02:00", "Fix"}};
  normal.merged_prs = {7};
  // Copied after the lists are filled, so the two previews differ only in the rewritten remote and
  // the main sha. That is what lets one shared prefix serve both goldens.
  pr::PrPullPreviewDto rewritten = normal;
  rewritten.rewritten_remote = pr::PrRewrittenRemoteDto{3};
  rewritten.origin_main_sha = "f00d";
  // Deliberately an unfinished object: it ends with a comma after merged_prs, and each golden
  // appends its own last three keys and the closing brace.
  const std::string body =
      R"({"updated_from_main":[],"your_changes_kept":[],"conflicts":[{"relative_path":"c.md","hard_invalid":true}],)"
      R"("commits":[{"sha":"abc","author":"Ann","date":"2024-05-01T12:00:00+02:00","summary":"Fix"}],"merged_prs":[7],)";
  // A one-element array, used by both outcomes that carry blocked files.
  const std::string rows = "[" + std::string(kBlockedText) + "]";
  // The file rows contrast an absent text with an empty one: a binary file of 4096 bytes gives
  // "text":null, while an empty text file gives "text":"" with size 0. Both keys stay present.
  expect_golden({
      {record::to_json_text(normal), body + R"("rewritten_remote":null,"origin_main_sha":null,"stale":false})"},
      {record::to_json_text(rewritten), body + R"("rewritten_remote":{"dropped_commits":3},"origin_main_sha":"f00d","stale":false})"},
      {record::to_json_text(PrPullOutcomeDto{PrPullOutcomeDto::Synced{{1, 2}}}), R"({"kind":"synced","merged_prs":[1,2]})"},
      {record::to_json_text(PrPullOutcomeDto{PrPullOutcomeDto::Conflict{{"a.md"}}}), R"({"kind":"conflict","files":["a.md"]})"},
      {record::to_json_text(PrPullOutcomeDto{PrPullOutcomeDto::WorkingTreeBlocked{{kBlocked}}}),
       R"({"kind":"working_tree_blocked","files":)" + rows + "}"},
      {record::to_json_text(PrPullOutcomeDto{PrPullOutcomeDto::MainAdvancedDuringPull{}}),
       R"({"kind":"main_advanced_during_pull"})"},
      {record::to_json_text(PrPullOutcomeDto{PrPullOutcomeDto::MergeConflicts{{kBlocked}}}),
       R"({"kind":"merge_conflicts","files":)" + rows + "}"},
      {record::to_json_text(PrPullOutcomeDto{PrPullOutcomeDto::PartialMergeFailed{{"a.md"}}}),
       R"({"kind":"partial_merge_failed","files":["a.md"]})"},
      {record::to_json_text(PrPullOutcomeDto{PrPullOutcomeDto::LocalCommitsBlocked{2}}),
       R"({"kind":"local_commits_blocked","ahead_count":2})"},
      {record::to_json_text(PrPullOutcomeDto{PrPullOutcomeDto::EditsKept{{"/k", {"a.md"}, true}}}),
       R"({"kind":"edits_kept","kept":{"folder":"/k","files":["a.md"],"restorable":true}})"},
      {record::to_json_text(PrPullOutcomeDto{PrPullOutcomeDto::AlreadyRunning{}}), R"({"kind":"already_running"})"},
      {record::to_json_text(pr::UpstreamFileDto{std::nullopt, true, 4096}),
       R"({"text":null,"is_binary":true,"size_bytes":4096})"},
      {record::to_json_text(pr::UpstreamFileDto{"", false, 0}), R"({"text":"","is_binary":false,"size_bytes":0})"},
      {record::to_json_text(pr::DirtyClassificationDto{ArtifactIdDto{ArtifactIdDto::Prompt{"p"}}, pr::PrFileOp::Delete, true}),
       R"({"artifact_id":{"kind":"prompt","slug":"p"},"operation":"delete","no_op":true})"},
      {record::to_json_text(pr::SkillFileChangeDto{"contexts/c/skills/s/SKILL.md", pr::PrFileOp::Create}),
       R"({"relative_path":"contexts/c/skills/s/SKILL.md","operation":"create"})"},
  });
}

// Checks two functions over the same outcome: whether the pull moved the head, and which event
// ends it. The answers are independent, so a blocked pull may or may not have advanced the head.
TEST(PullRecords, TheOutcomeDecidesHeadAndTerminalEvent) {
  using P = PrPullOutcomeDto;
  // An empty event means that the outcome must produce no terminal event, not that the event is
  // left unchecked.
  struct Case {
    P outcome;
    bool advanced;
    std::optional<PrEvent> event;
  };
  // WorkingTreeBlocked and MergeConflicts end with the same event type, PrPullBlocked, and only
  // the head flag separates them: false for the first, true for the second. PartialMergeFailed
  // also counts as advanced. EditsKept and AlreadyRunning yield no event.
  const std::vector<Case> cases = {
      {{P::Synced{{3, 4}}}, true, PrEvent{pr_events::PrPullCompleted{{3, 4}}}},
      {{P::Conflict{{"a.md", "b.md"}}}, false, PrEvent{pr_events::PrPullConflict{{"a.md", "b.md"}}}},
      {{P::WorkingTreeBlocked{{kBlocked}}}, false, PrEvent{pr_events::PrPullBlocked{{kBlocked}}}},
      {{P::MainAdvancedDuringPull{}}, false, PrEvent{pr_events::PrPullMainAdvancedDuringPull{}}},
      {{P::MergeConflicts{{kBlocked, kBlocked}}}, true, PrEvent{pr_events::PrPullBlocked{{kBlocked, kBlocked}}}},
      {{P::PartialMergeFailed{{"a.md"}}}, true, PrEvent{pr_events::PrPullPartialFailure{{"a.md"}}}},
      {{P::LocalCommitsBlocked{5}}, false, PrEvent{pr_events::PrPullLocalCommitsBlocked{5}}},
      {{P::EditsKept{{"/tmp/kept", {}, false}}}, false, std::nullopt},
      {{P::AlreadyRunning{}}, false, std::nullopt},
  };
  // Forces a decision for each new kind of outcome: adding an alternative without adding a row
  // fails before the loop runs.
  ASSERT_EQ(cases.size(), std::variant_size_v<decltype(P::value)>);
  for (const Case& c : cases) {
    // Puts the outcome's own JSON in the failure message, so a failing row is identified by its
    // kind and payload.
    SCOPED_TRACE(record::to_json_text(c.outcome));
    EXPECT_EQ(pr::advanced_head(c.outcome), c.advanced);
    EXPECT_EQ(pr::pull_terminal_event(c.outcome), c.event);
  }
}

// Follows one batch through three steps: its JSON text, the event derived from it and the log line
// derived from that event.
TEST(RevertRecords, GoldenTextsAndTheBatchEvent) {
  using R = RevertPathResultDto;
  // One path for each of five results, so that each count in the event below can be traced back to
  // a single row.
  const RevertBatchOutcomeDto batch{RevertBatchOutcomeDto::Completed{{
      {"w.md", R::Wrote, std::nullopt},
      {"d.md", R::Deleted, std::nullopt},
      {"n.md", R::Noop, std::nullopt},
      {"f.md", R::Failed, "x"},
      {"s.md", R::Skipped, "y"},
  }}};
  expect_golden({
      {record::to_json_text(RevertBatchOutcomeDto{RevertBatchOutcomeDto::Completed{}}),
       R"({"kind":"completed","outcomes":[]})"},
      {record::to_json_text(RevertBatchOutcomeDto{RevertBatchOutcomeDto::AlreadyRunning{}}),
       R"({"kind":"already_running"})"},
      {record::to_json_text(RevertBatchOutcomeDto{RevertBatchOutcomeDto::OriginMainUnresolved{}}),
       R"({"kind":"origin_main_unresolved"})"},
      {record::to_json_text(batch),
       R"({"kind":"completed","outcomes":[{"path":"w.md","result":"wrote","error":null},)"
       R"({"path":"d.md","result":"deleted","error":null},{"path":"n.md","result":"noop","error":null},)"
       R"({"path":"f.md","result":"failed","error":"x"},{"path":"s.md","result":"skipped","error":"y"}]})"},
  });
  // Wrote counts as restored and Deleted as deleted, one each. Failed and Skipped both go to the
  // failed list, and Noop appears nowhere in the event.
  const auto event = pr::revert_batch_event(batch);
  // Stops the test when there is no event, because the next lines dereference it.
  ASSERT_TRUE(event);
  // The failed entries keep their paths but not their messages: "x" and "y" from the batch arrive
  // as empty strings.
  EXPECT_EQ(*event, (PrEvent{pr_events::PrRevertBatch{1, 1, {{"f.md", ""}, {"s.md", ""}}}}));
  // The summary's 2 failed are f.md and s.md together, so a skipped path is reported as a failure
  // in the log.
  EXPECT_EQ(veltrix_lib::pr::log::context_summary(*event), "revert to main (1 restored, 1 deleted, 2 failed)");
  // A completed batch without outcomes is treated like a batch that never ran: no event at all,
  // rather than an event with zero counts.
  for (const RevertBatchOutcomeDto& none : {RevertBatchOutcomeDto{RevertBatchOutcomeDto::Completed{}},
                                            RevertBatchOutcomeDto{RevertBatchOutcomeDto::AlreadyRunning{}},
                                            RevertBatchOutcomeDto{RevertBatchOutcomeDto::OriginMainUnresolved{}}}) {
    EXPECT_EQ(pr::revert_batch_event(none), std::nullopt) << record::to_json_text(none);
  }
}

// Covers the records both at their defaults and filled in, and the enums that are written as a
// bare JSON string instead of an object with a kind.
TEST(PublicationRecords, GoldenTextsAndBareStrings) {
  using namespace pr_publication;
  using pr_attribution::PrAttributionSelectionResultDto;
  // The second file has no confirmation value, which must come out as null and stay distinct from
  // false.
  PrPublicationReview applied{PrPublicationStatus::Applied, PrPublicationOperation::Update, "veltrix/o/x", 12,
                              "https://github.com/o/r/tree/veltrix/o/x", {{"a.md", true}, {"b.md", std::nullopt}}};
  // The default review row fixes the meaning of an untouched record: status "none", null for each
  // unset optional, and an empty files array rather than a missing key.
  expect_golden({
      {record::to_json_text(PrPublicationReview{}),
       R"({"status":"none","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})"},
      {record::to_json_text(applied),
       R"({"status":"applied","operation":"update","branch":"veltrix/o/x","pr_number":12,)"
       R"("url":"https://github.com/o/r/tree/veltrix/o/x","files":[{"relative_path":"a.md","confirmed":true},)"
       R"({"relative_path":"b.md","confirmed":null}]})"},
      {record::to_json_text(PrPublicationFailure::Busy), R"("busy")"},
      {record::to_json_text(PrPublicationFailure::AccessRequired), R"("access_required")"},
      {record::to_json_text(PrPublicationFailure::RateLimit), R"("rate_limit")"},
      {record::to_json_text(PrPublicationStatus::StorageFailed), R"("storage_failed")"},
      {record::to_json_text(PrAttributionSelectionResultDto::AccessFailed), R"("access_failed")"},
      {record::to_json_text(pr_attribution::PrAttributionSnapshotDto{
           false, {{"a.md", "r1", {{7, "T", "veltrix/o/t"}}}}}),
       R"({"reconciled":false,"choices":[{"relative_path":"a.md","revision":"r1",)"
       R"("candidates":[{"pr_number":7,"title":"T","branch":"veltrix/o/t"}]}]})"},
  });
}

// Reading is strict: the match is case-sensitive, so "Close" is refused although "close" is
// accepted, and "delete" is refused as a name outside the set.
TEST(PublicationRecords, TheOperationReadsOnlyItsThreeNames) {
  using pr_publication::PrPublicationOperation;
  // An empty second member marks a text that must be refused.
  for (auto [text, read] : std::vector<std::pair<std::string_view, std::optional<PrPublicationOperation>>>{
           {R"("create")", PrPublicationOperation::Create},
           {R"("update")", PrPublicationOperation::Update},
           {R"("close")", PrPublicationOperation::Close},
           {R"("Close")", std::nullopt},
           {R"("delete")", std::nullopt},
       }) {
    SCOPED_TRACE(text);
    auto op = record::decode<PrPublicationOperation>(parsed(text));
    if (read) {
      // ASSERT guards the dereference below, and the decoder's own message is printed when a valid
      // name is refused.
      ASSERT_TRUE(op) << op.error();
      EXPECT_EQ(*op, *read);
    } else {
      // Has to stop here if decoding succeeded, since the following lines read the error, which
      // exists only on failure.
      ASSERT_FALSE(op);
      // The prefix is 16 characters long with its trailing space. Only this part is compared, so
      // the way the offending name is quoted after it stays open.
      EXPECT_EQ(op.error().substr(0, 16), "unknown variant ");
      // The message must list the accepted names in this order, so adding or reordering an
      // operation changes this text too.
      EXPECT_NE(op.error().find("expected one of `create`, `update`, `close`"), std::string::npos) << op.error();
    }
  }
}

TEST(OutcomeRecords, GoldenTextsAndSharedVariants) {
  namespace o = pr::outcome;
  using pr::PrCreateOutcomeDto;
  using pr::PrUpdateOutcomeDto;
  // A second summary that differs from the fixture only in its number, so the created list shows
  // two elements whose order can be told apart.
  pr::PrSummaryDto second = fixture_summary();
  second.number = 13;
  const std::string summary = kFixtureSummaryText;
  std::string second_text = summary;
  // Replaces the first "12" in the fixture text, so the pull request number must be the first
  // place where these digits occur. If they were absent, find would return npos and replace would
  // throw.
  second_text.replace(second_text.find("12"), 2, "13");
  // The already_running row appears for both the create and the update outcome, because the two
  // are separate types that must give the same text.
  expect_golden({
      {record::to_json_text(PrCreateOutcomeDto{o::Created{{fixture_summary(), second}, {}}}),
       R"({"kind":"created","prs":[)" + summary + "," + second_text + R"(],"hold_failed":[]})"},
      {record::to_json_text(PrCreateOutcomeDto{o::AttributionRefreshRequired{}}),
       R"({"kind":"attribution_refresh_required"})"},
      {record::to_json_text(PrCreateOutcomeDto{o::AlreadyRunning{}}), R"({"kind":"already_running"})"},
      {record::to_json_text(PrUpdateOutcomeDto{o::AlreadyRunning{}}), R"({"kind":"already_running"})"},
      {record::to_json_text(PrUpdateOutcomeDto{o::Completed{9, true}}), R"({"kind":"completed","pr_number":9,"merged":true})"},
      {record::to_json_text(PrUpdateOutcomeDto{o::Updated{fixture_summary()}}), R"({"kind":"updated","pr":)" + summary + "}"},
      {record::to_json_text(PrCreateOutcomeDto{o::IdentityRequired{{"/home/u/VelData", "7"}}}),
       R"({"kind":"identity_required","context":{"directory":"/home/u/VelData","generation":"7"}})"},
      {record::to_json_text(PrCreateOutcomeDto{o::BehindMain{{"a.md"}}}), R"({"kind":"behind_main","files":["a.md"]})"},
  });
  // Variants 1 to 6 are the same records in both outcomes.
  const std::vector<std::pair<PrCreateOutcomeDto, PrUpdateOutcomeDto>> shared = {
      {{o::PublicationReview{}}, {o::PublicationReview{}}},
      {{o::AttributionRequired{{"a.md"}}}, {o::AttributionRequired{{"a.md"}}}},
      {{o::AttributionRefreshRequired{}}, {o::AttributionRefreshRequired{}}},
      {{o::AttributedElsewhere{{{"a.md", 4}}}}, {o::AttributedElsewhere{{{"a.md", 4}}}}},
      {{o::PushBlocked{{"b.md"}}}, {o::PushBlocked{{"b.md"}}}},
      {{o::IdentityRequired{{"/d", "1"}}}, {o::IdentityRequired{{"/d", "1"}}}},
  };
  // The indices run from 0 to 5, so the row position doubles as the expected variant index on both
  // sides.
  for (std::size_t i = 0; i < shared.size(); ++i) {
    // The position matters as well as the text: inserting an alternative before these in just one
    // of the outcomes fails here even if the JSON is unchanged.
    EXPECT_EQ(shared[i].first.value.index(), i);
    EXPECT_EQ(shared[i].second.value.index(), i);
    // Compares the two sides only with each other; exact texts for rows 0 and 3 follow after the
    // loop.
    EXPECT_EQ(record::to_json_text(shared[i].first), record::to_json_text(shared[i].second));
  }
  // Row 0 nests a default review under its own key, so the review's status sits one level below
  // the outcome's kind.
  EXPECT_EQ(record::to_json_text(shared[0].first),
            R"({"kind":"publication_review","review":{"status":"none","operation":null,"branch":null,)"
            R"("pr_number":null,"url":null,"files":[]}})");
  EXPECT_EQ(record::to_json_text(shared[3].first),
            R"({"kind":"attributed_elsewhere","files":[{"relative_path":"a.md","pr_number":4}]})");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
