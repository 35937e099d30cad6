#pragma once
// The contents operations the pull-request flows call at the repository level: a
// file's blob name or record at a reference, and a file written or deleted as one
// commit on a branch, on GitHub (app/pr/client/contents.hpp) or Azure DevOps by the
// provider client's form. Tasks; the work runs on blocking workers holding a share of
// the caller's read lease, and an Azure DevOps task is cancelled once the wait ends.
#include <expected>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/client/records.hpp"
#include "app/pr/provider_client.hpp"

namespace veltrix_lib::pr::repository {

inline constexpr std::string_view kInvalidFileEncodingText = "Invalid file encoding";

// The blob name of `path` at `ref`.
asio::awaitable<std::expected<std::string, client::GhError>> get_contents(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string path, std::string ref);

// The file record of `path` at `ref`, its content not decoded.
asio::awaitable<std::expected<client::GhContentsFileWithBody, client::GhError>> get_contents_at_ref(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string path, std::string ref);

// The bytes of `path` at `ref`, whole: GitHub's raw read, or the Azure DevOps file read.
asio::awaitable<std::expected<std::string, client::GhError>> get_raw_contents_at_ref(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string path, std::string ref);

struct ContentsWrite {
  std::string path;
  std::string branch;
  std::string content;  // standard base64 with padding
  std::string message;
  std::optional<std::string> sha;  // the blob replaced; none creates the file
};

// Writes the file as one commit: the written blob's name. For Azure DevOps `content`
// must be canonical base64, else the validation failure "Invalid file encoding" before
// any task starts.
asio::awaitable<std::expected<std::string, client::GhError>> put_contents(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, ContentsWrite write);

// Deletes blob `sha` at `path` as one commit on `branch`.
asio::awaitable<std::expected<void, client::GhError>> delete_contents(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string path, std::string branch, std::string sha, std::string message);

}  // namespace veltrix_lib::pr::repository
