/*
 * Runs a diagnosis session by starting this program again as a child and turning the first line it
 * prints into an answer. A request passes the inbox checks, then the folders and the executable
 * are resolved, and only then does a blocking worker save the inbox, create the session folder,
 * write the report and start the child. Failures before or of the worker come back as error text,
 * failures within the session inside the answer.
 */
#include "app/commands/triage.hpp"

#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/fs/path_identity.hpp"
#include "app/lib/runtime.hpp"
#include "app/sync/registry_checks.hpp"
#include "app/triage/outcome.hpp"
#include "app/triage/prefs.hpp"
#include "app/triage/session.hpp"
#include "core/field_rules.hpp"
#include "platform/child_process.hpp"
#include "platform/log.hpp"
#include "platform/program_path.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::triage {
namespace {

namespace fs = std::filesystem;
namespace dto = ipc::dto::triage;
namespace platform = veltrix::platform;

constexpr std::string_view kLogTarget = "veltrix_lib::commands::triage";
// The running image, even after an update replaced the file on disk.
constexpr std::string_view kRunningImage = "/proc/self/exe";

// The inbox as it would be remembered, refused before anything is written: the text's
// rule, then its place, never a system folder, something other than a folder, `/`, the
// mounted clone, a folder in it or one holding it (diagnosis packages land there). A
// folder not there yet (a share not mounted) may be named.
std::optional<std::string> inbox_refusal(lib::App& app, std::string_view inbox) {
  const std::string_view trimmed = platform::trim_white_space(inbox);
  if (trimmed.empty()) return std::nullopt;  // nothing is remembered
  if (auto fault = veltrix::field_rules::inbox_fault(trimmed)) return fault;
  const std::string shown(trimmed);
  // Asked before the folder test below, which a real folder such as /proc would pass.
  if (target::reaches_system_folder(trimmed)) return "the inbox folder " + shown + " is a folder of /proc, /sys or /dev";
  // The error_code overloads do not throw. When exists fails it answers false, so an entry that
  // cannot be examined counts as not there and goes on to the remaining checks.
  std::error_code failed;
  if (fs::exists(shown, failed) && !fs::is_directory(shown, failed)) return "the inbox folder " + shown + " is not a folder";
  // Only the same place counts here: every absolute folder lies inside /, so refusing nested ones
  // too would refuse every inbox.
  if (path_identity::nesting_of(fs::path(shown), "/") == path_identity::Nesting::same) {
    return std::string("the inbox folder cannot be the root folder /");
  }
  // Unlike the root test, any overlap refuses: with the clone at /srv/data, both /srv/data/in and
  // /srv are refused, while /srv/other passes. With no mounted clone the test is skipped.
  if (auto clone = commands::mounted_workspace_root(app)) {
    if (path_identity::nesting_of(fs::path(shown), *clone) != path_identity::Nesting::apart) {
      return "the inbox folder " + shown + " is the data folder, a folder in it or one holding it";
    }
  }
  return std::nullopt;
}

dto::TriageOutcomeDto session_failed(std::string detail) {
  return dto::TriageOutcomeDto{.session_dir = std::nullopt,
                               .prompt_file = std::nullopt,
                               .launched = false,
                               .error = dto::TriageFailureDto{dto::failure::SessionFailed{std::move(detail)}}};
}

dto::TriageFailureDto to_failure(const veltrix_lib::triage::OutcomeError& error) {
  using Error = veltrix_lib::triage::OutcomeError;
  if (std::holds_alternative<Error::ClaudeMissing>(error.value)) return {dto::failure::ClaudeMissing{}};
  if (const auto* failed = std::get_if<Error::LaunchFailed>(&error.value)) return {dto::failure::LaunchFailed{failed->detail}};
  // Taken without a test: std::get throws if the error holds an alternative not handled above, so
  // a new one needs its own line before this.
  return {dto::failure::SessionFailed{std::get<Error::SessionFailed>(error.value).detail}};
}

// The first line of the child's output, read before the pipes close and the child is
// waited for without a limit.
std::expected<std::string, std::string> first_output_line(const fs::path& executable, const fs::path& session) {
  platform::ChildCommand command{.program = executable,
                                 .arguments = {"--triage", "--session", session.string(), "--ui"},
                                 .environment = platform::Environment::inherited(),
                                 .working_folder = {}};
  auto child = platform::ChildSession::start(command);
  if (!child) return std::unexpected(std::move(child.error().message));
  // Closed before reading, so a child that reads its input meets the end of it instead of waiting
  // while this side waits for its line.
  child->close_input();
  auto line = child->read_line();
  (void)child->finish();
  // Looked at only after finish, so the child is waited for even when reading failed. How it ended
  // is ignored; the line alone decides.
  if (!line) return std::unexpected(std::move(line.error().message));
  if (!platform::is_valid_utf8(*line)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*line);
}

}  // namespace

