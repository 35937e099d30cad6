/*
 * Defines the terms in which a publication is reported: a review made of a status, an optional
 * operation and rows of files, and a separate failure category that carries nothing but its name.
 * The plain enums and structs come first; their record_of descriptions then give each value or
 * field its wire name and text. The Codec specializations at the end hand the encoding to codecs
 * compiled in one source file. The review nests the status, operation and file types, so a change
 * to one of those also changes the review on the wire.
 */
#pragma once
// The review of a recorded, possibly interrupted publication (`PrPublicationReview`
// with its status, operation and files) and why a create, update or close failed
// (`PrPublicationFailure`, a bare string: a category only). Written only, except
// `PrPublicationOperation`, which the saved publication record reads back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr_publication {

// Passed to all five descriptions below, so a change here moves the whole family of types
// together.
inline constexpr const char* kPrPublicationModule = "veltrix_lib::ipc::dto::pr_publication";

// None is a status with a wire name of its own and the default of a new review; it is not a
// missing value. Busy here is a different type from PrPublicationFailure::Busy, though both are
// written as "busy".
enum class PrPublicationStatus { None, NoEffects, Applied, Partial, Uncertain, StorageFailed, Busy };

// These names are also a storage format, because saved records are read back. Renaming a value
// would leave older records with a word that no longer matches.
enum class PrPublicationOperation { Create, Update, Close };

struct PrPublicationFile {
  std::string relative_path;
  // Presence and value need separate tests: `if (confirmed)` is true even for a stored false,
  // which means that the content differs. Use `confirmed == true` to ask for a proven match.
  std::optional<bool> confirmed;  // none: the service's content could not be read
  friend bool operator==(const PrPublicationFile&, const PrPublicationFile&) = default;
};

// Each optional can be absent on its own, so one cannot be inferred from another: the type allows
// a branch without a pr_number or url.
struct PrPublicationReview {
  PrPublicationStatus status = PrPublicationStatus::None;
  // Kept optional so that an absent operation cannot be mistaken for Create, the first enumerator.
  std::optional<PrPublicationOperation> operation;
  std::optional<std::string> branch;
  std::optional<std::uint32_t> pr_number;
  std::optional<std::string> url;
  // An empty list means that there are no file rows, not that the files were confirmed; the result
  // as a whole is in `status`.
  std::vector<PrPublicationFile> files;
  friend bool operator==(const PrPublicationReview&, const PrPublicationReview&) = default;
};

// The values differ in what they say about remote effects. Unavailable, AccessRequired,
// IdentityUnreadable, Busy, RepositoryUnavailable and Git are described below as ending with no
// remote write. Others, such as TimedOut or RepositoryChanged, make no such promise, so a retry
// after them may meet effects of the first attempt.
enum class PrPublicationFailure {
  Rejected,
  Forbidden,
  NotFound,
  RateLimit,
  Network,
  ConnectionReset,
  ConnectionRefused,
  HostNotFound,
  TimedOut,
  ServerError,
  Certificate,
  InvalidResponse,
  RepositoryChanged,
  Unavailable,
  AccessRequired,
  IdentityUnreadable,
  Busy,
  RepositoryUnavailable,
  Validation,
  Storage,
  Git
};

}  // namespace veltrix_lib::ipc::dto::pr_publication

