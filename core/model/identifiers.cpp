/*
 * Checks names, paths, labels and git revisions byte by byte. The `_fault` functions answer with a
 * refusal text, or none when the text passes, and the `is_` functions with a bool. The fault
 * checks build on each other: a single name must pass the path rules, which split at "/" and test
 * each component. Where UTF-8 is checked, that comes first, so a text that fails it is never
 * quoted in its refusal.
 */
#include "core/model/identifiers.hpp"

#include <algorithm>

#include "core/json/render.hpp"
#include "platform/unicode.hpp"

namespace veltrix::model {
namespace {

// Plain byte ranges keep the answer independent of the locale, and no byte of a multi-byte
// character falls in them.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The name as a refusal quotes it: its debug form, at most 64 bytes of it.
std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) return json::quote_debug(text);
  // Steps back over continuation bytes so that no character is split. A three-byte character
  // starting at byte 63 has a continuation byte at 64, so the cut moves to 63 and the character is
  // dropped whole.
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return json::quote_debug(text.substr(0, cut)) + "\u2026";
}

std::string refusal(std::string_view what, std::string_view text, std::string_view why) {
  return std::string(what) + " " + shown(text) + " " + std::string(why);
}

// Tests one component but quotes the whole path. The empty test must come first, as `front()` on
// an empty view is undefined.
std::optional<std::string> component_fault(std::string_view what, std::string_view whole, std::string_view piece) {
  if (piece.empty()) return refusal(what, whole, "has an empty component");
  if (piece.front() == '-' || piece.front() == '.' || piece.front() == '~') {
    return refusal(what, whole, "has a component beginning with \"-\", \".\" or \"~\"");
  }
  if (piece.find('\\') != std::string_view::npos) return refusal(what, whole, "must use `/` separators, not `\\`");
  if (piece.size() > kMaxNewNameBytes) {
    return refusal(what, whole, "has a component longer than " + std::to_string(kMaxNewNameBytes) + " bytes");
  }
  return std::nullopt;
}

}  // namespace

// The two-byte test relies on valid UTF-8, where C2 occurs only as a lead byte; callers here check
// that first.
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The character set leaves only ASCII, so the byte limit is also a count of characters: 128 pass,
// 129 are refused.
std::optional<std::string> new_name_fault(std::string_view what, std::string_view text) {
  if (text.empty()) return std::string(what) + " is empty";
  if (!is_slug_charset(text)) return refusal(what, text, "must be kebab-case (lowercase, digits, dashes)");
  if (text.front() == '-') return refusal(what, text, "must not begin with \"-\"");
  if (text.size() > kMaxNewNameBytes) {
    return refusal(what, text, "is longer than " + std::to_string(kMaxNewNameBytes) + " characters");
  }
  return std::nullopt;
}

std::optional<std::string> new_path_fault(std::string_view what, std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (!platform::is_valid_utf8(text)) return std::string(what) + " is not valid UTF-8";
  if (holds_control_character(text)) return refusal(what, text, "holds a control character");
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    // With no further slash the count is npos and the piece runs to the end. For "a/" the second
    // piece starts at the text's end and is empty, so a trailing slash is refused, as are a
    // leading and a doubled one.
    const std::string_view piece = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (auto fault = component_fault(what, text, piece)) return fault;
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

std::optional<std::string> outside_text_fault(std::string_view what, std::string_view text, std::size_t max_bytes) {
  if (!platform::is_valid_utf8(text)) return std::string(what) + " is not valid UTF-8";
  if (holds_control_character(text)) return refusal(what, text, "holds a control character");
  if (text.size() > max_bytes) return refusal(what, text, "is longer than " + std::to_string(max_bytes) + " bytes");
  return std::nullopt;
}

std::optional<std::string> label_fault(std::string_view what, std::string_view text) {
  return outside_text_fault(what, text, kMaxLabelBytes);
}

// Emptiness is tested here because `new_path_fault` lets the empty path pass.
std::optional<std::string> single_name_fault(std::string_view what, std::string_view text) {
  if (text.empty()) return std::string(what) + " is empty";
  if (auto fault = new_path_fault(what, text)) return fault;
  if (text.find('/') != std::string_view::npos) return refusal(what, text, "must be one name, without \"/\"");
  return std::nullopt;
}

std::optional<std::string> relative_path_fault(std::string_view what, std::string_view path) {
  if (path.starts_with('/')) return std::nullopt;
  return refusal(what, path, "is not an absolute path");
}

// Hex digits of either case count. A hex text of another length, such as a shortened id of 7
// digits, is judged by the ref name rules below.
bool is_plain_revision(std::string_view text) {
  const auto is_hex = [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  if ((text.size() == 40 || text.size() == 64) && std::ranges::all_of(text, is_hex)) return true;
  const auto is_alnum = [](char c) { return is_lower(c) || is_digit(c) || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !is_alnum(text.front())) return false;
  if (!std::ranges::all_of(text, [&](char c) { return is_alnum(c) || c == '.' || c == '_' || c == '-' || c == '/'; })) {
    return false;
  }
  // A leading "." or "/" needs no test here, since the first character is already known to be a
  // letter or digit.
  if (text.find("..") != std::string_view::npos || text.find("//") != std::string_view::npos ||
      text.find("/.") != std::string_view::npos || text.ends_with('/') || text.ends_with('.')) {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    // Tested per component, as "a.lock/b" would slip past a test of the whole text's ending.
    if (text.substr(start, slash == std::string_view::npos ? slash : slash - start).ends_with(".lock")) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool is_slug_charset(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return is_lower(c) || is_digit(c) || c == '-'; });
}

bool is_valid_key(std::string_view text) {
  return !text.empty() && is_lower(text.front()) &&
         std::ranges::all_of(text.substr(1), [](char c) { return is_lower(c) || is_digit(c) || c == '_'; });
}

// A leading, trailing or doubled "/" yields an empty piece and fails. Only a whole piece ".." is
// refused, so "a..b" passes.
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
