#pragma once
// The creation of one pull request per bucket of the composer's request. A fixed
// preflight proves what can be proved locally and cheaply before anything is written
// on the hosting service (the write gate, the session, main not ahead, a left-over
// publication, the git identity, the account, attribution, blocked files, the binding,
// the request budget, free branch names and main's tip); then the buckets are published
// one after another, each behind its own write-ahead record. A refusal the user acts on
// is an outcome; everything else is a `PublicationError`.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_outcomes.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/create/publication_error.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::create {

// The whole creation, holding `lease` (and handing it to every blocking job) and the
// write gate until it ends; the gate is released before the poller is woken after the
// last bucket. `stamp` is the session the command captured: an account read from the
// service is bound to the session only while it is still that one.
asio::awaitable<std::expected<ipc::dto::pr::PrCreateOutcomeDto, PublicationError>> run_pr_create(
    lib::App& app, ipc::dto::pr::PrCreateSpec spec, repository_access::RepositoryLease lease, SessionStamp stamp);

}  // namespace veltrix_lib::pr::create
