#pragma once
// A fake `git`: a shell script in a folder of its own, to be placed first on PATH.
#include <filesystem>
#include <string>

namespace veltrix::testing {

// Writes `folder`/git as an executable /bin/sh script with `body` after the "#!" line.
// Returns `folder`.
std::filesystem::path write_fake_git(const std::filesystem::path& folder, const std::string& body);

}  // namespace veltrix::testing
