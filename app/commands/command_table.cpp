/*
 * Joins the row lists of the command families into one index and forwards each call to the general
 * dispatcher functions with that index filled in. Whichever call comes first builds the index.
 */
#include "app/commands/command_table.hpp"

#include "app/commands/dispatcher.hpp"
#include "app/commands/table/families.hpp"

namespace veltrix_lib::ipc {
// Joined on first use and never destroyed: a request still on a worker at exit holds
// its entry.
const CommandIndex& command_table() {
  // Initialisation of a local static runs once even when several threads arrive together, so no
  // lock is needed here.
  static const CommandIndex index =
      (new JoinedCommandTable({repository_rows(), artifacts_rows(), side_files_rows(), sync_rows(), data_folder_rows(),
                               origins_rows(), accounts_rows(), pull_requests_rows(), publishable_rows(),
                               workflow_types_rows(), application_rows()}))
          ->index();
  return index;
}

bool dispatch_invoke(lib::App& app, Request&& request) { return dispatch_invoke(app, command_table(), std::move(request)); }

void dispatch(lib::App& app, Request request) { dispatch(app, command_table(), std::move(request)); }

void dispatch(lib::App& app, std::string command, std::string body, Headers headers, Responder::Callback on_answer) {
  // Built from the name before the next line moves it into the request; in the other order the
  // responder would receive a moved-from string.
  Responder responder(command, std::move(on_answer));
  dispatch(app, command_table(), Request{std::move(command), std::move(body), std::move(headers), std::move(responder)});
}

std::vector<CommandDescription> collect_command_types(veltrix::record::TypeCollection& collection) {
  return collect_command_types(command_table(), collection);
}

}  // namespace veltrix_lib::ipc
