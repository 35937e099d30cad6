#pragma once
// Git identity records on the wire. `GitIdentityContext`: the clone whose git identity
// is to be configured, as the core issued it in an "identity_required" outcome and as
// the interface hands it back as the `context` argument of `configure_git_identity`;
// read from an object only, both keys required and both strings.
// `GitIdentitySaveResult`: the answer of `configure_git_identity`, tagged by "status".
#include <string>
#include <variant>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::git_identity {

inline constexpr const char* kGitIdentityModule = "veltrix_lib::ipc::dto::git_identity";

struct GitIdentityContext {
  std::string directory;   // the data clone's folder
  std::string generation;  // the pull-request runtime's generation counter, in decimal
  friend bool operator==(const GitIdentityContext&, const GitIdentityContext&) = default;
};

struct GitIdentitySaveResult {
  struct Saved {
    std::string author;     // "name <email>" as git reports it afterwards
    std::string committer;  // likewise
    friend bool operator==(const Saved&, const Saved&) = default;
  };
  struct RepositoryChanged {
    friend bool operator==(const RepositoryChanged&, const RepositoryChanged&) = default;
  };
  struct Invalid {
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  struct Busy {
    friend bool operator==(const Busy&, const Busy&) = default;
  };
  struct Unavailable {
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  struct Failed {
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Saved, RepositoryChanged, Invalid, Busy, Unavailable, Failed> value;
  friend bool operator==(const GitIdentitySaveResult&, const GitIdentitySaveResult&) = default;
};

}  // namespace veltrix_lib::ipc::dto::git_identity

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::git_identity::GitIdentityContext>
inline const auto record_of<Self> = [] {
  using C = Self;
  return record("GitIdentityContext", veltrix_lib::ipc::dto::git_identity::kGitIdentityModule, object_only,
                field("directory", &C::directory), field("generation", &C::generation));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::git_identity::GitIdentitySaveResult>
inline const auto record_of<Self> = [] {
  using R = Self;
  return tagged_union(
      "GitIdentitySaveResult", veltrix_lib::ipc::dto::git_identity::kGitIdentityModule, &R::value, tag("status"),
      rename_all(snake_case),
      variant<typename R::Saved>("Saved", "", field("author", &R::Saved::author), field("committer", &R::Saved::committer)),
      variant<typename R::RepositoryChanged>("RepositoryChanged", ""), variant<typename R::Invalid>("Invalid", ""),
      variant<typename R::Busy>("Busy", ""),
      variant<typename R::Unavailable>("Unavailable",
                              " The repository context could not be checked; no clone-local setting was written."),
      variant<typename R::Failed>("Failed", " Some clone-local settings may have been written. No commit was made."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in git_identity_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::git_identity::GitIdentityContext>
    : CompiledCodec<veltrix_lib::ipc::dto::git_identity::GitIdentityContext> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::git_identity::GitIdentityContext>;
template <>
struct Codec<veltrix_lib::ipc::dto::git_identity::GitIdentitySaveResult>
    : CompiledCodec<veltrix_lib::ipc::dto::git_identity::GitIdentitySaveResult> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::git_identity::GitIdentitySaveResult>;
}  // namespace veltrix::record
