/*
 * Checks the address for one of two host prefixes, then hands what follows to the splitter, which
 * knows nothing of hosts.
 */
#include "core/github_origin.hpp"

#include "platform/unicode.hpp"

namespace veltrix {

std::optional<GitHubRepository> parse_github_origin(std::string_view url) {
  url = platform::trim_white_space(url);
  const std::string https_prefix = "https://" + std::string(github_web_host) + "/";
  const std::string scp_prefix = "git@" + std::string(github_web_host) + ":";
  if (url.starts_with(https_prefix)) return split_github_owner_repo(url.substr(https_prefix.size()));
  if (url.starts_with(scp_prefix)) return split_github_owner_repo(url.substr(scp_prefix.size()));
  return std::nullopt;
}

std::optional<GitHubRepository> split_github_owner_repo(std::string_view rest) {
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // Slashes go first, so "o/r.git/" still loses its ".git"; only one is cut, and "o/r.git.git"
  // gives "r.git".
  if (rest.size() >= 4 && rest.ends_with(".git")) rest.remove_suffix(4);
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view owner = rest.substr(0, slash);
  std::string_view repo = rest.substr(slash + 1);
  // The split is at the first slash, so "a/b/c" leaves "b/c" as the repository and is refused.
  if (owner.empty() || repo.empty() || repo.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  return GitHubRepository{std::string(owner), std::string(repo)};
}

}  // namespace veltrix
