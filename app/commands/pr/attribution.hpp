#pragma once
// The files the poller could not attribute to one of the user's pull requests, and the
// user's pick among their candidates. A pick is local: it never commits or pushes.
#include <chrono>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr_attribution.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::pr::attribution {

using ipc::dto::pr_attribution::PrAttributionSelectionResultDto;

// How long the re-check on the hosting service may take.
inline constexpr std::chrono::seconds kSelectionLimit{120};

// The poller's last snapshot, candidates reduced to number, title and branch; "The
// Veltrix session is signed out" or "PR state unavailable". Writes nothing.
std::expected<ipc::dto::pr_attribution::PrAttributionSnapshotDto, std::string> pr_attribution_choices(
    repository_access::RepositoryGuard repository, lib::App& app);

asio::awaitable<PrAttributionSelectionResultDto> pr_select_attribution(
    repository_access::AdmissionOutcome admission, lib::App& app,
    ipc::dto::pr_attribution::PrAttributionSelectionDto selection);

// The same with the re-check's time limit given.
asio::awaitable<PrAttributionSelectionResultDto> select_attribution_within(
    repository_access::AdmissionOutcome admission, lib::App& app,
    ipc::dto::pr_attribution::PrAttributionSelectionDto selection, std::chrono::milliseconds limit);

}  // namespace veltrix_lib::commands::pr::attribution
