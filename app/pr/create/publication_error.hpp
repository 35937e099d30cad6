#pragma once
// `PublicationError`: the failure of the pull-request creation and update flows, one of
// six classes, and the mapping of a repository request's `GhError` onto it. The
// interface receives only the kind; the message is for the activity log.
#include <string>
#include <string_view>
#include <variant>

#include "app/ipc/dto/pr_publication.hpp"
#include "app/pr/client/error.hpp"

namespace veltrix_lib::pr::create {

using ipc::dto::pr_publication::PrPublicationFailure;

struct PublicationError {
  // A preflight refusal; reported as `Validation`.
  struct Validation {
    std::string message;
    friend bool operator==(const Validation&, const Validation&) = default;
  };
  // A local guard (session, workspace, identity, origin).
  struct Categorized {
    PrPublicationFailure kind = PrPublicationFailure::Validation;
    std::string message;
    friend bool operator==(const Categorized&, const Categorized&) = default;
  };
  // The hosting service refused the credential; reported as `Rejected`.
  struct Authentication {
    std::string message;
    friend bool operator==(const Authentication&, const Authentication&) = default;
  };
  // Any other failure of a repository request.
  struct Repository {
    PrPublicationFailure kind = PrPublicationFailure::Network;
    std::string message;
    friend bool operator==(const Repository&, const Repository&) = default;
  };
  // Local state or files could not be read or saved; reported as `Storage`.
  struct Storage {
    std::string message;
    friend bool operator==(const Storage&, const Storage&) = default;
  };
  // A git question about the clone was not answered, before any remote write; reported
  // as `Git`.
  struct Git {
    std::string message;
    friend bool operator==(const Git&, const Git&) = default;
  };
  std::variant<Validation, Categorized, Authentication, Repository, Storage, Git> value;
  friend bool operator==(const PublicationError&, const PublicationError&) = default;

  // The kind the interface receives.
  PrPublicationFailure kind() const;
  // The text, whatever the class: the message alone.
  const std::string& message() const;
};

// Authentication for a 401 with the error's display text; every other kind the
// repository class with its category and the display text.
PublicationError repository_error_to_publication_error(client::GhError error);

// The same, with "<context>: " before the display text of the repository class; an
// authentication failure keeps its text alone.
PublicationError repository_error_to_publication_error_with_context(client::GhError error, std::string_view context);

}  // namespace veltrix_lib::pr::create
