/*
 * Builds the application's command list as a compile-time constant and sends requests through it.
 * `direct_command` and `async_command` turn a body, a name, an admission and argument names into
 * an entry of `kTable`, and `kIndex` is the lookup view over it. The functions at the end add that
 * index to their arguments and call the overload of the same name that takes one, so serving and
 * describing work from the same list.
 */
#include "app/ipc/command_table.hpp"

#include "app/commands/application.hpp"
#include "app/commands/data_folder.hpp"
#include "app/commands/git_probe.hpp"
#include "app/ipc/dispatcher.hpp"
#include "app/ipc/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

namespace app_commands = commands::application;
namespace data_folder_commands = commands::data_folder;

// The array's size is deduced, so a new entry needs no count. A name of a wrong length or a
// repeated one reaches a `throw` during constant evaluation and stops the build. With these seven
// entries, the two 23-byte names sort last, at positions 5 and 6, so `starts[23]` is 5,
// `starts[24]` is 7, and a lookup of that length compares at most two names.
constexpr CommandTable kTable{std::array{
    direct_command<&data_folder_commands::repository_context>(
        "repository_context", Admission::none, {},
        " Returns an opaque token for the mounted runtime, even while the runtime is replacing\n"
        " repositories. The IPC bridge attaches this token to repository requests\n"
        " (`x-veltrix-repository-context`)."),
    direct_command<&app_commands::open_url>(
        "open_url", Admission::none, {"url"},
        " Opens a web address in the user's browser. Only `http://` and `https://` addresses\n"
        " without a double quote are opened. The browser program (the desktop's `xdg-open`, else\n"
        " the first installed browser) is started directly with the address as its one argument,\n"
        " never through a shell, so an ampersand in it is passed intact."),
    async_command<&commands::git_probe::git_probe>(
        "git_probe", Admission::none, {},
        " The cheap git probe before a save: success exactly when the `git` program can be\n"
        " started, failure only when it cannot (a spawn failure). Everything else (a non-zero\n"
        " exit status, a missing repository, no network, a watchdog timeout) is a success,\n"
        " because the probe answers one question only: whether git can be run at all. The\n"
        " interface runs it through a retry wrapper that opens a non-dismissable dialog on any\n"
        " failure, so it never fails for a benign reason (a missing repository is reported by\n"
        " the save itself as `SaveOutcome::RepoMissing`). Local git only: no hosting-service\n"
        " request and no token. It runs one process, `git --version`, with no working directory\n"
        " set, since a missing data folder would make the start fail."),
    direct_command<&app_commands::integration_flags>("integration_flags", Admission::repository, {},
                                                     " Reads the per-machine integration flags."),
    direct_command<&app_commands::set_corvane_integration>(
        "set_corvane_integration", Admission::repository, {"enabled"},
        " Switches the Corvane integration flag to `enabled`: it persists the side file first (a\n"
        " failed write changes nothing), then updates the managed flags, then applies the side\n"
        " effect: switching on publishes the catalog aggregate at once, switching off deletes\n"
        " `workflow-types.json` as far as possible. Neither direction touches targets that are\n"
        " already registered."),
    direct_command<&app_commands::ownership_notice>("ownership_notice", Admission::repository, {},
                                                    " Reads the profile's ownership notice."),
    direct_command<&app_commands::accept_ownership_notice>(
        "accept_ownership_notice", Admission::repository, {},
        " Accepts the ownership notice: it persists the mark first (a failed write changes\n"
        " nothing), keeps the other flags, then wakes the sync poller so that its next pass\n"
        " distributes and runs the withdrawals that were waiting."),
}};

// Holds spans into `kTable`, which is why the table is a namespace-scope constant and not a local:
// the view must not outlive the arrays it points to.
constexpr CommandIndex kIndex = kTable.index();

}  // namespace

// The reference stays valid for the whole program, so callers may keep it.
const CommandIndex& command_table() { return kIndex; }

bool dispatch_invoke(lib::App& app, Request&& request) { return dispatch_invoke(app, kIndex, std::move(request)); }

// Takes the request by value: a caller that passes a named request without moving it keeps its own
// copy.
void dispatch(lib::App& app, Request request) { dispatch(app, kIndex, std::move(request)); }

// The responder is made first, while `command` still holds its text; the request then takes that
// string by move. Braced arguments are evaluated left to right, so making the responder in the
// last position would hand it a moved-from name.
void dispatch(lib::App& app, std::string command, std::string body, Headers headers, Responder::Callback on_answer) {
  Responder responder(command, std::move(on_answer));
  dispatch(app, kIndex, Request{std::move(command), std::move(body), std::move(headers), std::move(responder)});
}

// Uses the index that dispatch uses, so an entry added to `kTable` reaches the typed bindings
// without a second list.
std::vector<CommandDescription> collect_command_types(veltrix::record::TypeCollection& collection) {
  return collect_command_types(kIndex, collection);
}

}  // namespace veltrix_lib::ipc
