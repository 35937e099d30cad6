/*
 * Describes `SyncEvent` to the record library as one tagged union: for each kind its name, its doc
 * text and the members that make up its fields. Small helper templates build entries for kinds
 * that share a shape, the `..._variant()` functions of sync_events.hpp supply others, and
 * sync_event_union() puts them all in one static table. The codec functions and the name lookups
 * reach the table through that call, so a change to an entry affects them together. The order of
 * the entries is part of the contract, because it has to follow the alternatives of
 * `SyncEvent::value`.
 */
#pragma once
// The descriptor of `SyncEvent`, for the files that compile its codec only. Its 41 kinds
// make each operation of the codec a large instantiation, so the operations are spread
// over sync_events.cpp (names, compact text, debug text), sync_events_decode.cpp and
// sync_events_value.cpp (value form, description); each file has its own copy of the
// table, built on first use.
#include "app/ipc/dto/sync_events.hpp"

namespace veltrix_lib::ipc::dto::sync_events {
namespace {

using veltrix::record::defaulted;
using veltrix::record::field;
using veltrix::record::omit_if_none;
using veltrix::record::variant;

// Doc texts in this table begin each line with a space, also after a line break; the shared ones
// keep to that form so that they mix with the texts written in place.
constexpr std::string_view kTargetDoc = " The target's id, as in `SyncTargetDto`.";
// Shared by the push and pull kinds, where an empty `provider` is not "unknown" but a layout of
// its own. Old entries read as null too, so null covers both "Claude layout" and "logged without a
// layout", and a reader cannot tell the two apart.
constexpr std::string_view kProviderDoc =
    " The provider layout of the copy: null is the Claude layout, otherwise \"codex\" or\n"
    " \"antigravity\"; null on entries logged before provider layouts existed.";

// The copies that went well and those that failed share their shapes.
template <class E>
auto copy_variant(std::string_view name, std::string_view doc, std::string_view target, std::string_view artifact) {
  // `E` has to be named by the caller, since no argument mentions it, and needs members called
  // `target_id`, `artifact_id` and `provider`; a record that lacks one fails to compile here.
  // `provider` alone is `defaulted`, as old entries may not have it. `Pulled` fits this shape
  // exactly, while `Pushed` also has `backup` and `user_file` and so has an entry of its own in
  // the table.
  return variant<E>(name, doc, field("target_id", &E::target_id, target),
                    field("artifact_id", &E::artifact_id, artifact),
                    field("provider", &E::provider, kProviderDoc, defaulted));
}

// The failed form adds `error` and `transient` between the artifact and the provider, in the order
// of the members of `PullFailed`. It has no place for `not_deployable`, which is why `PushFailed`
// is written out in the table: built with this helper, that flag would be missing from the
// descriptor and would be lost between writing and reading.
template <class E>
auto copy_failed_variant(std::string_view name, std::string_view doc, std::string_view target,
                         std::string_view artifact) {
  // `transient` carries a decision made where the failure happened, so a reader can choose between
  // waiting and asking the user without parsing the wording of `error`.
  return variant<E>(
      name, doc, field("target_id", &E::target_id, target), field("artifact_id", &E::artifact_id, artifact),
      field("error", &E::error, " The error message."),
      field("transient", &E::transient,
            " True for a retryable error (target offline, an input/output error), shown in amber;\n"
            " false for a permanent one (permission denied, an invalid path), shown in red."),
      field("provider", &E::provider, kProviderDoc, defaulted));
}

// Serves five kinds that carry nothing but a target id. As their shape is the same, only `E` and
// `name` tell them apart, and nothing in this helper checks that the two agree:
// `target_variant<TargetPaused>("TargetResumed", ...)` would compile here and give paused targets
// the wrong wire name.
template <class E>
auto target_variant(std::string_view name, std::string_view doc, std::string_view target = kTargetDoc) {
  return variant<E>(name, doc, field("target_id", &E::target_id, target));
}

// Serves the three kinds sent for an outside tool. The parameters are all `std::string_view`, so
// the compiler does not notice two swapped texts; the order is name, doc, target, context,
// requester. The text for `path` is the same in the three kinds and is therefore fixed in the
// body.
template <class E>
auto requested_variant(std::string_view name, std::string_view doc, std::string_view target,
                       std::string_view context, std::string_view requested_by) {
  // `path` travels with the id because a released or unregistered target may be gone when the
  // event is read, and the id alone would then lead to no folder.
  return variant<E>(name, doc, field("target_id", &E::target_id, target), field("context", &E::context, context),
                    field("path", &E::path, " The target's root folder, for display."),
                    field("requested_by", &E::requested_by, requested_by));
}

// Builds the descriptor on the first call and returns the same object afterwards; the language
// runs the initialiser of a local static once even when several threads call together. The return
// type is deduced, so a file can call this only after seeing the whole body, and a forward
// declaration is not enough. Because of the unnamed namespace, the address of the table differs
// between including files and cannot serve as an identity.
const auto& sync_event_union() {
  using namespace veltrix::record;
  // Entry and alternative are matched by position. `TargetPaused` is the eighth of both lists:
  // kind_name() takes index 7 from the variant and finds "target_paused" at place 7 here. A kind
  // inserted in one list and not at the same place in the other would shift each name behind it.
  // `snake_case` derives the wire names from the names given, as "target_auto_paused" from
  // "TargetAutoPaused". The tag sits beside the fields, as in
  // {"kind":"target_paused","target_id":"t1"}, so no field may itself be called `kind`.
  static const auto spec = tagged_union(
      "SyncEvent", kSyncEventsModule, &SyncEvent::value,
      doc(" What the sync side did: one event per action of the poller and of every sync command,\n"
          " the user's own state changes included, so that the sync activity log is complete.\n"
          " Sent on \"repository-sync-event\" and, except `cycle_completed`, kept in\n"
          " `sync-log.json`. Kinds no longer produced stay so that older entries still read."),
      tag("kind"), rename_all(snake_case),
      variant<OutputRemoved>(
          "OutputRemoved",
          " A copy that the sync manages was removed from a target; the data folder was not\n"
          " written. The interface updates its per-target badge.",
          field("target_id", &OutputRemoved::target_id), field("artifact_id", &OutputRemoved::artifact_id),
          field("provider", &OutputRemoved::provider, {}, defaulted)),
      variant<Pushed>(
          "Pushed", " Content of the data folder was written to a target.",
          field("target_id", &Pushed::target_id, " The target the push went to."),
          field("artifact_id", &Pushed::artifact_id, " The artifact pushed."),
          field("provider", &Pushed::provider, kProviderDoc, defaulted),
          field("backup", &Pushed::backup,
                " The path of the file, beside the copy, that now keeps the copy's earlier bytes: the copy\n"
                " had been changed in the target (or was someone else's file) and was restored from\n"
                " the data folder. Absent when nothing was kept.",
                defaulted, omit_if_none),
          field("user_file", &Pushed::user_file,
                " True when the file that `backup` keeps was never a copy the sync wrote (someone\n"
                " else's file at the copy's place); absent otherwise.",
                defaulted, omit_if_none)),
      variant<PushFailed>(
          "PushFailed", " A push failed.", field("target_id", &PushFailed::target_id, " The target the push was attempting."),
          field("artifact_id", &PushFailed::artifact_id, " The artifact the push was on."),
          field("error", &PushFailed::error, " The error message."),
          field("transient", &PushFailed::transient,
                " True for a failure that may pass by itself (a held lock, a busy file, an interrupted\n"
                " input/output), decided by the failure's kind where it happened; the next cycle\n"
                " retries. False for one that needs the user, shown in red."),
          field("provider", &PushFailed::provider, kProviderDoc, defaulted),
          field("not_deployable", &PushFailed::not_deployable,
                " True when the source itself cannot be deployed: its validation refuses it and\n"
                " `error` is the finding's own text. No retry helps until the file is fixed; it is\n"
                " neither a conflict nor a pending retry. False on entries logged before it existed.",
                defaulted)),
      copy_variant<Pulled>("Pulled",
                           " Historical: a pull of a copy from a target into the data folder. This version\n"
                           " pulls nothing; read so that old entries still load.",
                           " The target the pull came from.", " The artifact pulled."),
      copy_failed_variant<PullFailed>("PullFailed", " A pull failed; its fields mean what they mean in `PushFailed`.",
                                      " The target the pull was attempting.", " The artifact the pull was on."),
      conflict_detected_variant(), conflict_resolved_variant(),
      target_variant<TargetPaused>("TargetPaused", " A target was paused.", " The paused target."),
      target_variant<TargetResumed>("TargetResumed", " A target was resumed.", " The resumed target."),
      variant<GlobalPauseChanged>("GlobalPauseChanged", " The global toggle that pauses all sync changed.",
                                  field("paused", &GlobalPauseChanged::paused, " True when sync is now paused.")),
      target_variant<TargetReconfigured>(
          "TargetReconfigured",
          " A target's path or label was reconfigured; its sync state survives, keyed by\n"
          " data-relative paths.",
          " The reconfigured target."),
      variant<TargetRepositoryFailed>(
          "TargetRepositoryFailed",
          " A target's repository could not be read, or the managed block of its `info/exclude`\n"
          " could not be written; its passes are skipped until it can. Sent when the failure\n"
          " starts, not on every cycle.",
          field("target_id", &TargetRepositoryFailed::target_id, " The failing target."),
          field("error", &TargetRepositoryFailed::error,
                " The error, naming the `.git` entry or the `info/exclude` file that failed.")),
      target_variant<TargetRepositoryRecovered>("TargetRepositoryRecovered",
                                                " The failure reported by `TargetRepositoryFailed` ended.",
                                                " The recovered target."),
      variant<ProfileRecordKept>(
          "ProfileRecordKept",
          " The profile migration to version 2.0 could not read a record of version 1.8 and kept\n"
          " it on disk. Sent once, by the run that migrated the profile.",
          field("file", &ProfileRecordKept::file, " The kept record's file name.")),
      memory_migrated_variant(),
      target_variant<InitialSyncCompleted>(
          "InitialSyncCompleted",
          " The poller's first full pass over a freshly added target completed; the interface\n"
          " dismisses the target's pending initial-sync state.",
          " The target."),
      variant<TargetDeduped>(
          "TargetDeduped",
          " Two targets of one context resolve to the same physical folder: the older keeps\n"
          " syncing and the other is skipped in this cycle; the interface asks the user to\n"
          " remove the redundant one.",
          field("kept_target_id", &TargetDeduped::kept_target_id, " The target that keeps syncing (the older)."),
          field("dropped_target_id", &TargetDeduped::dropped_target_id, " The target skipped in this cycle."),
          field("canonical_path", &TargetDeduped::canonical_path,
                " The shared physical path, or null when the folder is unreachable.")),
      delete_pending_variant(), delete_resolved_variant(),
      variant<ContextTargetsKept>(
          "ContextTargetsKept",
          " A whole-context teardown kept the deployed copies: the targets were unlinked with\n"
          " their files intact and the context's folder was removed. An audit entry, so that the\n"
          " copies left behind are not forgotten.",
          field("context", &ContextTargetsKept::context, " The torn-down context."),
          field("count", &ContextTargetsKept::count, " How many targets kept their copy.")),
      variant<TargetAutoPaused>(
          "TargetAutoPaused",
          " The poller paused a target by itself because one of its files churned for\n"
          " `CHURN_AUTO_PAUSE_THRESHOLD` consecutive cycles (two tools fighting over a file).",
          field("target_id", &TargetAutoPaused::target_id, " The paused target."),
          field("relative_path", &TargetAutoPaused::relative_path, " The file whose churn tripped the pause."),
          field("cycles", &TargetAutoPaused::cycles, " How many consecutive cycles it churned.")),
      imported_invalid_variant(), deleted_divergent_target_variant(), propagated_upstream_delete_variant(),
      undeployed_draft_variant(),
      variant<GlobalTargetChurning>(
          "GlobalTargetChurning",
          " The global auto-target restored the same deployable for `cycles` consecutive cycles:\n"
          " an outside writer keeps changing a synced file. A warning; that target is never paused.",
          field("relative_path", &GlobalTargetChurning::relative_path,
                " The churning file, relative to its context's folder."),
          field("cycles", &GlobalTargetChurning::cycles, " How many consecutive cycles it churned.")),
      variant<TargetAutoAdded>(
          "TargetAutoAdded",
          " The automatic sync of new targets added a detected clone as a target and synced it.\n"
          " An audit entry.",
          field("target_id", &TargetAutoAdded::target_id, " The new target."),
          field("context", &TargetAutoAdded::context,
                " The context it belongs to, carried because the interface does not list it yet.")),
      variant<TargetAutoRemoved>(
          "TargetAutoRemoved",
          " The poller removed a target whose root folder stayed missing and whose parent\n"
          " repository no longer registers it as a worktree. An audit entry; the target is gone.",
          field("target_id", &TargetAutoRemoved::target_id, " The removed target's id, which no longer resolves."),
          field("context", &TargetAutoRemoved::context, " The context it belonged to."),
          field("path", &TargetAutoRemoved::path, " The target's root folder, for display.")),
      requested_variant<TargetReleased>(
          "TargetReleased",
          " A target was released at the request of an outside tool about to delete or move its\n"
          " worktree folder.",
          " The released target.", " The context it belonged to.", " Who requested the release."),
      requested_variant<TargetRegistered>("TargetRegistered",
                                          " A target was registered at an outside tool's request.",
                                          " The new target.", " The context it was registered into.",
                                          " Who requested the registration."),
      requested_variant<TargetUnregistered>("TargetUnregistered",
                                            " A target was unregistered at an outside tool's request.",
                                            " The unregistered target.", " The context it belonged to.",
                                            " Who requested the unregistration."),
      origins_diagnostic_variant(), provider_divergence_variant(), provider_divergence_resolved_variant(),
      provider_copy_accepted_variant(), provider_copy_adopted_variant(), provider_eclipsed_variant(),
      provider_eclipsed_resolved_variant(), provider_doc_chain_large_variant(), provider_deploy_skipped_variant(),
      variant<CycleCompleted>(
          "CycleCompleted",
          " One polling cycle finished; the interface re-reads the sync state. Sent, never logged."));
  // Callers may keep the reference: `spec` lives until the program's static objects are destroyed.
  return spec;
}

}  // namespace

}  // namespace veltrix_lib::ipc::dto::sync_events
