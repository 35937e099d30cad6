/*
 * Translates Azure DevOps records and errors into the GitHub-shaped types of the pull-request
 * code. The functions are pure: they do no I/O, keep no state, and mostly take their input by
 * value so that strings can be moved over. Pull requests go through small helpers for branch
 * names, repositories and merge status. Errors go through one switch that picks the kind and,
 * where that kind has room for it, the text.
 */
#include "app/pr/azure/mapping.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltrix_lib::pr::azure {
namespace {

namespace devops = veltrix::azure_devops;
using client::GhError;
using client::GhErrorText;

constexpr std::string_view kBranchPrefix = "refs/heads/";

// "refs/heads/feature/x" gives "feature/x", keeping the inner slash, while "refs/tags/v1" gives an
// empty string and not the full ref.
std::string branch_of(std::string_view ref) {
  return ref.starts_with(kBranchPrefix) ? std::string(ref.substr(kBranchPrefix.size())) : std::string();
}

std::optional<client::PullRepository> repository_of(const std::optional<devops::PullRepository>& repository) {
  if (!repository) return std::nullopt;
  return client::PullRepository{client::ProviderId{repository->id}};
}

// A missing status equals neither literal and so falls through to "unknown", as does every status
// other than these two.
std::string mergeable_state(const std::optional<std::string>& merge_status) {
  if (merge_status == "conflicts") return "dirty";
  if (merge_status == "succeeded") return "clean";
  return "unknown";
}

}  // namespace

client::GhPull pull_to_gh_pull(const devops::DevOpsOrigin& origin, devops::Pull pull) {
  client::GhPull gh;
  gh.number = pull.pull_request_id;
  gh.title = std::move(pull.title);
  gh.body = std::move(pull.description);
  // Any status but "active" reads as closed, so a merged pull request is told from an abandoned
  // one only by `merged_at`, set below for "completed" alone.
  gh.state = pull.status == "active" ? "open" : "closed";
  gh.html_url = devops::pull_request_web_url(origin, pull.pull_request_id);
  gh.created_at = std::move(pull.creation_date);
  if (pull.status == "completed") gh.merged_at = std::move(pull.closed_date);
  gh.mergeable_state = mergeable_state(pull.merge_status);
  // A fork's source branch lives in the fork alone, even when it names no repository.
  gh.head = client::GhPullHead{branch_of(pull.source_ref_name),
                               pull.fork_source ? repository_of(pull.fork_source->repository)
                                                : repository_of(pull.repository)};
  // The base takes the pull request's own repository even for a fork, since the fork supplies only
  // the head.
  gh.base = client::GhPullHead{branch_of(pull.target_ref_name), repository_of(pull.repository)};
  gh.user = client::GhPullUser{client::ProviderId{pull.created_by.id}, pull.created_by.id};
  return gh;
}

std::vector<client::GhPull> pulls_to_gh_pulls(const devops::DevOpsHandle& handle, std::vector<devops::Pull> pulls) {
  std::vector<client::GhPull> converted;
  converted.reserve(pulls.size());
  for (devops::Pull& pull : pulls) converted.push_back(pull_to_gh_pull(handle.origin, std::move(pull)));
  return converted;
}

std::vector<client::GhPullFile> devops_changes_to_pull_files(std::vector<devops::DevOpsChangedFile> files) {
  std::vector<client::GhPullFile> converted;
  converted.reserve(files.size());
  for (devops::DevOpsChangedFile& file : files) {
    // A file that was added or edited gets no status at all, so readers can tell only deletions
    // apart.
    converted.push_back(client::GhPullFile{file.deleted ? std::optional<std::string>("removed") : std::nullopt,
                                           std::move(file.path), std::move(file.object_id), std::nullopt});
  }
  return converted;
}

client::GhUser devops_account_user(const devops::Identity& identity) {
  return client::GhUser{client::ProviderId{identity.id}, identity.display_name, identity.id, ""};
}

GhError devops_error_to_gh_error(devops::DevOpsError error) {
  // A lambda, so the display text is built only for the kinds that carry it.
  auto text = [&] { return GhErrorText{error.display(), {}}; };
  switch (error.kind) {
    case devops::DevOpsErrorKind::invalid_input:
    case devops::DevOpsErrorKind::conflict: return GhError{GhError::Validation{text()}};
    case devops::DevOpsErrorKind::rejected_token: return GhError{GhError::Auth{text()}};
    case devops::DevOpsErrorKind::forbidden: return GhError{GhError::AccessDenied{}};
    case devops::DevOpsErrorKind::not_found: return GhError{GhError::NotFound{}};
    case devops::DevOpsErrorKind::tls_failure: return GhError{GhError::Tls{}};
    case devops::DevOpsErrorKind::http_status:
      // This test must come before the general one, or 429 would end as a network failure of kind
      // `other`. A 503 becomes `server`, a 418 `other`.
      if (error.status == 429) return GhError{GhError::RateLimit{std::nullopt, text()}};
      return GhError{GhError::Network{text(), error.status >= 500 && error.status <= 599 ? client::NetworkKind::server
                                                                                         : client::NetworkKind::other}};
    case devops::DevOpsErrorKind::cancelled: return GhError{GhError::Network{text()}};
    case devops::DevOpsErrorKind::transport:
      return GhError{GhError::Network{text(), client::network_kind_of(error.transport_kind)}};
  }
  // Holds only while every kind returns from the switch: a new enumerator without a case would
  // reach this line, which is undefined behavior.
  std::unreachable();
}

}  // namespace veltrix_lib::pr::azure
