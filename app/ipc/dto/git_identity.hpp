#pragma once
// Git identity records on the wire. `GitIdentityContext`: the clone whose git identity
// is to be configured, as the core issued it in an "identity_required" outcome and as
// the interface hands it back as the `context` argument of `configure_git_identity`;
// read from an object only, both keys required and both strings.
#include <string>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::git_identity {

inline constexpr const char* kGitIdentityModule = "veltrix_lib::ipc::dto::git_identity";

struct GitIdentityContext {
  std::string directory;   // the data clone's folder
  std::string generation;  // the pull-request runtime's generation counter, in decimal
  friend bool operator==(const GitIdentityContext&, const GitIdentityContext&) = default;
};

}  // namespace veltrix_lib::ipc::dto::git_identity

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::git_identity::GitIdentityContext> = [] {
  using C = veltrix_lib::ipc::dto::git_identity::GitIdentityContext;
  return record("GitIdentityContext", veltrix_lib::ipc::dto::git_identity::kGitIdentityModule, object_only,
                field("directory", &C::directory), field("generation", &C::generation));
}();

}  // namespace veltrix::record
