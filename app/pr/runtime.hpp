#pragma once
// The pull-request runtime, as far as the artifact commands need it so far: the
// per-file pull-request state read from `pr-state.json`, keyed by the file's
// data-relative path written with "/". Application-managed behind one mutex ("PrRuntime
// lock poisoned"); the pull-request session fills it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/lib/app.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::pr {

// The pull-request state of one file.
struct FilePrState {
  std::optional<std::uint32_t> pending_pr;     // the open pull request that carries it
  std::optional<std::string> last_pushed_sha;  // content hash of what was last pushed
  bool conflict = false;                       // conflicts with upstream main
  friend bool operator==(const FilePrState&, const FilePrState&) = default;
};

using FilePrStates = std::map<std::string, FilePrState>;

struct PrRuntime {
  FilePrStates files;
};

using ManagedPrRuntime = veltrix::platform::Guarded<PrRuntime>;

inline constexpr std::string_view kPrRuntimePoisoned = "PrRuntime lock poisoned";

}  // namespace veltrix_lib::pr

namespace veltrix_lib::lib {
template <>
inline constexpr std::string_view state_key<pr::ManagedPrRuntime> = "prRuntime";
}