std::expected<std::string, std::string> triage_inbox(lib::App& app) {
  auto profile = app.config_dir();
  if (!profile) return std::unexpected("resolve config dir: " + profile.error());
  return veltrix_lib::triage::prefs::read_triage_inbox(*profile);
}

dto::TriageOutcomeDto run_triage_session(const profile_instance::ProfileFolders& folders, std::string_view inbox,
                                         const std::optional<dto::TriageReportDto>& report,
                                         const fs::path& executable) {
  const std::string_view trimmed = platform::trim_white_space(inbox);
  // A blank inbox leaves the remembered one as it was.
  if (!trimmed.empty()) {
    if (auto saved = veltrix_lib::triage::prefs::save_triage_inbox(folders.profile, trimmed); !saved) {
      platform::log_warn(kLogTarget, "could not save the diagnosis inbox: {}", saved.error());
    }
  }
  auto session = veltrix_lib::triage::create_session_folder(veltrix_lib::triage::triage_root(folders));
  if (!session) return session_failed(std::move(session.error()));
  // Without a report the child still runs; a report that cannot be written ends the session before
  // the child starts.
  if (report) {
    if (auto written = veltrix_lib::triage::write_report_file(*session, report->message, report->details); !written) {
      return session_failed(std::move(written.error()));
    }
  }

  dto::TriageOutcomeDto answer;
  auto line = first_output_line(executable, *session);
  if (!line) {
    answer = session_failed(std::move(line.error()));
  } else if (auto outcome = veltrix_lib::triage::read_outcome(platform::trim_white_space(*line))) {
    // Both paths are those the child reports, not the folder created above. A readable outcome may
    // also carry an error, which is kept beside them.
    answer.session_dir = outcome->session_dir;
    answer.prompt_file = outcome->prompt_file;
    answer.launched = outcome->launched;
    if (outcome->error) answer.error = to_failure(*outcome->error);
  } else {
    answer = session_failed("the diagnosis process gave no result: " + std::string(platform::trim_white_space(*line)));
  }
  platform::log_info(kLogTarget, "diagnosis session {}: launched {}", platform::decode_lossy(session->string()),
                     answer.launched ? "true" : "false");
  return answer;
}

asio::awaitable<std::expected<dto::TriageOutcomeDto, std::string>> start_triage(
    lib::App& app, std::string inbox, std::optional<dto::TriageReportDto> report) {
  // The inbox is written into the texts the diagnosis tool reads: one line of a path.
  if (auto fault = inbox_refusal(app, inbox)) co_return std::unexpected(std::move(*fault));
  auto profile = app.config_dir();
  if (!profile) co_return std::unexpected("resolve config dir: " + profile.error());
  auto folders = profile_instance::profile_folder_path();
  if (!folders) co_return std::unexpected("resolve local data dir: " + folders.error());
  // Replaces the folder found by profile_folder_path with the app's own, so the inbox is saved
  // where triage_inbox reads it.
  folders->profile = std::move(*profile);
  // Only whether the path resolves matters; its value is dropped and the job runs kRunningImage.
  if (auto exe = platform::running_executable(); !exe) co_return std::unexpected("resolve exe: " + exe.error().message());
  // The job owns its data because it outlasts this step on another thread, where waiting for the
  // child does not block the coroutine's own.
  auto job = [folders = std::move(*folders), inbox = std::move(inbox), report = std::move(report)] {
    return run_triage_session(folders, inbox, report, fs::path(kRunningImage));
  };
  auto ran = co_await lib::spawn_blocking(app.runtime(), std::move(job));
  if (!ran) co_return std::unexpected("start_triage task failed: " + ran.error().message);
  co_return std::move(*ran);
}

}  // namespace veltrix_lib::commands::triage
