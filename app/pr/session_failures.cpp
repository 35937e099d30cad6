#include "app/pr/session_failures.hpp"

#include <type_traits>
#include <utility>

#include "core/record/record.hpp"

namespace veltrix_lib::pr::session {
namespace {

using client::GhError;
using ipc::dto::github_auth::GithubSignInFailure;
using ipc::dto::pr::AzureAuthFailure;
using ipc::dto::pr::GithubAccessFailure;
using ipc::dto::pr::PatProbeDto;
using ipc::dto::upstream::UpstreamLoadFailure;

UpstreamLoadFailure upstream_for_credential(AzureAuthFailure reason) {
  switch (reason) {
    case AzureAuthFailure::MissingCredential:
    case AzureAuthFailure::WindowsAccount: return {UpstreamLoadFailure::MissingCredential{}};
    case AzureAuthFailure::GcmMissing: return {UpstreamLoadFailure::GcmMissing{}};
    case AzureAuthFailure::Cancelled:
    case AzureAuthFailure::RepositoryChanged: return {UpstreamLoadFailure::RepositoryChanged{}};
    case AzureAuthFailure::NotAccepted:
    case AzureAuthFailure::Rejected:
    case AzureAuthFailure::Forbidden:
    case AzureAuthFailure::NotFound:
    case AzureAuthFailure::Network:
    case AzureAuthFailure::ConnectionReset:
    case AzureAuthFailure::ConnectionRefused:
    case AzureAuthFailure::HostNotFound:
    case AzureAuthFailure::TimedOut:
    case AzureAuthFailure::ServerError:
    case AzureAuthFailure::Certificate:
    case AzureAuthFailure::Storage:
    case AzureAuthFailure::RepositoryUnavailable:
    case AzureAuthFailure::Busy: return {UpstreamLoadFailure::Storage{}};
  }
  std::unreachable();
}

UpstreamLoadFailure upstream_network_failure(client::NetworkKind kind) {
  using F = UpstreamLoadFailure;
  switch (kind) {
    case client::NetworkKind::reset: return {F::ConnectionReset{}};
    case client::NetworkKind::refused: return {F::ConnectionRefused{}};
    case client::NetworkKind::dns: return {F::HostNotFound{}};
    case client::NetworkKind::timed_out: return {F::TimedOut{}};
    case client::NetworkKind::server: return {F::ServerError{}};
    case client::NetworkKind::other: return {F::Network{}};
  }
  std::unreachable();
}

}  // namespace

GithubSignInFailure sign_in_failure(const GhError& error) {
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, GhError::Auth>) return GithubSignInFailure::Rejected;
        else if constexpr (std::is_same_v<E, GhError::CredentialUnavailable>) return GithubSignInFailure::Unavailable;
        else if constexpr (std::is_same_v<E, GhError::Tls>) return GithubSignInFailure::Certificate;
        else if constexpr (std::is_same_v<E, GhError::RepositoryChanged>) return GithubSignInFailure::RepositoryChanged;
        else if constexpr (std::is_same_v<E, GhError::InvalidResponse>) return GithubSignInFailure::InvalidResponse;
        else if constexpr (std::is_same_v<E, GhError::AccessDenied>) return GithubSignInFailure::Forbidden;
        else if constexpr (std::is_same_v<E, GhError::NotFound>) return GithubSignInFailure::NotFound;
        else if constexpr (std::is_same_v<E, GhError::RateLimit>) return GithubSignInFailure::RateLimit;
        else if constexpr (std::is_same_v<E, GhError::Validation>) return GithubSignInFailure::InvalidResponse;
        else {
          static_assert(std::is_same_v<E, GhError::Network>, "every kind has its category");
          return client::network_failure_of<GithubSignInFailure>(e.kind);
        }
      },
      error.value);
}

PatProbeDto probe_outcome(const GhError& error) {
  if (std::holds_alternative<GhError::Auth>(error.value)) return {PatProbeDto::Invalid{}};
  if (const auto* unavailable = std::get_if<GhError::CredentialUnavailable>(&error.value)) {
    return {PatProbeDto::AzureFailure{unavailable->reason}};
  }
  if (std::holds_alternative<GhError::AccessDenied>(error.value)) {
    return {PatProbeDto::GithubFailure{GithubAccessFailure::Forbidden}};
  }
  if (std::holds_alternative<GhError::NotFound>(error.value)) {
    return {PatProbeDto::GithubFailure{GithubAccessFailure::NotFound}};
  }
  return {PatProbeDto::Unreachable{sign_in_failure(error)}};
}

UpstreamLoadFailure upstream_load_failure(const GhError& error) {
  return std::visit(
      [](const auto& e) -> UpstreamLoadFailure {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, GhError::Auth>) return {UpstreamLoadFailure::Rejected{}};
        else if constexpr (std::is_same_v<E, GhError::CredentialUnavailable>) return upstream_for_credential(e.reason);
        else if constexpr (std::is_same_v<E, GhError::Tls>) return {UpstreamLoadFailure::Certificate{}};
        else if constexpr (std::is_same_v<E, GhError::RepositoryChanged>) return {UpstreamLoadFailure::RepositoryChanged{}};
        else if constexpr (std::is_same_v<E, GhError::InvalidResponse>) return {UpstreamLoadFailure::InvalidResponse{}};
        else if constexpr (std::is_same_v<E, GhError::AccessDenied>) return {UpstreamLoadFailure::Forbidden{}};
        else if constexpr (std::is_same_v<E, GhError::NotFound>) return {UpstreamLoadFailure::NotFound{}};
        else if constexpr (std::is_same_v<E, GhError::RateLimit>) return {UpstreamLoadFailure::RateLimited{}};
        else if constexpr (std::is_same_v<E, GhError::Validation>) return {UpstreamLoadFailure::InvalidResponse{}};
        else {
          static_assert(std::is_same_v<E, GhError::Network>, "every kind has its category");
          return upstream_network_failure(e.kind);
        }
      },
      error.value);
}

std::string sign_in_failure_text(GithubSignInFailure failure) { return veltrix::record::to_json_text(failure); }

}  // namespace veltrix_lib::pr::session
