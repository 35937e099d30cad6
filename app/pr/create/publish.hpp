#pragma once
// The publication of one bucket of a pull-request creation: its branch at main's tip,
// one commit per file change, one atomic commit per rename, the pull request against
// "main", the optional hold for review, then the local records and the settlement of
// the write-ahead publication record. Remote writes run one at a time and stop at the
// first failure; nothing is retried or undone, so a failure leaves the record for the
// inspection of the interrupted publication.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/pr/create/change_set.hpp"
#include "app/pr/create/publication_error.hpp"
#include "app/pr/provider_client.hpp"
#include "app/pr/publication.hpp"

namespace veltrix_lib::pr::create {

// One bucket's inputs; every reference outlives the call.
struct BucketPublication {
  const ProviderClient& provider;
  const repository_access::RepositoryLease& lease;
  std::string owner;
  std::string repo;
  std::string branch;  // under the session's "veltrix/<login>/"
  std::string base;    // main's tip as the caller read it
  // The planned operations, then the caller's path-only side files.
  const std::vector<ExpandedOp>& operations;
  const std::vector<ExpandedRename>& renames;
  const publication::PublicationRecord& written;  // saved before the call; holds the approved bytes
  const ipc::dto::pr::PrBucketSpec& bucket;       // its title and description
  bool hold_for_review = false;
  std::filesystem::path data_root;  // the data clone, for reads of `origin/main`
  git::GitRunner git;
};

// What the run collects across its buckets; the call appends to both.
struct CreatedPulls {
  std::vector<std::uint32_t> hold_failed;  // created, but the hold request failed
  std::vector<ipc::dto::pr::PrSummaryDto> summaries;
};

// Publishes `in`: the branch; each operation (a delete with main's blob, a create with
// none, an update with main's blob when it can be read) with the approved bytes and its
// `auto_message`; each rename on the branch's tip, read once after the file changes,
// or on `base` without any; the pull request; on Azure DevOps with `hold_for_review`
// the "no-auto-merge" label, whose failure only lists the number in `out.hold_failed`.
// Then the attribution (`persist_pr_attribution`), the `pr_created` event (a log or
// send failure dropped), the summary appended to `out.summaries`, `cache_created_prs`
// of all of them, and the record cleared. A remote failure is mapped with its step's
// context phrase; a missing approved text is the validation failure "Approved
// publication content unavailable" with no request for that file; the local steps fail
// as storage errors.
asio::awaitable<std::expected<void, PublicationError>> publish_branch_and_pull(lib::App& app, BucketPublication in,
                                                                               CreatedPulls& out);

}  // namespace veltrix_lib::pr::create
