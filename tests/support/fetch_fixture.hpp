#pragma once
// A data clone that looks like a GitHub clone and still fetches and pulls without a
// network: its origin stays "https://github.com/o/r.git", and a git wrapper first on
// PATH maps that URL to a local bare repository for `fetch` and `pull` only (a
// configured `insteadOf` would also change what `git remote get-url` prints). The
// system configuration of `GitRepos` allows only the file transport.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"
#include "support/git_repo.hpp"

namespace veltrix::testing {

class FetchFixture {
 public:
  static constexpr std::string_view origin_url = "https://github.com/o/r.git";

  // A bare origin whose main holds `files`, and the data clone of it.
  explicit FetchFixture(const std::map<std::string, std::string>& files = {{"a.md", "a\n"}});

  const GitRepos& repos() const { return repos_; }
  const std::filesystem::path& clone() const { return clone_; }
  const std::filesystem::path& bare() const { return bare_; }
  // The folder of the wrapper; a test may put more programs beside it.
  const std::filesystem::path& bin() const { return bin_; }

  // Commits `files` to the origin's main from another clone, as a colleague would.
  void advance_origin(const std::map<std::string, std::string>& files,
                      const std::string& message = "upstream") const;
  // Deletes `paths` from the origin's main in one commit, from that other clone.
  void remove_from_origin(const std::vector<std::string>& paths, const std::string& message = "upstream") const;

  // What the application's git runner gets: the wrapper first on PATH, the private home,
  // and no GIT_AUTHOR_*, GIT_COMMITTER_* or EMAIL (git honours them over the config).
  platform::Environment environment() const;

 private:
  GitRepos repos_;
  std::filesystem::path bare_;
  std::filesystem::path clone_;
  std::filesystem::path upstream_;
  std::filesystem::path bin_;
};

// Writes into `folder` a git that maps `origin_url` to the bare repository whose path
// `bare_file` holds, read at every `fetch` and `pull` (plain git while the file is
// absent), and runs every other command as it is. Returns `folder`.
std::filesystem::path write_fetch_wrapper(const std::filesystem::path& folder, std::string_view origin_url,
                                          const std::filesystem::path& bare_file);

// `environment` without the variables that give git an identity outside its config.
platform::Environment without_identity(platform::Environment environment);

}  // namespace veltrix::testing
