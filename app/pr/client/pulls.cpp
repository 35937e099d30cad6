/*
 * Builds each pull-request call from a shared path, sends it and reads the answer into a record.
 * Single reads and writes go straight through `client.send`, lists through `read_all_pages`, which
 * sends the later pages itself. A failed send comes back with its error as it was, before any body
 * is read. Nothing is kept between calls.
 */
#include "app/pr/client/pulls.hpp"

#include "app/pr/client/pages.hpp"
#include "app/pr/client/request_bodies.hpp"
#include "app/pr/pull_file_paths.hpp"

namespace veltrix_lib::pr::client {
namespace {

// Owner "acme" and repository "app" give "/repos/acme/app/pulls". Nothing is encoded or checked
// here; the frame refuses a path with an empty segment, such as an empty owner would make.
std::string pulls_path(std::string_view owner, std::string_view repo) {
  std::string path = "/repos/";
  path.append(owner).append("/").append(repo).append("/pulls");
  return path;
}

std::string pull_path(std::string_view owner, std::string_view repo, std::uint32_t number) {
  return pulls_path(owner, repo) + "/" + std::to_string(number);
}

}  // namespace

std::expected<GhPull, GhError> get_pull(const GithubClient& client, std::string_view owner, std::string_view repo,
                                        std::uint32_t number) {
  auto response = client.send(GithubRequest{.method = "GET", .path = pull_path(owner, repo, number)});
  if (!response) return std::unexpected(std::move(response.error()));
  return read_record<GhPull>(*response);
}

std::expected<std::vector<GhPullFile>, GhError> list_pull_files(const GithubClient& client, std::string_view owner,
                                                                std::string_view repo, std::uint32_t number) {
  // At 100 a page, 250 files take three requests; the second and third take their query from the
  // link, not from here.
  auto files = read_all_pages<GhPullFile>(client, GithubRequest{.method = "GET",
                                                                 .path = pull_path(owner, repo, number) + "/files",
                                                                 .query = {{"per_page", "100"}}});
  if (!files) return std::unexpected(std::move(files.error()));
  // The path step gets the whole list at once, after the last page; a failed page leaves it
  // nothing to work on.
  return repository::pull_file_paths(std::move(*files));
}

std::expected<std::vector<GhPull>, GhError> list_open_pulls(const GithubClient& client, std::string_view owner,
                                                            std::string_view repo) {
  return read_all_pages<GhPull>(client, GithubRequest{.method = "GET",
                                                       .path = pulls_path(owner, repo),
                                                       .query = {{"state", "open"}, {"per_page", "100"}}});
}

std::expected<GhPullCreated, GhError> create_pull(const GithubClient& client, std::string_view owner,
                                                  std::string_view repo, std::string_view title, std::string_view body,
                                                  std::string_view head, std::string_view base) {
  // The members are filled by position: title, body, head, base. All four are strings, so a
  // swapped pair would still compile.
  const GhNewPull pull{std::string(title), std::string(body), std::string(head), std::string(base)};
  auto response = client.send(GithubRequest{
      .method = "POST", .path = pulls_path(owner, repo), .json_body = veltrix::record::to_json_text(pull)});
  if (!response) return std::unexpected(std::move(response.error()));
  return read_record<GhPullCreated>(*response);
}

std::expected<void, GhError> set_pull_state(const GithubClient& client, std::string_view owner, std::string_view repo,
                                            std::uint32_t number, std::string_view state) {
  const GhPullStateChange change{std::string(state)};
  auto response = client.send(GithubRequest{.method = "PATCH", .path = pull_path(owner, repo, number),
                                            .json_body = veltrix::record::to_json_text(change)});
  if (!response) return std::unexpected(std::move(response.error()));
  // Success rests on the checked status alone, so an unexpected body can't turn a change already
  // made into a failure.
  return {};
}

}  // namespace veltrix_lib::pr::client
