#pragma once
// The pull-request state of the data files, as the pull-request runtime keeps it and
// the side files' status reads it (app/pr/pr_state.hpp saves and loads it).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace veltrix_lib::pr::pr_state {

// The pull-request state of one file; every member is written, an absent one as null.
struct FilePrState {
  std::optional<std::uint32_t> pending_pr;     // the open pull request that carries it
  std::optional<std::string> last_pushed_sha;  // content hash of what was last pushed
  bool conflict = false;                       // conflicts with upstream main
  friend bool operator==(const FilePrState&, const FilePrState&) = default;
};

// Keyed by the file's data-relative path written with "/".
using FilePrStates = std::map<std::string, FilePrState>;

}  // namespace veltrix_lib::pr::pr_state
