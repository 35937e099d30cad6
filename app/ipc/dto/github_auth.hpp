#pragma once
// `GithubSignInFailure`: why a GitHub sign-in or the saved account's check did not
// complete, a bare string; the failure value of `setup_pat` and the reason of the
// probe's "unreachable". A category only, never server or credential-store text.
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::github_auth {

inline constexpr const char* kGithubAuthModule = "veltrix_lib::ipc::dto::github_auth";

enum class GithubSignInFailure {
  Rejected,
  Forbidden,
  NotFound,
  MissingScope,
  Network,
  Certificate,
  RateLimit,
  InvalidResponse,
  Storage,
  SessionIncomplete,
  RepositoryChanged,
  Busy,
  Unavailable,
  InvalidInput,
  // Added after the first release's categories, so those keep their places.
  ConnectionReset,
  ConnectionRefused,
  HostNotFound,
  TimedOut,
  ServerError
};

}  // namespace veltrix_lib::ipc::dto::github_auth

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::github_auth::GithubSignInFailure>
inline const auto record_of<Self> = [] {
  using F = Self;
  return closed_set(
      "GithubSignInFailure", veltrix_lib::ipc::dto::github_auth::kGithubAuthModule, rename_all(snake_case),
      unit("Rejected", F::Rejected), unit("Forbidden", F::Forbidden), unit("NotFound", F::NotFound),
      unit("MissingScope", F::MissingScope), unit("Network", F::Network),
      unit("Certificate", F::Certificate),
      unit("RateLimit", F::RateLimit), unit("InvalidResponse", F::InvalidResponse),
      unit("Storage", F::Storage,
           " Credential storage failed. From a sign-in: no credential or session change was\n"
           " made, because the durable guard failed. From the saved-account check: the saved\n"
           " credential could not be read on this computer."),
      unit("SessionIncomplete", F::SessionIncomplete,
           " A verified credential may have been saved, but binding or resuming the session\n"
           " failed. The session is durably closed; only an explicit sign-in may resume it."),
      unit("RepositoryChanged", F::RepositoryChanged), unit("Busy", F::Busy), unit("Unavailable", F::Unavailable),
      unit("InvalidInput", F::InvalidInput),
      unit("ConnectionReset", F::ConnectionReset, " The connection was reset or closed before an answer came."),
      unit("ConnectionRefused", F::ConnectionRefused, " Nothing accepted the connection at the server's address."),
      unit("HostNotFound", F::HostNotFound, " The server's name (or the proxy's) did not resolve."),
      unit("TimedOut", F::TimedOut, " The server did not answer in time."),
      unit("ServerError", F::ServerError, " The server answered with an error of its own (a 5xx status)."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in github_auth_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::github_auth::GithubSignInFailure>
    : CompiledCodec<veltrix_lib::ipc::dto::github_auth::GithubSignInFailure> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::github_auth::GithubSignInFailure>;
}  // namespace veltrix::record
