/*
 * Pairs hand-built event values with hand-written JSON, so that tests can compare the two without
 * deriving the expected text from the code under test. The user and summary builders feed the
 * `setup_complete` and `pr_created` cases of fixture_events, and the summary's text is kept apart
 * as a constant. A change to a builder therefore needs the same change in its text. The functions
 * return new values on each call and share no mutable state, so a test may alter its copy.
 */
#pragma once
// One fixture event per pull-request event kind, in the kinds' order, with its compact
// text; shared by the record tests and the activity-log tests.
#include <string>
#include <vector>

#include "app/ipc/dto/pr_events.hpp"

namespace veltrix_lib::ipc::dto::testing {

// `compact` is the complete JSON text with no whitespace between tokens and with the `kind` tag
// first.
struct EventCase {
  pr_events::PrEvent event;
  std::string compact;
};

inline pr::GhUserDto fixture_user() { return {"1001", "Octo Cat", "octo", "https://a.test/o.png"}; }

// Leaves the registry, memory, workflow and origin members at their defaults, so the expected text
// shows them as null or `[]`.
inline pr::PrSummaryDto fixture_summary() {
  pr::PrSummaryDto s;
  s.number = 12;
  s.title = "Add p";
  // The quotes inside the body must come out as `\"`, which makes the `pr_created` case cover
  // string escaping.
  s.body = "Adds \"p\"";
  s.state = pr::PrStateDto::Open;
  s.files = {{ArtifactIdDto{ArtifactIdDto::Prompt{"p"}}, "prompts/p.md", "ab12", true}};
  s.branch = "veltrix/octo/add-p";
  s.created_at = "2024-05-01T10:20:30Z";
  s.html_url = "https://github.com/o/r/pull/12";
  return s;
}

// Adjacent literals join with nothing between them, so the line breaks here add no characters. The
// defaulted members are written out as null or `[]` instead of being left out, and the keys follow
// a fixed order.
inline constexpr const char* kFixtureSummaryText =
    R"({"number":12,"title":"Add p","body":"Adds \"p\"","state":"open","files":[{"artifact_id":{"kind":"prompt","slug":"p"},)"
    R"("relative_path":"prompts/p.md","last_pushed_sha":"ab12","has_pending_update":true}],"registry":null,)"
    R"("memory_meta":null,"workflow_types":[],"workflow_denylist":null,"origins":[],"branch":"veltrix/octo/add-p",)"
    R"("created_at":"2024-05-01T10:20:30Z","html_url":"https://github.com/o/r/pull/12"})";

// The order matches the variant list in the event description test, from SetupComplete to
// PrRefreshComplete, so a new kind belongs at the same place in both.
inline std::vector<EventCase> fixture_events() {
  namespace e = pr_events;
  using pr::PrStateDto;
  // The flags are positional: `hard_invalid` and `main_changed` are true and `you_changed` is
  // false, as the text below spells out.
  const pr::PrPullBlockedFileDto blocked{"prompts/p.md", true, true, false, "BrokenContentRef"};
  const std::string blocked_text =
      R"({"relative_path":"prompts/p.md","hard_invalid":true,"main_changed":true,"you_changed":false,)"
      R"("invalid_reason":"BrokenContentRef"})";
  // The outer braces build the EventCase, the next pair the PrEvent, and the inner ones the
  // payload; a payload with a list needs one more pair, as in `{{3, 4}}`. Several cases hold edge
  // values: empty strings, zero, the largest u32 and an absent `old_state`, which is written as
  // null. The `pr_created` text starts from a std::string because two C strings cannot be joined
  // with `+`.
  return {
      {{e::SetupComplete{fixture_user()}},
       R"({"kind":"setup_complete","user":{"account_id":"1001","display_name":"Octo Cat","login":"octo",)"
       R"("avatar_url":"https://a.test/o.png"}})"},
      {{e::SetupCleared{}}, R"({"kind":"setup_cleared"})"},
      {{e::SetupInterrupted{}}, R"({"kind":"setup_interrupted"})"},
      {{e::AuthInvalidated{""}}, R"({"kind":"auth_invalidated","reason":""})"},
      {{e::PrCreated{fixture_summary()}}, std::string(R"({"kind":"pr_created","pr":)") + kFixtureSummaryText + "}"},
      {{e::PrUpdated{12, 3}}, R"({"kind":"pr_updated","pr_number":12,"commit_count":3})"},
      {{e::PrClosed{4294967295u}}, R"({"kind":"pr_closed","pr_number":4294967295})"},
      {{e::PrExternallyClosed{7}}, R"({"kind":"pr_externally_closed","pr_number":7})"},
      {{e::PrMerged{3}}, R"({"kind":"pr_merged","pr_number":3})"},
      {{e::PrReopened{9, 2}}, R"({"kind":"pr_reopened","pr_number":9,"file_count":2})"},
      {{e::PrPushFailed{0, "", true}}, R"({"kind":"pr_push_failed","pr_number":0,"error":"","transient":true})"},
      {{e::PrPolledStateChanged{5, std::nullopt, PrStateDto::Open}},
       R"({"kind":"pr_polled_state_changed","pr_number":5,"old_state":null,"new_state":"open"})"},
      {{e::PrPolledFailed{"", false}}, R"({"kind":"pr_polled_failed","error":"","transient":false})"},
      {{e::PrConflictDetected{ArtifactIdDto{ArtifactIdDto::Content{"c"}}}},
       R"({"kind":"pr_conflict_detected","artifact_id":{"kind":"content","slug":"c"}})"},
      {{e::PrConflictResolved{ArtifactIdDto{ArtifactIdDto::Skill{ContextScopeDto{ContextScopeDto::Global{}}, "s"}}}},
       R"({"kind":"pr_conflict_resolved","artifact_id":{"kind":"skill","context":{"kind":"global"},"slug":"s"}})"},
      {{e::PrPullStarted{}}, R"({"kind":"pr_pull_started"})"},
      {{e::PrPullHeadAdvanced{}}, R"({"kind":"pr_pull_head_advanced"})"},
      {{e::PrPullCompleted{{3, 4}}}, R"({"kind":"pr_pull_completed","merged_prs":[3,4]})"},
      {{e::PrPullConflict{{"a.md", "b.md"}}}, R"({"kind":"pr_pull_conflict","files":["a.md","b.md"]})"},
      {{e::PrPullBlocked{{blocked}}}, R"({"kind":"pr_pull_blocked","files":[)" + blocked_text + "]}"},
      {{e::PrPullMainAdvancedDuringPull{}}, R"({"kind":"pr_pull_main_advanced_during_pull"})"},
      {{e::PrPullPartialFailure{{"a.md"}}}, R"({"kind":"pr_pull_partial_failure","files":["a.md"]})"},
      {{e::PrPullLocalCommitsBlocked{4}}, R"({"kind":"pr_pull_local_commits_blocked","ahead_count":4})"},
      {{e::PrPullRealigned{"f1", "t2", 3}},
       R"({"kind":"pr_pull_realigned","from_sha":"f1","twin_sha":"t2","dropped_commits":3})"},
      {{e::PrRevertBatch{2, 1, {{"x.md", ""}}}},
       R"({"kind":"pr_revert_batch","restored":2,"deleted":1,"failed":[{"path":"x.md","error":""}]})"},
      {{e::PrMainAdvanced{{5, 2}}}, R"({"kind":"pr_main_advanced","behind":{"file_count":5,"commit_count":2}})"},
      {{e::PrRefreshing{}}, R"({"kind":"pr_refreshing"})"},
      {{e::PrRefreshComplete{1200, 0}}, R"({"kind":"pr_refresh_complete","duration_ms":1200,"consecutive_failures":0})"},
  };
}

}  // namespace veltrix_lib::ipc::dto::testing
