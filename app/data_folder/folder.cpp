/*
 * Answers the interface's questions about which clone is selected, whether it is mounted and
 * whether a picked folder can serve as one. Paths come from two places: the profile's selection
 * file, read through `selection`, and the root of the mounted workspace, read under its lock.
 * `data_folder_boot` compares the two through `boot_state`, and it and `data_folder_present` raise
 * the shared boot-recovery flag, which nothing here clears. The wizard's path runs from
 * `validate_data_folder` on a blocking worker into `validate_all`, which looks at the folder
 * before it runs git.
 */
#include "app/data_folder/folder.hpp"

#include <system_error>
#include <utility>

#include "app/data_folder/boot.hpp"
#include "app/data/contexts.hpp"
#include "app/git/app_runner.hpp"
#include "app/data/selection.hpp"
#include "app/ipc/dto/data_folder.hpp"
#include "app/lib/repository_context.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "core/model/identifiers.hpp"
#include "core/origin_credentials.hpp"
#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::data_folder {
namespace {

namespace selection = veltrix_lib::data_folder::selection;
namespace boot = veltrix_lib::data_folder::boot;
using ipc::dto::data_folder::DataFolderBootDto;
using ipc::dto::data_folder::DataFolderValidationDto;
using ipc::dto::data_folder::StructuralFailKindDto;

// The profile folder, made with its missing parents.
std::expected<std::filesystem::path, std::string> created_profile(lib::App& app) {
  auto profile = app.config_dir();
  if (!profile) return std::unexpected(profile.error());
  std::error_code failed;
  std::filesystem::create_directories(*profile, failed);
  // Only the error code tells failure: `create_directories` also returns false when the folder
  // already exists, which is the normal case here.
  if (failed) return std::unexpected(failed.message());
  return profile;
}

// The non-throwing overload answers false on an error, so a folder that cannot be examined counts
// as missing. Links are followed.
bool is_folder(const std::filesystem::path& path) {
  std::error_code unreadable;
  return std::filesystem::is_directory(path, unreadable);
}

DataFolderValidationDto structural(StructuralFailKindDto reason, std::string detail) {
  return DataFolderValidationDto{DataFolderValidationDto::StructuralFail{reason, std::move(detail)}};
}

// The checks of the folder itself, before git is asked anything.
std::optional<DataFolderValidationDto::StructuralFail> folder_failure(const std::filesystem::path& path) {
  if (!is_folder(path / "contexts")) {
    return DataFolderValidationDto::StructuralFail{StructuralFailKindDto::MissingDataContexts,
                                                   "missing " + (path / "contexts").string()};
  }
  // A `.git` that is a file, as in a linked worktree or a submodule, is refused here too: only a
  // directory counts.
  if (!is_folder(path / ".git")) {
    return DataFolderValidationDto::StructuralFail{StructuralFailKindDto::NotAGitClone,
                                                   "missing " + (path / ".git").string()};
  }
  return std::nullopt;
}

// Where the first byte that is not UTF-8 lies, for the decoding failure's text.
std::size_t first_invalid_byte(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    // Remembered before the call, because `next_scalar` takes `position` by reference. For the
    // bytes 'a', 'b', 0xFF the scalars at 0 and 1 decode, the one at 2 fails, and 2 is returned.
    const std::size_t at = position;
    if (!veltrix::platform::next_scalar(text, position)) return at;
  }
  // Reached only when the whole text decodes; the one caller has already found it invalid.
  return text.size();
}

using Reason = ipc::dto::data_folder::DataFolderRecoveryReasonDto;

DataFolderBootDto recovery(Reason reason) { return DataFolderBootDto{DataFolderBootDto::RecoveryRequired{reason}}; }

// Folds the selection errors into the fewer reasons the interface knows. `std::visit` needs an
// overload for each alternative, so a new error type does not compile until it gets a reason here.
Reason reason_of(const selection::SelectionError& error) {
  namespace e = selection::selection_error;
  struct Map {
    Reason operator()(const e::Record& record) const {
      switch (record.kind) {
        case saved_state::SavedStateFailure::unreadable: return Reason::Unreadable;
        case saved_state::SavedStateFailure::invalid: return Reason::Invalid;
        case saved_state::SavedStateFailure::unsupported_version: return Reason::Incompatible;
      }
      // A `SavedStateFailure` outside the three cases would be undefined behaviour here, so a new
      // enumerator needs its own case above.
      std::unreachable();
    }
    Reason operator()(const e::CloneUnavailable&) const { return Reason::CloneUnavailable; }
    Reason operator()(const e::CloneChanged&) const { return Reason::CloneChanged; }
    Reason operator()(const e::SelectionChanged&) const { return Reason::SelectionChanged; }
    Reason operator()(const e::ActivationPending&) const { return Reason::Unavailable; }
    Reason operator()(const e::Storage&) const { return Reason::Unavailable; }
  };
  return std::visit(Map{}, error);
}

}  // namespace

