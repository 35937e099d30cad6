/*
 * Plain value types come first, then a `record_of` description for each that fixes its wire keys
 * and names, then a `Codec` that joins the type to its compiled reader and writer. `GhUserDto` is
 * the payload of the success case in both unions, while their failure cases carry a single
 * enumerator as `reason`. A new record needs all the parts: the type, its `record_of`, its `Codec`
 * with the `extern template` line, and the explicit instantiation in pr_account_codecs.cpp. The
 * `Codec` specialization has to be visible before code first uses the codec of that type.
 */
#pragma once
// The hosting account on the wire. `GhUserDto`: the signed-in account of GitHub or
// Azure DevOps alike; it leaves `account_id` and `display_name` out when absent (the
// one record that omits keys), and reads back from the activity log with both absent
// or null. `PatProbeDto`: the account and repository access check, tagged by
// "status"; `AzureConnectionResult`, the answer of `connect_azure`, likewise. Their
// failure categories (`GithubAccessFailure`, `AzureAuthFailure`) are bare strings and
// never carry credentials, process output or server text.
#include <optional>
#include <string>
#include <variant>

#include "app/ipc/dto/github_auth.hpp"

#include "app/ipc/dto/pr.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

// Equality covers all four members, so the same account with a changed avatar address compares
// unequal, and an absent `display_name` differs from an empty one. It tells whether two records
// match, not whether two accounts do.
struct GhUserDto {
  std::optional<std::string> account_id;    // missing only in entries of earlier versions
  std::optional<std::string> display_name;
  std::string login;  // the second segment of the user's branch names
  std::string avatar_url;
  friend bool operator==(const GhUserDto&, const GhUserDto&) = default;
};

// Written "forbidden", "not_found". GitHub hides private repositories behind a 404.
enum class GithubAccessFailure { Forbidden, NotFound };

// Written in snake_case: "missing_credential" ... "busy".
enum class AzureAuthFailure {
  // The `reason` members of `AzureFailure` and `Failed` start at this value, so a failure built
  // without naming its category goes out as "missing_credential".
  MissingCredential,
  WindowsAccount,  // a user name with "@" or "\" from `git credential fill`, on Linux too
  NotAccepted,
  Rejected,
  Forbidden,
  NotFound,
  Network,
  Certificate,
  Storage,
  GcmMissing,
  Cancelled,
  RepositoryChanged,
  RepositoryUnavailable,
  Busy,
  // Added after the first release's categories, so those keep their places.
  ConnectionReset,
  ConnectionRefused,
  HostNotFound,
  TimedOut,
  ServerError
};

