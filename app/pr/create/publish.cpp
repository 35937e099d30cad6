/*
 * Writes one bucket to the hosting service step by step and, once its pull request exists, records
 * it locally. The branch, the file commits, the rename commits and the pull request follow in that
 * order, and one list collects what was pushed with the hash of each file; the attribution and the
 * summary are both built from it. Contents come from the saved publication record, not from the
 * working tree. A failed step, apart from the hold and the event, returns at once, and the record
 * is cleared only at the very end.
 */
#include "app/pr/create/publish.hpp"

#include <utility>

#include "app/pr/client/git_data.hpp"
#include "app/pr/create/attribution.hpp"
#include "app/pr/create/cache.hpp"
#include "app/pr/create/messages.hpp"
#include "app/pr/log.hpp"
#include "app/pr/repository_contents.hpp"
#include "app/pr/repository_git_data.hpp"
#include "app/pr/repository_pulls.hpp"
#include "core/base64.hpp"
#include "core/content_hash.hpp"

namespace veltrix_lib::pr::create {
namespace {

using client::GhError;
using ipc::dto::pr::PrFileOp;
using Result = std::expected<void, PublicationError>;

std::unexpected<PublicationError> remote(GhError error, std::string_view context) {
  return std::unexpected(repository_error_to_publication_error_with_context(std::move(error), context));
}

std::unexpected<PublicationError> storage(std::string message) {
  return std::unexpected(PublicationError{PublicationError::Storage{std::move(message)}});
}

std::unexpected<PublicationError> validation(std::string message) {
  return std::unexpected(PublicationError{PublicationError::Validation{std::move(message)}});
}

std::string ticked(std::string_view path) { return "`" + std::string(path) + "`"; }

}  // namespace

asio::awaitable<Result> publish_branch_and_pull(lib::App& app, BucketPublication in, CreatedPulls& out) {
  const auto& provider = in.provider;
  const auto& lease = in.lease;
  // The file and rename commits below all go to this branch; "main" is named just for reads and as
  // the target of the pull request.
  if (auto made = co_await repository::create_ref(app, lease, provider, in.owner, in.repo, in.branch, in.base); !made) {
    co_return remote(std::move(made.error()), "create_ref failed");
  }

  std::vector<PushedFile> pushed;
  // A file operation adds one entry and a rename two: three operations and two renames reserve 3 +
  // 2 * 2 = 7.
  pushed.reserve(in.operations.size() + 2 * in.renames.size());
  for (const ExpandedOp& op : in.operations) {
    const std::string& path = op.relative_path;
    if (op.operation == PrFileOp::Delete) {
      // Unlike the update below, a delete does not go on without main's blob, so a failed read
      // ends the publication.
      auto blob = co_await repository::get_contents(app, lease, provider, in.owner, in.repo, path, "main");
      if (!blob) co_return remote(std::move(blob.error()), "get_contents for delete-on-main failed for " + ticked(path));
      auto deleted = co_await repository::delete_contents(app, lease, provider, in.owner, in.repo, path, in.branch,
                                                          std::move(*blob), auto_message(2, op.id, path));
      if (!deleted) co_return remote(std::move(deleted.error()), "delete_contents failed for " + ticked(path));
      // A removed file is recorded with the hash of empty text; the old path of a rename is
      // treated the same way.
      pushed.push_back({op.id, path, veltrix::file_hash_for_sync(""), PrFileOp::Delete});
      continue;
    }
    auto text = publication::approved_content(in.written, path);
    if (!text) co_return validation(std::move(text.error()));
    // Taken over the approved text itself, not over the base64 form that is sent.
    std::string hash = veltrix::file_hash_for_sync(*text);
    // Starts without a blob, which is how a create is sent; an update fills it in below when it
    // can.
    repository::ContentsWrite write{path, in.branch, veltrix::base64_encode(*text),
                                    auto_message(op.operation == PrFileOp::Create ? 0 : 1, op.id, path), std::nullopt};
    if (op.operation == PrFileOp::Update) {
      // Without main's blob the server decides whether the write may replace the file.
      if (auto blob = co_await repository::get_contents(app, lease, provider, in.owner, in.repo, path, "main")) {
        write.sha = std::move(*blob);
      }
    }
    if (auto put = co_await repository::put_contents(app, lease, provider, in.owner, in.repo, std::move(write)); !put) {
      co_return remote(std::move(put.error()), "put_contents failed for " + ticked(path));
    }
    pushed.push_back({op.id, path, std::move(hash), op.operation});
  }

  if (!in.renames.empty()) {
    // Without file changes the branch still stands at `base`. With them it has moved on, and since
    // the loop above keeps no commit ids, the tip has to be read back.
    std::string parent = in.base;
    if (!in.operations.empty()) {
      auto tip = co_await client::get_branch(app, lease, provider, in.owner, in.repo, in.branch);
      if (!tip) co_return remote(std::move(tip.error()), "read branch tip for rename failed");
      // The request succeeded but named no branch, so this is reported as not found rather than as
      // a failed request.
      if (!*tip) {
        co_return std::unexpected(PublicationError{PublicationError::Repository{
            ipc::dto::pr_publication::PrPublicationFailure::NotFound,
            "branch " + ticked(in.branch) + " vanished before rename commit"}});
      }
      parent = std::move(**tip);
    }
    for (const ExpandedRename& rename : in.renames) {
      auto text = publication::approved_content(in.written, rename.new_path);
      if (!text) co_return validation(std::move(text.error()));
      std::string hash = veltrix::file_hash_for_sync(*text);
      repository::RenameCommit commit{in.branch,       parent,
                                      rename.old_path, rename.new_path,
                                      std::string(*text), auto_rename_message(rename.old_id, rename.new_id)};
      auto made = co_await repository::commit_rename(app, lease, provider, in.owner, in.repo, std::move(commit));
      if (!made) co_return remote(std::move(made.error()), "Atomic rename failed");
      // The next rename has to build on this commit: two renames form the chain parent, first,
      // second. Reusing the old parent would leave the first rename out of the second one's
      // history.
      parent = std::move(*made);
      // An entry holds a single path, so a rename is recorded as a delete of the old file and a
      // create of the new one.
      pushed.push_back({rename.old_id, rename.old_path, veltrix::file_hash_for_sync(""), PrFileOp::Delete});
      pushed.push_back({rename.new_id, rename.new_path, std::move(hash), PrFileOp::Create});
    }
  }

  auto pull = co_await repository::create_pull(app, lease, provider, in.owner, in.repo, in.bucket.title,
                                               in.bucket.description, in.branch, "main");
  if (!pull) co_return remote(std::move(pull.error()), "create_pull failed");
  if (in.hold_for_review) {
    // A pull request left without its hold is still created; the caller reports it.
    if (auto held = co_await repository::hold_for_review(app, lease, provider, pull->number); !held) {
      out.hold_failed.push_back(pull->number);
    }
  }

  // The pull request exists from here on. A failure in the local steps still returns an error with
  // the record in place, so that the caller inspects the result instead of publishing again.
  if (auto recorded = persist_pr_attribution(app, in.git, pull->number, pushed, in.data_root); !recorded) {
    co_return storage(std::move(recorded.error()));
  }
  ipc::dto::pr::PrSummaryDto summary = created_pull_summary(*pull, in.branch, pushed);
  (void)log::log_and_emit(app, log::PrEvent{ipc::dto::pr_events::PrCreated{summary}});
  out.summaries.push_back(std::move(summary));
  // The cache gets the whole list so far, so after the second bucket it is handed both summaries.
  if (auto cached = cache_created_prs(app, out.summaries); !cached) {
    co_return std::unexpected(std::move(cached.error()));
  }
  // Has to stay last: if the record were cleared earlier, a failure in one of the steps above
  // would leave nothing for an inspection to start from.
  if (auto cleared = publication::clear_publication(in.written.state_file, in.written.intent); !cleared) {
    co_return storage(std::move(cleared.error()));
  }
  co_return Result{};
}

}  // namespace veltrix_lib::pr::create
