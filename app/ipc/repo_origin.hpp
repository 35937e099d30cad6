#pragma once
// What the origin reader (app/git/origin.hpp) answers: the recognised origin, or why a
// clone does not qualify. Kept below the git layer because the wire records carry it.
#include <optional>
#include <string>
#include <variant>

namespace veltrix_lib::git {

struct RepoOrigin {
  std::string owner;  // the GitHub owner, or the Azure DevOps project
  std::string repo;
  std::string default_branch;            // always "main" when accepted
  std::optional<std::string> azure_url;  // the parsed clone URL, for an Azure DevOps Server
  friend bool operator==(const RepoOrigin&, const RepoOrigin&) = default;
};

// Why a clone does not qualify, one variant per text the set-up wizard shows.
namespace detect_origin_error {
struct Unavailable {  // the command's worker failed
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
struct NotGitRepo {  // no `.git` folder
  friend bool operator==(const NotGitRepo&, const NotGitRepo&) = default;
};
struct GitFailed {  // git did not answer: it could not start, failed or ran out of time
  std::string message;
  friend bool operator==(const GitFailed&, const GitFailed&) = default;
};
struct NoOrigin {  // the origin address cannot be read
  friend bool operator==(const NoOrigin&, const NoOrigin&) = default;
};
struct NotGitHub {  // neither a GitHub nor an Azure DevOps Server origin
  std::string host;
  friend bool operator==(const NotGitHub&, const NotGitHub&) = default;
};
struct DefaultBranchNotMain {
  std::string branch;
  friend bool operator==(const DefaultBranchNotMain&, const DefaultBranchNotMain&) = default;
};
}  // namespace detect_origin_error

using DetectOriginError =
    std::variant<detect_origin_error::Unavailable, detect_origin_error::NotGitRepo,
                 detect_origin_error::NoOrigin, detect_origin_error::NotGitHub,
                 detect_origin_error::DefaultBranchNotMain, detect_origin_error::GitFailed>;

}  // namespace veltrix_lib::git