// The outcome is one case out of seven rather than a struct of optional members, so an account can
// never stand beside a failure reason.
struct PatProbeDto {
  struct SignedOut {
    // Two values of an empty case are always equal. The operator is still needed: the defaulted
    // comparison of `PatProbeDto` compares the variants, and `std::variant` needs `==` on each
    // alternative.
    friend bool operator==(const SignedOut&, const SignedOut&) = default;
  };
  struct ConnectionIncomplete {
    friend bool operator==(const ConnectionIncomplete&, const ConnectionIncomplete&) = default;
  };
  // The provider is told by the case, not by the reason: `Forbidden` here gives status
  // "azure_failure" and in `GithubFailure` gives "github_failure", both with the reason
  // "forbidden".
  struct AzureFailure {
    AzureAuthFailure reason = AzureAuthFailure::MissingCredential;
    friend bool operator==(const AzureFailure&, const AzureFailure&) = default;
  };
  struct GithubFailure {
    GithubAccessFailure reason = GithubAccessFailure::Forbidden;
    friend bool operator==(const GithubFailure&, const GithubFailure&) = default;
  };
  struct Confirmed {
    GhUserDto user;
    friend bool operator==(const Confirmed&, const Confirmed&) = default;
  };
  struct Invalid {
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  struct Unreachable {
    // The reason comes from the sign-in categories of github_auth.hpp, not from
    // `GithubAccessFailure`, so a change to that other enum also changes what this case can carry.
    github_auth::GithubSignInFailure reason = github_auth::GithubSignInFailure::Network;
    friend bool operator==(const Unreachable&, const Unreachable&) = default;
  };
  // A default-constructed probe holds `SignedOut`, because a variant starts in its first
  // alternative. Moving another case to the front changes that default; the wire goes by the tag
  // names below and not by the index.
  std::variant<SignedOut, ConnectionIncomplete, AzureFailure, GithubFailure, Confirmed, Invalid, Unreachable> value;
  friend bool operator==(const PatProbeDto&, const PatProbeDto&) = default;
};

// A default-constructed result holds `Connected` with an empty `GhUserDto`, since that is the
// first alternative. Code that builds a failure therefore has to assign `value` explicitly.
struct AzureConnectionResult {
  struct Connected {
    GhUserDto user;
    friend bool operator==(const Connected&, const Connected&) = default;
  };
  struct Failed {
    AzureAuthFailure reason = AzureAuthFailure::MissingCredential;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Connected, Failed> value;
  friend bool operator==(const AzureConnectionResult&, const AzureConnectionResult&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

// The constraint lets exactly one type match, yet this stays a template, so the lambda is
// instantiated only where `record_of<GhUserDto>` is used. The same pattern serves the other
// descriptions here.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::GhUserDto>
inline const auto record_of<Self> = [] {
  using U = Self;
  // `defaulted` acts on reading and `omit_if_none` on writing, and the two belong together: a key
  // that was left out must also be accepted as missing when the entry is read back. For example,
  // an entry with only `login` and `avatar_url` reads as two empty optionals and is written again
  // with the same two keys.
  return record("GhUserDto", veltrix_lib::ipc::dto::pr::kPrModule, doc(" The authenticated repository account."),
                field("account_id", &U::account_id,
                      " The provider's stable account ID; missing only in records written by earlier\n"
                      " versions.",
                      defaulted, omit_if_none),
                field("display_name", &U::display_name,
                      " The account's display name. For Azure DevOps the `login` stays the immutable\n"
                      " branch-owner ID.",
                      defaulted, omit_if_none),
                field("login", &U::login,
                      " The GitHub login, or the immutable Azure DevOps identity ID; the second segment\n"
                      " of the user's pull-request branch names."),
                field("avatar_url", &U::avatar_url, " The address of the account's avatar picture."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::GithubAccessFailure>
inline const auto record_of<Self> = [] {
  using F = Self;
  // The wire name is derived from the string, not from the enumerator: "NotFound" becomes
  // "not_found". Renaming the enumerator alone leaves the wire as it is, while changing the string
  // changes what readers see.
  return closed_set("GithubAccessFailure", veltrix_lib::ipc::dto::pr::kPrModule,
                    doc(" A 404 from GitHub does not prove that the repository was deleted."),
                    rename_all(snake_case), unit("Forbidden", F::Forbidden), unit("NotFound", F::NotFound));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::AzureAuthFailure>
inline const auto record_of<Self> = [] {
  using F = Self;
  // Each of the 19 enumerators has its `unit` here, in the order of the enum, and a new one needs
  // a line of its own to get a wire name. `rename_all` does the conversion, so "GcmMissing" is
  // written "gcm_missing". Because names travel and not numbers, a position in the enum does not
  // affect the text.
  return closed_set(
      "AzureAuthFailure", veltrix_lib::ipc::dto::pr::kPrModule,
      doc(" Safe categories only: never credentials, subprocess output or response bodies."),
      rename_all(snake_case),
      unit("MissingCredential", F::MissingCredential,
           " Git has no credential stored for the server. No request reached it."),
      unit("WindowsAccount", F::WindowsAccount,
           " Git holds an account login for the server (a user name with \"@\" or \"\\\"), not a token.\n"
           " Its password is never sent; no request reached the server."),
      unit("NotAccepted", F::NotAccepted,
           " Git holds a token, but the user has not accepted connecting with it. No request\n"
           " reached the server."),
      unit("Rejected", F::Rejected,
           " 401: the token expired, was revoked or lacks the permission of the operation; the\n"
           " server answers all three alike."),
      unit("Forbidden", F::Forbidden), unit("NotFound", F::NotFound), unit("Network", F::Network),
      unit("Certificate", F::Certificate),
      unit("Storage", F::Storage,
           " Git's local configuration or the session record could not be read or written on\n"
           " this computer."),
      unit("GcmMissing", F::GcmMissing), unit("Cancelled", F::Cancelled),
      unit("RepositoryChanged", F::RepositoryChanged),
      unit("RepositoryUnavailable", F::RepositoryUnavailable,
           " The current repository context could not be obtained. No sign-in ran."),
      unit("Busy", F::Busy),
      unit("ConnectionReset", F::ConnectionReset, " The connection was reset or closed before an answer came."),
      unit("ConnectionRefused", F::ConnectionRefused, " Nothing accepted the connection at the server's address."),
      unit("HostNotFound", F::HostNotFound, " The server's name (or the proxy's) did not resolve."),
      unit("TimedOut", F::TimedOut, " The server did not answer in time."),
      unit("ServerError", F::ServerError, " The server answered with an error of its own (a 5xx status)."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PatProbeDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  // `&P::value` shows the codec where the variant lives, so `value` itself is no key on the wire.
  // Each `variant` line ties an alternative to its tag: `Unreachable` gives status "unreachable"
  // and carries its `reason`, while `SignedOut` has the tag alone. `P` depends on the template
  // parameter, which is why the case types need `typename`; the member pointers do not.
  return tagged_union(
      "PatProbeDto", veltrix_lib::ipc::dto::pr::kPrModule, &P::value, tag("status"), rename_all(snake_case),
      doc(" Authentication and repository access kept apart from logout and transport failures."),
      variant<typename P::SignedOut>("SignedOut",
                            " The user closed the Veltrix session; no credential was read and no network\n"
                            " probe ran."),
      variant<typename P::ConnectionIncomplete>(
          "ConnectionIncomplete",
          " A credential change stopped after the durable logout. An explicit sign-in is\n"
          " required, even if the new credential reached the keyring."),
      variant<typename P::AzureFailure>("AzureFailure", " The Azure DevOps check failed; only its category travels.",
                               field("reason", &P::AzureFailure::reason, " The category.")),
      variant<typename P::GithubFailure>("GithubFailure", " The GitHub repository access check failed.",
                                field("reason", &P::GithubFailure::reason, " The category.")),
      variant<typename P::Confirmed>("Confirmed", " The token is valid right now.",
                            field("user", &P::Confirmed::user, " The authenticated account.")),
      variant<typename P::Invalid>("Invalid",
                          " No token is stored, or GitHub rejected it with 401; the gate asks for a token\n"
                          " again."),
      variant<typename P::Unreachable>("Unreachable",
                              " The check could not complete; the token may well be valid, and the gate\n"
                              " offers a retry.",
                              field("reason", &P::Unreachable::reason, " Why the check could not complete.")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::AzureConnectionResult>
inline const auto record_of<Self> = [] {
  using R = Self;
  // The tag key and the naming rule are the same as for `PatProbeDto`, so a reader can branch on
  // "status" in both: "connected" comes with `user`, "failed" with `reason`.
  return tagged_union("AzureConnectionResult", veltrix_lib::ipc::dto::pr::kPrModule, &R::value, tag("status"),
                      rename_all(snake_case),
                      variant<typename R::Connected>("Connected", "", field("user", &R::Connected::user)),
                      variant<typename R::Failed>("Failed", "", field("reason", &R::Failed::reason)));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_account_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::pr::GhUserDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::GhUserDto> {};
// This line keeps includers from instantiating the codec's non-inline members themselves. They
// rely on the matching definition in pr_account_codecs.cpp, and without it the program fails to
// link.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::GhUserDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::GithubAccessFailure>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::GithubAccessFailure> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::GithubAccessFailure>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::AzureAuthFailure>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::AzureAuthFailure> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::AzureAuthFailure>;
// The codec of the union has to handle `GhUserDto` and both failure enums as nested values, so
// their `Codec` specializations stand above this one.
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PatProbeDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::PatProbeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PatProbeDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::AzureConnectionResult>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::AzureConnectionResult> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::AzureConnectionResult>;
}  // namespace veltrix::record
