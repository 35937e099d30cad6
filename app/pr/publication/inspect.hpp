#pragma once
// The inspection of a pending publication record: what the create, update or close it
// describes actually did on the hosting service, found out by reads alone and settled
// when the outcome is certain. Nothing is ever sent again on a guess.
#include <expected>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr_origin.hpp"
#include "app/ipc/dto/pr_publication.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/provider_client.hpp"
#include "app/pr/publication.hpp"
#include "app/pr/repository_resolution.hpp"

namespace veltrix_lib::pr::publication::inspect {

// The record of the bound PR state file compared with the service through `provider`,
// as a review; it never fails. No bound file or an unreadable record: "storage_failed"
// with no details; no record: "none"; the binding not verified or any request failing:
// the record's review, "uncertain", with what the probe filled in. "applied" and
// "no_effects" settle the record (`record_publication_files`); a failed settlement is
// "storage_failed" and the record stays. The review carries no server text.
asio::awaitable<ipc::dto::pr_publication::PrPublicationReview> inspect_publication(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    const ipc::dto::pr::RepoOriginDto& origin);

// The remote questions, one request after another: the pull request (by its number,
// or searched by head for a create), which must be owned by `access` and have exactly
// the record's branch as head; for a close its state alone; else the branch tip, every
// planned file at the branch (a deletion confirmed only when absent), and the tip again,
// which must not have moved. Fills `review` (number, pull page, `confirmed`, status) and
// fails with the first request's failure or `InvalidResponse`; what it filled stays.
asio::awaitable<std::expected<void, client::GhError>> probe_remote_publication(
    lib::App& app, const repository_access::RepositoryLease& lease, const Intent& intent,
    const ProviderClient& provider, const ipc::dto::pr::RepoOriginDto& origin,
    const repository::AccessResult& access, ipc::dto::pr_publication::PrPublicationReview& review);

}  // namespace veltrix_lib::pr::publication::inspect
