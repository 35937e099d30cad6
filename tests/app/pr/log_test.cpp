/*
 * Checks how pull-request events are written to the activity log, read back, summarised and
 * stripped of diagnostics. The file tests append or hand-write a log in their own temporary
 * folder, then compare its exact text or the entries decoded from it. Stored keys are in byte
 * order, while an event turned into text directly begins with its kind, so the two forms are
 * compared with different expected strings. The summary and diagnostics tests work mostly on
 * events in memory, and the last one joins both sides by viewing rows read from a file.
 */
#include "app/pr/log.hpp"

#include <filesystem>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "app/ipc/dto/pr_event_fixtures.hpp"
#include "app/saved_state/activity_log.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::log {
namespace {

namespace fs = std::filesystem;
namespace events = ipc::dto::pr_events;
namespace dto = ipc::dto::pr;
using ipc::dto::testing::fixture_events;
using ipc::dto::testing::fixture_summary;
using ipc::dto::testing::fixture_user;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

// The fixed time lets stored text be compared character by character. The summary is whatever the
// caller passes; it is not worked out from the event.
PrLogEntryDto row(PrEvent event, std::string summary = {}) {
  return {"2024-05-01T10:20:30Z", std::move(event), std::move(summary)};
}

TEST(PrLog, TheFileHasItsExactWrittenForm) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  // The summary differs from the "PR #42" that context_summary gives for this event, which shows
  // that appending stores the given text as it is.
  const PrLogEntryDto entry = row({events::PrMerged{42}}, "PR #42 «Ünïcode»");
  ASSERT_TRUE(append_pr_log_entry(log, entry, 200));
  // Pins the version member, the two-space indent, the unescaped non-ASCII letters and the absence
  // of a final newline. A change to any of these alters the files users already have.
  EXPECT_EQ(read_file(log),
            "{\n"
            "  \"_veltrix_store_version\": 1,\n"
            "  \"entries\": {\n"
            "    \"entries\": [\n"
            "      {\n"
            "        \"at\": \"2024-05-01T10:20:30Z\",\n"
            "        \"context_summary\": \"PR #42 «Ünïcode»\",\n"
            "        \"event\": {\n"
            "          \"kind\": \"pr_merged\",\n"
            "          \"pr_number\": 42\n"
            "        }\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  const auto entries = read_pr_log_entries(log);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(*entries, std::vector<PrLogEntryDto>{entry});
}

TEST(PrLog, StoredRowsKeepTheirKeysInByteOrderAndReadBack) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  // A user without an account id or display name is stored without those two keys. Other empty
  // optionals, such as registry or invalid_reason in the texts below, are stored as null.
  dto::GhUserDto bare{std::nullopt, std::nullopt, "octo", "https://a.test/o.png"};
  const std::vector<PrLogEntryDto> rows = {
      row({events::PrUpdated{12, 3}}, "PR #12"),
      row({events::PrCreated{fixture_summary()}}, "PR #12"),
      row({events::SetupComplete{fixture_user()}}, "Octo Cat"),
      row({events::SetupComplete{bare}}, "@octo"),
      row({events::PrPullBlocked{{{"a.md", false, true, true, std::nullopt}}}}, "git pull blocked (1 files)"),
      row({events::PrRevertBatch{0, 0, {{"x.md", ""}}}}, "revert to main (0 restored, 0 deleted, 1 failed)"),
  };
  // Each append reads as one more row at the end, so the stored order matches the order of this
  // list.
  for (const auto& r : rows) ASSERT_TRUE(append_pr_log_entry(log, r, 200));
  // Keys are sorted at each level, so a revert batch starts with "deleted" here although its
  // direct text starts with "kind". The literals marked with x need that delimiter because their
  // text contains a closing parenthesis followed by a quote, which would end a plain raw string
  // early.
  const std::vector<std::string> stored = {
      R"({"at":"2024-05-01T10:20:30Z","context_summary":"PR #12","event":{"commit_count":3,"kind":"pr_updated","pr_number":12}})",
      R"({"at":"2024-05-01T10:20:30Z","context_summary":"PR #12","event":{"kind":"pr_created","pr":{"body":"Adds \"p\"",)"
      R"("branch":"veltrix/octo/add-p","created_at":"2024-05-01T10:20:30Z","files":[{"artifact_id":{"kind":"prompt",)"
      R"("slug":"p"},"has_pending_update":true,"last_pushed_sha":"ab12","relative_path":"prompts/p.md"}],)"
      R"("html_url":"https://github.com/o/r/pull/12","memory_meta":null,"number":12,"origins":[],"registry":null,)"
      R"("state":"open","title":"Add p","workflow_denylist":null,"workflow_types":[]}}})",
      R"({"at":"2024-05-01T10:20:30Z","context_summary":"Octo Cat","event":{"kind":"setup_complete","user":{"account_id":"1001",)"
      R"("avatar_url":"https://a.test/o.png","display_name":"Octo Cat","login":"octo"}}})",
      R"({"at":"2024-05-01T10:20:30Z","context_summary":"@octo","event":{"kind":"setup_complete","user":{)"
      R"("avatar_url":"https://a.test/o.png","login":"octo"}}})",
      R"x({"at":"2024-05-01T10:20:30Z","context_summary":"git pull blocked (1 files)","event":{"files":[{"hard_invalid":false,)x"
      R"("invalid_reason":null,"main_changed":true,"relative_path":"a.md","you_changed":true}],"kind":"pr_pull_blocked"}})",
      R"x({"at":"2024-05-01T10:20:30Z","context_summary":"revert to main (0 restored, 0 deleted, 1 failed)","event":{"deleted":0,)x"
      R"("failed":[{"error":"","path":"x.md"}],"kind":"pr_revert_batch","restored":0}})",
  };
  // Reads the rows as plain JSON values, before they are decoded into events, so the comparison
  // sees the keys in their stored order.
  auto values = saved_state::read_activity_values(log);
  ASSERT_TRUE(values) << values.error();
  // Must stop the test on a mismatch, because the loop below indexes the values by the expected
  // count.
  ASSERT_EQ(values->size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(veltrix::json::write_compact((*values)[i]), stored[i]);
  const auto entries = read_pr_log_entries(log);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(*entries, rows);
}

TEST(PrLog, RowsDecodeByKeyOrByPositionAndTheOthersAreLeftOut) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  // The document has no version member and is read all the same. By position a row is time, event,
  // summary. The rows u1 to u6 each break one rule: summary missing, summary null, unknown kind,
  // event without its number, positions swapped, and too few positions.
  write_file(log, R"({"entries": {"entries": [
      {"at": "a", "event": {"kind": "pr_refreshing"}, "context_summary": ""},
      ["b", {"kind": "pr_merged", "pr_number": 3}, "summary"],
      {"at": "u1", "event": {"kind": "pr_refreshing"}},
      {"at": "u2", "event": {"kind": "pr_refreshing"}, "context_summary": null},
      {"at": "u3", "event": {"kind": "pr_from_a_newer_version"}, "context_summary": ""},
      {"at": "u4", "event": {"kind": "pr_merged"}, "context_summary": ""},
      ["u5", "summary", {"kind": "pr_refreshing"}],
      ["u6", {"kind": "pr_refreshing"}]
  ]}})");
  const auto entries = read_pr_log_entries(log);
  ASSERT_TRUE(entries) << entries.error();
  // Only the two well-formed rows are left, in file order, and the six bad ones cause no error.
  EXPECT_EQ(*entries, (std::vector<PrLogEntryDto>{{"a", {events::PrRefreshing{}}, ""},
                                                  {"b", {events::PrMerged{3}}, "summary"}}));
}