namespace veltrix::record {

// The set names its values one by one, so a new enumerator needs a unit line of its own. With the
// renaming, NoEffects is written as "no_effects" and StorageFailed as "storage_failed".
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_publication::PrPublicationStatus>
inline const auto record_of<Self> = [] {
  using S = Self;
  return closed_set("PrPublicationStatus", veltrix_lib::ipc::dto::pr_publication::kPrPublicationModule,
                    rename_all(snake_case), unit("None", S::None), unit("NoEffects", S::NoEffects),
                    unit("Applied", S::Applied), unit("Partial", S::Partial), unit("Uncertain", S::Uncertain),
                    unit("StorageFailed", S::StorageFailed), unit("Busy", S::Busy));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_publication::PrPublicationOperation>
inline const auto record_of<Self> = [] {
  using O = Self;
  return closed_set("PrPublicationOperation", veltrix_lib::ipc::dto::pr_publication::kPrPublicationModule,
                    rename_all(snake_case), unit("Create", O::Create), unit("Update", O::Update),
                    unit("Close", O::Close));
}();

// Each field pairs a wire name with a member pointer. The string alone sets the name on the wire,
// so a member can be renamed in C++ without changing the output as long as its string stays.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_publication::PrPublicationFile>
inline const auto record_of<Self> = [] {
  using F = Self;
  return record("PrPublicationFile", veltrix_lib::ipc::dto::pr_publication::kPrPublicationModule,
                field("relative_path", &F::relative_path),
                field("confirmed", &F::confirmed,
                      " True when the service's content was confirmed to be the published content, false\n"
                      " when it differs; null means it could not be read, not that it differs."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_publication::PrPublicationReview>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("PrPublicationReview", veltrix_lib::ipc::dto::pr_publication::kPrPublicationModule,
                field("status", &R::status),
                field("operation", &R::operation,
                      " The recorded operation; it says what the receipt is about: an applied update does\n"
                      " not confirm a close."),
                field("branch", &R::branch), field("pr_number", &R::pr_number), field("url", &R::url),
                field("files", &R::files));
}();

// Network is what remains after the specific transport causes, so code that picks a category must
// test for a reset, a refusal, an unresolved name and a timeout first. By status, 401 gives
// Rejected, 422 gives Validation and 503 gives ServerError. Validation can also come from a local
// check, so it does not prove that the server was contacted.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_publication::PrPublicationFailure>
inline const auto record_of<Self> = [] {
  using F = Self;
  return closed_set(
      "PrPublicationFailure", veltrix_lib::ipc::dto::pr_publication::kPrPublicationModule,
      doc(" Why a create, update or close failed: a category only, never server text, request\n"
          " bodies or local diagnostics."),
      rename_all(snake_case),
      unit("Rejected", F::Rejected, " The server rejected the saved credential (401); the sign-in gate was raised."),
      unit("Forbidden", F::Forbidden),
      unit("NotFound", F::NotFound, " The pull request, its branch or a file is absent or hidden from this account."),
      unit("RateLimit", F::RateLimit,
           " The server limited requests, or too few remain to finish an update."),
      unit("Network", F::Network, " Any other transport failure: the server was not reached."),
      unit("ConnectionReset", F::ConnectionReset, " The connection was reset or closed before an answer came."),
      unit("ConnectionRefused", F::ConnectionRefused, " Nothing accepted the connection at the server's address."),
      unit("HostNotFound", F::HostNotFound, " The server's name (or the proxy's) did not resolve."),
      unit("TimedOut", F::TimedOut, " The server did not answer in time."),
      unit("ServerError", F::ServerError, " The server answered with an error of its own (a 5xx status)."),
      unit("Certificate", F::Certificate), unit("InvalidResponse", F::InvalidResponse),
      unit("RepositoryChanged", F::RepositoryChanged,
           " The repository, its server account or the session no longer matches what the call\n"
           " captured; it never implies that nothing was published."),
      unit("Unavailable", F::Unavailable, " The saved credential could not be used; no request was sent."),
      unit("AccessRequired", F::AccessRequired,
           " The session is signed out or closing, or no token or origin is set up; no remote\n"
           " write ran."),
      unit("IdentityUnreadable", F::IdentityUnreadable,
           " The repository's git identity could not be read reliably; no remote write ran."),
      unit("Busy", F::Busy, " Another repository change was in flight; the call did not run."),
      unit("RepositoryUnavailable", F::RepositoryUnavailable,
           " The data repository is in recovery or none is mounted; the call did not run."),
      unit("Validation", F::Validation,
           " A preflight check refused the request, or the server rejected its contents (422)."),
      unit("Storage", F::Storage, " The local pull-request state or a local file could not be read or saved."),
      unit("Git", F::Git,
           " Git could not start, failed or did not answer in time while reading the data folder;\n"
           " no remote write ran."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_publication_codecs.cpp.
namespace veltrix::record {
// Each pair below routes Codec to CompiledCodec and then keeps includers from instantiating its
// members. The five `template struct` lines in the codecs source are the counterpart; a type added
// here also needs a line there, or the link can fail.
template <>
struct Codec<veltrix_lib::ipc::dto::pr_publication::PrPublicationStatus>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationStatus> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationStatus>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr_publication::PrPublicationOperation>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationOperation> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationOperation>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr_publication::PrPublicationFile>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationFile> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationFile>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr_publication::PrPublicationReview>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationReview> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationReview>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr_publication::PrPublicationFailure>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationFailure> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationFailure>;
}  // namespace veltrix::record
