#pragma once
// Where the fixtures and the build tree are. Only build_paths.cpp is compiled with the
// absolute paths, so the other test objects stay the same in every checkout and the
// compiler cache can share them.
#include <filesystem>

namespace veltrix::testing {

// tests/fixtures of the source tree.
std::filesystem::path fixtures_dir();

// The top of the build tree.
std::filesystem::path binary_dir();

// tests/support/offline.gitconfig: the system git configuration of every test, which
// allows the file transport only.
std::filesystem::path offline_git_config();

}  // namespace veltrix::testing
