/*
 * Hashes the files of a pull request one by one, awaiting a contents read for each file that was
 * not removed. A record has to match the listed blob and declare base64 before `decode_contents`
 * turns its text into bytes for hashing. Hashes gathered before a failure are dropped with the
 * list, so callers get a complete result or an error.
 */
#include "app/pr/repository_recovery.hpp"

#include <utility>

#include "app/pr/repository_contents.hpp"
#include "core/base64.hpp"
#include "core/content_hash.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::repository_recovery {
namespace {

using client::GhError;
using client::GhErrorText;

GhError fixed_failure(bool validation, std::string_view text) {
  GhErrorText local{std::string(text), {}};
  if (validation) return GhError{GhError::Validation{std::move(local)}};
  return GhError{GhError::Network{std::move(local)}};
}

}  // namespace

std::optional<std::string> decode_contents(std::string_view content) {
  std::string compact;
  compact.reserve(content.size());
  std::size_t pos = 0;
  while (pos < content.size()) {
    // Keeps where the character began, since `next_scalar` moves `pos` past it. Bytes that form no
    // scalar are copied unchanged, leaving the decoder to refuse them. For example, `QUJD`, a line
    // break and `RA==` compact to `QUJDRA==`, which decodes to `ABCD`.
    const std::size_t start = pos;
    const auto scalar = veltrix::platform::next_scalar(content, pos);
    if (scalar && veltrix::platform::is_white_space(*scalar)) continue;
    compact.append(content.substr(start, pos - start));
  }
  return veltrix::base64_decode(compact);
}

asio::awaitable<std::expected<std::vector<FileContentHash>, GhError>> verify_file_content(
    lib::App& app, repository_access::RepositoryLease lease, ProviderClient provider,
    std::vector<client::GhPullFile> files, std::string owner, std::string repo, std::string ref) {
  std::vector<FileContentHash> hashes;
  hashes.reserve(files.size());
  for (client::GhPullFile& file : files) {
    // A file without a status is treated as present and is read.
    if (file.status && *file.status == "removed") {
      hashes.push_back({std::move(file.filename), veltrix::file_hash_for_sync("")});
      continue;
    }
    auto contents = co_await repository::get_contents_at_ref(app, lease, provider, owner, repo, file.filename, ref);
    if (!contents) co_return std::unexpected(std::move(contents.error()));
    // Checked before decoding, so content of another blob is not hashed under this file's name.
    if (contents->sha != file.sha || contents->encoding != "base64") {
      co_return std::unexpected(fixed_failure(true, kContentChanged));
    }
    auto bytes = decode_contents(contents->content);
    if (!bytes) co_return std::unexpected(fixed_failure(false, kInvalidEncoding));
    hashes.push_back({std::move(file.filename), veltrix::file_hash_for_sync(*bytes)});
  }
  co_return hashes;
}

}  // namespace veltrix_lib::pr::repository_recovery