// The qualified call reaches the namespace although this function has the same name: lookup of a
// name before `::` ignores functions.
std::string repository_context(lib::App& app) { return repository_context::current_token(app); }

DataFolderBootDto boot_state(const std::filesystem::path& file, const std::filesystem::path& mounted_root,
                             bool recovery_flag) {
  // An empty root stands for "nothing mounted" and turns off the path comparison below, so a valid
  // selection is then reported as selected but not mounted.
  const bool mounted = !mounted_root.empty();
  auto saved = selection::read_saved_selection(file, true);
  if (!saved) return recovery(reason_of(saved.error()));
  if (!*saved) {
    if (mounted || recovery_flag) return recovery(Reason::MissingSelection);
    return DataFolderBootDto{DataFolderBootDto::Unselected{}};
  }
  const selection::SavedSelection& record = **saved;
  // The clone's identity is checked before its path is compared. When the saved clone is gone and
  // another folder is mounted, the answer therefore gives the clone's reason, not
  // `SelectionChanged`.
  if (auto failed = selection::check_error(record.check_identity())) return recovery(reason_of(*failed));
  if (mounted && !veltrix::platform::same_path(mounted_root.native(), record.path.native())) {
    return recovery(Reason::SelectionChanged);
  }
  // The second value is the `mounted` answer. With a clone mounted and the flag clear but a
  // journal pending, it is true && true && false, so the interface hears of a selection that is
  // not ready for use, without a recovery reason.
  return DataFolderBootDto{DataFolderBootDto::Selected{veltrix::platform::decode_lossy(record.path.native()),
                                                       mounted && !recovery_flag && !record.pending}};
}

DataFolderBootDto data_folder_boot(repository_access::InspectionGuard, lib::App& app,
                                   lib::State<ManagedWorkspace> workspace) {
  // For failures that leave nothing to compare. It raises the flag itself because these returns
  // skip the check at the end.
  const auto unavailable = [&] {
    boot::mark_boot_recovery(app);
    return recovery(Reason::Unavailable);
  };
  auto profile = app.config_dir();
  if (!profile) return unavailable();
  // Held until the function returns, so the root cannot be exchanged under the lock between the
  // flag's reading, the comparison and the raising of the flag.
  auto held = workspace->lock();
  if (!held) return unavailable();
  const bool flag = boot::boot_needs_recovery(app);
  DataFolderBootDto state = boot_state(*profile / selection::kSelectionFile, (*held)->root(), flag);
  // Raising the flag makes the answer stick: `data_folder_present` then says false without looking
  // at the disk, and a later `boot_state` cannot report the clone as mounted.
  if (std::holds_alternative<DataFolderBootDto::RecoveryRequired>(state.value)) boot::mark_boot_recovery(app);
  return state;
}

asio::awaitable<std::expected<std::optional<std::string>, std::string>> get_data_folder_path(
    repository_access::RepositoryGuard, lib::App& app) {
  auto profile = created_profile(app);
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  auto saved = selection::read_saved_selection(*profile / selection::kSelectionFile, true);
  if (!saved) {
    // Only a `Record` error carries a saved-state kind; any other selection error is worded as
    // `invalid`.
    const auto* record = std::get_if<selection::selection_error::Record>(&saved.error());
    co_return std::unexpected(std::string(
        saved_state::failure_message(record != nullptr ? record->kind : saved_state::SavedStateFailure::invalid)));
  }
  if (!*saved) co_return std::optional<std::string>();
  co_return veltrix::platform::decode_lossy((*saved)->path.native());
}

asio::awaitable<std::expected<std::monostate, std::string>> set_data_folder_path(repository_access::RepositoryGuard,
                                                                                lib::App& app, std::string path) {
  auto profile = created_profile(app);
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  // A folder that is no clone is answered as the wizard's check words it, before the
  // saved selection is compared with it.
  if (auto failed = folder_failure(path)) co_return std::unexpected(std::move(failed->detail));
  auto saved = selection::save_first_selection(*profile / selection::kSelectionFile, path);
  if (!saved) co_return std::unexpected(std::string(selection::display_text(saved.error())));
  co_return std::monostate{};
}

