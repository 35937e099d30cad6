// The per-machine flags, the ownership notice and the diagnosis.
#include "app/commands/table/families.hpp"

#include "app/commands/application.hpp"
#include "app/commands/triage.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

namespace app_commands = commands::application;

// Lists the commands for per-machine flags, the ownership notice and the diagnosis session as
// compile-time rows, which `application_rows` exposes as a span. The flag and notice commands come
// in pairs, a direct reader and an in-order writer, and both writers persist to disk before they
// touch the flags in memory. The diagnosis pair works in sequence: `triage_inbox` supplies a
// folder, and `start_triage` takes one back, remembers it and opens the session.
constexpr CommandTable kApplicationRows{std::array{
    direct_command<&app_commands::integration_flags>("integration_flags", Admission::repository, {},
                                                     " Reads the per-machine integration flags."),
    in_order_command<&app_commands::set_corvane_integration>(
        "set_corvane_integration", Admission::repository, {"enabled"},
        " Switches the Corvane integration flag to `enabled`: it persists the side file first (a\n"
        " failed write changes nothing), then updates the managed flags, then applies the side\n"
        " effect: switching on publishes the catalog aggregate at once, switching off deletes\n"
        " `workflow-types.json` as far as possible. Neither direction touches targets that are\n"
        " already registered."),
    direct_command<&app_commands::ownership_notice>("ownership_notice", Admission::repository, {},
                                                    " Reads the profile's ownership notice."),
    in_order_command<&app_commands::accept_ownership_notice>(
        "accept_ownership_notice", Admission::repository, {},
        " Accepts the ownership notice: it persists the mark first (a failed write changes\n"
        " nothing), keeps the other flags, then wakes the sync poller so that its next pass\n"
        " distributes and runs the withdrawals that were waiting."),
    direct_command<&commands::triage::triage_inbox>(
        "triage_inbox", Admission::none, {},
        " Returns the remembered package inbox of the diagnosis, or the default one."),
    async_command<&commands::triage::start_triage>(
        "start_triage", Admission::none, {"inbox", "report"},
        " Remembers `inbox`, an absolute folder that is none of /proc, /sys or /dev, `/` or the data\n"
        " clone (another is refused before anything is written), writes `report` when the person\n"
        " opened the diagnosis over an error (the report is absent otherwise), and opens the\n"
        " diagnosis session in the Claude Code tool."),
}};

}  // namespace

// The rows are constant-initialised, so they exist before any dynamic initialiser of the program
// runs, and a caller does not depend on the order in which source files are initialised. Dropping
// `constexpr` from the table could lose that guarantee.
std::span<const CommandEntry> application_rows() { return kApplicationRows.index().entries; }

}  // namespace veltrix_lib::ipc
