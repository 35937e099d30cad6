#pragma once
// One file's bytes read from the hosted repository at a ref with the signed-in
// session's credential, given up as soon as the session changes: a read started under
// one account never reports for another. A 401 under the session that made the read
// marks its authentication invalid, once; nothing else is written or sent.
#include <expected>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/upstream.hpp"
#include "app/lib/app.hpp"
#include "app/lib/concurrency.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/repository_resolution.hpp"

namespace veltrix_lib::commands::pr::upstream_access {

using ipc::dto::upstream::UpstreamLoadFailure;
using UpstreamRead = std::expected<std::string, UpstreamLoadFailure>;

// A missing file in a repository the credential still reaches is the empty byte string.
asio::awaitable<UpstreamRead> authorised_upstream_read(lib::App& app, repository_access::RepositoryLease lease,
                                                       std::string path, std::string ref);

// What the read needs once the session's state is captured; owned by the read.
struct ReadState {
  std::string path;
  std::string ref;
  ipc::dto::pr::RepoOriginDto origin;
  veltrix_lib::pr::repository::ResolutionInput input;
};

struct Cancelled {};

// The read raced against `changes`: a change (or the closed channel) wins, also when
// the read is ready at the same look.
asio::awaitable<std::variant<Cancelled, UpstreamRead>> read_upstream_or_cancel(
    lib::App& app, ReadState state, const lib::WatchSubscription<std::uint64_t>& changes);

}  // namespace veltrix_lib::commands::pr::upstream_access