TEST(PrLog, ClearingAMissingLogCreatesItAndAnInvalidOneStays) {
  TempDir dir;
  // Clearing writes an empty log even where no file existed, so success always leaves a readable
  // file here.
  ASSERT_TRUE(clear_pr_log_file(dir / "pr-log.json"));
  EXPECT_EQ(read_file(dir / "pr-log.json"),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": []\n  }\n}");
  // The outer "entries" is an array where an object is expected. Appending must refuse instead of
  // starting a new log over it, since that would lose the user's data.
  write_file(dir / "pr-log.json", R"({"entries": []})");
  EXPECT_THAT(append_pr_log_entry(dir / "pr-log.json", row({events::PrRefreshing{}}), 200),
              FailsWith("Activity history is invalid; its original file was preserved"));
  EXPECT_EQ(read_file(dir / "pr-log.json"), R"({"entries": []})");
}

TEST(PrLogSummary, OneTextPerKind) {
  auto user = [](std::optional<std::string> display_name) {
    return PrEvent{events::SetupComplete{{"1", std::move(display_name), "octo", "u"}}};
  };
  // Makes the given number of blank failures, because the summary uses only how many there are.
  auto reverted = [](std::uint32_t restored, std::uint32_t deleted, std::size_t failed) {
    return PrEvent{events::PrRevertBatch{restored, deleted, std::vector<dto::PrRevertFailureDto>(failed)}};
  };
  struct Case {
    PrEvent event;
    std::string_view summary;
  };
  // Names are trimmed, the no-break space included, and a blank or absent name falls back to the
  // login with an @. Counts come from list lengths: pulled PRs 3 and 4 give "2 PRs", and one gives
  // "1 PRs" with no singular form. Zero changes the wording: no pulled PRs gives plain "git pull",
  // no failures drops the failed part, and zero files behind gives "main up to date". Kinds with
  // nothing to say give an empty text.
  const std::vector<Case> cases = {
      {user(" \t Octo Cat\u00a0"), "Octo Cat"},
      {user("   "), "@octo"},
      {user(std::nullopt), "@octo"},
      {{events::SetupCleared{}}, ""},
      {{events::SetupInterrupted{}}, ""},
      {{events::AuthInvalidated{"401"}}, "auth"},
      {{events::PrCreated{fixture_summary()}}, "PR #12"},
      {{events::PrUpdated{12, 3}}, "PR #12"},
      {{events::PrClosed{1}}, "PR #1"},
      {{events::PrExternallyClosed{2}}, "PR #2"},
      {{events::PrMerged{3}}, "PR #3"},
      {{events::PrReopened{4, 1}}, "PR #4"},
      {{events::PrPushFailed{0, "", false}}, "PR #0"},
      {{events::PrPolledStateChanged{5, std::nullopt, dto::PrStateDto::Open}}, "PR #5"},
      {{events::PrPolledFailed{}}, "polling"},
      {{events::PrConflictDetected{}}, "conflict"},
      {{events::PrConflictResolved{}}, "conflict"},
      {{events::PrPullStarted{}}, "git pull"},
      {{events::PrPullHeadAdvanced{}}, ""},
      {{events::PrPullCompleted{}}, "git pull"},
      {{events::PrPullCompleted{{3, 4}}}, "git pull (2 PRs)"},
      {{events::PrPullCompleted{{3}}}, "git pull (1 PRs)"},
      {{events::PrPullConflict{{"a", "b", "c"}}}, "git pull conflict (3 files)"},
      {{events::PrPullBlocked{std::vector<dto::PrPullBlockedFileDto>(2)}}, "git pull blocked (2 files)"},
      {{events::PrPullMainAdvancedDuringPull{}}, "git pull"},
      {{events::PrPullPartialFailure{{"a"}}}, "git pull partial failure (1 files restored)"},
      {{events::PrPullLocalCommitsBlocked{4}}, "git pull blocked (4 local commits)"},
      {{events::PrPullRealigned{"f", "t", 3}}, "git pull realigned to rewritten main (3 replaced commits)"},
      {reverted(2, 1, 0), "revert to main (2 restored, 1 deleted)"},
      {reverted(2, 1, 1), "revert to main (2 restored, 1 deleted, 1 failed)"},
      {{events::PrMainAdvanced{{0, 2}}}, "main up to date"},
      {{events::PrMainAdvanced{{5, 2}}}, "behind main (5 files)"},
      {{events::PrRefreshing{}}, ""},
      {{events::PrRefreshComplete{10, 3}}, ""},
  };
  for (const Case& c : cases) {
    // Adds the event's text to a failure message, since the table rows have no labels.
    SCOPED_TRACE(veltrix::record::debug_text(c.event));
    EXPECT_EQ(context_summary(c.event), c.summary);
  }
}

