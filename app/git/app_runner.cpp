#include "app/git/app_runner.hpp"

namespace veltrix_lib::git {

GitRunner app_git_runner(lib::App& app) {
  if (auto placed = app.state<ManagedGitRunner>()) return placed->runner;
  return GitRunner();
}

}  // namespace veltrix_lib::git
