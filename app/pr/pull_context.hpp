#pragma once
// The pre-flight shared by the pull of `main` and the batch revert to `main`: a
// signed-in session, the mounted data folder's root and the handle of the write gate
// the caller then tries to take.
#include <expected>
#include <filesystem>
#include <string>

#include "app/lib/app.hpp"
#include "app/pr/write_gate.hpp"

namespace veltrix_lib::pr {

struct PullContext {
  std::filesystem::path root;  // empty when no data folder is mounted
  WriteGateHandle gate;
};

// `ensure_signed_in` ("PR state unavailable", "The Veltrix session is signed out"),
// then the root copied under the workspace lock and the gate handle under the runtime
// lock, each held only for its copy. Fails also with "PrRuntime not managed",
// "Workspace not managed", "Workspace lock poisoned" or "PrRuntime lock poisoned".
std::expected<PullContext, std::string> prepare_pull_context(lib::App& app);

}  // namespace veltrix_lib::pr
