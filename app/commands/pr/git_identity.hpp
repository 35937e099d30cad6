#pragma once
// The data clone's git author, set from the account set-up: written to the clone's own
// configuration only, never the user's global one, and no commit is made.
#include <string>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/git_identity.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::pr::git_identity {

using ipc::dto::git_identity::GitIdentityContext;
using ipc::dto::git_identity::GitIdentitySaveResult;

// Writes the trimmed `name` and `email` as the clone's `user.name` and `user.email`
// and answers `saved` with the identity git reports afterwards. `busy`: the gate is
// refused, a pull-request write or background read runs, or the runtime or session lock
// is unavailable; `repository_changed`: a stale header, or `context` names another
// folder or session generation; `unavailable`: the boot needs recovery; `invalid`: a
// name or address that `git::acceptable_identity_input` refuses (blank, over-long, a
// bracket or control character, only characters git trims), judged before anything
// runs. None of these writes anything. `failed`: the save failed part-way, or its worker ended abnormally.
asio::awaitable<GitIdentitySaveResult> configure_git_identity(repository_access::AdmissionOutcome admission,
                                                             lib::App& app, GitIdentityContext context,
                                                             std::string name, std::string email);

}  // namespace veltrix_lib::commands::pr::git_identity
