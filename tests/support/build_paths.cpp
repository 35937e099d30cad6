#include "support/build_paths.hpp"

namespace veltrix::testing {

std::filesystem::path fixtures_dir() { return VELTRIX_TEST_FIXTURES; }

std::filesystem::path binary_dir() { return VELTRIX_BINARY_DIR; }

}  // namespace veltrix::testing
