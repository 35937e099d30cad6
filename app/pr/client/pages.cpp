/*
 * Finds the address of the next page in a response and turns it into a request, the two steps
 * `read_all_pages` takes between pages. The address is text from the server, so the second step
 * accepts it only under the client's own base. An accepted link changes only the path and the
 * query; the rest of the request before it is kept.
 */
#include "app/pr/client/pages.hpp"

#include "platform/unicode.hpp"

namespace veltrix_lib::pr::client {

namespace http = veltrix::platform::http;

std::optional<std::string> next_page_link(const http::Response& response) {
  const auto value = response.header("Link");
  if (!value) return std::nullopt;
  // Entries are "<address>; param; param", separated by commas; an address holds no ">".
  std::string_view rest = *value;
  // `rest` is cut after the ">" but not after the comma, which the next search for "<" passes
  // over. From `<P1>; rel="prev", <P3>; rel="next"` the first turn finds no "next" and the second
  // returns P3.
  for (;;) {
    const std::size_t open = rest.find('<');
    const std::size_t close = open == std::string_view::npos ? open : rest.find('>', open);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view address = rest.substr(open + 1, close - open - 1);
    rest.remove_prefix(close + 1);
    const std::size_t comma = rest.find(',');
    std::string_view params = rest.substr(0, comma);
    while (!params.empty()) {
      const std::size_t semicolon = params.find(';');
      std::string_view param = veltrix::platform::trim_white_space(params.substr(0, semicolon));
      // Advanced before the test below, so that a parameter skipped by `continue` can't hold the
      // loop in place.
      params.remove_prefix(semicolon == std::string_view::npos ? params.size() : semicolon + 1);
      if (!param.starts_with("rel=")) continue;
      param.remove_prefix(4);
      if (param.size() >= 2 && param.front() == '"' && param.back() == '"') param = param.substr(1, param.size() - 2);
      // A rel may list several relation types, separated by spaces.
      for (std::string_view kinds = param; !kinds.empty();) {
        const std::size_t space = kinds.find(' ');
        if (kinds.substr(0, space) == "next") return std::string(address);
        kinds.remove_prefix(space == std::string_view::npos ? kinds.size() : space + 1);
      }
    }
    if (comma == std::string_view::npos) return std::nullopt;
  }
}

std::expected<GithubRequest, GhError> request_for_link(const GithubClient& client, const GithubRequest& request,
                                                       std::string_view link) {
  if (!link.starts_with(client.base()) || link.substr(client.base().size(), 1) != "/") {
    return std::unexpected(GhError{GhError::InvalidResponse{}});
  }
  // The query goes into the URL as it stands: no space, control byte or fragment in it.
  for (unsigned char c : link) {
    if (c <= 0x20 || c == 0x7f || c == '#') return std::unexpected(GhError{GhError::InvalidResponse{}});
  }
  std::string_view target = link.substr(client.base().size());
  GithubRequest next = request;
  // The link carries the whole query; keeping the old pairs would send `per_page` twice.
  next.query.clear();
  const std::size_t question = target.find('?');
  next.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) {
    // The link's own encoding stands: the frame sends query values as given.
    for (std::string_view query = target.substr(question + 1); !query.empty();) {
      const std::size_t amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      const std::size_t equals = pair.find('=');
      if (!pair.empty()) {
        next.query.emplace_back(std::string(pair.substr(0, equals)),
                                equals == std::string_view::npos ? std::string() : std::string(pair.substr(equals + 1)));
      }
      query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    }
  }
  // Checked here as well as in the frame, so that a bad link is reported as an invalid response
  // and not as the frame's validation failure.
  if (!is_sendable_path(next.path)) return std::unexpected(GhError{GhError::InvalidResponse{}});
  return next;
}

}  // namespace veltrix_lib::pr::client
