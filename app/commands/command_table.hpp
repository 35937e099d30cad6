#pragma once
// The application's command table: the one list of every command the interface can
// call, in the order of the typed-binding export. Each row names the command, its
// admission, its interface arguments and its documentation and points at its body; the
// dispatcher routes from it and the binding export describes from it.
#include <vector>

#include "app/ipc/command.hpp"
#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"

namespace veltrix_lib::ipc {

const CommandIndex& command_table();

// `dispatch_invoke` and `dispatch` (app/ipc/dispatcher.hpp) over the application's table.
bool dispatch_invoke(lib::App& app, Request&& request);
void dispatch(lib::App& app, Request request);

// The form a front calls: the command name, the body bytes and the request headers;
// `on_answer` receives the one answer (success and the result's JSON text, or failure
// and the error value's), possibly on another thread and possibly before this returns.
void dispatch(lib::App& app, std::string command, std::string body, Headers headers, Responder::Callback on_answer);

// The descriptions of every command, in list order.
std::vector<CommandDescription> collect_command_types(veltrix::record::TypeCollection& collection);

}  // namespace veltrix_lib::ipc
