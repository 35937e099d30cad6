#include "azure_devops/origin.hpp"

#include <locale.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/percent_decode.hpp"
#include "core/percent_encode.hpp"
#include "platform/curl.hpp"
#include "platform/unicode.hpp"

namespace veltrix::azure_devops {
namespace {

constexpr std::string_view refusal = "Expected an HTTPS Azure DevOps Server clone URL";

std::unexpected<DevOpsError> refuse() {
  return std::unexpected(DevOpsError::invalid_input(std::string(refusal)));
}

struct UrlDeleter {
  void operator()(CURLU* url) const { platform::curl::url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (platform::curl::url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string copy(text);
  platform::curl::free(text);
  return copy;
}

// libcurl converts an international host name with libidn2, which reads the thread's
// locale; a UTF-8 locale on this thread alone makes the conversion independent of the
// process's locale.
std::optional<std::string> ascii_host(CURLU* url) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  locale_t previous = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
  auto host = get_part(url, CURLUPART_HOST, CURLU_PUNYCODE);
  if (utf8) uselocale(previous);
  if (!host) return std::nullopt;
  for (char& c : *host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return host;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A host whose last label is a number is an IPv4 address to a URL parser (or invalid).
bool ends_in_number(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  return false;
}

bool is_refused_host(std::string_view host) {
  return host == "github.com" || host == "dev.azure.com" || host.ends_with(".visualstudio.com");
}

bool is_acceptable_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  return segment.find_first_of(std::string_view("\0\n\r#%/?\\", 8)) == std::string_view::npos;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  while (host.ends_with('.')) host.remove_suffix(1);
  return host == "localhost" || host.ends_with(".localhost") || host == "localhost.localdomain";
}

std::expected<DevOpsOrigin, DevOpsError> parse_devops_clone_url(std::string_view url) {
  std::string_view text = platform::trim_white_space(url);
  // A URL parser would drop or convert these silently; a query or fragment starts at
  // the first "?" or "#" wherever it stands.
  if (text.find_first_of("\t\n\r\\?#") != std::string_view::npos) return refuse();

  Url parsed(platform::curl::url());
  if (!parsed) return refuse();
  std::string owned(text);
  if (platform::curl::url_set(parsed.get(), CURLUPART_URL, owned.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return refuse();
  }
  if (get_part(parsed.get(), CURLUPART_SCHEME, 0) != "https") return refuse();
  char* part = nullptr;
  if (platform::curl::url_get(parsed.get(), CURLUPART_USER, &part, 0) != CURLUE_NO_USER ||
      platform::curl::url_get(parsed.get(), CURLUPART_PASSWORD, &part, 0) != CURLUE_NO_PASSWORD) {
    platform::curl::free(part);
    return refuse();
  }
  auto host = ascii_host(parsed.get());
  if (!host || host->empty() || host->front() == '[' || ends_in_number(*host) ||
      host->find(' ') != std::string::npos) {
    return refuse();
  }
  if (is_refused_host(*host) || is_loopback_host(*host)) return refuse();

  // The path comes from the text as written, so what the parser normalised away (dot
  // segments, doubled slashes) is refused instead of silently changing the repository.
  std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return refuse();
  std::string_view after_scheme = text.substr(scheme_end + 3);
  std::size_t authority_end = after_scheme.find('/');
  if (authority_end == 0 || authority_end == std::string_view::npos) return refuse();
  std::string_view raw_path = after_scheme.substr(authority_end);
  std::string_view segments_text = raw_path.substr(1);
  while (segments_text.ends_with('/')) segments_text.remove_suffix(1);

  std::vector<std::string> segments;
  for (std::size_t start = 0;;) {
    std::size_t slash = segments_text.find('/', start);
    std::string segment = percent_decode(segments_text.substr(start, slash - start), false);
    if (!platform::is_valid_utf8(segment) || !is_acceptable_segment(segment)) return refuse();
    segments.push_back(std::move(segment));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (segments.size() < 4 || segments[segments.size() - 2] != "_git") return refuse();

  // The texts are built here, from the parser's host and port, because libcurl rewrites
  // percent escapes in a path it serialises.
  std::string web = "https://" + *host;
  if (auto port = get_part(parsed.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    web += ":" + *port;
  }
  std::string clone_url = web + percent_encode_path(raw_path, false);
  std::string collection_url = web + "/";
  for (std::size_t i = 0; i + 3 < segments.size(); ++i) {
    collection_url += percent_encode_path(segments[i], true) + "/";
  }
  return DevOpsOrigin{std::move(clone_url), std::move(collection_url),
                      segments[segments.size() - 3], segments.back()};
}

std::string url_with_segments(const DevOpsOrigin& origin, std::span<const std::string> segments) {
  std::string url = origin.collection_url;
  if (url.ends_with('/')) url.pop_back();
  for (const std::string& segment : segments) {
    if (segment == "." || segment == "..") continue;
    url += '/';
    url += percent_encode_path(segment, true);
  }
  return url;
}

std::string repository_api_url(const DevOpsOrigin& origin, std::span<const std::string> extra) {
  std::vector<std::string> segments{origin.project, "_apis", "git", "repositories", origin.repository};
  segments.insert(segments.end(), extra.begin(), extra.end());
  return url_with_segments(origin, segments);
}

std::string pull_request_web_url(const DevOpsOrigin& origin, std::uint32_t number) {
  // The parser keeps every final "/" of the clone URL; none may become an empty segment.
  std::string url = origin.clone_url;
  while (url.ends_with('/')) url.pop_back();
  return url + "/pullrequest/" + std::to_string(number);
}

std::string web_origin(const DevOpsOrigin& origin) {
  std::string_view url = origin.clone_url;
  std::size_t scheme_end = url.find("://");
  std::size_t path = url.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
  return std::string(url.substr(0, path));
}

}  // namespace veltrix::azure_devops
