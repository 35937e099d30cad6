#include "app/triage/mode.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "app/lib/profile_instance.hpp"
#include "app/triage/native/dialog.hpp"
#include "app/triage/outcome.hpp"
#include "app/triage/session.hpp"

namespace veltrix_lib::triage {
namespace {

// A closed standard output must not end the run: the exit code stays the outcome's.
void ignore_closed_output() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::sigprocmask(SIG_BLOCK, &pipe_signal, nullptr);
}

// The whole line in one write, so a reader never sees half of it; failures are ignored.
void print_line(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

TriageArguments scan_triage_arguments(std::span<const std::string> args) {
  TriageArguments scanned;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--ui") {
      scanned.ui = true;
    } else if (args[i] == "--session") {
      if (i + 1 == args.size()) {
        scanned.session.reset();
      } else {
        scanned.session = args[++i];
      }
    }
  }
  return scanned;
}

std::uint32_t run_triage_mode(std::span<const std::string> args) {
  ignore_closed_output();
  const TriageArguments arguments = scan_triage_arguments(args);
  Outcome outcome;
  std::optional<profile_instance::PidLock> pid_lock;
  if (auto folders = profile_instance::profile_folder_path()) {
    // Before the slow preparation: a `veltrix` without its pid lock would read as
    // another instance to an application starting meanwhile. A failure is harmless.
    if (auto lock = profile_instance::open_pid_lock(folders->profile)) pid_lock = std::move(*lock);
    outcome = prepare_triage_session(*folders, arguments.session);
  } else {
    outcome.error = OutcomeError{OutcomeError::SessionFailed{"The system did not report the application data folders"}};
  }
  print_line(outcome_line(outcome));
  if (!arguments.ui && outcome.error) native::show_triage_dialog(*outcome.error, outcome.session_dir.value_or(""));
  return exit_code(outcome);
}

}  // namespace veltrix_lib::triage