std::expected<bool, std::string> data_folder_present(repository_access::InspectionGuard, lib::App& app,
                                                     lib::State<ManagedWorkspace> workspace) {
  // Asked first, so a folder that has reappeared on disk does not count as present while recovery
  // is due.
  if (boot::boot_needs_recovery(app)) return false;
  std::filesystem::path root;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    root = (*held)->root();
  }
  if (root.empty()) return false;
  if (selection::candidate_present(root)) return true;
  // The folders may come back, but the runtime built on them does not: only an
  // activation clears this.
  boot::mark_boot_recovery(app);
  return false;
}

std::expected<bool, std::string> data_folder_candidate_present(repository_access::RepositoryGuard, std::string path) {
  // A relative path would be resolved against the process's working directory, which the interface
  // does not know, so it is refused before the disk is touched.
  if (auto fault = veltrix::model::relative_path_fault("the data folder", path)) return std::unexpected(std::move(*fault));
  return selection::candidate_present(path);
}

DataFolderValidationDto validate_all(const git::GitRunner& git, const std::filesystem::path& path) {
  if (auto failed = folder_failure(path)) return DataFolderValidationDto{std::move(*failed)};
  auto output = git::run_git(git, path, {"remote", "get-url", "origin"});
  // A git that did not answer says nothing about the origin: the wizard offers Retry.
  const auto git_failed = [](std::string detail) {
    return DataFolderValidationDto{
        DataFolderValidationDto::NetworkAuthFail{ipc::dto::data_folder::LsRemoteFailKindDto::IoError, std::move(detail)}};
  };
  if (!output) return git_failed("could not invoke git: " + output.error().message);
  // git's own error text may quote the configuration, and with it a token. It answers
  // 2 for a remote it does not know.
  if (!output->status.success() && !(output->status.signal == 0 && output->status.code == 2)) {
    return git_failed("git remote get-url origin exited " + output->status.describe());
  }
  if (!output->status.success()) {
    return structural(StructuralFailKindDto::NoOriginRemote, "git remote get-url origin failed");
  }
  if (!veltrix::platform::is_valid_utf8(output->stdout_bytes)) {
    return structural(StructuralFailKindDto::NoOriginRemote,
                      "git stdout is not UTF-8: invalid UTF-8 at byte " +
                          std::to_string(first_invalid_byte(output->stdout_bytes)));
  }
  // git ends the URL with a newline, which must go before the tests below; output of only "\n"
  // becomes empty and counts as no URL. The view points into `output`, which has to outlive it.
  const std::string_view url = veltrix::platform::trim_white_space(output->stdout_bytes);
  if (url.empty()) {
    return structural(StructuralFailKindDto::NoOriginRemote, "git remote get-url origin returned no URL");
  }
  if (!url.starts_with("https://") && !url.starts_with("ssh://") && !url.starts_with("git@")) {
    return structural(StructuralFailKindDto::UnsupportedOriginProtocol,
                      veltrix::origins::strip_origin_credentials(url));
  }
  // No `git ls-remote` probe: it would send the stored credential under the
  // configuration of a folder the user merely picked, which could redirect it.
  return DataFolderValidationDto{DataFolderValidationDto::Ok{veltrix::origins::strip_origin_credentials(url)}};
}

asio::awaitable<std::expected<DataFolderValidationDto, std::string>> validate_data_folder(
    repository_access::InspectionGuard inspection, lib::App& app, std::string path) {
  if (auto fault = veltrix::model::relative_path_fault("the data folder", path)) {
    co_return std::unexpected(std::move(*fault));
  }
  auto profile = app.config_dir();
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  // The job owns its path and git runner through by-value captures, so it refers to nothing in
  // this coroutine's frame while it runs on the worker.
  auto job = [path = std::filesystem::path(path), git = git::app_git_runner(app)] { return validate_all(git, path); };
  auto validated = co_await repository_access::spawn_leased_blocking(app, inspection.lease, std::move(job));
  // An error here means the worker itself gave no result. A folder that fails its checks is still
  // a successful answer, with the failure inside the DTO.
  if (!validated) co_return std::unexpected(std::string("Folder validation worker failed"));
  co_return std::move(*validated);
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_named_contexts(
    repository_access::RepositoryGuard, std::string repo_root) {
  if (auto fault = veltrix::model::relative_path_fault("the repository root", repo_root)) {
    co_return std::unexpected(std::move(*fault));
  }
  co_return veltrix_lib::data_folder::named_context_slugs(repo_root);
}

}  // namespace veltrix_lib::commands::data_folder
