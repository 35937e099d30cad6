#include "core/placeholder.hpp"

#include <algorithm>

#include "core/model/identifiers.hpp"
#include "platform/unicode.hpp"

namespace veltrix::placeholder {
namespace {

constexpr std::string_view kInput = "input.";
constexpr std::string_view kContext = "context.";

// The placeholder that a trimmed inner text names, if it names one.
std::optional<Placeholder> parse_inner(std::string_view inner) {
  inner = platform::trim_white_space(inner);
  for (auto [prefix, kind] : {std::pair{kInput, Placeholder::Kind::Input}, std::pair{kContext, Placeholder::Kind::Context}}) {
    if (inner.starts_with(prefix) && model::is_valid_key(inner.substr(prefix.size()))) {
      return Placeholder{kind, std::string(inner.substr(prefix.size()))};
    }
  }
  return std::nullopt;
}

// One left-to-right pass: `plain` gets the text between placeholders, `found` each
// placeholder with the text it was written as.
template <typename Plain, typename Found>
void scan(std::string_view text, Plain plain, Found found) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    if (auto placeholder = parse_inner(text.substr(open + 2, close - open - 2))) {
      plain(text.substr(pos, open - pos));
      found(*placeholder, text.substr(open, close + 2 - open));
      pos = close + 2;
    } else {
      plain(text.substr(pos, open + 2 - pos));
      pos = open + 2;
    }
  }
  plain(text.substr(pos));
}

// The first entry with the key decides, even when it is one that cannot be substituted.
std::optional<std::string> context_value(const model::Context& context, std::string_view key) {
  auto entry = std::ranges::find(context.values, key, &model::ContextValue::key);
  if (entry == context.values.end()) return std::nullopt;
  if (const auto* scalar = std::get_if<model::ContextValue::Scalar>(&entry->value)) return scalar->value;
  if (const auto* slug = std::get_if<model::ContextValue::SlugRef>(&entry->value)) return slug->value;
  if (const auto* list = std::get_if<model::ContextValue::List>(&entry->value)) {
    std::string joined;
    for (std::size_t i = 0; i < list->value.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += list->value[i];
    }
    return joined;
  }
  return std::nullopt;
}

void note(std::vector<Placeholder>& unresolved, const Placeholder& placeholder) {
  if (std::ranges::find(unresolved, placeholder) == unresolved.end()) unresolved.push_back(placeholder);
}

}  // namespace

Substitution scan_placeholders(std::string_view text) {
  Substitution result{std::string(text), {}};
  scan(text, [](std::string_view) {}, [&](const Placeholder& p, std::string_view) { note(result.unresolved, p); });
  return result;
}

Substitution substitute(std::string_view text, const resolve::InputValues& inputs, const model::Context* context) {
  Substitution result;
  result.text.reserve(text.size());
  scan(
      text, [&](std::string_view plain) { result.text += plain; },
      [&](const Placeholder& p, std::string_view written) {
        std::optional<std::string> value;
        if (p.kind == Placeholder::Kind::Input) {
          value = resolve::input_placeholder_value(p.name, inputs);
        } else if (context != nullptr) {
          value = context_value(*context, p.name);
        }
        if (value) {
          result.text += *value;
        } else {
          result.text += written;
          note(result.unresolved, p);
        }
      });
  return result;
}

Substitution substitute_simple(std::string_view text, std::span<const std::string> inputs) {
  Substitution result;
  result.text.reserve(text.size());
  scan(
      text, [&](std::string_view plain) { result.text += plain; },
      [&](const Placeholder& p, std::string_view written) {
        if (p.kind == Placeholder::Kind::Input && std::ranges::find(inputs, p.name) != inputs.end()) return;
        result.text += written;
        note(result.unresolved, p);
      });
  return result;
}

bool is_single_placeholder(std::string_view text) {
  text = platform::trim_white_space(text);
  if (text.size() < 4 || !text.starts_with("{{") || !text.ends_with("}}")) return false;
  std::string_view inner = platform::trim_white_space(text.substr(2, text.size() - 4));
  return inner.starts_with(kContext) && model::is_valid_key(inner.substr(kContext.size()));
}

std::optional<std::string> single_context_key(std::string_view text) {
  if (!is_single_placeholder(text)) return std::nullopt;
  Substitution scanned = scan_placeholders(text);
  if (scanned.unresolved.empty()) return std::nullopt;
  return std::move(scanned.unresolved.front().name);
}

}  // namespace veltrix::placeholder
