#include "core/origin_credentials.hpp"

#include <algorithm>

namespace veltrix {
namespace {

bool is_ssh_scheme(std::string_view scheme) {
  if (scheme.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = scheme[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "ssh"[i]) return false;
  }
  return true;
}

}  // namespace

std::string strip_origin_credentials(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::string(url);
  const std::size_t start = separator + 3;
  const std::size_t authority_end = url.find_first_of("/?#", start);
  const std::string_view authority =
      url.substr(start, authority_end == std::string_view::npos ? std::string_view::npos : authority_end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);

  std::string out(url.substr(0, start));
  if (is_ssh_scheme(url.substr(0, separator))) {
    const std::string_view user = authority.substr(0, std::min(at, authority.find(':')));
    if (!user.empty()) {
      out += user;
      out += '@';
    }
  }
  out += url.substr(start + at + 1);
  return out;
}

}  // namespace veltrix
