/*
 * Carries an update from the branch tip to the final answer in two stages split by the stored
 * publication record. Before the record exists, failures go back to the caller as errors and no
 * commit has been sent. After that, `commit_changes` writes the file commits and then the renames,
 * and its result feeds the attribution and the summary. `Updated` needs the commits, the
 * attribution and the clearing of the record all to succeed; anything less ends in the inspection.
 */
#include "app/pr/update/commits.hpp"

#include <utility>
#include <variant>

#include "app/ipc/dto/pr_events.hpp"
#include "app/lib/poll_wait.hpp"
#include "app/pr/client/git_data.hpp"
#include "app/pr/create/messages.hpp"
#include "app/pr/log.hpp"
#include "app/pr/publication.hpp"
#include "app/pr/publication/inspect.hpp"
#include "app/pr/repository_contents.hpp"
#include "app/pr/repository_git_data.hpp"
#include "app/pr/update/intent_files.hpp"
#include "app/pr/update/records.hpp"
#include "core/base64.hpp"
#include "core/content_hash.hpp"

namespace veltrix_lib::pr::update {
namespace {

using client::GhError;
using create::PublicationError;
using create::PushedFile;
using ipc::dto::pr::PrFileOp;
using ipc::dto::pr::PrUpdateOutcomeDto;
namespace outcome = ipc::dto::pr::outcome;

using Outcome = std::expected<PrUpdateOutcomeDto, PublicationError>;

// A failure once the record is stored: only its arrival matters, the text is dropped.
struct Interrupted {};

// Separates a path the branch lacks, which is a normal case below, from request failures, which
// end the run.
bool is_not_found(const GhError& error) { return std::holds_alternative<GhError::NotFound>(error.value); }

// Maps the operation to the number `auto_message` takes. A new enumerator needs its own case,
// since reaching `std::unreachable` is undefined behaviour.
int verb_of(PrFileOp operation) {
  switch (operation) {
    case PrFileOp::Create: return 0;
    case PrFileOp::Update: return 1;
    case PrFileOp::Delete: return 2;
  }
  std::unreachable();
}

// The two members count different things. One update, one delete of a path already absent and one
// rename give four `pushed` entries (1 + 1 + 2) but a `count` of 2 (1 + 0 + 1).
struct Commits {
  std::vector<PushedFile> pushed;
  std::uint32_t count = 0;  // the commits the branch gained
};

// Steps after the record, up to the attribution; every failure is `Interrupted`.
asio::awaitable<std::expected<Commits, Interrupted>> commit_changes(lib::App& app, const UpdatePublication& in,
                                                                    const publication::PublicationRecord& written) {
  const auto& provider = in.provider;
  const auto& lease = in.lease;
  const std::string& owner = in.origin.owner;
  const std::string& repo = in.origin.repo;
  const std::string& branch = in.cached.branch;
  Commits made;
  for (const create::ExpandedOp& op : in.operations) {
    const std::string& path = op.relative_path;
    // Built afresh for each operation because the request takes it by move; a given commit message
    // is therefore copied each time.
    std::string message = in.commit_message ? *in.commit_message : create::auto_message(verb_of(op.operation), op.id, path);
    if (op.operation == PrFileOp::Delete) {
      auto blob = co_await repository::get_contents(app, lease, provider, owner, repo, path, branch);
      if (blob) {
        auto deleted = co_await repository::delete_contents(app, lease, provider, owner, repo, path, branch,
                                                            std::move(*blob), std::move(message));
        if (!deleted) co_return std::unexpected(Interrupted{});
        ++made.count;
      } else if (!is_not_found(blob.error())) {
        co_return std::unexpected(Interrupted{});
      }
      // Recorded even when the branch already lacked the path, so the attribution still learns of
      // the delete. The hash of empty text stands for the removed content.
      made.pushed.push_back({op.id, path, veltrix::file_hash_for_sync(""), PrFileOp::Delete});
      continue;
    }
    // Content comes from the record and not from disk, so an edit made after the record was stored
    // is neither pushed nor hashed.
    auto text = publication::approved_content(written, path);
    if (!text) co_return std::unexpected(Interrupted{});
    std::string hash = veltrix::file_hash_for_sync(*text);
    repository::ContentsWrite write{path, branch, veltrix::base64_encode(*text), std::move(message), std::nullopt};
    auto blob = co_await repository::get_contents(app, lease, provider, owner, repo, path, branch);
    // The branch decides whether a blob goes along, not the planned operation: a planned create
    // may find the path present, and a planned update may find it gone.
    if (blob) {
      write.sha = std::move(*blob);
    } else if (!is_not_found(blob.error())) {
      co_return std::unexpected(Interrupted{});
    }
    if (auto put = co_await repository::put_contents(app, lease, provider, owner, repo, std::move(write)); !put) {
      co_return std::unexpected(Interrupted{});
    }
    ++made.count;
    made.pushed.push_back({op.id, path, std::move(hash), op.operation});
  }

  if (in.renames.empty()) co_return made;
  // The commits above have moved the branch, so the tip read before the record no longer fits as a
  // parent.
  auto tip = co_await client::get_branch(app, lease, provider, owner, repo, branch);
  if (!tip || !*tip) co_return std::unexpected(Interrupted{});
  std::string parent = std::move(**tip);
  for (const create::ExpandedRename& rename : in.renames) {
    auto text = publication::approved_content(written, rename.new_path);
    if (!text) co_return std::unexpected(Interrupted{});
    std::string hash = veltrix::file_hash_for_sync(*text);
    repository::RenameCommit commit{branch,           parent,           rename.old_path,
                                    rename.new_path,  std::string(*text),
                                    create::auto_rename_message(rename.old_id, rename.new_id)};
    auto committed = co_await repository::commit_rename(app, lease, provider, owner, repo, std::move(commit));
    if (!committed) co_return std::unexpected(Interrupted{});
    // Chains the renames: the next one builds on the commit just made.
    parent = std::move(*committed);
    ++made.count;
    made.pushed.push_back({rename.old_id, rename.old_path, veltrix::file_hash_for_sync(""), PrFileOp::Delete});
    made.pushed.push_back({rename.new_id, rename.new_path, std::move(hash), PrFileOp::Create});
  }
  co_return made;
}

}  // namespace

asio::awaitable<Outcome> publish_update(lib::App& app, UpdatePublication in) {
  const std::string& branch = in.cached.branch;
  auto before = co_await client::get_branch(app, in.lease, in.provider, in.origin.owner, in.origin.repo, branch);
  if (!before) co_return std::unexpected(create::repository_error_to_publication_error(std::move(before.error())));
  if (!*before) {
    co_return std::unexpected(PublicationError{PublicationError::Repository{
        ipc::dto::pr_publication::PrPublicationFailure::NotFound, "PR branch not found"}});
  }
  auto files = collect_intent_files(in.operations, in.renames, in.data_root);
  if (!files) co_return std::unexpected(PublicationError{PublicationError::Storage{std::move(files.error())}});
  // The tip stored here is the one from before the first commit, and the record must be written
  // before `commit_changes` sends anything.
  auto written = publication::write_publication_record(in.state_file,
                                                       ipc::dto::pr_publication::PrPublicationOperation::Update,
                                                       branch, std::move(**before), in.pr_number, std::move(*files));
  if (!written) co_return std::unexpected(PublicationError{PublicationError::Storage{std::move(written.error())}});

  auto commits = co_await commit_changes(app, in, *written);
  bool recorded = false;
  // Attribution runs only after every commit succeeded; a partly finished run records nothing here
  // and goes to the inspection.
  if (commits) recorded = record_updated_files(app, in.git, in.pr_number, commits->pushed, in.data_root).has_value();
  if (recorded) {
    ipc::dto::pr::PrSummaryDto summary = updated_pr_summary(in.cached, in.pr_number, commits->pushed);
    // A log or send failure does not undo the commits the branch gained.
    (void)log::log_and_emit(app, log::PrEvent{ipc::dto::pr_events::PrUpdated{in.pr_number, commits->count}});
    if (in.poll_notify) in.poll_notify->notify();
    // If clearing fails, the answer is the review, although the event and the wake-up have already
    // gone out.
    if (publication::clear_publication(written->state_file, written->intent)) {
      co_return PrUpdateOutcomeDto{outcome::Updated{std::move(summary)}};
    }
  }
  auto review = co_await publication::inspect::inspect_publication(app, in.lease, in.provider, in.origin);
  co_return PrUpdateOutcomeDto{outcome::PublicationReview{std::move(review)}};
}

}  // namespace veltrix_lib::pr::update
