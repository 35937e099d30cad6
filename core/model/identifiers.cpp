#include "core/model/identifiers.hpp"

#include <algorithm>

namespace veltrix::model {
namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_slug_charset(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return is_lower(c) || is_digit(c) || c == '-'; });
}

bool is_valid_key(std::string_view text) {
  return !text.empty() && is_lower(text.front()) &&
         std::ranges::all_of(text.substr(1), [](char c) { return is_lower(c) || is_digit(c) || c == '_'; });
}

bool is_valid_memory_subpath(std::string_view text) {
  if (text.empty()) return true;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    std::string_view piece = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (piece.empty() || piece == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool is_agent_color(std::string_view text) {
  return std::ranges::find(kAgentColors, text) != kAgentColors.end();
}

}  // namespace veltrix::model
