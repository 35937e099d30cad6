#pragma once
// The git runner the application's commands run their reads with: the process's own
// environment and the standard time limits, unless a runner was placed in the
// application ("gitRunner"), as a test does to stand in a git that fails or hangs.
#include <string_view>

#include "app/git/runner.hpp"
#include "app/lib/app.hpp"

namespace veltrix_lib::git {

struct ManagedGitRunner {
  static constexpr std::string_view kStateKey = "gitRunner";
  GitRunner runner;
};

// The placed runner, else a fresh `GitRunner()`. Thread-safe.
GitRunner app_git_runner(lib::App& app);

}  // namespace veltrix_lib::git
