#pragma once
// The content hashes of a pull request's files as they stand at a reference, each read
// through the contents read and accepted only when the service returns exactly the blob
// the file list announced, so that a branch that moved after the list was read is
// noticed instead of hashed. A task; the reads run one after another.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/client/records.hpp"
#include "app/pr/provider_client.hpp"

namespace veltrix_lib::pr::repository_recovery {

inline constexpr std::string_view kContentChanged =
    "PR file content changed or cannot be verified; refresh before choosing";
inline constexpr std::string_view kInvalidEncoding = "Invalid repository file encoding";

struct FileContentHash {
  std::string filename;
  std::string hash;  // `file_hash_for_sync` of the file's bytes
  friend bool operator==(const FileContentHash&, const FileContentHash&) = default;
};

// The bytes of a contents record's `content`: every Unicode white-space character
// removed, the rest canonical standard base64; none otherwise.
std::optional<std::string> decode_contents(std::string_view content);

// One {filename, hash} per file, in order: a "removed" file has the hash of the empty
// text without a request; any other is read at `ref`, and its blob must be the listed
// `sha` with the encoding "base64" (else the validation failure "PR file content
// changed or cannot be verified; refresh before choosing"), its content decodable
// (else the network failure "Invalid repository file encoding"). The first failure,
// a read's own included, ends the whole list.
asio::awaitable<std::expected<std::vector<FileContentHash>, client::GhError>> verify_file_content(
    lib::App& app, repository_access::RepositoryLease lease, ProviderClient provider,
    std::vector<client::GhPullFile> files, std::string owner, std::string repo, std::string ref);

}  // namespace veltrix_lib::pr::repository_recovery
