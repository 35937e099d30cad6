#pragma once
// Whether a hosting session still belongs to the clone and origin that credential work
// began against: checked before and after the work, on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/git/origin.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/lib/app.hpp"
#include "app/pr/clone_scope.hpp"

namespace veltrix_lib::pr {

// What the work captured when it began.
struct CapturedOrigin {
  std::function<bool()> cancelled;  // empty: the work cannot be cancelled
  std::uint64_t session_token = 0;
  clone_scope::Scope clone;
  std::filesystem::path data_folder;
  git::RepoOrigin origin;
};

// None while everything still matches; `Cancelled` once the flag is set (before any
// git runs); `RepositoryChanged` when the session token moved, the session scope no
// longer holds, the clone is another one, or the origin read again differs in any of
// its four fields or cannot be read. Blocking: runs git.
std::optional<ipc::dto::pr::AzureAuthFailure> origin_still_matches(lib::App& app, const git::GitRunner& git,
                                                                   const CapturedOrigin& captured);

}  // namespace veltrix_lib::pr
