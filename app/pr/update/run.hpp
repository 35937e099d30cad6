#pragma once
// `run_pr_update`: the whole work of the pull-request update command. It appends the
// user's local changes to a pull request the session has open, one commit per file
// change and one per rename, and never creates a branch or a pull request. Everything
// is checked before the first write: the request itself, the write gate, the session and
// repository guards, main not being ahead, no left-over publication, the Git identity,
// the live pull request (still open, still the session's, on the cached branch), the
// attribution, the push-blocked files and the request budget.
#include <expected>

#include <asio/awaitable.hpp>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_outcomes.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::update {

// Runs under `lease`, the command's granted admission. Refusals the user acts on are
// outcomes (`AlreadyRunning` at once while another write holds the gate); failures
// before the write-ahead record are `PublicationError`s; from the record on the answer
// is `Updated` or the inspection's `PublicationReview` (app/pr/update/commits.hpp). The
// write gate is held from its taking to the end, on every path.
asio::awaitable<std::expected<ipc::dto::pr::PrUpdateOutcomeDto, create::PublicationError>> run_pr_update(
    lib::App& app, repository_access::RepositoryLease lease, ipc::dto::pr::PrUpdateSpec spec,
    git::GitRunner git = git::GitRunner());

}  // namespace veltrix_lib::pr::update
