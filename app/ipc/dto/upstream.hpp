/*
 * Models a failed upstream read as one variant of empty structs, so the alternative held is the
 * whole information. The descriptor below maps each struct to its wire name, and the codec binding
 * at the end makes that mapping available to includers without compiling it in each of them. A new
 * kind therefore touches three places in step: the nested struct, the `std::variant` list and the
 * descriptor.
 */
#pragma once
// `UpstreamLoadFailure`: why an upstream read (`load_upstream_file_by_path`,
// `load_branch_file_by_path`, `load_upstream_artifact`) failed, a kind only, never a
// server text. A tagged union of unit variants, so every value travels as
// {"kind": name}.
#include <variant>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::upstream {

// A hand-written literal that does not follow a rename of the namespace.
inline constexpr const char* kUpstreamModule = "veltrix_lib::ipc::dto::upstream";

// The kinds are nested so that short names such as `Network`, `Storage` or `Git` stay out of the
// surrounding namespace; callers write `UpstreamLoadFailure::Network`.
struct UpstreamLoadFailure {
  // Being the first alternative, this is what a default-constructed `UpstreamLoadFailure` holds.
  // Moving another kind to the front of the list would change that default.
  struct SignedOut {
    friend bool operator==(const SignedOut&, const SignedOut&) = default;
  };
  struct MissingCredential {
    friend bool operator==(const MissingCredential&, const MissingCredential&) = default;
  };
  struct Rejected {
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  struct Forbidden {
    friend bool operator==(const Forbidden&, const Forbidden&) = default;
  };
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct Network {
    friend bool operator==(const Network&, const Network&) = default;
  };
  struct Certificate {
    friend bool operator==(const Certificate&, const Certificate&) = default;
  };
  struct Storage {
    friend bool operator==(const Storage&, const Storage&) = default;
  };
  struct GcmMissing {
    friend bool operator==(const GcmMissing&, const GcmMissing&) = default;
  };
  // Kept apart from `ServerError`, whose descriptor covers 5xx answers, so the interface can tell
  // the two cases apart by kind.
  struct RateLimited {
    friend bool operator==(const RateLimited&, const RateLimited&) = default;
  };
  struct InvalidResponse {  // also content of 4 GiB or more
    friend bool operator==(const InvalidResponse&, const InvalidResponse&) = default;
  };
  struct RepositoryChanged {
    friend bool operator==(const RepositoryChanged&, const RepositoryChanged&) = default;
  };
  struct Unavailable {
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  struct Git {
    friend bool operator==(const Git&, const Git&) = default;
  };
  // The network failures the transport tells apart; `Network` is any other.
  struct ConnectionReset {
    friend bool operator==(const ConnectionReset&, const ConnectionReset&) = default;
  };
  struct ConnectionRefused {
    friend bool operator==(const ConnectionRefused&, const ConnectionRefused&) = default;
  };
  struct HostNotFound {
    friend bool operator==(const HostNotFound&, const HostNotFound&) = default;
  };
  struct TimedOut {
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };
  struct ServerError {
    friend bool operator==(const ServerError&, const ServerError&) = default;
  };
  // Each alternative is a distinct type, so a value can be built from the kind directly, and
  // `std::holds_alternative` or `std::visit` can pick it out by type.
  std::variant<SignedOut, MissingCredential, Rejected, Forbidden, NotFound, Network, Certificate, Storage,
               GcmMissing, RateLimited, InvalidResponse, RepositoryChanged, Unavailable, Git, ConnectionReset,
               ConnectionRefused, HostNotFound, TimedOut, ServerError>
      value;
  // The alternatives are empty, so two failures are equal exactly when they hold the same kind:
  // `TimedOut` equals `TimedOut` but not `Network`.
  friend bool operator==(const UpstreamLoadFailure&, const UpstreamLoadFailure&) = default;
};

}  // namespace veltrix_lib::ipc::dto::upstream

namespace veltrix::record {

// `Self` remains a template parameter although the constraint admits a single type, so the
// initializer is instantiated on use. It also makes `F` a dependent name, which is why the nested
// kinds below need `typename`.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::upstream::UpstreamLoadFailure>
inline const auto record_of<Self> = [] {
  using F = Self;
  // Names are given in their C++ spelling and converted by the snake-case rule, so `HostNotFound`
  // travels as {"kind": "host_not_found"}. Renaming a string here changes the wire format, while
  // renaming only the struct does not.
  return tagged_union("UpstreamLoadFailure", veltrix_lib::ipc::dto::upstream::kUpstreamModule, &F::value,
                      tag("kind"), rename_all(snake_case), variant<typename F::SignedOut>("SignedOut", ""),
                      variant<typename F::MissingCredential>("MissingCredential", ""), variant<typename F::Rejected>("Rejected", ""),
                      variant<typename F::Forbidden>("Forbidden", ""), variant<typename F::NotFound>("NotFound", ""),
                      variant<typename F::Network>("Network", ""), variant<typename F::Certificate>("Certificate", ""),
                      variant<typename F::Storage>("Storage", ""), variant<typename F::GcmMissing>("GcmMissing", ""),
                      variant<typename F::RateLimited>("RateLimited", ""),
                      variant<typename F::InvalidResponse>("InvalidResponse", ""),
                      variant<typename F::RepositoryChanged>("RepositoryChanged", ""),
                      variant<typename F::Unavailable>("Unavailable", ""),
                      variant<typename F::Git>("Git", " Git could not start, failed or did not answer in time on the clone's\n"
                                                      " origin; the hosting service was not asked."),
                      variant<typename F::ConnectionReset>("ConnectionReset", " The connection was cut before the answer."),
                      variant<typename F::ConnectionRefused>("ConnectionRefused", " Nothing accepted the connection."),
                      variant<typename F::HostNotFound>("HostNotFound", " The service's name did not resolve."),
                      variant<typename F::TimedOut>("TimedOut", " The service did not answer in time."),
                      variant<typename F::ServerError>("ServerError", " The service answered with a 5xx status."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in upstream_codecs.cpp.
namespace veltrix::record {
// Must come before any use that would instantiate `Codec` for this type, which is why it sits in
// the header beside the record.
template <>
struct Codec<veltrix_lib::ipc::dto::upstream::UpstreamLoadFailure>
    : CompiledCodec<veltrix_lib::ipc::dto::upstream::UpstreamLoadFailure> {};
// The matching explicit instantiation is in upstream_codecs.cpp; without it, code using the
// codec's out-of-line members would not link.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::upstream::UpstreamLoadFailure>;
}  // namespace veltrix::record
