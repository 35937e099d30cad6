#pragma once
// The single entry point of the core for commands, callable from any front (the
// window's web view, the test bridge): the command is selected by its exact name in a
// command table and serves the request, answering exactly once through the request's
// responder. Direct commands answer before the call returns and must be delivered one
// at a time, from one thread; asynchronous commands answer later from their task.
#include <vector>

#include "app/ipc/command.hpp"
#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "core/record/description.hpp"

namespace veltrix_lib::ipc {

// True when `request.command` names a command of `table`; the command then owns the
// request (it is moved from) and answers it. False otherwise: the request is left
// untouched and unanswered, for the front to answer "Command <name> not found".
bool dispatch_invoke(lib::App& app, const CommandIndex& table, Request&& request);

// The same, answering an unknown name with "Command <name> not found" itself.
void dispatch(lib::App& app, const CommandIndex& table, Request request);

// The descriptions of every command of `table`, in list order; the records they meet
// are registered in `collection`.
std::vector<CommandDescription> collect_command_types(const CommandIndex& table,
                                                      veltrix::record::TypeCollection& collection);

}  // namespace veltrix_lib::ipc
