#pragma once
// The inspection of a clone picked to become the data folder through a repository
// change: run when the change is prepared, confirmed and activated, each run having to
// find what the first found. Apart from `selection.hpp`, whose many includers need no
// git runner.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data/selection.hpp"
#include "app/git/origin.hpp"

namespace veltrix_lib::data_folder::selection {

// Whether `contexts` and `.git` of `path` are both directories, links followed (a
// `.git` file does not count). Two metadata reads, nothing else.
bool candidate_present(const std::filesystem::path& path);

// A clone picked to become the data folder, as the inspection found it: its canonical
// folder (`realpath`), identity, origin URL as git reports it (trimmed) and parsed origin.
struct Candidate {
  std::filesystem::path path;
  CloneIdentity identity;
  std::string origin_url;
  git::RepoOrigin origin;
  bool operator==(const Candidate&) const = default;
};

// git with `arguments` in `folder` through `git` (scrubbed, 10 s): its standard output
// trimmed of white space. A run that fails or exits non-zero, output that is not UTF-8
// or blank fails with "Could not inspect the local repository".
std::expected<std::string, std::string> read_git_text(const git::GitRunner& git,
                                                      const std::filesystem::path& folder,
                                                      std::vector<std::string> arguments);

// Whether `folder` may become the data folder: the root of a clone with `contexts` and
// `.git`, a GitHub or Azure DevOps Server origin, and an origin HEAD that is `main` or
// unknown. Runs three local git queries and writes nothing. Fails with one fixed text
// per check ("The selected folder is unavailable", "Choose an existing data clone with
// contexts and a .git directory", "Could not identify the selected clone", "Choose the
// root of an existing data clone", "The repository remote is unsupported", "Could not
// inspect the local default branch", "The data repository must use main as its default
// branch", the clone check's texts, or `read_git_text`'s), never with git's output.
std::expected<Candidate, std::string> inspect_candidate(const git::GitRunner& git,
                                                        const std::filesystem::path& folder);

}  // namespace veltrix_lib::data_folder::selection
