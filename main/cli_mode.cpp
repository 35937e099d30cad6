/*
 * Reads the process's arguments, maps them to one mode through a table of switches and runs that
 * mode to its exit code. Without a known switch the desktop application starts.
 */
#include "main/cli_mode.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "app/boot/run.hpp"
#include "app/boot/setup.hpp"
#include "app/triage/mode.hpp"
#include "main/cli_registration.hpp"
#include "main/selected_data_folder.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/process_args.hpp"

namespace veltrix_main {
namespace {

// The order is the precedence: with both --triage and --selected-data-folder given, the latter
// wins wherever it stands. A new switch needs its place chosen here and the array size raised.
constexpr std::array<std::pair<std::string_view, CliMode>, 4> kSwitches{{
    {"--selected-data-folder", CliMode::selected_data_folder},
    {"--triage", CliMode::triage},
    {"--register-cli", CliMode::register_cli},
    {"--unregister-cli", CliMode::unregister_cli},
}};

bool contains(std::span<const std::string> args, std::string_view name) {
  return std::ranges::any_of(args, [&](const std::string& arg) { return arg == name; });
}

}  // namespace

CliMode select_cli_mode(std::span<const std::string> args) {
  for (const auto& [name, mode] : kSwitches) {
    if (contains(args, name)) return mode;
  }
  return CliMode::application;
}

bool has_cli_switch(std::string_view name) {
  return contains(veltrix::platform::process_arguments(), name);
}

std::uint32_t run_cli_mode() {
  // Kept in a named vector because the mode selection only borrows it as a span.
  const std::vector<std::string> args = veltrix::platform::process_arguments();
  switch (select_cli_mode(args)) {
    case CliMode::selected_data_folder: return print_selected_data_folder();
    case CliMode::triage: return veltrix_lib::triage::run_triage_mode(args);
    case CliMode::register_cli: return run_cli_registration(true);
    case CliMode::unregister_cli: return run_cli_registration(false);
    case CliMode::application:
      veltrix::platform::grow_descriptor_table();  // before the application's threads
      return static_cast<std::uint32_t>(veltrix_lib::lib::run(veltrix_lib::lib::setup_application));
  }
  // Each enumerator returns above. A new mode without a case would get here, which is undefined
  // behaviour.
  std::unreachable();
}

}  // namespace veltrix_main
