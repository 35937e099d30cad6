#pragma once
// The sync event kinds that record collisions, "conflict_detected" and
// "conflict_resolved": their records and their variant descriptors, which the sync
// event's tagged union (tag "kind", variant names in snake_case) lists in its place.
#include <cstdint>
#include <string>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/sync.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::sync_events {

inline constexpr const char* kSyncEventsModule = "veltrix_lib::ipc::dto::sync_events";

struct ConflictDetected {
  sync::SyncConflictDto conflict;
  std::uint64_t revision = 0;  // of the key (context, relative_path), monotonic
  friend bool operator==(const ConflictDetected&, const ConflictDetected&) = default;
};

// The last two members live in memory only: never written, 0 once read.
struct ConflictResolved {
  std::string context;
  std::string relative_path;
  ArtifactIdDto artifact_id;
  std::vector<sync::ResolvedTargetStateDto> target_states;
  bool data_changed = false;
  std::uint64_t revision = 0;
  std::uint64_t expected_revision = 0;
  std::uint64_t target_config_revision = 0;
  friend bool operator==(const ConflictResolved&, const ConflictResolved&) = default;
};

inline const auto kConflictDetectedVariant = veltrix::record::variant<ConflictDetected>(
    "ConflictDetected",
    " Both the data folder and a target changed a file since the last sync; the interface\n"
    " shows its conflict banner. Committed only through the sync log's commit step, which\n"
    " drops no-op and stale transitions.",
    veltrix::record::field("conflict", &ConflictDetected::conflict, " The collision."),
    veltrix::record::field("revision", &ConflictDetected::revision,
                           " The monotonic revision of the conflict key (`context`, `relative_path`).",
                           veltrix::record::described_as<std::int32_t>));

inline const auto kConflictResolvedVariant = veltrix::record::variant<ConflictResolved>(
    "ConflictResolved",
    " A conflict was resolved. Never read as \"synced\": each surviving target takes the\n"
    " state its row in `target_states` gives. Committed only through the sync log's commit\n"
    " step.",
    veltrix::record::field("context", &ConflictResolved::context, " The context slug of the resolved file."),
    veltrix::record::field("relative_path", &ConflictResolved::relative_path,
                           " The resolved file's path relative to its context's folder."),
    veltrix::record::field("artifact_id", &ConflictResolved::artifact_id, " The artifact the conflict was on."),
    veltrix::record::field("target_states", &ConflictResolved::target_states,
                           " The exact state after the transition of every surviving target, except one\n"
                           " whose coherence push failed: its state comes with its own `push_failed`."),
    veltrix::record::field("data_changed", &ConflictResolved::data_changed,
                           " Whether the transition changed bytes in the data folder; the interface\n"
                           " re-derives its publishable files only when true."),
    veltrix::record::field("revision", &ConflictResolved::revision,
                           " The revision of the key, as for `conflict_detected`.",
                           veltrix::record::described_as<std::int32_t>),
    veltrix::record::field("expected_revision", &ConflictResolved::expected_revision,
                           " The key's revision the producer captured before its scan; the commit step\n"
                           " drops the event when a newer transition was committed meanwhile.",
                           veltrix::record::skipped),
    veltrix::record::field("target_config_revision", &ConflictResolved::target_config_revision,
                           " The target configuration generation captured with `expected_revision`; the\n"
                           " commit step drops the event when a reconfiguration landed meanwhile.",
                           veltrix::record::skipped));

}  // namespace veltrix_lib::ipc::dto::sync_events
