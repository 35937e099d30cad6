/*
 * Writes string entries by checking first and appending last. append_string_entry tests the key,
 * has basic_string quote the value into a string of its own, and touches the document only once
 * both have passed.
 */
#include "core/toml/writer.hpp"

#include <fmt/format.h>

#include "platform/unicode.hpp"

namespace veltrix::toml {
namespace {

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> basic_string(std::string_view text) {
  if (!platform::is_valid_utf8(text)) {
    return std::unexpected("TOML strings must be valid UTF-8");
  }
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // Runs of characters kept as they are go in whole: an agent's body is mostly such.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned copy matters where char is signed: bytes from 0x80 up, parts of the UTF-8
    // sequences checked above, must count as large and stay in the run.
    if (c != '"' && c != '\\' && byte >= 0x20 && byte != 0x7F) continue;
    // For a"b the quote at index 1 flushes a, sets `kept` to 2 and adds its escape; b follows
    // after the loop.
    out.append(text.substr(kept, i - kept));
    kept = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: out.append(fmt::format("\\u{:04X}", byte));
    }
  }
  out.append(text.substr(kept));
  out.push_back('"');
  return out;
}

std::expected<void, std::string> append_string_entry(std::string& document, std::string_view key,
                                                     std::string_view value) {
  if (!is_bare_key(key)) return std::unexpected(fmt::format("`{}` is not a bare TOML key", key));
  std::expected<std::string, std::string> quoted = basic_string(value);
  if (!quoted) return std::unexpected(fmt::format("value of `{}`: {}", key, quoted.error()));
  document.append(key);
  document.append(" = ");
  document.append(*quoted);
  document.push_back('\n');
  return {};
}

}  // namespace veltrix::toml
