#pragma once
// Lists the GitHub REST API gives in pages: the `Link` header's next page, followed
// within the client's base only, and a whole list read page by page.
#include <cstddef>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/pr/client/error.hpp"
#include "app/pr/client/github_client.hpp"
#include "platform/http.hpp"

namespace veltrix_lib::pr::client {

// The most pages a list follows: GitHub itself lists at most 3,000 files of a pull
// request, 30 pages of 100.
inline constexpr std::size_t kMaxListPages = 30;

// The address of the `Link` header's `rel="next"` entry; none when there is none.
std::optional<std::string> next_page_link(const veltrix::platform::http::Response& response);

// `request` sent again to `link`, a next-page address: its path and query taken from
// the link, which must begin with the client's base and a "/" and hold no space,
// control byte or "#". Any other link is an invalid response: the token goes to the
// base only.
std::expected<GithubRequest, GhError> request_for_link(const GithubClient& client, const GithubRequest& request,
                                                       std::string_view link);

// Sends `first`, then follows each answer's next link, reading every page as a list of
// T, up to `kMaxListPages` pages. A failed page fails the whole list.
template <class T>
std::expected<std::vector<T>, GhError> read_all_pages(const GithubClient& client, GithubRequest first) {
  std::vector<T> items;
  GithubRequest request = std::move(first);
  for (std::size_t page = 1;; ++page) {
    auto response = client.send(request);
    if (!response) return std::unexpected(std::move(response.error()));
    auto listed = read_record_list<T>(*response);
    if (!listed) return std::unexpected(std::move(listed.error()));
    items.insert(items.end(), std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
    const std::optional<std::string> next = next_page_link(*response);
    if (!next || page == kMaxListPages) return items;
    auto following = request_for_link(client, request, *next);
    if (!following) return std::unexpected(std::move(following.error()));
    request = std::move(*following);
  }
}

}  // namespace veltrix_lib::pr::client