// The event with every legacy text of its kind set to a diagnostic.
PrEvent with_diagnostics(PrEvent event) {
  // The event was taken by value, so the caller's copy keeps its clean texts. Kinds without a
  // branch below come back unchanged.
  std::visit(
      [](auto& e) {
        using E = std::decay_t<decltype(e)>;
        // The lambda takes its argument by reference, so the type has to be decayed first;
        // otherwise none of these comparisons would match.
        if constexpr (std::is_same_v<E, events::AuthInvalidated>) {
          e.reason = "HTTP 401: Bad credentials";
        } else if constexpr (std::is_same_v<E, events::PrPushFailed> || std::is_same_v<E, events::PrPolledFailed>) {
          e.error = "network: timed out";
        } else if constexpr (std::is_same_v<E, events::PrRevertBatch>) {
          for (auto& f : e.failed) f.error = "Permission denied";
        }
      },
      event.value);
  return event;
}

// Runs over the fixture events of all kinds. For a kind without a diagnostic the filled event
// equals the clean one, so clearing must then change nothing. A fixture event must itself hold
// these texts empty, or the comparison fails.
TEST(PrLogDiagnostics, OnlyTheFourLegacyTextsAreEmptied) {
  for (const auto& [clean, compact] : fixture_events()) {
    SCOPED_TRACE(compact);
    PrEvent event = with_diagnostics(clean);
    clear_diagnostics(event);
    EXPECT_EQ(event, clean);
    EXPECT_EQ(veltrix::record::to_json_text(event), compact);
  }
  // Two failures show that clearing reaches each item of the list, not just the first. The paths,
  // the counts and the transient flag must survive.
  PrEvent batch = with_diagnostics({events::PrRevertBatch{1, 0, {{"a.md", ""}, {"b.md", ""}}}});
  PrEvent polled{events::PrPolledFailed{"boom", true}};
  clear_diagnostics(batch);
  clear_diagnostics(polled);
  EXPECT_EQ(veltrix::record::to_json_text(batch),
            R"({"kind":"pr_revert_batch","restored":1,"deleted":0,"failed":[{"path":"a.md","error":""},{"path":"b.md","error":""}]})");
  EXPECT_EQ(veltrix::record::to_json_text(polled), R"({"kind":"pr_polled_failed","error":"","transient":true})");
}

