/*
 * Ties each alternative of the event variant to its wire name, its description text and the
 * members that hold its fields. kind_name and the five Codec operations all go through this one
 * table, so the written text, the value form, the decoder, the debug text and the type description
 * cannot drift apart. The accessor sits in an unnamed namespace and so has internal linkage, which
 * lets several .cpp files include this header without clashing at link time. Code that only passes
 * events around needs just pr_events.hpp, where the Codec members are declared; a change to the
 * table recompiles only the files that include it.
 */
#pragma once
// The descriptor of `PrEvent`, for the files that compile its codec only: pr_events.cpp
// (names, compact text, debug text), pr_events_decode.cpp and pr_events_value.cpp (value
// form, description), so that no one unit instantiates every operation over every kind.
// Each file has its own copy of the table, built on first use.
#include "app/ipc/dto/pr_events.hpp"

namespace veltrix_lib::ipc::dto::pr_events {
namespace {

using namespace veltrix::record;

// Built on first use, so that no other static's initialisation can come before it.
const auto& pr_event_spec() {
  // The rows stand in the same order as the alternatives of PrEvent::value, and kind_name depends
  // on that: it uses the variant's index as the position in the name list. PrUpdated is
  // alternative 5 counted from 0, and the sixth row gives "pr_updated" after the snake_case
  // renaming. A new kind therefore needs its struct, its alternative and its row at matching
  // positions. The quoted names, not the C++ identifiers, decide what is written. They also reach
  // the disk, since the rows of pr-log.json hold events, so renaming a kind or a field affects
  // stored rows as well as the interface.
  static const auto spec = tagged_union<PrEvent>(
      "PrEvent", kPrEventsModule, &PrEvent::value, tag("kind"), rename_all(snake_case),
      doc(" A pull-request event sent to the interface on every action of the poller and of\n"
          " every pull-request command, including external closes, failed polls and silent\n"
          " reattachments."),
      variant<SetupComplete>("SetupComplete", " A sign-in succeeded; the account button shows the account.",
                             field("user", &SetupComplete::user, " The authenticated account.")),
      variant<SetupCleared>("SetupCleared", " The user signed out; the account button returns to sign-in."),
      variant<SetupInterrupted>("SetupInterrupted",
                                " A validated account replacement failed to finish saving; remote work stays\n"
                                " blocked and the previous identity is dropped."),
      variant<AuthInvalidated>("AuthInvalidated",
                               " The hosting service rejected the stored token with 401; the interface raises\n"
                               " the sign-in gate.",
                               field("reason", &AuthInvalidated::reason, " Legacy diagnostic; always empty.")),
      variant<PrCreated>("PrCreated", " `pr_create` created a pull request.",
                         field("pr", &PrCreated::pr, " The new pull request's summary.")),
      variant<PrUpdated>("PrUpdated", " `pr_update` appended commits to the pull request's branch.",
                         field("pr_number", &PrUpdated::pr_number, " The pull request."),
                         field("commit_count", &PrUpdated::commit_count,
                               " The commits appended, one per file change.")),
      variant<PrClosed>("PrClosed", " `pr_close` closed the pull request.",
                        field("pr_number", &PrClosed::pr_number, " The pull request.")),
      variant<PrExternallyClosed>(
          "PrExternallyClosed",
          " The poller saw an open pull request closed without a merge, not closed here.",
          field("pr_number", &PrExternallyClosed::pr_number, " The pull request.")),
      variant<PrMerged>("PrMerged", " The poller saw an open pull request merged; the interface offers a pull.",
                        field("pr_number", &PrMerged::pr_number, " The pull request.")),
      variant<PrReopened>("PrReopened",
                          " The poller reattached a pull request under the user's branch prefix that the\n"
                          " saved state had lost; no notice, only an activity row.",
                          field("pr_number", &PrReopened::pr_number, " The pull request."),
                          field("file_count", &PrReopened::file_count, " How many files were attributed back.")),
      variant<PrPushFailed>("PrPushFailed", " A repository write of `pr_create` or `pr_update` failed.",
                            field("pr_number", &PrPushFailed::pr_number,
                                  " The pull request; 0 for a creation that never opened one."),
                            field("error", &PrPushFailed::error, " Legacy diagnostic; always empty."),
                            field("transient", &PrPushFailed::transient,
                                  " Whether the failure is worth retrying (network, rate limit).")),
      variant<PrPolledStateChanged>(
          "PrPolledStateChanged", " A polled pull request's classified state changed.",
          field("pr_number", &PrPolledStateChanged::pr_number, " The pull request."),
          field("old_state", &PrPolledStateChanged::old_state,
                " The state before; null when the pull request had not been seen before."),
          field("new_state", &PrPolledStateChanged::new_state, " The state now.")),
      variant<PrPolledFailed>("PrPolledFailed", " A poller tick failed.",
                              field("error", &PrPolledFailed::error, " Legacy diagnostic; always empty."),
                              field("transient", &PrPolledFailed::transient,
                                    " Whether the failure is worth retrying.")),
      variant<PrConflictDetected>("PrConflictDetected",
                                  " An upstream conflict was detected for a working-tree file.",
                                  field("artifact_id", &PrConflictDetected::artifact_id, " The file's artifact.")),
      variant<PrConflictResolved>("PrConflictResolved", " The upstream conflict of a file was resolved.",
                                  field("artifact_id", &PrConflictResolved::artifact_id, " The file's artifact.")),
      variant<PrPullStarted>("PrPullStarted", " `pr_pull_main` started pulling main."),
      variant<PrPullHeadAdvanced>("PrPullHeadAdvanced",
                                  " The pull moved the local HEAD to origin's main, before the workspace reload;\n"
                                  " never written to the activity log."),
      variant<PrPullCompleted>("PrPullCompleted", " `pr_pull_main` succeeded.",
                               field("merged_prs", &PrPullCompleted::merged_prs,
                                     " The pull requests no longer waiting for a pull.")),
      variant<PrPullConflict>("PrPullConflict", " The pull reported conflicts.",
                              field("files", &PrPullConflict::files, " The conflicting paths.")),
      variant<PrPullBlocked>("PrPullBlocked",
                             " The pull stopped because local changes would be overwritten, or left files\n"
                             " with unresolved merges.",
                             field("files", &PrPullBlocked::files, " One row per blocked file.")),
      variant<PrPullMainAdvancedDuringPull>(
          "PrPullMainAdvancedDuringPull",
          " The remote moved during the pull; the interface reopens the pull preview."),
      variant<PrPullPartialFailure>("PrPullPartialFailure",
                                    " The merge tool failed to start mid-merge and the pull restored the user's\n"
                                    " edits.",
                                    field("files", &PrPullPartialFailure::files,
                                          " The conflict files put back to their content from before the pull.")),
      variant<PrPullLocalCommitsBlocked>(
          "PrPullLocalCommitsBlocked", " The pull was refused: HEAD has commits that are not on origin's main.",
          field("ahead_count", &PrPullLocalCommitsBlocked::ahead_count, " How many.")),
      variant<PrPullRealigned>("PrPullRealigned",
                               " The pull found origin's main rewritten and moved HEAD onto its twin; it does\n"
                               " not end the pull.",
                               field("from_sha", &PrPullRealigned::from_sha, " The old HEAD."),
                               field("twin_sha", &PrPullRealigned::twin_sha,
                                     " The commit of origin's main that carries HEAD's exact tree."),
                               field("dropped_commits", &PrPullRealigned::dropped_commits,
                                     " The old-history commits passed over.")),
      variant<PrRevertBatch>("PrRevertBatch", " A confirmed revert-to-main batch ran.",
                             field("restored", &PrRevertBatch::restored,
                                   " Paths written back to their content on origin's main."),
                             field("deleted", &PrRevertBatch::deleted,
                                   " Locally created paths removed because origin's main lacks them."),
                             field("failed", &PrRevertBatch::failed,
                                   " The failed or skipped paths, each with an empty `error`.")),
      variant<PrMainAdvanced>("PrMainAdvanced", " A fetch changed the set of files behind origin's main.",
                              field("behind", &PrMainAdvanced::behind, " The fresh indicator.")),
      variant<PrRefreshing>("PrRefreshing", " A refresh tick started; never written to the activity log."),
      variant<PrRefreshComplete>(
          "PrRefreshComplete", " A refresh tick ended; never written to the activity log.",
          field("duration_ms", &PrRefreshComplete::duration_ms, " The tick's duration in milliseconds."),
          field("consecutive_failures", &PrRefreshComplete::consecutive_failures,
                " Failed ticks in a row after this one; 0 after a healthy tick.")));
  // Returning a reference is sound because a function-local static lives until the program ends,
  // so callers use the table in place and never copy it. The language runs its initialiser once
  // per copy of this function: if two threads make the first call together, one builds the table
  // and the other waits, and later calls only reach this return. As the object is const, callers
  // can share it for reading without a lock of their own.
  return spec;
}

}  // namespace

}  // namespace veltrix_lib::ipc::dto::pr_events
