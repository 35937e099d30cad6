#pragma once
// The payload of "repository-watcher-event": `WatcherEvent`, a tagged union (tag
// "kind", variant names in snake_case) of one artifact change, a burst of them, or a
// change of one of the five side files; `ArtifactChange` and its closed set
// `ArtifactChangeKind`. Written only, never read back. The codec lives in event.cpp,
// so that includers do not instantiate it.
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/repository_events.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::watcher::event {

inline constexpr const char* kWatcherEventModule = "veltrix_lib::watcher::event";

enum class ArtifactChangeKind { Created, Modified, Deleted };

struct ArtifactChange {
  ipc::dto::ArtifactIdDto artifact;
  ArtifactChangeKind kind = ArtifactChangeKind::Modified;
  friend bool operator==(const ArtifactChange&, const ArtifactChange&) = default;
};

struct WatcherEvent {
  struct Single {
    ArtifactChange change;
    friend bool operator==(const Single&, const Single&) = default;
  };
  struct Bulk {
    std::vector<ArtifactChange> changes;
    friend bool operator==(const Bulk&, const Bulk&) = default;
  };
  struct CategoriesRegistry {
    friend bool operator==(const CategoriesRegistry&, const CategoriesRegistry&) = default;
  };
  struct MemoryMeta {
    friend bool operator==(const MemoryMeta&, const MemoryMeta&) = default;
  };
  struct WorkflowType {
    std::string context;
    friend bool operator==(const WorkflowType&, const WorkflowType&) = default;
  };
  struct ContextOrigins {
    std::string context;
    friend bool operator==(const ContextOrigins&, const ContextOrigins&) = default;
  };
  struct WorkflowDenylist {
    friend bool operator==(const WorkflowDenylist&, const WorkflowDenylist&) = default;
  };
  std::variant<Single, Bulk, CategoriesRegistry, MemoryMeta, WorkflowType, ContextOrigins, WorkflowDenylist> value;
  friend bool operator==(const WatcherEvent&, const WatcherEvent&) = default;
};

}  // namespace veltrix_lib::watcher::event

namespace veltrix_lib::ipc::dto {
template <>
struct EventChannelOf<watcher::event::WatcherEvent> {
  static constexpr EventChannel value = EventChannel::watcher;
};
}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::watcher::event::ArtifactChangeKind>
inline const auto record_of<Self> = [] {
  using K = Self;
  return closed_set("ArtifactChangeKind", veltrix_lib::watcher::event::kWatcherEventModule,
                    doc(" How an artifact's file changed on disk."), rename_all(snake_case),
                    unit("Created", K::Created, " The file appeared."),
                    unit("Modified", K::Modified, " The file's contents changed."),
                    unit("Deleted", K::Deleted, " The file was removed."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::watcher::event::ArtifactChange>
inline const auto record_of<Self> = [] {
  using C = Self;
  return record<C>("ArtifactChange", veltrix_lib::watcher::event::kWatcherEventModule,
                   doc(" One classified change to one artifact."),
                   field("artifact", &C::artifact, " The artifact that changed."),
                   field("kind", &C::kind, " How it changed."));
}();

// Defined in event.cpp from the union's descriptor.
template <>
struct Codec<veltrix_lib::watcher::event::WatcherEvent> {
  using Event = veltrix_lib::watcher::event::WatcherEvent;
  static void write(const Event& v, std::string& out);
  static json::Value to_value(const Event& v);
  static Decoded<Event> decode(const Input& in);
  static TypeDesc describe(TypeCollection& c);
  static void debug(const Event& v, std::string& out);
};

}  // namespace veltrix::record
