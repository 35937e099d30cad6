/*
 * Maps a failed repository request onto the publication's error classes and reads the kind and the
 * text back from whichever class is held. Both public mappings go through one helper that
 * separates a refused credential from the rest; they differ only in the text they hand over. The
 * category follows from the error's type, except for network failures, where it is looked up from
 * the error's own kind.
 */
#include "app/pr/create/publication_error.hpp"

#include <type_traits>

namespace veltrix_lib::pr::create {
namespace {

using client::GhError;

PrPublicationFailure repository_kind(const GhError& error) {
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // Auth never gets here; it has a class of its own.
        if constexpr (std::is_same_v<E, GhError::Auth>) return PrPublicationFailure::Rejected;
        else if constexpr (std::is_same_v<E, GhError::CredentialUnavailable>) return PrPublicationFailure::Unavailable;
        else if constexpr (std::is_same_v<E, GhError::Tls>) return PrPublicationFailure::Certificate;
        else if constexpr (std::is_same_v<E, GhError::RepositoryChanged>) return PrPublicationFailure::RepositoryChanged;
        else if constexpr (std::is_same_v<E, GhError::InvalidResponse>) return PrPublicationFailure::InvalidResponse;
        else if constexpr (std::is_same_v<E, GhError::AccessDenied>) return PrPublicationFailure::Forbidden;
        else if constexpr (std::is_same_v<E, GhError::NotFound>) return PrPublicationFailure::NotFound;
        else if constexpr (std::is_same_v<E, GhError::RateLimit>) return PrPublicationFailure::RateLimit;
        else if constexpr (std::is_same_v<E, GhError::Validation>) return PrPublicationFailure::Validation;
        else {
          // A new `GhError` alternative without a branch above stops the build here instead of
          // passing as a network failure.
          static_assert(std::is_same_v<E, GhError::Network>, "every kind has its category");
          return client::network_failure_of<PrPublicationFailure>(e.kind);
        }
      },
      error.value);
}

// `message` reaches only the repository class. An authentication failure takes the display text
// afresh, which is what keeps a context phrase out of it.
PublicationError mapped(const GhError& error, std::string message) {
  if (std::holds_alternative<GhError::Auth>(error.value)) {
    return {PublicationError::Authentication{client::display_text(error)}};
  }
  return {PublicationError::Repository{repository_kind(error), std::move(message)}};
}

}  // namespace

PrPublicationFailure PublicationError::kind() const {
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // Classes without a stored kind get a fixed one here. The last branch reads the field of
        // `Categorized` and `Repository`, so a new class needs a `kind` member or a branch of its
        // own.
        if constexpr (std::is_same_v<E, Validation>) return PrPublicationFailure::Validation;
        else if constexpr (std::is_same_v<E, Authentication>) return PrPublicationFailure::Rejected;
        else if constexpr (std::is_same_v<E, Storage>) return PrPublicationFailure::Storage;
        else if constexpr (std::is_same_v<E, Git>) return PrPublicationFailure::Git;
        else return e.kind;
      },
      value);
}

const std::string& PublicationError::message() const {
  // The explicit return type prevents a copy; the reference points into this error and must not
  // outlive it.
  return std::visit([](const auto& e) -> const std::string& { return e.message; }, value);
}

PublicationError repository_error_to_publication_error(GhError error) {
  return mapped(error, client::display_text(error));
}

PublicationError repository_error_to_publication_error_with_context(GhError error, std::string_view context) {
  // The context "create_pull failed" gives "create_pull failed: " followed by the display text.
  std::string message(context);
  message.append(": ").append(client::display_text(error));
  return mapped(error, std::move(message));
}

}  // namespace veltrix_lib::pr::create
