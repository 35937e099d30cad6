#pragma once
// The three event channels through which the core informs the interface of changes it
// did not ask for: "repository-sync-event", "repository-pr-event" and
// "repository-watcher-event". The application run collects the three envelope types
// once; the set-up step mounts them into the event registry as its first action; every
// send resolves its channel there and hands the envelope's JSON to the application's
// event sink. Sending a sync or pull-request event first appends it to its activity log,
// except the kinds the interface only needs live, and a failed append never stops the
// send.
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "app/ipc/dto/repository_events.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_context.hpp"
#include "core/record/record.hpp"
#include "platform/guarded.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::lib::events {

using ipc::dto::EventChannel;
using ipc::dto::RepositoryEvent;

// One declared event: its channel name, its envelope type and the function that
// registers the envelope's description in a type collection.
struct EventType {
  std::string_view name;
  std::type_index envelope;
  veltrix::record::TypeDesc (*describe)(veltrix::record::TypeCollection&);
};

template <class Payload>
EventType event_type() {
  using Envelope = RepositoryEvent<Payload>;
  return EventType{ipc::dto::channel_name(ipc::dto::EventChannelOf<Payload>::value),
                   std::type_index(typeid(Envelope)),
                   [](veltrix::record::TypeCollection& c) { return veltrix::record::describe<Envelope>(c); }};
}

// The event collection, in the order sync, pull request, watcher.
template <class SyncPayload, class PrPayload, class WatcherPayload>
std::vector<EventType> collect_event_types() {
  static_assert(ipc::dto::EventChannelOf<SyncPayload>::value == EventChannel::sync);
  static_assert(ipc::dto::EventChannelOf<PrPayload>::value == EventChannel::pr);
  static_assert(ipc::dto::EventChannelOf<WatcherPayload>::value == EventChannel::watcher);
  return {event_type<SyncPayload>(), event_type<PrPayload>(), event_type<WatcherPayload>()};
}

// Which channel each envelope type is sent on. Filled once by mounting, read by every
// send.
class EventRegistry {
 public:
  void enter(std::type_index envelope, std::string_view name) {
    names_.insert_or_assign(envelope, std::string(name));
  }
  const std::string* name_of(std::type_index envelope) const {
    auto found = names_.find(envelope);
    return found == names_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::type_index, std::string> names_;
};

using ManagedEventRegistry = veltrix::platform::RwGuarded<EventRegistry>;

// Places an empty registry when none is managed and enters every declared event. A
// poisoned registry is a programming fault (std::logic_error).
void mount_events(App& app, const std::vector<EventType>& events);

// The channel name of `envelope`; an unmounted or poisoned registry, or an undeclared
// envelope, is a programming fault (std::logic_error): set-up mounts the three events
// before anything can send.
std::string resolve_channel(App& app, std::type_index envelope);

// Sends `envelope` as JSON on its channel; the sink's result is handed back, never
// retried.
template <class Payload>
std::expected<void, std::string> emit(App& app, const RepositoryEvent<Payload>& envelope) {
  const std::string channel = resolve_channel(app, std::type_index(typeid(RepositoryEvent<Payload>)));
  return app.broadcast(channel, veltrix::record::to_json_text(envelope));
}

// Wraps `payload` with the token current now and emits it.
template <class Payload>
std::expected<void, std::string> send(App& app, const Payload& payload) {
  return emit(app, RepositoryEvent<Payload>{repository_context::current_token(app), payload});
}

// The payload's "kind", or empty when it has none: its own `kind_name(payload)` where it
// declares one (found by argument lookup), else read from its value form.
template <class Payload>
std::string event_kind(const Payload& payload) {
  if constexpr (requires { kind_name(payload); }) {
    return std::string(kind_name(payload));
  } else {
    const veltrix::json::Value value = veltrix::record::to_value(payload);
    if (!value.is_object()) return {};
    const veltrix::json::Value* kind = value.as_object().find("kind");
    return kind && kind->is_string() ? kind->as_string() : std::string();
  }
}

// Whether an event of `kind` is appended to its activity log before it is sent: every
// kind but "cycle_completed" on the sync channel and "pr_pull_head_advanced",
// "pr_refreshing" and "pr_refresh_complete" on the pull-request channel. Watcher
// events have no log.
bool is_logged(EventChannel channel, std::string_view kind);

// Logs a failed activity-log append as a warning of the channel's log module
// ("sync-log: append failed: <error>", "pr-log: append failed: <error>").
void warn_append_failed(EventChannel channel, std::string_view error);

// The road of a batch of sync or pull-request events, held in `parts`: one
// `append_all(logged)` with the payloads whose kind is logged, in order, when there is
// any (a failure is a warning; the events are still sent), then every payload sent in
// order, each with the token read when it is sent. A failed send stops nothing; the
// first one's text is the result, among the parts `reported` accepts (without it, every
// one).
template <class Payload, class AppendAll>
std::expected<void, std::string> log_and_send_parts(App& app, std::span<const std::span<const Payload>> parts,
                                                    AppendAll&& append_all,
                                                    const std::function<bool(std::size_t)>& reported = {}) {
  constexpr EventChannel channel = ipc::dto::EventChannelOf<Payload>::value;
  static_assert(channel != EventChannel::watcher, "watcher events are sent by their watcher, unlogged");
  std::size_t count = 0;
  for (const std::span<const Payload> part : parts) count += part.size();
  std::vector<const Payload*> logged;
  logged.reserve(count);
  for (const std::span<const Payload> part : parts) {
    for (const Payload& payload : part) {
      if (is_logged(channel, event_kind(payload))) logged.push_back(&payload);
    }
  }
  if (!logged.empty()) {
    std::expected<void, std::string> appended = append_all(std::span<const Payload* const>(logged));
    if (!appended) warn_append_failed(channel, appended.error());
  }
  std::vector<const Payload*>().swap(logged);
  std::expected<void, std::string> result;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (const Payload& payload : parts[p]) {
      std::expected<void, std::string> sent = send(app, payload);
      if (!sent && result && (!reported || reported(p))) result = std::move(sent);
    }
  }
  return result;
}

// The same for a batch in one list.
template <class Payload, class AppendAll>
std::expected<void, std::string> log_and_send_all(App& app, std::span<const Payload> payloads,
                                                  AppendAll&& append_all) {
  const std::span<const Payload> whole = payloads;
  return log_and_send_parts(app, std::span<const std::span<const Payload>>(&whole, 1),
                            std::forward<AppendAll>(append_all));
}

// The same for one event, whose `append(payload)` runs when its kind is logged.
template <class Payload, class Append>
std::expected<void, std::string> log_and_send(App& app, const Payload& payload, Append&& append) {
  return log_and_send_all(app, std::span<const Payload>(&payload, 1),
                          [&](std::span<const Payload* const> logged) { return append(*logged.front()); });
}

}  // namespace veltrix_lib::lib::events
