/*
 * Turns path macros set at compile time into paths; the git configuration is located relative to
 * the fixtures folder's parent.
 */
#include "support/build_paths.hpp"

namespace veltrix::testing {

std::filesystem::path fixtures_dir() { return VELTRIX_TEST_FIXTURES; }

std::filesystem::path binary_dir() { return VELTRIX_BINARY_DIR; }

std::filesystem::path offline_git_config() {
  return std::filesystem::path(VELTRIX_TEST_FIXTURES).parent_path() / "support" / "offline.gitconfig";
}

}  // namespace veltrix::testing
