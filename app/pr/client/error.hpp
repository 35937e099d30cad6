#pragma once
// `GhError`: the failure of one request to the hosting service, ten kinds. The four
// text kinds keep what the server sent apart from the local text, so that logs see
// both and the interface only the local one.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/ipc/dto/pr_account.hpp"
#include "platform/http.hpp"

namespace veltrix_lib::pr::client {

// A failure's own words and, apart, any text read from a response body.
struct GhErrorText {
  std::string local;   // "HTTP 500: ", "Origin worker failed", a transport's description
  std::string server;  // a response's message; never shown to the interface
  friend bool operator==(const GhErrorText&, const GhErrorText&) = default;
};

// What broke a request that got no usable answer; `server`: a 5xx status.
enum class NetworkKind { other, reset, refused, dns, timed_out, server };

struct GhError {
  struct Auth {
    GhErrorText text;
    friend bool operator==(const Auth&, const Auth&) = default;
  };
  struct CredentialUnavailable {
    ipc::dto::pr::AzureAuthFailure reason = ipc::dto::pr::AzureAuthFailure::MissingCredential;
    friend bool operator==(const CredentialUnavailable&, const CredentialUnavailable&) = default;
  };
  struct Tls {
    friend bool operator==(const Tls&, const Tls&) = default;
  };
  struct RepositoryChanged {
    friend bool operator==(const RepositoryChanged&, const RepositoryChanged&) = default;
  };
  struct InvalidResponse {
    friend bool operator==(const InvalidResponse&, const InvalidResponse&) = default;
  };
  struct AccessDenied {
    friend bool operator==(const AccessDenied&, const AccessDenied&) = default;
  };
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct RateLimit {
    std::optional<std::uint64_t> reset_unix_seconds;  // never part of a text
    GhErrorText text;
    friend bool operator==(const RateLimit&, const RateLimit&) = default;
  };
  struct Validation {
    GhErrorText text;
    friend bool operator==(const Validation&, const Validation&) = default;
  };
  struct Network {
    GhErrorText text;
    NetworkKind kind = NetworkKind::other;
    friend bool operator==(const Network&, const Network&) = default;
  };
  std::variant<Auth, CredentialUnavailable, Tls, RepositoryChanged, InvalidResponse, AccessDenied, NotFound,
               RateLimit, Validation, Network>
      value;
  friend bool operator==(const GhError&, const GhError&) = default;
};

// The kind of a transport failure; a refusal of this layer's own is `other`.
NetworkKind network_kind_of(veltrix::platform::http::FailureKind kind);

// The category of a network failure in any of the failure enums the interface reads,
// which all name these kinds alike.
template <class Failure>
Failure network_failure_of(NetworkKind kind) {
  switch (kind) {
    case NetworkKind::reset: return Failure::ConnectionReset;
    case NetworkKind::refused: return Failure::ConnectionRefused;
    case NetworkKind::dns: return Failure::HostNotFound;
    case NetworkKind::timed_out: return Failure::TimedOut;
    case NetworkKind::server: return Failure::ServerError;
    case NetworkKind::other: return Failure::Network;
  }
  std::unreachable();
}

// The text logs, plain errors and diagnostics get: the kind's prefix ("auth: ",
// "rate limit: ", "validation: ", "network: "), the local text and the server text;
// the fixed text of a kind without one.
std::string display_text(const GhError& error);

// The text that may reach the interface: as `display_text` without the server part.
std::string interface_text(const GhError& error);

}  // namespace veltrix_lib::pr::client
