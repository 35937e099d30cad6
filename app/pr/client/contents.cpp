/*
 * Reads, writes and deletes single repository files through GitHub's contents endpoint. All four
 * operations build their URL with `contents_path`; the reads name a ref in the query, while the
 * writes name a branch in a JSON body. The blob `sha` ties them together: `get_contents` and
 * `put_contents` return it, and a later update or delete passes it back to say which version it
 * replaces.
 */
#include "app/pr/client/contents.hpp"

#include "app/pr/client/request_bodies.hpp"

namespace veltrix_lib::pr::client {
namespace {

// A local refusal, reported as a validation failure although no request was sent.
GhError identity_required() { return GhError{GhError::Validation{GhErrorText{std::string(kIdentityRequiredText), {}}}}; }

// Shared by both readers, which differ only in the record they parse from the response. The ref is
// encoded here because a branch name may hold characters that a query cannot carry.
std::expected<veltrix::platform::http::Response, GhError> read_at_ref(const GithubClient& client,
                                                                      std::string_view owner, std::string_view repo,
                                                                      std::string_view path, std::string_view ref) {
  return client.send(GithubRequest{
      .method = "GET", .path = contents_path(owner, repo, path), .query = {{"ref", encode_path(ref)}}});
}

}  // namespace

// Only `path` is encoded; `owner` and `repo` go in unchanged, so the caller must pass names that
// fit a URL.
std::string contents_path(std::string_view owner, std::string_view repo, std::string_view path) {
  std::string out = "/repos/";
  out.append(owner).append("/").append(repo).append("/contents/").append(encode_path(path));
  return out;
}

std::expected<std::string, GhError> get_contents(const GithubClient& client, std::string_view owner,
                                                 std::string_view repo, std::string_view path, std::string_view ref) {
  auto response = read_at_ref(client, owner, repo, path, ref);
  if (!response) return std::unexpected(std::move(response.error()));
  auto file = read_record<GhContentsFile>(*response);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(file->sha);
}

std::expected<GhContentsFileWithBody, GhError> get_contents_at_ref(const GithubClient& client, std::string_view owner,
                                                                   std::string_view repo, std::string_view path,
                                                                   std::string_view ref) {
  auto response = read_at_ref(client, owner, repo, path, ref);
  if (!response) return std::unexpected(std::move(response.error()));
  return read_record<GhContentsFileWithBody>(*response);
}

std::expected<std::string, GhError> put_contents(const GithubClient& client, std::string_view owner,
                                                 std::string_view repo, std::string_view path, std::string_view branch,
                                                 std::string_view content, std::string_view message,
                                                 std::optional<std::string_view> sha) {
  // Checked before the body is built, since both the author and the committer are taken from this
  // identity.
  if (!client.git_identity) return std::unexpected(identity_required());
  // Without a `sha` the request can only create a file; GitHub refuses it when the path already
  // exists on the branch. `content` is copied as given, with no encoding at this point.
  const GhContentsPut body{git_person(client.git_identity->author), git_person(client.git_identity->committer),
                           std::string(message), std::string(content), std::string(branch),
                           sha ? std::optional<std::string>(*sha) : std::nullopt};
  auto response = client.send(GithubRequest{.method = "PUT", .path = contents_path(owner, repo, path),
                                            .json_body = veltrix::record::to_json_text(body)});
  if (!response) return std::unexpected(std::move(response.error()));
  auto written = read_record<GhContentsPutResponse>(*response);
  if (!written) return std::unexpected(std::move(written.error()));
  // The new blob's `sha`, which the next write to the same path needs in place of the old one.
  return std::move(written->content.sha);
}

// Unlike in `put_contents`, `sha` is required, because a delete must name the blob it removes.
std::expected<void, GhError> delete_contents(const GithubClient& client, std::string_view owner,
                                             std::string_view repo, std::string_view path, std::string_view branch,
                                             std::string_view sha, std::string_view message) {
  if (!client.git_identity) return std::unexpected(identity_required());
  const GhContentsDelete body{git_person(client.git_identity->author), git_person(client.git_identity->committer),
                              std::string(message), std::string(branch), std::string(sha)};
  auto response = client.send(GithubRequest{.method = "DELETE", .path = contents_path(owner, repo, path),
                                            .json_body = veltrix::record::to_json_text(body)});
  if (!response) return std::unexpected(std::move(response.error()));
  // The response body is not read; a successful send is the whole result.
  return {};
}

}  // namespace veltrix_lib::pr::client
