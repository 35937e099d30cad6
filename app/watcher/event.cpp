/*
 * Defines how a watcher event is written, read and described as a record. One table lists the
 * alternatives with their names, fields and documentation, and the codec functions at the end hand
 * each operation to it. Reading and writing thus cannot disagree about the shape, and an event
 * kind is added or changed in that single place. The table is built on first use and shared by all
 * later calls.
 */
#include "app/watcher/event.hpp"

namespace veltrix_lib::watcher::event {
namespace {

// Returns a reference to a function-local static, which stays valid after the call. C++
// initialises such a static once even when several threads arrive together, so no caller has to
// set anything up first. The return type is deduced because the table's type depends on every
// variant and field listed in it.
const auto& watcher_event_union() {
  using namespace veltrix::record;
  using E = WatcherEvent;
  // The member pointer names the variant inside the event that holds the current alternative. An
  // alternative listed without a field, such as CategoriesRegistry, carries no data: its kind is
  // the whole message, and the coalescer builds it empty. The two that concern one context carry
  // its folder name, which the coalescer takes from the middle part of the path. The texts are
  // arguments handed to the table, not comments, so editing them changes program data.
  static const auto spec = tagged_union(
      "WatcherEvent", kWatcherEventModule, &E::value,
      doc(" A watcher event delivered to the interface on \"repository-watcher-event\".\n"
          " `Single` carries its change in the named field `change`: the union is tagged on\n"
          " \"kind\" and `ArtifactChange` has a \"kind\" of its own, so spreading the change into\n"
          " the event would make the two collide; the field nests it one level down and\n"
          " mirrors `changes` of `Bulk`."),
      tag("kind"), rename_all(snake_case),
      variant<E::Single>("Single", " A single artifact changed.",
                         field("change", &E::Single::change, " The change.")),
      variant<E::Bulk>("Bulk",
                       " More artifacts than the watcher's bulk threshold changed at once; the interface\n"
                       " reloads the workspace.",
                       field("changes", &E::Bulk::changes, " The changes, in the order they were made.")),
      variant<E::CategoriesRegistry>(
          "CategoriesRegistry",
          " The categories registry `categories.yaml` at the data root changed externally; the\n"
          " interface drops the cache `[\"categories\"]`."),
      variant<E::MemoryMeta>(
          "MemoryMeta",
          " The memory-metadata side file `memory-meta.yaml` at the data root changed externally;\n"
          " the interface drops the caches `[\"memory-meta\"]` and `[\"artifacts\"]` together, since\n"
          " the artifact list joins the side file into each memory summary. The watcher matches\n"
          " this file by its root path: the path classifier maps it to no artifact."),
      variant<E::WorkflowType>(
          "WorkflowType",
          " A context's `contexts/<slug>/workflow-type.json` changed externally; the interface\n"
          " drops the caches `[\"workflow-type\"]` and `[\"workflow-type-file\"]` and the query\n"
          " `[\"pr\",\"workflow-type-status\"]`. It never starts a catalog publication: own writes\n"
          " are filtered out before events are built, so the publication is woken from the raw\n"
          " file event instead.",
          field("context", &E::WorkflowType::context, " The context folder whose type file changed.")),
      variant<E::ContextOrigins>(
          "ContextOrigins",
          " A context's `contexts/<slug>/origins.yaml` changed externally; the interface drops the\n"
          " caches `[\"context-origins\"]` and the query `[\"pr\",\"origins-status\"]`.",
          field("context", &E::ContextOrigins::context, " The context folder whose origins file changed.")),
      variant<E::WorkflowDenylist>(
          "WorkflowDenylist",
          " The workflow-type denylist `workflow-type-denylist.yaml` at the data root changed\n"
          " externally; the interface drops the cache `[\"workflow-denylist\"]`, the query\n"
          " `[\"pr\",\"workflow-denylist-status\"]` and every cache under `[\"workflow-type\"]`."));
  return spec;
}

}  // namespace
}  // namespace veltrix_lib::watcher::event

namespace veltrix::record {

using Event = veltrix_lib::watcher::event::WatcherEvent;
using veltrix_lib::watcher::event::watcher_event_union;

// These five definitions keep no logic of their own, so a special case added to just one of them
// would make the text, the value and the description of an event drift apart.
void Codec<Event>::write(const Event& v, std::string& out) { watcher_event_union().write(v, out); }
json::Value Codec<Event>::to_value(const Event& v) { return watcher_event_union().to_value(v); }
Decoded<Event> Codec<Event>::decode(const Input& in) { return watcher_event_union().decode(in); }
TypeDesc Codec<Event>::describe(TypeCollection& c) { return watcher_event_union().describe(c); }
void Codec<Event>::debug(const Event& v, std::string& out) { watcher_event_union().debug(v, out); }

}  // namespace veltrix::record
