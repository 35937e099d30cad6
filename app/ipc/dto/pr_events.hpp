#pragma once
// The pull-request event, `PrEvent`: the one record by which the pull-request side of
// the core reports what just happened, tagged by "kind" with 28 kinds in a fixed
// order, every field always written. And `PrLogEntryDto`, one row of the pull-request
// activity log: the time, the event, a short context text. The event's descriptor and
// codec live in the files of pr_event_union.hpp, so that including this header stays cheap.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/ipc/dto/pr_pull.hpp"
#include "app/ipc/dto/pr_revert.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/ipc/dto/repository_events.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr_events {

inline constexpr const char* kPrEventsModule = "veltrix_lib::ipc::dto::pr_events";

struct SetupComplete {
  pr::GhUserDto user;
  friend bool operator==(const SetupComplete&, const SetupComplete&) = default;
};
struct SetupCleared {
  friend bool operator==(const SetupCleared&, const SetupCleared&) = default;
};
struct SetupInterrupted {
  friend bool operator==(const SetupInterrupted&, const SetupInterrupted&) = default;
};
struct AuthInvalidated {
  std::string reason;  // legacy diagnostic, emptied before sending and logging
  friend bool operator==(const AuthInvalidated&, const AuthInvalidated&) = default;
};
struct PrCreated {
  pr::PrSummaryDto pr;
  friend bool operator==(const PrCreated&, const PrCreated&) = default;
};
struct PrUpdated {
  std::uint32_t pr_number = 0;
  std::uint32_t commit_count = 0;
  friend bool operator==(const PrUpdated&, const PrUpdated&) = default;
};
struct PrClosed {
  std::uint32_t pr_number = 0;
  friend bool operator==(const PrClosed&, const PrClosed&) = default;
};
struct PrExternallyClosed {
  std::uint32_t pr_number = 0;
  friend bool operator==(const PrExternallyClosed&, const PrExternallyClosed&) = default;
};
struct PrMerged {
  std::uint32_t pr_number = 0;
  friend bool operator==(const PrMerged&, const PrMerged&) = default;
};
struct PrReopened {
  std::uint32_t pr_number = 0;
  std::uint32_t file_count = 0;
  friend bool operator==(const PrReopened&, const PrReopened&) = default;
};
struct PrPushFailed {
  std::uint32_t pr_number = 0;  // 0: a creation whose pull request never opened
  std::string error;            // legacy diagnostic, emptied
  bool transient = false;
  friend bool operator==(const PrPushFailed&, const PrPushFailed&) = default;
};
struct PrPolledStateChanged {
  std::uint32_t pr_number = 0;
  std::optional<pr::PrStateDto> old_state;  // none: not seen before
  pr::PrStateDto new_state = pr::PrStateDto::Open;
  friend bool operator==(const PrPolledStateChanged&, const PrPolledStateChanged&) = default;
};
struct PrPolledFailed {
  std::string error;  // legacy diagnostic, emptied
  bool transient = false;
  friend bool operator==(const PrPolledFailed&, const PrPolledFailed&) = default;
};
struct PrConflictDetected {
  ArtifactIdDto artifact_id;
  friend bool operator==(const PrConflictDetected&, const PrConflictDetected&) = default;
};
struct PrConflictResolved {
  ArtifactIdDto artifact_id;
  friend bool operator==(const PrConflictResolved&, const PrConflictResolved&) = default;
};
struct PrPullStarted {
  friend bool operator==(const PrPullStarted&, const PrPullStarted&) = default;
};
struct PrPullHeadAdvanced {
  friend bool operator==(const PrPullHeadAdvanced&, const PrPullHeadAdvanced&) = default;
};
struct PrPullCompleted {
  std::vector<std::uint32_t> merged_prs;
  friend bool operator==(const PrPullCompleted&, const PrPullCompleted&) = default;
};
struct PrPullConflict {
  std::vector<std::string> files;
  friend bool operator==(const PrPullConflict&, const PrPullConflict&) = default;
};
struct PrPullBlocked {
  std::vector<pr::PrPullBlockedFileDto> files;
  friend bool operator==(const PrPullBlocked&, const PrPullBlocked&) = default;
};
struct PrPullMainAdvancedDuringPull {
  friend bool operator==(const PrPullMainAdvancedDuringPull&, const PrPullMainAdvancedDuringPull&) = default;
};
struct PrPullPartialFailure {
  std::vector<std::string> files;
  friend bool operator==(const PrPullPartialFailure&, const PrPullPartialFailure&) = default;
};
struct PrPullLocalCommitsBlocked {
  std::uint32_t ahead_count = 0;
  friend bool operator==(const PrPullLocalCommitsBlocked&, const PrPullLocalCommitsBlocked&) = default;
};
struct PrPullRealigned {
  std::string from_sha;
  std::string twin_sha;
  std::uint32_t dropped_commits = 0;
  friend bool operator==(const PrPullRealigned&, const PrPullRealigned&) = default;
};
struct PrRevertBatch {
  std::uint32_t restored = 0;
  std::uint32_t deleted = 0;
  std::vector<pr::PrRevertFailureDto> failed;  // each `error` emptied
  friend bool operator==(const PrRevertBatch&, const PrRevertBatch&) = default;
};
struct PrMainAdvanced {
  pr::PrBehindMainDto behind;
  friend bool operator==(const PrMainAdvanced&, const PrMainAdvanced&) = default;
};
struct PrRefreshing {
  friend bool operator==(const PrRefreshing&, const PrRefreshing&) = default;
};
struct PrRefreshComplete {
  std::uint32_t duration_ms = 0;
  std::uint32_t consecutive_failures = 0;  // 0 after a healthy tick
  friend bool operator==(const PrRefreshComplete&, const PrRefreshComplete&) = default;
};

