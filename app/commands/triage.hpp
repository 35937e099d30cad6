#pragma once
// The diagnosis commands of the interface: the remembered package inbox, and a
// diagnosis session opened by running this executable in triage mode and reading the
// one outcome line it prints.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/triage.hpp"
#include "app/lib/app.hpp"
#include "app/lib/profile_instance.hpp"

namespace veltrix_lib::commands::triage {

// The remembered inbox of the diagnosis, or the default one. Fails with "resolve config
// dir: <error>".
std::expected<std::string, std::string> triage_inbox(lib::App& app);

// Remembers `inbox` when it is not blank (a failure is only logged), creates a session
// folder under the triage root of `folders`, writes `report.md` from `report`, then runs
// `executable` with "--triage --session <folder> --ui" and turns its first output line
// into the answer. Every failure from the folder on is a `SessionFailed` answer.
ipc::dto::triage::TriageOutcomeDto run_triage_session(const profile_instance::ProfileFolders& folders,
                                                      std::string_view inbox,
                                                      const std::optional<ipc::dto::triage::TriageReportDto>& report,
                                                      const std::filesystem::path& executable);

// `run_triage_session` on a blocking worker with this profile and the running image.
// An inbox that `field_rules::inbox_fault` refuses, or one that names a folder of /proc, /sys
// or /dev, an existing entry that is no folder, `/`, or the mounted clone, a folder in it or one holding it, is answered with
// its text before anything is written. Fails with "resolve config dir: ", "resolve local data dir: ", "resolve exe: " or
// "start_triage task failed: " and the cause.
asio::awaitable<std::expected<ipc::dto::triage::TriageOutcomeDto, std::string>> start_triage(
    lib::App& app, std::string inbox, std::optional<ipc::dto::triage::TriageReportDto> report);

}  // namespace veltrix_lib::commands::triage
