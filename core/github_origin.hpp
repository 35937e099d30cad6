#pragma once
// Recognising a git origin address that names a repository on GitHub. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace veltrix {

// The public GitHub web host; the two accepted address prefixes are built from it.
inline constexpr std::string_view github_web_host = "github.com";

struct GitHubRepository {
  std::string owner;  // letter case as written in the address
  std::string repo;
  friend bool operator==(const GitHubRepository&, const GitHubRepository&) = default;
};

// The owner and repository of "https://github.com/<owner>/<repo>" or
// "git@github.com:<owner>/<repo>" (trimmed; trailing "/" and one ".git" allowed). The
// prefix test is exact and case-sensitive; any other form or host gives none.
std::optional<GitHubRepository> parse_github_origin(std::string_view url);

// The owner and repository of the part of a GitHub address after its host prefix:
// trailing "/" removed, then one trailing ".git", then exactly two non-empty parts.
std::optional<GitHubRepository> split_github_owner_repo(std::string_view rest);

}  // namespace veltrix
