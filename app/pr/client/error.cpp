/*
 * Turns a request failure into text and maps transport failures onto the coarser kinds that a
 * network failure carries. Both public texts come from one visitor over the error's variant, and a
 * flag decides whether the server's words are added, so the two differ in nothing else. No state
 * is kept.
 */
#include "app/pr/client/error.hpp"

#include <type_traits>

namespace veltrix_lib::pr::client {
namespace {

// With `with_server`, a network failure of local "HTTP 500: " and server "boom" gives "network:
// HTTP 500: boom"; without it, "network: HTTP 500: ". Kinds with a fixed text ignore the flag.
std::string text_of(const GhError& error, bool with_server) {
  return std::visit(
      [with_server](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        auto prefixed = [with_server](std::string_view prefix, const GhErrorText& text) {
          return std::string(prefix) + text.local + (with_server ? text.server : std::string());
        };
        if constexpr (std::is_same_v<E, GhError::Auth>) {
          return prefixed("auth: ", e.text);
        } else if constexpr (std::is_same_v<E, GhError::CredentialUnavailable>) {
          return "Saved repository credential unavailable";
        } else if constexpr (std::is_same_v<E, GhError::Tls>) {
          return "Repository TLS verification failed";
        } else if constexpr (std::is_same_v<E, GhError::RepositoryChanged>) {
          return "The selected repository changed";
        } else if constexpr (std::is_same_v<E, GhError::InvalidResponse>) {
          return "Invalid repository response";
        } else if constexpr (std::is_same_v<E, GhError::AccessDenied>) {
          return "Repository access denied";
        } else if constexpr (std::is_same_v<E, GhError::NotFound>) {
          return "Repository resource not found or not visible";
        } else if constexpr (std::is_same_v<E, GhError::RateLimit>) {
          return prefixed("rate limit: ", e.text);
        } else if constexpr (std::is_same_v<E, GhError::Validation>) {
          return prefixed("validation: ", e.text);
        } else {
          // A kind added to the variant without a branch above stops the build here instead of
          // being shown as a network failure.
          static_assert(std::is_same_v<E, GhError::Network>, "every kind has its text");
          return prefixed("network: ", e.text);
        }
      },
      error.value);
}

}  // namespace

NetworkKind network_kind_of(veltrix::platform::http::FailureKind kind) {
  using veltrix::platform::http::FailureKind;
  switch (kind) {
    case FailureKind::reset: return NetworkKind::reset;
    case FailureKind::refused: return NetworkKind::refused;
    case FailureKind::dns: return NetworkKind::dns;
    case FailureKind::timed_out: return NetworkKind::timed_out;
    // `classify_transport_error` turns a TLS failure into `GhError::Tls` before asking here.
    // `NetworkKind::server` does not come from this mapping: `check_response` sets it from the
    // status.
    case FailureKind::tls:
    case FailureKind::cancelled:
    case FailureKind::too_large:
    case FailureKind::other: return NetworkKind::other;
  }
  std::unreachable();
}

std::string display_text(const GhError& error) { return text_of(error, true); }

std::string interface_text(const GhError& error) { return text_of(error, false); }

}  // namespace veltrix_lib::pr::client
