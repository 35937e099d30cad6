#pragma once
// The publication phase of a pull-request update: the branch tip, the write-ahead
// record, one commit per file change through the contents operations, one atomic commit
// per rename, then the attribution, "pr_updated", the poller's wake-up and the record
// cleared. Requests run one at a time; from the record on, a failure is never returned
// as such: the stored record is inspected and its review is the answer.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_origin.hpp"
#include "app/ipc/dto/pr_outcomes.hpp"
#include "app/lib/app.hpp"
#include "app/pr/create/change_set.hpp"
#include "app/pr/create/publication_error.hpp"
#include "app/pr/provider_client.hpp"

namespace veltrix_lib::lib {
class PollWake;  // app/lib/poll_wait.hpp
}

namespace veltrix_lib::pr::update {

// The checked update; every reference outlives the call.
struct UpdatePublication {
  const ProviderClient& provider;
  const repository_access::RepositoryLease& lease;
  ipc::dto::pr::RepoOriginDto origin;
  std::filesystem::path state_file;  // the bound PR state file
  std::uint32_t pr_number = 0;
  const ipc::dto::pr::PrSummaryDto& cached;  // its `branch` is the head branch
  const std::optional<std::string>& commit_message;
  // The planned operations, then the path-only side files.
  const std::vector<create::ExpandedOp>& operations;
  const std::vector<create::ExpandedRename>& renames;
  std::filesystem::path data_root;
  git::GitRunner git;
  std::shared_ptr<lib::PollWake> poll_notify;
};

// Reads the branch tip (an absent branch: not-found "PR branch not found"), collects the
// publication files (storage with their text) and stores the record (storage); each of
// these failures is the result. Then each operation reads its path at the branch: a
// delete sends a DELETE with the blob found, or nothing when the branch lacks the path;
// a create or update sends a PUT with the approved bytes, with the blob found or none.
// Each carries `commit_message` when given, else its `auto_message`. Renames are
// committed on the tip read again, each on the one before, with `auto_rename_message`.
// "pr_updated" counts the commits made (one per PUT or DELETE, one per rename). The
// answer is `Updated` with the summary, or after any later failure `PublicationReview`
// with the inspection of the stored record, which stays unless the inspection settles it.
asio::awaitable<std::expected<ipc::dto::pr::PrUpdateOutcomeDto, create::PublicationError>> publish_update(
    lib::App& app, UpdatePublication in);

}  // namespace veltrix_lib::pr::update
