/*
 * Asks GitHub for one page of the pull requests whose head is a given branch and parses the reply
 * into records; going through further pages is left to the caller.
 */
#include "app/pr/client/recovery.hpp"

#include "core/form_urlencoded.hpp"

namespace veltrix_lib::pr::client::recovery {

std::expected<std::vector<GhPull>, GhError> list_pulls_by_head(const GithubClient& client, std::string_view owner,
                                                               std::string_view repo, std::string_view branch,
                                                               std::uint32_t page) {
  std::string path = "/repos/";
  path.append(owner).append("/").append(repo).append("/pulls");
  // The search needs the owner in front of the branch: owner "acme" and branch "fix/a" give
  // "acme:fix/a", which enters the query as "acme%3Afix%2Fa".
  std::string head(owner);
  head.append(":").append(branch);
  auto response = client.send(GithubRequest{.method = "GET",
                                            .path = std::move(path),
                                            .query = {{"state", "all"},
                                                      {"head", veltrix::form_urlencoded(head)},
                                                      {"per_page", "100"},
                                                      {"page", std::to_string(page)}}});
  // A failed send hands its own error on unchanged; parsing starts only with a response in hand.
  if (!response) return std::unexpected(std::move(response.error()));
  return read_record_list<GhPull>(*response);
}

}  // namespace veltrix_lib::pr::client::recovery
