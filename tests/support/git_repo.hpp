#pragma once
// Real git repositories for tests: a private home folder (no user or system
// configuration), a fixed identity, bare origins reached through file:// URLs.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::testing {

class GitRepos {
 public:
  GitRepos();

  const std::filesystem::path& root() const { return dir_.path(); }
  // The environment the test's own git runs with: PATH, the private home, the identity.
  const platform::Environment& environment() const { return environment_; }

  // Runs /usr/bin/git in `folder` and gives its standard output; throws when git fails.
  std::string git(const std::filesystem::path& folder, std::vector<std::string> arguments) const;

  // A bare repository whose default branch is main.
  std::filesystem::path bare(const std::string& name) const;
  // A clone of `origin` through its file:// URL.
  std::filesystem::path clone(const std::filesystem::path& origin, const std::string& name) const;
  // Writes the files (path relative to `folder` -> bytes), stages everything, commits.
  void commit(const std::filesystem::path& folder, const std::map<std::string, std::string>& files,
              const std::string& message = "change") const;
  // A bare origin and a clone whose main (holding `files`) is pushed and fetched.
  std::filesystem::path published_clone(const std::map<std::string, std::string>& files,
                                        const std::string& name = "clone") const;

 private:
  TempDir dir_;
  platform::Environment environment_;
};

}  // namespace veltrix::testing
