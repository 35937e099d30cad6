#pragma once
// Process entry: picks exactly one of the one-shot command-line modes or the
// desktop application from the process's arguments, and runs it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace veltrix_main {

enum class CliMode { selected_data_folder, triage, register_cli, unregister_cli, application };

// The mode that `args` (argument 0 included) select. Switches are compared as exact
// bytes in any position and tested in a fixed order; the first present one wins.
CliMode select_cli_mode(std::span<const std::string> args);

// True when one of the process's arguments equals `name` byte for byte.
bool has_cli_switch(std::string_view name);

// Runs the mode the process's arguments select and returns the exit code.
std::uint32_t run_cli_mode();

}  // namespace veltrix_main
