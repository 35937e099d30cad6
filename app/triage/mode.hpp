#pragma once
// "--triage": prepares a diagnosis session, opens `claude` in a terminal on it, prints
// the `Outcome` line on the standard output and, without "--ui", tells the person in a
// box when the console did not open. It holds only its own pid lock in the profile,
// never "instance.lock", and never mounts the data folder, so it runs beside a running
// or a blocked application.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veltrix_lib::triage {

struct TriageArguments {
  bool ui = false;                     // "--ui", anywhere
  std::optional<std::string> session;  // the argument after the last "--session"
};

// Scans every argument after the program path once, whole arguments compared byte for
// byte: "--session" takes the next one, whatever it is; a "--session" that ends the
// list clears an earlier folder. The rest, "--triage" included, is ignored.
TriageArguments scan_triage_arguments(std::span<const std::string> args);

// The mode over the process's arguments; returns the exit code of the outcome.
std::uint32_t run_triage_mode(std::span<const std::string> args);

}  // namespace veltrix_lib::triage
