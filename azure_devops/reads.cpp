/*
 * Builds the GET URLs for an origin, sends them through the client and hands the parsed JSON to
 * the record decoders. The connection and handle variants share one URL builder and one answer
 * reader, so both give the same record for the same JSON. The two pull listings differ only in
 * their query and their `PageRules`; `list_pages` walks the pages for both. An error from sending
 * or decoding goes back to the caller, and a listing then drops what it had gathered.
 */
#include "azure_devops/reads.hpp"

#include <string>
#include <unordered_set>

#include "azure_devops/input_rules.hpp"

namespace veltrix::azure_devops {
namespace {

std::string repository_url(const DevOpsOrigin& origin) { return repository_api_url(origin, {}); }

// Uses `url_with_segments` and not `repository_api_url`, since the connection data belongs to the
// collection and not to a repository.
std::string connection_data_url(const DevOpsOrigin& origin) {
  const std::string segments[] = {"_apis", "connectionData"};
  return url_with_segments(origin, segments);
}

std::string pulls_url(const DevOpsOrigin& origin) {
  const std::string segments[] = {"pullrequests"};
  return repository_api_url(origin, segments);
}

// Takes the whole result, so a caller can pass the request's outcome straight in; the error is
// tested first because `answer->value` exists only on success. An answer that is no object and one
// without `authenticatedUser` both leave `user` null and end as `unexpected_shape`.
std::expected<Identity, DevOpsError> identity_of(const std::expected<JsonAnswer, DevOpsError>& answer) {
  if (!answer) return std::unexpected(answer.error());
  const json::Value* user = answer->value.is_object() ? answer->value.as_object().find("authenticatedUser") : nullptr;
  if (user == nullptr) return std::unexpected(unexpected_shape());
  return decode_identity(*user);
}

std::expected<Repository, DevOpsError> repository_of(const std::expected<JsonAnswer, DevOpsError>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return decode_repository(answer->value);
}

// How a listing treats one decoded pull: kept, or the error that ends the listing.
struct PageRules {
  // Compared exactly with `source_ref_name`, so a pull that does not match the query's filter ends
  // the listing.
  std::optional<std::string> source_ref;  // when set, every pull must have it
  DevOpsError repeated;                   // a number seen before
  DevOpsError too_many_pages;
};

// Reads pages of `kPullPageSize` with `page_url(skip)` until one is short.
template <class PageUrl>
std::expected<std::vector<Pull>, DevOpsError> list_pages(const DevOpsHandle& handle, PageUrl&& page_url,
                                                         const PageRules& rules) {
  std::vector<Pull> pulls;
  // Spans all pages, not one: a pull that shifts from page 1 to page 2 between two requests is
  // caught here.
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t page = 0; page < kMaxPullPages; ++page) {
    // The skip counts pulls, not pages: 250 pulls are read with skips 0, 100 and 200, and the
    // third page, holding 50, ends the loop. The largest skip is 999 * 100 = 99900.
    auto answer = devops_request_json(handle, "GET", page_url(std::to_string(page * kPullPageSize)));
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto items = value_array(answer->value);
    if (!items) return std::unexpected(std::move(items.error()));
    for (const json::Value& item : **items) {
      auto pull = decode_pull(item);
      if (!pull) return std::unexpected(std::move(pull.error()));
      if (rules.source_ref && pull->source_ref_name != *rules.source_ref) return std::unexpected(unexpected_shape());
      if (!seen.insert(pull->pull_request_id).second) return std::unexpected(rules.repeated);
      pulls.push_back(std::move(*pull));
    }
    // The size compared here must equal the `$top` the callers send; with a smaller `$top` the
    // first page would already look short. Exactly 200 pulls cost a third request, whose empty
    // page ends the listing.
    if ((*items)->size() < kPullPageSize) return pulls;
  }
  return std::unexpected(rules.too_many_pages);
}

}  // namespace

std::expected<Repository, DevOpsError> get_repository(const DevOpsConnection& connection) {
  return repository_of(devops_get_json(connection, repository_url(connection.origin)));
}

std::expected<Repository, DevOpsError> fetch_repository(const DevOpsHandle& handle) {
  return repository_of(devops_request_json(handle, "GET", repository_url(handle.origin)));
}

std::expected<Identity, DevOpsError> authenticated_user(const DevOpsConnection& connection) {
  return identity_of(devops_get_json(connection, connection_data_url(connection.origin)));
}

std::expected<Identity, DevOpsError> fetch_authenticated_user(const DevOpsHandle& handle) {
  return identity_of(devops_request_json(handle, "GET", connection_data_url(handle.origin)));
}

std::expected<std::vector<Pull>, DevOpsError> list_devops_pull_requests(const DevOpsHandle& handle) {
  const std::string base = pulls_url(handle.origin);
  const std::string top = std::to_string(kPullPageSize);
  auto page_url = [&](const std::string& skip) {
    return with_query(base, {{"searchCriteria.status", "active"}, {"$top", top}, {"$skip", skip}});
  };
  return list_pages(handle, page_url,
                    PageRules{std::nullopt, DevOpsError::transport(std::string(kPaginationChangedText)),
                              DevOpsError::transport(std::string(kTooManyPagesText))});
}

std::expected<std::vector<Pull>, DevOpsError> list_devops_branch_pull_requests(const DevOpsHandle& handle,
                                                                               std::string_view branch) {
  if (auto valid = validate_branch_name(branch); !valid) return std::unexpected(std::move(valid.error()));
  // The server filter and the check in `list_pages` both need the full ref name: "feature/x"
  // becomes "refs/heads/feature/x".
  const std::string source_ref = "refs/heads/" + std::string(branch);
  const std::string base = pulls_url(handle.origin);
  const std::string top = std::to_string(kPullPageSize);
  auto page_url = [&](const std::string& skip) {
    return with_query(base, {{"searchCriteria.status", "all"},
                             {"searchCriteria.sourceRefName", source_ref},
                             {"$top", top},
                             {"$skip", skip}});
  };
  return list_pages(handle, page_url, PageRules{source_ref, unexpected_shape(), unexpected_shape()});
}

// The answer is one bare pull object, so it goes to `decode_pull` directly and not through
// `value_array`. The status is not looked at: a closed pull is returned like an open one.
std::expected<Pull, DevOpsError> get_devops_pull_request(const DevOpsHandle& handle, std::uint32_t number) {
  const std::string segments[] = {"pullrequests", std::to_string(number)};
  auto answer = devops_request_json(handle, "GET", repository_api_url(handle.origin, segments));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return decode_pull(answer->value);
}

}  // namespace veltrix::azure_devops
