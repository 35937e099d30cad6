#pragma once
// The envelopes of the three interface events: the repository-context token and the
// event's payload, written as {"context": ..., "payload": ...}. Each payload type
// names its channel by specialising `EventChannelOf`; the envelope of a sync event is
// `RepositoryEvent<SyncEvent>`, described as "RepositorySyncEvent", and so on.
#include <string>
#include <string_view>
#include <utility>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto {

inline constexpr const char* kRepositoryEventsModule = "veltrix_lib::ipc::dto::repository_events";

enum class EventChannel { sync, pr, watcher };

// Specialise for each payload type: `static constexpr EventChannel value = ...;`.
template <class Payload>
struct EventChannelOf;

// The channel's event name: "repository-sync-event", "repository-pr-event",
// "repository-watcher-event".
constexpr std::string_view channel_name(EventChannel channel) {
  switch (channel) {
    case EventChannel::sync: return "repository-sync-event";
    case EventChannel::pr: return "repository-pr-event";
    case EventChannel::watcher: return "repository-watcher-event";
  }
  std::unreachable();
}

// The envelope record's name: "RepositorySyncEvent", "RepositoryPrEvent",
// "RepositoryWatcherEvent".
constexpr const char* envelope_name(EventChannel channel) {
  switch (channel) {
    case EventChannel::sync: return "RepositorySyncEvent";
    case EventChannel::pr: return "RepositoryPrEvent";
    case EventChannel::watcher: return "RepositoryWatcherEvent";
  }
  std::unreachable();
}

template <class Payload>
struct RepositoryEvent {
  std::string context;  // the repository-context token
  Payload payload;
};

}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

template <class Payload>
inline const auto record_of<veltrix_lib::ipc::dto::RepositoryEvent<Payload>> = [] {
  using E = veltrix_lib::ipc::dto::RepositoryEvent<Payload>;
  constexpr auto channel = veltrix_lib::ipc::dto::EventChannelOf<Payload>::value;
  // A watcher event carries the token of its watcher's start, not of its sending.
  constexpr std::string_view context_doc =
      channel == veltrix_lib::ipc::dto::EventChannel::watcher
          ? " Captured when the watcher starts, never when its event thread emits."
          : "";
  return record<E>(veltrix_lib::ipc::dto::envelope_name(channel), veltrix_lib::ipc::dto::kRepositoryEventsModule,
                   field("context", &E::context, context_doc), field("payload", &E::payload));
}();

}  // namespace veltrix::record
