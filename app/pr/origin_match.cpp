/*
 * Compares the captured session, clone and origin with the present ones, one check after another;
 * the first mismatch decides the answer, and the origin is read through git last.
 */
#include "app/pr/origin_match.hpp"

#include <variant>

#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr {

std::optional<ipc::dto::pr::AzureAuthFailure> origin_still_matches(lib::App& app, const git::GitRunner& git,
                                                                   const CapturedOrigin& captured) {
  using ipc::dto::pr::AzureAuthFailure;
  // Calling an empty std::function throws, so it is tested before it is called.
  if (captured.cancelled && captured.cancelled()) return AzureAuthFailure::Cancelled;
  if (current_session_token(app) != captured.session_token) return AzureAuthFailure::RepositoryChanged;
  if (!verify_session_scope(app, captured.origin, captured.data_folder)) return AzureAuthFailure::RepositoryChanged;
  auto clone = clone_scope::inspect_clone_scope(captured.data_folder);
  // A clone that cannot be inspected counts as a changed one.
  if (!clone || *clone != captured.clone) return AzureAuthFailure::RepositoryChanged;
  auto fresh = git::read_origin_remote(git, captured.data_folder);
  // A git that did not answer has not said the origin changed.
  if (!fresh && std::holds_alternative<git::detect_origin_error::GitFailed>(fresh.error())) {
    return AzureAuthFailure::RepositoryUnavailable;
  }
  // The other read errors end here: git did answer, but gave no origin that could equal the
  // captured one.
  if (!fresh || *fresh != captured.origin) return AzureAuthFailure::RepositoryChanged;
  return std::nullopt;
}

}  // namespace veltrix_lib::pr
