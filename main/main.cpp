/*
 * Passes control to the selected mode and returns its exit code.
 */
#include "main/cli_mode.hpp"

int main() { return static_cast<int>(veltrix_main::run_cli_mode()); }
