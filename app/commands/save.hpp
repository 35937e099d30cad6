#pragma once
// The one road by which an edited artifact text reaches the disk. The text is written
// exactly as given; parsing happens only to validate (app/data/artifact_validation.hpp).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/artifact_validation.hpp"
#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/save.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "core/model/artifact_id.hpp"
#include "core/resolve/corpus.hpp"
#include "core/validate/findings.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands {

// "create <path>: <error>" and "write <path>: <error>".
std::string create_error_message(const std::filesystem::path& path, int code);
std::string write_error_message(const std::filesystem::path& path, int code);

// Refuses an identity the workspace does not hold whose names break the create rules
// (`new_artifact_fault`, its text) before anything is read. Validates `text`, tests it against the disk for a conflicting edit, checks the data
// repository, records the self-write, writes the file atomically and takes the text
// into the workspace (entry, then corpus and index), in that order. Every refusal the
// user acts on is an outcome; unexpected disk failures are error texts ("stat …",
// "read …", "create …", "write …", or the escape text for a path or link leaving the
// data folder). `expected_mtime_ms` is the editor's baseline in ms since the epoch
// (0 or less: the epoch); without it the workspace's own time is the baseline.
//
// `SaveRules::resolution`, for the text that resolves a pull's conflict markers: the
// text is written whenever it holds no marker and its front matter parses as YAML; a
// failure of the kind's own rules (a hard finding, a required field missing) is then
// reported as `validation_failed` of a text that was saved, so that no marker stays on
// disk for want of a field the file never had.
enum class SaveRules { editor, resolution };
std::expected<ipc::dto::SaveOutcome, std::string> save_checked(
    veltrix::workspace::Workspace& workspace, fs::self_writes::RecentSelfWrites& self_writes,
    const veltrix::model::ArtifactId& id, std::string text, std::optional<double> expected_mtime_ms,
    const std::optional<std::string>& expected_disk_text, SaveRules rules = SaveRules::editor);

// The `save` command: `save_checked` under the workspace lock; a repo_missing outcome
// marks the boot for recovery.
std::expected<ipc::dto::SaveOutcome, std::string> save(repository_access::RepositoryGuard repository, lib::App& app,
                                                       lib::State<ManagedWorkspace> workspace,
                                                       lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                                       ipc::dto::ArtifactIdDto id, std::string text,
                                                       std::optional<double> expected_mtime_ms,
                                                       std::optional<std::string> expected_disk_text);

}  // namespace veltrix_lib::commands
