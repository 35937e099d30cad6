#pragma once
// `Outcome`: the result of one triage run, printed by the triage mode as one compact
// JSON line on its standard output and read back by the interface's diagnosis command.
// Keys in the order `session_dir`, `prompt_file`, `context_file`, `launched`, `error`,
// every one always written; `OutcomeError` is tagged by `kind`.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace veltrix_lib::triage {

// Why the console did not open.
struct OutcomeError {
  // No `claude` on the console search path; the session folder and its files exist.
  struct ClaudeMissing {
    friend bool operator==(const ClaudeMissing&, const ClaudeMissing&) = default;
  };
  // The session is complete but the console could not be started.
  struct LaunchFailed {
    std::string detail;
    friend bool operator==(const LaunchFailed&, const LaunchFailed&) = default;
  };
  // The session folder could not be determined, refused, created or written.
  struct SessionFailed {
    std::string detail;
    friend bool operator==(const SessionFailed&, const SessionFailed&) = default;
  };
  std::variant<ClaudeMissing, LaunchFailed, SessionFailed> value;
  friend bool operator==(const OutcomeError&, const OutcomeError&) = default;
};

struct Outcome {
  std::optional<std::string> session_dir;  // null exactly when no folder was chosen or made
  std::optional<std::string> prompt_file;
  std::optional<std::string> context_file;
  bool launched = false;              // true exactly when the console process was started
  std::optional<OutcomeError> error;  // null exactly when `launched`
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The line: the compact JSON text and one line feed.
std::string outcome_line(const Outcome& outcome);

// 0 when no error, 2 for a missing `claude`, 1 for the other failures.
std::uint32_t exit_code(const Outcome& outcome);

// Reads the record from a triage run's whole standard output: JSON white space around
// one object and nothing else; the keys in any order, others skipped, none twice;
// `launched` required. Fails with the decoder's reason.
std::expected<Outcome, std::string> read_outcome(std::string_view output);

}  // namespace veltrix_lib::triage
