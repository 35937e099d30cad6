#pragma once
// The review of a pending publication record as the interface sees it: the local status
// read without any request, and the record's review with the web link of its branch.
#include <optional>

#include "app/ipc/dto/pr_origin.hpp"
#include "app/ipc/dto/pr_publication.hpp"
#include "app/pr/publication.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::publication {

// The review of `intent` with `status`: its operation, branch and number, every planned
// file unconfirmed (null), and the branch's web page. GitHub: the web host, then owner,
// repository, "tree" and the branch's "/"-separated parts, each a percent-encoded
// segment, "." and ".." dropped. Azure DevOps: the clone URL with "?version=GB<branch>"
// form-urlencoded; no link when it does not parse.
ipc::dto::pr_publication::PrPublicationReview publication_web_link(const Intent& intent,
                                                                   ipc::dto::pr_publication::PrPublicationStatus status,
                                                                   const ipc::dto::pr::RepoOriginDto& origin);

// From local state only, on a runtime the caller holds locked: "none" without a bound
// session identity; "uncertain" with no details without an origin (nothing read);
// "storage_failed" with no details when the record cannot be read; "none" without a
// record; else the record's review, "uncertain".
ipc::dto::pr_publication::PrPublicationReview publication_status(const PrRuntime& runtime);

// The review of a status alone, with no details.
ipc::dto::pr_publication::PrPublicationReview bare_review(ipc::dto::pr_publication::PrPublicationStatus status);

}  // namespace veltrix_lib::pr::publication
