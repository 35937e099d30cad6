#pragma once
// The git probe the interface runs before a save: whether the git program can be
// started at all.
#include <expected>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"

namespace veltrix_lib::commands::git_probe {

// Runs `git --version` on a blocking worker, with no working folder and the common
// limit. Succeeds whenever git started (any status, any output, a run past the limit);
// fails only with "git is not invocable: …", or "git_probe task panicked: …".
asio::awaitable<std::expected<std::monostate, std::string>> git_probe(lib::App& app);

}  // namespace veltrix_lib::commands::git_probe
