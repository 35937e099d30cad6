#pragma once
// The two commands around a pending publication record: its local review, and its
// reconciliation with the hosting service. Both answer a review, never an error.
#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr_publication.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::pr::publication {

// `publication_status` under the runtime mutex, held for the whole read; a poisoned
// mutex is "storage_failed" with no details. Never asks the service or writes.
ipc::dto::pr_publication::PrPublicationReview pr_publication_status(repository_access::RepositoryGuard repository,
                                                                    lib::App& app);

// The local review when it is "none" or "storage_failed", or when the client context,
// the session or the repository cannot be established; "busy" at once while another
// write holds the gate; else the inspection's review. The runtime mutex is held only
// to copy, never across a request; the write hold is given back on every path.
asio::awaitable<ipc::dto::pr_publication::PrPublicationReview> pr_reconcile_publication(
    repository_access::RepositoryGuard repository, lib::App& app);

}  // namespace veltrix_lib::commands::pr::publication
