/*
 * Builds reviews of a publication record without contacting the hosting service. Each one starts
 * as a bare status, and when a record is at hand the intent's details and a link to its branch are
 * added. As no remote answer is involved, the local status of a record that was read is uncertain
 * at best.
 */
#include "app/pr/publication_review.hpp"

#include <string>
#include <string_view>

#include "app/pr/client/github_client.hpp"
#include "azure_devops/origin.hpp"
#include "core/form_urlencoded.hpp"
#include "core/percent_encode.hpp"

namespace veltrix_lib::pr::publication {
namespace {

using ipc::dto::pr_publication::PrPublicationFile;
using ipc::dto::pr_publication::PrPublicationReview;
using ipc::dto::pr_publication::PrPublicationStatus;

// Dot segments are left out because URL parsers resolve them, so ".." would remove the part before
// it. An empty segment still adds its slash.
void append_segment(std::string& url, std::string_view segment) {
  if (segment == "." || segment == "..") return;
  url += '/';
  url += veltrix::percent_encode_path(segment, true);
}

std::optional<std::string> branch_link(std::string_view branch, const ipc::dto::pr::RepoOriginDto& origin) {
  if (origin.azure_url) {
    auto parsed = veltrix::azure_devops::parse_devops_clone_url(*origin.azure_url);
    if (!parsed) return std::nullopt;
    // Azure DevOps reads the "GB" prefix as naming a branch. For "fix/a" the value is "GBfix/a",
    // with its slash escaped by the form encoding.
    std::string url = parsed->clone_url + "?version=";
    veltrix::append_form_urlencoded(url, "GB" + std::string(branch));
    return url;
  }
  std::string url(client::kGithubWebHost);
  append_segment(url, origin.owner);
  append_segment(url, origin.repo);
  append_segment(url, "tree");
  // The branch is split so that its slashes remain path separators. For "fix/a" the first pass
  // finds the slash at 3 and adds "fix", the second starts at 4, finds none, adds "a" and stops. A
  // trailing slash yields one last empty segment.
  for (std::size_t start = 0;;) {
    const std::size_t slash = branch.find('/', start);
    append_segment(url, branch.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return url;
}

}  // namespace

PrPublicationReview bare_review(PrPublicationStatus status) {
  PrPublicationReview review;
  review.status = status;
  return review;
}

PrPublicationReview publication_web_link(const Intent& intent, PrPublicationStatus status,
                                         const ipc::dto::pr::RepoOriginDto& origin) {
  PrPublicationReview review = bare_review(status);
  review.operation = intent.operation;
  review.branch = intent.branch;
  review.pr_number = intent.pr_number;
  review.url = branch_link(intent.branch, origin);
  review.files.reserve(intent.files.size());
  // One entry per planned file in the intent's order; the remote probe writes its verdicts by
  // index and relies on this.
  for (const PlannedFile& file : intent.files) review.files.push_back(PrPublicationFile{file.relative_path, std::nullopt});
  return review;
}

PrPublicationReview publication_status(const PrRuntime& runtime) {
  // The identity and origin are tested before the disk is read, so a runtime lacking either never
  // reports a storage failure.
  if (!runtime.session_identity) return bare_review(PrPublicationStatus::None);
  if (!runtime.origin) return bare_review(PrPublicationStatus::Uncertain);
  auto record = read_publication_record(runtime.state_path);
  if (!record) return bare_review(PrPublicationStatus::StorageFailed);
  if (!*record) return bare_review(PrPublicationStatus::None);
  return publication_web_link((*record)->intent, PrPublicationStatus::Uncertain,
                              ipc::dto::pr::repo_origin_dto(*runtime.origin));
}

}  // namespace veltrix_lib::pr::publication
