#pragma once
// The contents requests of the GitHub REST API: a file's blob name or record at a
// reference, and a file written or deleted as one commit on a branch. The file's path
// goes in through `encode_path`, so a "#", "?" or "%" in a file name stays part of it
// and a "." or ".." segment is refused before anything is sent; the owner and the
// repository go in as they are. The reference is encoded by `encode_path` too, so a
// branch keeps its "/"s. Blocking: run them on the blocking pool.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/pr/client/error.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/client/records.hpp"

namespace veltrix_lib::pr::client {

inline constexpr std::string_view kIdentityRequiredText = "Configure the repository's Git author and committer";

// "/repos/{owner}/{repo}/contents/" and the encoded `path`.
std::string contents_path(std::string_view owner, std::string_view repo, std::string_view path);

// GET of the file at `ref`: its blob name. A missing file is the not-found failure; a
// folder (the service answers a list) is `InvalidResponse`.
std::expected<std::string, GhError> get_contents(const GithubClient& client, std::string_view owner,
                                                 std::string_view repo, std::string_view path, std::string_view ref);

// The same request: the whole record, its content as the service sent it.
std::expected<GhContentsFileWithBody, GhError> get_contents_at_ref(const GithubClient& client, std::string_view owner,
                                                                   std::string_view repo, std::string_view path,
                                                                   std::string_view ref);

// PUT of `content` (base64) on `branch`, replacing blob `sha` when given, with the
// client's Git identity as author and committer: the written blob's name. Without an
// identity the validation failure `kIdentityRequiredText`, nothing sent.
std::expected<std::string, GhError> put_contents(const GithubClient& client, std::string_view owner,
                                                 std::string_view repo, std::string_view path, std::string_view branch,
                                                 std::string_view content, std::string_view message,
                                                 std::optional<std::string_view> sha);

// DELETE of blob `sha` at `path` on `branch`, with the same identity rule; the answer's
// body is not read.
std::expected<void, GhError> delete_contents(const GithubClient& client, std::string_view owner,
                                             std::string_view repo, std::string_view path, std::string_view branch,
                                             std::string_view sha, std::string_view message);

}  // namespace veltrix_lib::pr::client
