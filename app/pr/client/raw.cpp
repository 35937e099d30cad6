/*
 * Fetches one file's bytes with a single GET and hands the body over without passing it through a
 * record decoder.
 */
#include "app/pr/client/raw.hpp"

#include <utility>

#include "app/pr/client/contents.hpp"

namespace veltrix_lib::pr::client::raw {

std::expected<std::string, GhError> get_raw_contents(const GithubClient& client, std::string_view owner,
                                                     std::string_view repo, std::string_view path,
                                                     std::string_view ref) {
  // `encode_path` keeps "/", so the reference "fix/a b" goes out as "fix/a%20b"; the frame adds no
  // encoding of its own.
  auto response = client.send(GithubRequest{.method = "GET",
                                            .path = contents_path(owner, repo, path),
                                            .query = {{"ref", encode_path(ref)}},
                                            .accept = kRawAccept});
  if (!response) return std::unexpected(std::move(response.error()));
  return std::move(response->body);
}

}  // namespace veltrix_lib::pr::client::raw
