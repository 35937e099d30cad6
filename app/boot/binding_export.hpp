#pragma once
// The interface's typed bindings, rendered from the command table's descriptions and
// the three event envelopes into the TypeScript module `ui/src/bindings.ts`: one async
// function per command, the event objects and one type per record. The build tool
// tools/export_bindings.cpp writes that module; nothing here runs in the application.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/command.hpp"
#include "app/ipc/dto/repository_events.hpp"
#include "core/record/description.hpp"

namespace veltrix_lib::ipc::binding_export {

// One event channel: the reference to its envelope's description, or none while the
// application declares no payload record for the channel (the bindings then type the
// envelope's payload `unknown`).
struct EventBinding {
  dto::EventChannel channel;
  std::optional<veltrix::record::TypeDesc> envelope;
};

// What the bindings are rendered from.
struct Interface {
  veltrix::record::TypeCollection collection;
  std::vector<CommandDescription> commands;  // in the command table's order
  std::vector<EventBinding> events;          // sync, pull request, watcher
};

// Calls `fn` with each type description directly inside `type`: elements, keys and
// values, fields, variants' fields, generic arguments and an inline definition.
void for_each_inner(const veltrix::record::TypeDesc& type,
                    const std::function<void(const veltrix::record::TypeDesc&)>& fn);

// Every named type the commands and events refer to, directly or through other types,
// by identity; null for an identity referred to but not registered.
std::map<std::string, const veltrix::record::NamedType*> reachable_types(const Interface& described);

// Describes the application's command table, then its events, into a fresh collection.
// Starts nothing: no application, no window, no profile folder.
Interface describe_application();

// The TypeScript module. Fails, naming what it met, when a description holds a 64-bit or
// wider integer, when two identities would share one TypeScript name, or when a
// description has a form the bindings cannot express.
std::expected<std::string, std::string> render_typescript(const Interface& described);

}  // namespace veltrix_lib::ipc::binding_export