// The alternatives in the kinds' declaration order, which is also the order of the
// typed description and of the names a decoding failure lists.
struct PrEvent {
  std::variant<SetupComplete, SetupCleared, SetupInterrupted, AuthInvalidated, PrCreated, PrUpdated, PrClosed,
               PrExternallyClosed, PrMerged, PrReopened, PrPushFailed, PrPolledStateChanged, PrPolledFailed,
               PrConflictDetected, PrConflictResolved, PrPullStarted, PrPullHeadAdvanced, PrPullCompleted,
               PrPullConflict, PrPullBlocked, PrPullMainAdvancedDuringPull, PrPullPartialFailure,
               PrPullLocalCommitsBlocked, PrPullRealigned, PrRevertBatch, PrMainAdvanced, PrRefreshing,
               PrRefreshComplete>
      value;
  friend bool operator==(const PrEvent&, const PrEvent&) = default;
};

// The event's "kind" ("pr_updated"), without building its value.
std::string_view kind_name(const PrEvent& event);

struct PrLogEntryDto {
  std::string at;  // RFC 3339 UTC, taken unchanged when read
  PrEvent event;
  std::string context_summary;
  friend bool operator==(const PrLogEntryDto&, const PrLogEntryDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr_events

namespace veltrix_lib::ipc::dto {
template <>
struct EventChannelOf<pr_events::PrEvent> {
  static constexpr EventChannel value = EventChannel::pr;
};
}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

// Defined in the files of pr_event_union.hpp from the event's descriptor.
template <>
struct Codec<veltrix_lib::ipc::dto::pr_events::PrEvent> {
  using Event = veltrix_lib::ipc::dto::pr_events::PrEvent;
  static void write(const Event& v, std::string& out);
  static json::Value to_value(const Event& v);
  static Decoded<Event> decode(const Input& in);
  static TypeDesc describe(TypeCollection& c);
  static void debug(const Event& v, std::string& out);
};

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_events::PrLogEntryDto>
inline const auto record_of<Self> = [] {
  using E = Self;
  return record("PrLogEntryDto", veltrix_lib::ipc::dto::pr_events::kPrEventsModule,
                doc(" One row of the pull-request activity log: an ISO 8601 time, the typed event facts\n"
                    " and a short denormalised context summary. Stored in `pr-log.json`, which holds the\n"
                    " newest 200 rows for the Activity panel."),
                field("at", &E::at, " The RFC 3339 / ISO 8601 UTC time the row was appended."),
                field("event", &E::event,
                      " The event, with its free-form diagnostic fields emptied; older rows are redacted\n"
                      " in the read view without rewriting the file."),
                field("context_summary", &E::context_summary, " A short denormalised context, such as \"PR #7\"."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_events_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::pr_events::PrLogEntryDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_events::PrLogEntryDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_events::PrLogEntryDto>;
}  // namespace veltrix::record
