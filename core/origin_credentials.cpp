/*
 * Cuts a remote URL into views around the last "@" of its authority, then uses those views both to
 * judge the user information and to build the text without it. Both uses go through
 * `parse_userinfo`, which asks `split_scheme` first because a scheme changes where the authority
 * ends. Stripping does not ask the credential test: it goes by the scheme alone. No state is kept,
 * and the views point into the caller's text, while the stripping functions return strings of
 * their own.
 */
#include "core/origin_credentials.hpp"

#include <algorithm>
#include <array>

#include "platform/unicode.hpp"

namespace veltrix::origins {
namespace {

constexpr std::array<std::string_view, 9> kTokenPrefixes{"ghp_", "gho_", "ghu_",   "ghs_",  "ghr_",
                                                         "github_pat_", "glpat-", "gldt-", "glcbt-"};

constexpr std::size_t kLongUserName = 20;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_scheme(std::string_view url) {
  const std::size_t separator = url.find("://");
  // A separator at 0, as in "://host", leaves no scheme text; refusing it here also keeps
  // `scheme.front()` below from reading an empty view.
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, separator);
  if (!is_ascii_letter(scheme.front())) return std::nullopt;
  if (!std::ranges::all_of(scheme, [](char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  return std::pair{scheme, url.substr(separator + 3)};
}

std::optional<OriginUserinfo> parse_userinfo(std::string_view url) {
  const std::string_view trimmed = platform::trim_white_space(url);
  std::optional<std::string_view> scheme;
  std::size_t start = 0;
  std::size_t end = 0;
  if (auto split = split_scheme(trimmed)) {
    scheme = split->first;
    start = split->first.size() + 3;
    end = trimmed.find('/', start);
  } else {
    end = trimmed.find_first_of(":/");
  }
  if (end == std::string_view::npos) end = trimmed.size();
  const std::string_view authority = trimmed.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;

  OriginUserinfo info;
  info.userinfo = authority.substr(0, at);
  info.rest = trimmed.substr(start + at + 1);
  info.scheme = scheme;
  if (end < trimmed.size() && trimmed[end] == '/') {
    const std::size_t segment = end + 1;
    const std::size_t next = trimmed.find('/', segment);
    info.first_path_segment =
        trimmed.substr(segment, next == std::string_view::npos ? std::string_view::npos : next - segment);
  }
  return info;
}

bool userinfo_carries_credentials(const OriginUserinfo& info) {
  if (info.userinfo.find(':') != std::string_view::npos) return true;
  for (std::string_view prefix : kTokenPrefixes) {
    if (info.userinfo.starts_with(prefix)) return true;
  }
  // Without a scheme only the prefixes above can match: the authority then ends at the first ":",
  // so the user information holds none, and the length rule needs a web scheme.
  const bool web = info.scheme && (equals_ignoring_ascii_case(*info.scheme, "http") ||
                                   equals_ignoring_ascii_case(*info.scheme, "https"));
  return web && info.userinfo.size() >= kLongUserName && std::ranges::all_of(info.userinfo, is_ascii_alnum) &&
         info.userinfo != info.first_path_segment;
}

bool origin_has_credentials(std::string_view url) {
  auto info = parse_userinfo(url);
  return info && userinfo_carries_credentials(*info);
}

std::string strip_origin_credentials(std::string_view url) {
  auto info = parse_userinfo(url);
  if (!info || !info->scheme) return std::string(url);
  const std::string prefix = std::string(*info->scheme) + "://";
  // git recognises "ssh://" in lower case only; any other spelling is another scheme.
  if (*info->scheme == "ssh") {
    const std::size_t colon = info->userinfo.find(':');
    if (colon == std::string_view::npos) return std::string(url);
    const std::string_view user = info->userinfo.substr(0, colon);
    if (user.empty()) return prefix + std::string(info->rest);
    return prefix + std::string(user) + "@" + std::string(info->rest);
  }
  return prefix + std::string(info->rest);
}

std::string strip_credentials_in_text(std::string_view text) {
  constexpr std::string_view kSeparators = " \t\r\n\v\f\"'`";
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    // The last run has no separator after it; the minimum turns npos into the end of the text.
    const std::size_t end = std::min(text.find_first_of(kSeparators, start), text.size());
    const std::string_view run = text.substr(start, end - start);
    out += run.find("://") == std::string_view::npos ? std::string(run) : strip_origin_credentials(run);
    if (end < text.size()) out += text[end];
    // Steps over the separator just copied. Neighbouring separators give an empty run, which adds
    // nothing, and after the last run `start` passes the size and ends the loop.
    start = end + 1;
  }
  return out;
}

}  // namespace veltrix::origins