TEST(PrLogDiagnostics, TheReadViewRedactsAndRecomputesWithoutRewriting) {
  TempDir dir;
  const fs::path log = dir / "pr-log.json";
  write_file(log, R"({"entries": {"entries": [
      {"at": "a", "event": {"kind": "auth_invalidated", "reason": "HTTP 401: token ghp_x"}, "context_summary": "old"},
      {"at": "b", "event": {"kind": "pr_merged", "pr_number": 3}, "context_summary": "Merged PR 3"}
  ]}})");
  const std::string before = read_file(log);
  const auto entries = read_pr_log_entries(log);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  // The view empties the reason and replaces the stored "old" by the summary worked out from the
  // event. In the second row "Merged PR 3" becomes "PR #3" in the same way, so rows with older
  // wording show the current one.
  EXPECT_EQ(read_view((*entries)[0]), (PrLogEntryDto{"a", {events::AuthInvalidated{""}}, "auth"}));
  EXPECT_EQ(read_view((*entries)[1]), (PrLogEntryDto{"b", {events::PrMerged{3}}, "PR #3"}));
  // The view is built from the decoded entry alone, so the file must still match the bytes taken
  // before reading.
  EXPECT_EQ(read_file(log), before);
}

}  // namespace
}  // namespace veltrix_lib::pr::log
