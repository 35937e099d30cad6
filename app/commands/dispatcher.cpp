/*
 * Selects a command by name and hands it the whole request; the same table also yields the command
 * descriptions.
 */
#include "app/commands/dispatcher.hpp"

namespace veltrix_lib::ipc {

bool dispatch_invoke(lib::App& app, const CommandIndex& table, Request&& request) {
  const CommandEntry* entry = table.find(request.command);
  if (!entry) return false;
  entry->serve(app, *entry, std::move(request));
  return true;
}

void dispatch(lib::App& app, const CommandIndex& table, Request request) {
  if (dispatch_invoke(app, table, std::move(request))) return;
  // The request is still whole here: dispatch_invoke takes it by rvalue reference and moves from
  // it only once the lookup has succeeded.
  request.responder.answer(command_not_found(request.command));
}

std::vector<CommandDescription> collect_command_types(const CommandIndex& table,
                                                      veltrix::record::TypeCollection& collection) {
  std::vector<CommandDescription> out;
  out.reserve(table.entries.size());
  for (const CommandEntry& entry : table.entries) out.push_back(entry.describe(collection, entry));
  return out;
}

}  // namespace veltrix_lib::ipc
