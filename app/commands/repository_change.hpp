#pragma once
// The commands of a repository change: prepare a switch to another clone, confirm or
// recover it, and the two queries by which the interface reconciles a change whose
// answer it may have lost. Every refusal is a `RepositoryChangeFailureDto` code.
#include <expected>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/repository_change.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::repository_change {

using ipc::dto::repository_change::RepositoryChangeFailureDto;
using ipc::dto::repository_change::RepositoryChangeOutcomeDto;
using ipc::dto::repository_change::RepositoryChangePreviewDto;
using ipc::dto::repository_change::RepositoryChangeResultDto;

// Checks the clone at `path` and keeps the change in memory, on a blocking worker that
// holds the inspection lease; writes nothing. A worker that fails is unavailable.
asio::awaitable<std::expected<RepositoryChangePreviewDto, RepositoryChangeFailureDto>> prepare_repository_change(
    repository_access::InspectionGuard inspection, lib::App& app, std::string path);

// Waits for the exclusive side of the gate, then switches on a blocking worker that
// keeps it: the prepared change `id` (`id` given) or the pending journal (none).
// activated or recovery_required with the destination; a worker that panics or is
// cancelled is unavailable.
asio::awaitable<std::expected<RepositoryChangeResultDto, RepositoryChangeFailureDto>> run_switch(
    lib::App& app, std::string admitted_token, std::optional<std::string> id);

asio::awaitable<std::expected<RepositoryChangeResultDto, RepositoryChangeFailureDto>> confirm_repository_change(
    repository_access::RepositoryRequest request, lib::App& app, std::string id);

asio::awaitable<std::expected<RepositoryChangeResultDto, RepositoryChangeFailureDto>> recover_repository_change(
    repository_access::RepositoryRequest request, lib::App& app);

// The destination of a change the saved selection still marks as pending, or null.
std::expected<std::optional<std::string>, RepositoryChangeFailureDto> pending_repository_change(
    repository_access::InspectionGuard inspection, lib::App& app);

// What became of change `id`; passes no admission and takes a read lease itself.
std::expected<RepositoryChangeOutcomeDto, RepositoryChangeFailureDto> repository_change_outcome(lib::App& app,
                                                                                                 std::string id);

}  // namespace veltrix_lib::commands::repository_change
