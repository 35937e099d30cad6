#include "core/placeholder.hpp"

#include <unordered_map>
#include <unordered_set>

#include "core/model/identifiers.hpp"
#include "platform/unicode.hpp"

namespace veltrix::placeholder {
namespace {

constexpr std::string_view kInput = "input.";
constexpr std::string_view kContext = "context.";

// A placeholder as written: its name and its whole text, views into the scanned text.
struct Found {
  Placeholder::Kind kind;
  std::string_view name;
  std::string_view written;
};

// The placeholder that an inner text names, trimmed, if it names one.
std::optional<Found> parse_inner(std::string_view inner) {
  inner = platform::trim_white_space(inner);
  for (auto [prefix, kind] : {std::pair{kInput, Placeholder::Kind::Input}, std::pair{kContext, Placeholder::Kind::Context}}) {
    if (inner.starts_with(prefix) && model::is_valid_key(inner.substr(prefix.size()))) {
      return Found{kind, inner.substr(prefix.size()), {}};
    }
  }
  return std::nullopt;
}

// One left-to-right pass: `plain` gets the text between placeholders, `found` each
// placeholder.
template <typename Plain, typename FoundFn>
void scan(std::string_view text, Plain plain, FoundFn found) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    if (auto placeholder = parse_inner(text.substr(open + 2, close - open - 2))) {
      plain(text.substr(pos, open - pos));
      placeholder->written = text.substr(open, close + 2 - open);
      found(*placeholder);
      pos = close + 2;
    } else {
      plain(text.substr(pos, open + 2 - pos));
      pos = open + 2;
    }
  }
  plain(text.substr(pos));
}

// The unresolved placeholders, each once in order of first appearance. A text may
// hold a great many, so repeats are found by hash, not by looking through the list.
class Unresolved {
 public:
  // `found` views the scanned text, which must outlive the collector.
  void note(const Found& found) {
    auto& seen = found.kind == Placeholder::Kind::Input ? inputs_ : contexts_;
    if (seen.insert(found.name).second) list_.push_back(Placeholder{found.kind, std::string(found.name)});
  }
  std::vector<Placeholder> take() { return std::move(list_); }

 private:
  std::vector<Placeholder> list_;
  std::unordered_set<std::string_view> inputs_;
  std::unordered_set<std::string_view> contexts_;
};

// The context's first entry of each key, indexed on the first lookup: a text with
// many context placeholders must not walk a large context once per placeholder.
class ContextValues {
 public:
  explicit ContextValues(const model::Context& context) : context_(context) {}  // `context` outlives this

  // The first entry with the key decides, even when it is one that cannot be
  // substituted.
  std::optional<std::string> value(std::string_view key) {
    if (!indexed_) {
      for (const model::ContextValue& entry : context_.values) first_.try_emplace(entry.key, &entry);
      indexed_ = true;
    }
    auto found = first_.find(key);
    if (found == first_.end()) return std::nullopt;
    const model::ContextValue& entry = *found->second;
    if (const auto* scalar = std::get_if<model::ContextValue::Scalar>(&entry.value)) return scalar->value;
    if (const auto* slug = std::get_if<model::ContextValue::SlugRef>(&entry.value)) return slug->value;
    if (const auto* list = std::get_if<model::ContextValue::List>(&entry.value)) {
      std::string joined;
      for (std::size_t i = 0; i < list->value.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += list->value[i];
      }
      return joined;
    }
    return std::nullopt;
  }

 private:
  const model::Context& context_;
  bool indexed_ = false;
  std::unordered_map<std::string_view, const model::ContextValue*> first_;
};

}  // namespace

Substitution scan_placeholders(std::string_view text) {
  Unresolved unresolved;
  scan(text, [](std::string_view) {}, [&](const Found& found) { unresolved.note(found); });
  return Substitution{std::string(text), unresolved.take()};
}

Substitution substitute(std::string_view text, const resolve::InputValues& inputs, const model::Context* context) {
  Substitution result;
  result.text.reserve(text.size());
  Unresolved unresolved;
  std::optional<ContextValues> values;
  if (context != nullptr) values.emplace(*context);
  scan(
      text, [&](std::string_view plain) { result.text += plain; },
      [&](const Found& found) {
        std::optional<std::string> value;
        if (found.kind == Placeholder::Kind::Input) {
          value = resolve::input_placeholder_value(found.name, inputs);
        } else if (values) {
          value = values->value(found.name);
        }
        if (value) {
          result.text += *value;
        } else {
          result.text += found.written;
          unresolved.note(found);
        }
      });
  result.unresolved = unresolved.take();
  return result;
}

Substitution substitute_simple(std::string_view text, std::span<const std::string> inputs) {
  Substitution result;
  result.text.reserve(text.size());
  Unresolved unresolved;
  const std::unordered_set<std::string_view> removed(inputs.begin(), inputs.end());
  scan(
      text, [&](std::string_view plain) { result.text += plain; },
      [&](const Found& found) {
        if (found.kind == Placeholder::Kind::Input && removed.contains(found.name)) return;
        result.text += found.written;
        unresolved.note(found);
      });
  result.unresolved = unresolved.take();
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
