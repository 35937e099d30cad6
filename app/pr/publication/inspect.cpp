/*
 * Works out what became of a recorded create, update or close and turns it into a review. The
 * record's intent gives an uncertain review with one entry per planned file, and the same review
 * object is then passed by reference through the probe, which fills it in as answers arrive. The
 * pull request is looked at first, then the branch's files, whose hashes are compared with the
 * planned ones. A status is written only at the end of a successful probe, so an early return
 * leaves the caller's starting value. Settling comes last and needs a conclusive status.
 */
#include "app/pr/publication/inspect.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/pr/attribution_binding.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/client/git_data.hpp"
#include "app/pr/publication_review.hpp"
#include "app/pr/repository_contents.hpp"
#include "app/pr/repository_pulls.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session_ownership.hpp"
#include "azure_devops/origin.hpp"
#include "core/base64.hpp"
#include "core/content_hash.hpp"

namespace veltrix_lib::pr::publication::inspect {
namespace {

using client::GhError;
using ipc::dto::pr_publication::PrPublicationOperation;
using ipc::dto::pr_publication::PrPublicationReview;
using ipc::dto::pr_publication::PrPublicationStatus;

std::unexpected<GhError> invalid_response() { return std::unexpected(GhError{GhError::InvalidResponse{}}); }

bool is_not_found(const GhError& error) { return std::holds_alternative<GhError::NotFound>(error.value); }

// The Azure DevOps form is chosen by the mere presence of `azure_url`; one that does not parse
// gives no link rather than a GitHub one. For GitHub, number 7 gives the web host followed by
// "/owner/repo/pull/7".
std::optional<std::string> pull_page(const ipc::dto::pr::RepoOriginDto& origin, std::uint32_t number) {
  if (!origin.azure_url) {
    return std::string(client::kGithubWebHost) + "/" + origin.owner + "/" + origin.repo + "/pull/" +
           std::to_string(number);
  }
  auto parsed = veltrix::azure_devops::parse_devops_clone_url(*origin.azure_url);
  if (!parsed) return std::nullopt;
  return veltrix::azure_devops::pull_request_web_url(*parsed, number);
}

// The digest of the file at the branch; none when it is absent there.
asio::awaitable<std::expected<std::optional<std::string>, GhError>> remote_digest(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    const ipc::dto::pr::RepoOriginDto& origin, const std::string& path, const std::string& branch) {
  using Digest = std::expected<std::optional<std::string>, GhError>;
  auto contents = co_await repository::get_contents_at_ref(app, lease, provider, origin.owner, origin.repo, path, branch);
  if (!contents) {
    if (is_not_found(contents.error())) co_return Digest(std::nullopt);
    co_return std::unexpected(std::move(contents.error()));
  }
  if (contents->encoding == "base64") {
    std::string text = std::move(contents->content);
    // GitHub wraps the base64 text over several lines, so the line breaks go before decoding.
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    auto bytes = veltrix::base64_decode(text);
    if (!bytes) co_return invalid_response();
    co_return Digest(veltrix::sha256_hex(*bytes));
  }
  if (contents->encoding == "none") {
    // The service leaves large files out of the record.
    auto bytes = co_await repository::get_raw_contents_at_ref(app, lease, provider, origin.owner, origin.repo, path,
                                                              branch);
    if (!bytes) {
      // The file can disappear between the first request and this one. That counts as absent here;
      // the caller's second look at the branch tip notices the move.
      if (is_not_found(bytes.error())) co_return Digest(std::nullopt);
      co_return std::unexpected(std::move(bytes.error()));
    }
    co_return Digest(veltrix::sha256_hex(*bytes));
  }
  // An unknown encoding is an error and not an absence, which would wrongly confirm a deletion.
  co_return invalid_response();
}

}  // namespace

asio::awaitable<std::expected<void, GhError>> probe_remote_publication(
    lib::App& app, const repository_access::RepositoryLease& lease, const Intent& intent,
    const ProviderClient& provider, const ipc::dto::pr::RepoOriginDto& origin,
    const repository::AccessResult& access, PrPublicationReview& review) {
  std::optional<client::GhPull> pull;
  // A known number wins for each operation. Only a create without one searches by branch, and
  // finding nothing there is a valid answer that leaves `pull` empty, as does an update or close
  // without a number.
  if (intent.pr_number) {
    auto found = co_await repository::get_pull(app, lease, provider, origin.owner, origin.repo, *intent.pr_number);
    if (!found) co_return std::unexpected(std::move(found.error()));
    pull = std::move(*found);
  } else if (intent.operation == PrPublicationOperation::Create) {
    auto found = co_await repository::find_pull_by_head(app, lease, provider, origin.owner, origin.repo, intent.branch);
    if (!found) co_return std::unexpected(std::move(found.error()));
    pull = std::move(*found);
  }

  if (pull) {
    const VerifiedAccount account{client::user_dto(access.user), access.repository_id};
    // Checked before the review is touched, so the number and link of a pull request that fails
    // the check never reach it.
    if (!session::owns_pull(account, *pull) || pull->head.ref != intent.branch) co_return invalid_response();
    review.pr_number = pull->number;
    review.url = pull_page(origin, pull->number);
    if (intent.operation == PrPublicationOperation::Close) {
      review.status = pull->state == "closed" ? PrPublicationStatus::Applied : PrPublicationStatus::NoEffects;
      co_return std::expected<void, GhError>{};
    }
  }

  auto tip = co_await client::get_branch(app, lease, provider, origin.owner, origin.repo, intent.branch);
  if (!tip) co_return std::unexpected(std::move(tip.error()));
  // The branch does not exist. For a create without a pull request this proves that nothing
  // happened; in the other cases the status stays as the caller set it.
  if (!*tip) {
    if (intent.operation == PrPublicationOperation::Create && !pull) review.status = PrPublicationStatus::NoEffects;
    co_return std::expected<void, GhError>{};
  }

  bool all_confirmed = true;
  // `review.files` is indexed in step with `intent.files`, so the review must come from
  // `publication_web_link` for the same intent. The loop goes on after a mismatch to give each
  // file its own verdict.
  for (std::size_t i = 0; i < intent.files.size(); ++i) {
    const PlannedFile& file = intent.files[i];
    auto digest = co_await remote_digest(app, lease, provider, origin, file.relative_path, intent.branch);
    if (!digest) co_return std::unexpected(std::move(digest.error()));
    // No normalisation: a CRLF-only difference is another content.
    const bool confirmed = *digest ? file.exact_hash == *digest : !file.exact_hash;
    review.files[i].confirmed = confirmed;
    all_confirmed = all_confirmed && confirmed;
  }

  auto again = co_await client::get_branch(app, lease, provider, origin.owner, origin.repo, intent.branch);
  if (!again) co_return std::unexpected(std::move(again.error()));
  // The files were read by branch name, one request each, so they describe a single commit only if
  // the tip is the same before and after. A branch deleted meanwhile differs too. No status has
  // been set yet, but the `confirmed` marks stay.
  if (*again != *tip) co_return invalid_response();  // the branch moved while its files were read

  // Matching files alone are not enough: a create whose files all arrived but which has no pull
  // request ends as partial.
  if (all_confirmed && pull) {
    review.status = PrPublicationStatus::Applied;
  } else if (intent.operation == PrPublicationOperation::Update) {
    // Reached when a file differs or no pull request is known. With `before_tip` "a1", a tip still
    // at "a1" means no effects, while "b2" means the branch moved without the full result. Since
    // the applied case is tested first, an update whose contents were already there counts as
    // applied even with an unmoved tip.
    review.status = intent.before_tip == *tip ? PrPublicationStatus::NoEffects : PrPublicationStatus::Partial;
  } else {
    review.status = PrPublicationStatus::Partial;
  }
  co_return std::expected<void, GhError>{};
}

asio::awaitable<PrPublicationReview> inspect_publication(lib::App& app,
                                                         const repository_access::RepositoryLease& lease,
                                                         const ProviderClient& provider,
                                                         const ipc::dto::pr::RepoOriginDto& origin) {
  auto state_file = bound_state_path(app);
  if (!state_file) co_return bare_review(PrPublicationStatus::StorageFailed);
  auto record = read_publication_record(*state_file);
  if (!record) co_return bare_review(PrPublicationStatus::StorageFailed);
  if (!*record) co_return bare_review(PrPublicationStatus::None);
  // Refers into `record`, which has to stay alive in the coroutine frame across the awaits below.
  const Intent& intent = (*record)->intent;

  PrPublicationReview review = publication_web_link(intent, PrPublicationStatus::Uncertain, origin);
  auto access = co_await attribution_binding::verified_repository(app, lease, provider, origin);
  if (!access) co_return review;
  auto probed = co_await probe_remote_publication(app, lease, intent, provider, origin, *access, review);
  if (!probed) {
    review.status = PrPublicationStatus::Uncertain;
    co_return review;
  }
  // A partial or uncertain outcome skips the settlement, so a later inspection can ask again. If
  // settling fails, only the status changes and the details found stay in the review.
  if (review.status == PrPublicationStatus::Applied || review.status == PrPublicationStatus::NoEffects) {
    if (!record_publication_files(app, *state_file, intent, review)) review.status = PrPublicationStatus::StorageFailed;
  }
  co_return review;
}

}  // namespace veltrix_lib::pr::publication::inspect
