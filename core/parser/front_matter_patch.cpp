#include "core/parser/front_matter_patch.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <utility>

#include "core/parser/frontmatter.hpp"
#include "core/parser/repair.hpp"
#include "core/yaml/convert.hpp"
#include "core/yaml/emitter.hpp"
#include "core/yaml/parser.hpp"
#include "core/yaml/schema.hpp"
#include "core/yaml/type_error.hpp"

namespace veltrix::parser {
namespace {

using model::ArtifactKind;
using yaml::Node;
using yaml::ScalarStyle;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string with_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r') {
      out += text[at];
      continue;
    }
    out += '\n';
    if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
  }
  return out;
}

// The lines of a text by 1-based number, each with its line feed.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    for (std::size_t at = 0; at < text.size(); ++at)
      if (text[at] == '\n') starts_.push_back(at + 1);
    if (starts_.back() != text.size()) starts_.push_back(text.size());
  }
  std::size_t count() const { return starts_.size() - 1; }
  // Past the last line: the text's end.
  std::size_t start(std::size_t line) const { return starts_[std::min(line, count() + 1) - 1]; }
  std::string_view line(std::size_t line) const { return text_.substr(start(line), start(line + 1) - start(line)); }
  // Lines `first` to `last` as they stand; nothing when `last` is before `first`.
  std::string_view span(std::size_t first, std::size_t last) const {
    if (last < first) return {};
    return text_.substr(start(first), start(last + 1) - start(first));
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_{0};
};

std::size_t leading_blanks(std::string_view line) { return std::min(line.find_first_not_of(" \t"), line.size()); }

// A line a key's span does not end on: blank, or a comment at the map's own column.
bool is_trailing_filler(std::string_view line, std::size_t indent) {
  auto blanks = leading_blanks(line);
  if (blanks == line.size() || line[blanks] == '\n') return true;
  return blanks <= indent && line[blanks] == '#';
}

std::size_t last_line_of(const Node& node) {
  if (node.end.column == 1 && node.end.line > node.mark.line) return node.end.line - 1;
  return node.end.line;
}

struct Entry {
  const Node* key;
  const Node* value;
  std::size_t first;
  std::size_t last;
};

// Each key of a map with the lines it spans, up to `end`: from its own to its value's
// last, without the blank and comment lines that follow it (those stay between keys).
std::vector<Entry> entries_of(const Node& map, const Lines& lines, std::size_t indent, std::size_t end) {
  std::vector<Entry> entries;
  for (const auto& [key, value] : map.entries) entries.push_back({key.get(), value.get(), key->mark.line, 0});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& entry = entries[i];
    std::size_t last = std::min(std::max(entry.first, last_line_of(*entry.value)), end);
    if (i + 1 < entries.size()) last = std::min(last, entries[i + 1].first - 1);
    last = std::max(last, entry.first);
    while (last > entry.first && is_trailing_filler(lines.line(last), indent)) --last;
    entry.last = last;
  }
  return entries;
}

// Two nodes read alike: same kinds, tags, texts and typing, recursively.
bool same(const Node& a, const Node& b) {
  if (a.kind != b.kind || a.tag != b.tag || a.text != b.text) return false;
  if ((a.style == ScalarStyle::Plain) != (b.style == ScalarStyle::Plain)) return false;
  if (a.items.size() != b.items.size() || a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!same(*a.items[i], *b.items[i])) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i)
    if (!same(*a.entries[i].first, *b.entries[i].first) || !same(*a.entries[i].second, *b.entries[i].second))
      return false;
  return true;
}

bool is_null(const Node& node) {
  auto value = yaml::resolve_scalar(node);
  return value && value->is_null();
}

// The typed YAML as the value it stands for, or null when it is to be written as a text.
yaml::NodePtr typed_value(const TypedYaml& typed) {
  auto trimmed = std::string_view(typed.text);
  trimmed.remove_prefix(std::min(trimmed.find_first_not_of(" \t"), trimmed.size()));
  trimmed.remove_suffix(trimmed.size() - std::min(trimmed.find_last_not_of(" \t") + 1, trimmed.size()));
  if (trimmed.empty() || trimmed.find_first_of("\n\r") != std::string_view::npos) return nullptr;
  auto parsed = yaml::parse_document(trimmed);
  if (!parsed || !*parsed) return nullptr;
  const Node& node = **parsed;
  if (node.is_scalar()) {
    auto value = yaml::resolve_scalar(node);
    if (!value || value->as_string()) return nullptr;
  }
  return *parsed;
}

// An edit with its value settled: what it writes and how a node that holds it reads.
struct Settled {
  std::string key;
  bool removes = false;
  std::optional<std::string> text;
  std::vector<std::string> items;
  bool is_list = false;
  yaml::NodePtr typed;  // kept as typed
  std::string typed_text;
  std::optional<yaml::Value> structured;  // printed in block style
  std::optional<yaml::Value> base;        // what the editor read at the key

  // Whether `node` already holds this value, as the core reads it.
  bool held_by(const Node& node) const {
    if (typed) return same(node, *typed);
    if (structured) {
      auto value = yaml::to_value(node);
      return value && *value == *structured;
    }
    if (is_list) {
      if (!node.is_sequence() || node.items.size() != items.size()) return false;
      for (std::size_t i = 0; i < items.size(); ++i)
        if (!node.items[i]->is_scalar() || node.items[i]->text != items[i]) return false;
      return true;
    }
    return node.is_scalar() && node.text == *text && (node.tag.empty() || node.tag == yaml::kStrTag) &&
           (node.style != ScalarStyle::Plain || !is_null(node));
  }
};

std::expected<std::vector<Settled>, std::string> settle(std::span<const FrontMatterEdit> edits) {
  std::vector<Settled> settled;
  for (const auto& edit : edits) {
    Settled one;
    one.key = edit.key;
    if (std::holds_alternative<std::monostate>(edit.value)) {
      one.removes = true;
    } else if (const auto* text = std::get_if<std::string>(&edit.value)) {
      one.text = *text;
    } else if (const auto* items = std::get_if<std::vector<std::string>>(&edit.value)) {
      one.items = *items;
      one.is_list = true;
    } else if (const auto* structured = std::get_if<StructuredValue>(&edit.value)) {
      auto value = yaml::parse_value(structured->json);
      if (!value) return std::unexpected("the value of `" + edit.key + "` is no JSON: " + value.error());
      // A text goes the way of a text edit, kept in its old style.
      if (const auto* written = value->as_string()) one.text = *written;
      else one.structured = std::move(*value);
      if (structured->base && one.structured) {
        auto base = yaml::parse_value(*structured->base);
        if (!base) return std::unexpected("the base of `" + edit.key + "` is no JSON: " + base.error());
        one.base = std::move(*base);
      }
    } else {
      const auto& typed = std::get<TypedYaml>(edit.value);
      one.typed = typed_value(typed);
      if (one.typed) {
        one.typed_text = typed.text.substr(typed.text.find_first_not_of(" \t"));
        one.typed_text.erase(one.typed_text.find_last_not_of(" \t") + 1);
      } else {
        one.text = typed.text;
      }
    }
    auto same_key = std::find_if(settled.begin(), settled.end(), [&](const Settled& s) { return s.key == edit.key; });
    if (same_key != settled.end()) *same_key = std::move(one);
    else settled.push_back(std::move(one));
  }
  return settled;
}

// How far past its key's column a block list's dashes stand, or none for another value.
std::optional<std::size_t> dash_indent_of(const Node* value, const Lines& lines, std::size_t key_line, std::size_t indent) {
  if (!value || !value->is_sequence() || value->items.empty() || value->mark.line == key_line) return std::nullopt;
  auto blanks = leading_blanks(lines.line(value->mark.line));
  return blanks - std::min(indent, blanks);
}

// How the file writes its lists, for a list it did not have.
struct ListStyle {
  bool flow = true;
  std::size_t dash_indent = 0;  // past the map's own column
};

ListStyle list_style_of(const std::vector<Entry>& entries, const Lines& lines, std::size_t indent) {
  for (const auto& entry : entries) {
    if (!entry.value->is_sequence() || entry.value->items.empty()) continue;
    auto dashes = dash_indent_of(entry.value, lines, entry.first, indent);
    return dashes ? ListStyle{false, *dashes} : ListStyle{};
  }
  return {};
}

// A text as an item of a `[…]` list, where a comma or a bracket ends a plain one.
std::string flow_item(const std::string& text) {
  std::string line = *yaml::emit_inline(yaml::Value(text));
  if (line == text && text.find_first_of(",[]{}") != std::string::npos) return yaml::emit_quoted(text, true);
  return line;
}

// A one-line text without characters that need an escape, as a folded block's one line.
bool folds(std::string_view line) {
  return !line.empty() && line.find('\n') == std::string_view::npos && line.front() != ' ' && line.back() != ' ' &&
         yaml::emit_quoted(line, true).front() == '\'';
}

// The value of a text after "key:", in the old value's style where it can carry it.
std::string text_form(const std::string& text, const Node* old) {
  if (old && old->is_scalar()) {
    const bool one_line = text.find('\n') == std::string::npos;
    switch (old->style) {
      case ScalarStyle::SingleQuoted:
      case ScalarStyle::DoubleQuoted:
        // Quotes a text needs (`''`, `'12'`) are no style of the file's: an edit of an
        // emptied value is written as any other.
        if (auto plain = yaml::emit_inline(yaml::Value(old->text)); one_line && plain && *plain == old->text)
          return " " + yaml::emit_quoted(text, old->style == ScalarStyle::SingleQuoted) + "\n";
        break;
      case ScalarStyle::Folded: {
        auto feeds = text.size() - std::min(text.find_last_not_of('\n') + 1, text.size());
        std::string_view line(text.data(), text.size() - feeds);
        // A text without a final line feed is written on one line.
        if (feeds == 0 || !folds(line)) break;
        std::string out = feeds == 1 ? " >\n" : " >+\n";
        out += "  " + std::string(line) + "\n";
        if (feeds > 1) out.append(feeds - 1, '\n');
        return out;
      }
      case ScalarStyle::Plain:
      case ScalarStyle::Literal:
        break;
    }
  }
  return " " + *yaml::emit(yaml::Value(text));
}

std::string list_form(const std::vector<std::string>& items, const Node* old, bool old_flow, ListStyle style) {
  if (items.empty()) return " []\n";
  const bool flow = old && old->is_sequence() ? old_flow : style.flow;
  std::size_t dash_indent = style.dash_indent;
  // An item kept from the list keeps its form: `2024` stays a plain 2024.
  auto kept = [&](const std::string& item) {
    if (!old || !old->is_sequence()) return false;
    return std::ranges::any_of(old->items, [&](const yaml::NodePtr& node) {
      return node->is_scalar() && node->style == ScalarStyle::Plain && node->tag.empty() && node->text == item;
    });
  };
  std::string out;
  if (flow) {
    out = " [";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      out += kept(items[i]) ? items[i] : flow_item(items[i]);
    }
    return out + "]\n";
  }
  out = "\n";
  for (const auto& item : items) {
    out.append(dash_indent, ' ');
    out += "- " + (kept(item) ? item : *yaml::emit_inline(yaml::Value(item))) + "\n";
  }
  return out;
}

std::string key_form(const std::string& key, const Node* old_key) {
  if (old_key && old_key->style == ScalarStyle::Plain && old_key->text == key) return key;
  return *yaml::emit_inline(yaml::Value(key));
}

// `lines` with `indent` blanks before each line that holds a character.
std::string indented(std::string_view lines, std::size_t indent) {
  if (indent == 0) return std::string(lines);
  std::string out;
  std::size_t at = 0;
  while (at < lines.size()) {
    auto end = std::min(lines.find('\n', at), lines.size() - 1) + 1;
    auto line = lines.substr(at, end - at);
    if (line != "\n") out.append(indent, ' ');
    out += line;
    at = end;
  }
  return out;
}

// A structured value after "key:": a scalar on the key's line, an empty list or map as
// `[]` or `{}`, else in block style under the key, a list's dashes where the old list or
// else the file's block lists have them.
std::string structured_form(const yaml::Value& value, std::optional<std::size_t> old_dashes, ListStyle style) {
  const auto* items = value.as_sequence();
  const auto* map = value.as_mapping();
  if ((!items && !map) || (items && items->empty()) || (map && map->empty())) return " " + *yaml::emit_inline(value) + "\n";
  // The reader took the JSON as UTF-8, so the writer takes it too.
  const std::size_t shift = map ? 2 : old_dashes.value_or(style.flow ? 0 : style.dash_indent);
  return "\n" + indented(*yaml::emit(value), shift);
}

std::string entry_form(const Settled& edit, const Entry* old, ListStyle style, std::size_t indent, const Lines& lines) {
  const Node* value = old ? old->value : nullptr;
  std::string out = key_form(edit.key, old ? old->key : nullptr) + ":";
  if (edit.typed) out += " " + edit.typed_text + "\n";
  else if (edit.structured) out += structured_form(*edit.structured, old ? dash_indent_of(value, lines, old->first, indent) : std::nullopt, style);
  else if (edit.is_list) out += list_form(edit.items, value, value && value->mark.line == old->first, style);
  else out += text_form(*edit.text, value);
  return indented(out, indent);
}

// Below a key's level: a block list or map holding a structured value has only its
// changed entries printed anew; every other entry, and the blank and comment lines
// between them, keep their bytes.

// The byte of a line at a 1-based column, which the reader counts in characters.
std::size_t byte_at(std::string_view line, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t counted = 1; counted < column && at < line.size(); ++counted) {
    ++at;
    while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

// A line's text before a node's column: its indentation, or a parent list's dash.
std::string_view lead_of(const Lines& lines, std::size_t line, std::size_t column) {
  auto text = lines.line(line);
  return text.substr(0, byte_at(text, column));
}

bool is_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// A list or map written in block style, not in `[…]` or `{…}`.
bool is_block(const Node& node, const Lines& lines) {
  if (node.is_scalar()) return false;
  auto line = lines.line(node.mark.line);
  auto at = byte_at(line, node.mark.column);
  return at < line.size() && line[at] != '[' && line[at] != '{';
}

// `body`, printed from column 0, put where old lines were: `lead` before its first line,
// `indent` blanks before each next one.
std::string placed(std::string_view lead, std::string_view body, std::size_t indent) {
  auto first = std::min(body.find('\n'), body.size() - 1) + 1;
  return std::string(lead) + std::string(body.substr(0, first)) + indented(body.substr(first), indent);
}

// A collection on one line that reads back as itself.
std::optional<std::string> flow_form(const yaml::Value& value) {
  auto line = yaml::emit_inline(value);
  if (!line) return std::nullopt;
  auto back = yaml::parse_value(*line);
  if (!back || *back != value) return std::nullopt;
  return *line;
}

bool is_empty_collection(const yaml::Value& value) {
  const auto* items = value.as_sequence();
  const auto* map = value.as_mapping();
  return (items && items->empty()) || (map && map->empty());
}

// One list item printed anew from its dash, in the old item's style where it can carry
// it: a `{…}` item stays on one line, a text keeps its quotes.
std::string item_form(const Node* old, const yaml::Value& value, const Lines& lines) {
  if (old && !old->is_scalar() && !is_block(*old, lines) && old->end.line == old->mark.line)
    if (auto line = flow_form(value)) return "- " + *line + "\n";
  if (const auto* text = value.as_string()) return "-" + text_form(*text, old);
  return *yaml::emit(yaml::Value(yaml::Sequence{value}));
}

// One key of a nested map printed anew, its value in the old one's style where it can.
std::string field_form(const std::string& key, const Node* old_key, const Node* old, const yaml::Value& value,
                       const Lines& lines) {
  std::string out = key_form(key, old_key) + ":";
  if (const auto* text = value.as_string()) return out + text_form(*text, old && old->is_scalar() ? old : nullptr);
  if ((value.as_sequence() || value.as_mapping()) && !is_empty_collection(value)) {
    if (old && !old->is_scalar() && !is_block(*old, lines))
      if (auto line = flow_form(value)) return out + " " + *line + "\n";
    return out + "\n" + indented(*yaml::emit(value), value.as_mapping() ? 2 : 0);
  }
  return out + " " + *yaml::emit_inline(value) + "\n";
}

// Where each item of `next` comes from in `old`: an equal item (in place first, then
// moved), else a changed item from the old one right after the previous item's source,
// else nowhere (an added item). An old item no next one comes from is removed.
struct ItemSource {
  std::optional<std::size_t> old;
  bool same = false;
};

std::vector<ItemSource> sources_of(const yaml::Sequence& old, const yaml::Sequence& next) {
  std::vector<ItemSource> sources(next.size());
  std::vector<bool> taken(old.size());
  auto take = [&](std::size_t to, std::size_t from, bool same) {
    sources[to] = {from, same};
    taken[from] = true;
  };
  std::size_t head = 0;
  while (head < old.size() && head < next.size() && old[head] == next[head]) take(head, head, true), ++head;
  std::size_t tail = 0;
  while (head + tail < old.size() && head + tail < next.size() && old[old.size() - 1 - tail] == next[next.size() - 1 - tail])
    take(next.size() - 1 - tail, old.size() - 1 - tail, true), ++tail;
  std::unordered_map<std::string, std::deque<std::size_t>> moved;
  for (std::size_t i = head; i + tail < old.size(); ++i) moved[yaml::identity_key(old[i])].push_back(i);
  for (std::size_t j = head; j + tail < next.size(); ++j) {
    auto found = moved.find(yaml::identity_key(next[j]));
    if (found == moved.end()) continue;
    auto& candidates = found->second;
    auto equal = std::ranges::find_if(candidates, [&](std::size_t i) { return old[i] == next[j]; });
    if (equal == candidates.end()) continue;
    take(j, *equal, true);
    candidates.erase(equal);
  }
  std::size_t after = 0;
  for (std::size_t j = 0; j < next.size(); ++j) {
    if (sources[j].old) {
      after = *sources[j].old + 1;
    } else if (after < old.size() && !taken[after]) {
      take(j, after, false);
      ++after;
    }
  }
  return sources;
}

// The file's value with what the editor changed from `base` to `next`: an entry or a
// field equal in both keeps the file's, a key the editor does not hold stays, a changed
// list item or map key is merged in the same way, an added one taken as sent.
yaml::Value merged(const yaml::Value& file, const yaml::Value& base, const yaml::Value& next) {
  if (base == next) return file;
  const auto* file_items = file.as_sequence();
  const auto* base_items = base.as_sequence();
  const auto* next_items = next.as_sequence();
  // The editor's list holds the file's items one to one.
  if (file_items && base_items && next_items && file_items->size() == base_items->size()) {
    yaml::Sequence out;
    const auto sources = sources_of(*base_items, *next_items);
    for (std::size_t j = 0; j < sources.size(); ++j) {
      const auto& source = sources[j];
      const auto& item = (*next_items)[j];
      if (!source.old) out.push_back(item);
      else if (source.same) out.push_back((*file_items)[*source.old]);
      else out.push_back(merged((*file_items)[*source.old], (*base_items)[*source.old], item));
    }
    return out;
  }
  const auto* file_map = file.as_mapping();
  const auto* base_map = base.as_mapping();
  const auto* next_map = next.as_mapping();
  if (!file_map || !base_map || !next_map) return next;
  yaml::Mapping out;
  for (const auto& [key, value] : *file_map) {
    const auto* was = base_map->find(key);
    const auto* now = next_map->find(key);
    if (!was) out.append(key, now ? *now : value);
    else if (now) out.append(key, merged(value, *was, *now));
  }
  for (const auto& [key, value] : *next_map) {
    if (file_map->find(key)) continue;
    const auto* was = base_map->find(key);
    if (!was || *was != value) out.append(key, value);
  }
  return out;
}

std::optional<std::string> patched_block(const Node& node, const yaml::Value& value, const Lines& lines, std::size_t end);

// Each item of a block list with its lines, up to `end`: from its dash to its last
// character, without the blank and comment lines after it (those stand before the next
// item). None where a dash is not at the list's column.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> item_lines(const Node& list, const Lines& lines,
                                                                           std::size_t end) {
  const std::size_t column = list.mark.column;
  std::vector<std::pair<std::size_t, std::size_t>> items;
  for (const auto& item : list.items) {
    std::size_t dash = items.empty() ? list.mark.line : 0;
    for (std::size_t line = item->mark.line; dash == 0 && line > items.back().first; --line) {
      auto text = lines.line(line);
      auto at = byte_at(text, column);
      if (leading_blanks(text) == at && at < text.size() && text[at] == '-' &&
          (line < item->mark.line || item->mark.column > column))
        dash = line;
    }
    if (dash == 0 || dash > item->mark.line) return std::nullopt;
    items.emplace_back(dash, 0);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto& [first, last] = items[i];
    last = std::min(std::max(first, last_line_of(*list.items[i])), i + 1 < items.size() ? items[i + 1].first - 1 : end);
    while (last > first && is_trailing_filler(lines.line(last), column - 1)) --last;
  }
  return items;
}

std::optional<std::string> patched_list(const Node& list, const yaml::Sequence& next, const Lines& lines, std::size_t end) {
  if (next.empty()) return std::nullopt;
  auto items = item_lines(list, lines, end);
  if (!items) return std::nullopt;
  yaml::Sequence old;
  for (const auto& item : list.items) {
    auto value = yaml::to_value(*item);
    if (!value) return std::nullopt;
    old.push_back(std::move(*value));
  }
  const auto sources = sources_of(old, next);
  const std::size_t indent = list.mark.column - 1;
  // A list that starts on its parent's dash line keeps its first item there.
  if (!is_blank(lead_of(lines, list.mark.line, list.mark.column)) && sources.front().old != 0) return std::nullopt;
  // The lines before each kept item, with those of the removed items before it: a removed
  // item takes only its own lines, a moved one its comments with it.
  std::vector<std::string> before(old.size());
  std::vector<bool> kept(old.size());
  for (const auto& source : sources)
    if (source.old) kept[*source.old] = true;
  std::string pending;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (i > 0) pending += lines.span((*items)[i - 1].second + 1, (*items)[i].first - 1);
    if (kept[i]) before[i] = std::exchange(pending, {});
  }
  std::string out;
  for (std::size_t j = 0; j < next.size(); ++j) {
    const auto& source = sources[j];
    if (!source.old) {
      out += placed(std::string(indent, ' '), item_form(nullptr, next[j], lines), indent);
      continue;
    }
    const auto [first, last] = (*items)[*source.old];
    const Node& item = *list.items[*source.old];
    out += before[*source.old];
    if (source.same) {
      out += lines.span(first, last);
      continue;
    }
    std::optional<std::string> inner;
    if (item.mark.line == first) inner = patched_block(item, next[j], lines, last);
    out += inner ? *inner : placed(lead_of(lines, first, list.mark.column), item_form(&item, next[j], lines), indent);
  }
  return out + pending + std::string(lines.span(items->back().second + 1, end));
}

std::optional<std::string> patched_map(const Node& map, const yaml::Mapping& next, const Lines& lines, std::size_t end) {
  if (map.entries.empty()) return std::nullopt;
  for (const auto& [key, value] : map.entries)
    if (!key->is_scalar() || !key->tag.empty()) return std::nullopt;
  // Each old key's next value, none for a removed key; the kept keys in their old order,
  // the added ones after them.
  std::vector<const yaml::Value*> targets(map.entries.size(), nullptr);
  std::vector<std::pair<const std::string*, const yaml::Value*>> added;
  std::size_t after = 0;
  for (const auto& [key, value] : next) {
    const auto* name = key.as_string();
    if (!name) return std::nullopt;
    auto found = std::ranges::find_if(map.entries, [&](const auto& entry) { return entry.first->text == *name; });
    if (found == map.entries.end()) {
      added.emplace_back(name, &value);
      continue;
    }
    auto index = static_cast<std::size_t>(found - map.entries.begin());
    if (!added.empty() || index < after) return std::nullopt;
    targets[index] = &value;
    after = index + 1;
  }
  const std::size_t indent = map.mark.column - 1;
  const auto entries = entries_of(map, lines, indent, end);
  // A map that starts on its list's dash line keeps its first key there.
  if (!is_blank(lead_of(lines, entries.front().first, map.mark.column)) && !targets.front()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (i > 0) out += lines.span(entries[i - 1].last + 1, entry.first - 1);
    if (!targets[i]) continue;
    auto old = yaml::to_value(*entry.value);
    if (!old) return std::nullopt;
    if (*old == *targets[i]) {
      out += lines.span(entry.first, entry.last);
      continue;
    }
    const Node& value = *entry.value;
    std::optional<std::string> inner;
    if (value.mark.line > entry.first) inner = patched_block(value, *targets[i], lines, entry.last);
    if (inner) out += std::string(lines.span(entry.first, value.mark.line - 1)) + *inner;
    else out += placed(lead_of(lines, entry.first, map.mark.column), field_form(entry.key->text, entry.key, &value, *targets[i], lines), indent);
  }
  for (const auto& [name, value] : added) out += placed(std::string(indent, ' '), field_form(*name, nullptr, nullptr, *value, lines), indent);
  return out + std::string(lines.span(entries.back().last + 1, end));
}

// The lines of a block list or map, from its first to `end`, holding `value`; none where
// the change cannot be kept to its entries (another kind of value, a map's keys in
// another order): the value is then printed whole at its key.
std::optional<std::string> patched_block(const Node& node, const yaml::Value& value, const Lines& lines, std::size_t end) {
  if (!is_block(node, lines)) return std::nullopt;
  if (const auto* items = value.as_sequence(); items && node.is_sequence()) return patched_list(node, *items, lines, end);
  if (const auto* map = value.as_mapping(); map && node.is_mapping()) return patched_map(node, *map, lines, end);
  return std::nullopt;
}

void count_nodes(const Node& node, std::unordered_map<const Node*, int>& seen) {
  if (++seen[&node] > 1) return;
  for (const auto& item : node.items) count_nodes(*item, seen);
  for (const auto& [key, value] : node.entries) {
    count_nodes(*key, seen);
    count_nodes(*value, seen);
  }
}

bool holds_shared(const Node& node, const std::unordered_map<const Node*, int>& seen) {
  if (seen.at(&node) > 1) return true;
  return std::ranges::any_of(node.items, [&](const yaml::NodePtr& item) { return holds_shared(*item, seen); }) ||
         std::ranges::any_of(node.entries, [&](const auto& pair) { return holds_shared(*pair.second, seen); });
}

// The YAML of an edited map as the keys it must read back as, in order.
bool reads_back(std::string_view patched, const Node* root, const std::vector<Settled>& edits) {
  auto parsed = yaml::parse_document(patched);
  if (!parsed) return false;
  std::vector<std::pair<std::string, const Node*>> expected;  // an edited key's node is null
  if (root)
    for (const auto& [key, value] : root->entries) {
      auto edit = std::ranges::find(edits, key->text, &Settled::key);
      if (edit == edits.end()) expected.emplace_back(key->text, value.get());
      else if (!edit->removes) expected.emplace_back(key->text, nullptr);
    }
  for (const auto& edit : edits) {
    bool present = root && std::ranges::any_of(root->entries, [&](const auto& pair) { return pair.first->text == edit.key; });
    if (!present && !edit.removes) expected.emplace_back(edit.key, nullptr);
  }
  const Node* read = parsed->get();
  if (!read) return expected.empty();
  if (!read->is_mapping() || read->entries.size() != expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [key, value] = read->entries[i];
    if (!key->is_scalar() || key->text != expected[i].first) return false;
    if (expected[i].second) {
      if (!same(*value, *expected[i].second)) return false;
    } else if (!std::ranges::find(edits, key->text, &Settled::key)->held_by(*value)) {
      return false;
    }
  }
  return true;
}

std::expected<yaml::Value, std::string> value_of(const Settled& edit, const Node* old) {
  if (edit.typed) return yaml::to_value(*edit.typed);
  if (edit.structured) return *edit.structured;
  if (!edit.is_list) return yaml::Value(*edit.text);
  yaml::Sequence items;
  for (const auto& item : edit.items) {
    const Node* kept = nullptr;
    if (old && old->is_sequence())
      for (const auto& node : old->items)
        if (node->is_scalar() && node->style == ScalarStyle::Plain && node->tag.empty() && node->text == item) kept = node.get();
    if (kept) {
      auto value = yaml::to_value(*kept);
      if (!value) return value;
      items.push_back(std::move(*value));
    } else {
      items.emplace_back(item);
    }
  }
  return yaml::Value(std::move(items));
}

// The edited map printed whole by the core's writer, on one line for a `{…}` map.
std::expected<std::string, std::string> printed_whole(const Node* root, const std::vector<Settled>& edits, bool flow) {
  yaml::Mapping map;
  if (root)
    for (const auto& [key, value] : root->entries) {
      auto edit = std::ranges::find(edits, key->text, &Settled::key);
      if (edit != edits.end() && edit->removes) continue;
      auto read_key = yaml::to_value(*key);
      if (!read_key) return std::unexpected(read_key.error());
      auto read = edit == edits.end() ? yaml::to_value(*value) : value_of(*edit, value.get());
      if (!read) return std::unexpected(read.error());
      map.append(std::move(*read_key), std::move(*read));
    }
  for (const auto& edit : edits) {
    if (edit.removes || (root && root->find(edit.key))) continue;
    auto read = value_of(edit, nullptr);
    if (!read) return std::unexpected(read.error());
    map.append(yaml::Value(edit.key), std::move(*read));
  }
  if (flow && !map.empty()) {
    auto line = yaml::emit_inline(yaml::Value(map));
    if (line && yaml::parse_value(*line) == yaml::Value(map)) return *line + "\n";
  }
  if (map.empty()) return std::string();
  return yaml::emit(yaml::Value(std::move(map)));
}

std::size_t root_indent(const Node& root) { return root.mark.column - 1; }

}  // namespace

std::optional<std::string> rewrite_reason(const Node* root, std::string_view yaml_text) {
  if (!root) return std::nullopt;
  if (!root->is_mapping()) return "notMap";
  Lines lines(yaml_text);
  auto first = lines.line(root->mark.line);
  if (first.substr(leading_blanks(first)).starts_with('{')) return "flowMap";
  for (const auto& [key, value] : root->entries)
    if (!key->is_scalar() || !key->tag.empty()) return "complexKey";
  return std::nullopt;
}

std::vector<std::optional<std::string>> value_rewrite_reasons(const Node& map, std::string_view yaml_text) {
  const Lines lines(yaml_text);
  std::vector<std::optional<std::string>> reasons;
  for (const auto& [key, value] : map.entries) {
    const bool patches = value->is_scalar() || (value->items.empty() && value->entries.empty()) || is_block(*value, lines);
    reasons.push_back(patches ? std::nullopt : std::optional<std::string>("flow"));
  }
  return reasons;
}

std::expected<FrontMatterPatch, std::string> patch_front_matter(ArtifactKind kind, std::string_view text,
                                                                std::span<const FrontMatterEdit> edits) {
  if (kind == ArtifactKind::Memory) return std::unexpected("a memory has no front matter");
  const std::string whole = with_line_feeds(text);
  std::string prefix, suffix;
  std::string_view yaml_text = "";  // the parser takes no null text
  if (kind == ArtifactKind::Flow || kind == ArtifactKind::Context) {
    prefix = whole.starts_with(kByteOrderMark) ? kByteOrderMark : "";
    yaml_text = std::string_view(whole).substr(prefix.size());
  } else if (auto split = frontmatter::split_file_frontmatter(whole)) {
    yaml_text = split->yaml;
    prefix = whole.substr(0, static_cast<std::size_t>(split->yaml.data() - whole.data()));
    suffix = whole.substr(prefix.size() + yaml_text.size());
  } else {
    // A text without a front matter is given one after its byte-order mark.
    const std::string_view mark = whole.starts_with(kByteOrderMark) ? kByteOrderMark : "";
    prefix = std::string(mark) + "---\n";
    suffix = "---\n" + whole.substr(mark.size());
  }

  // Hand-written values the reader takes only repaired are written repaired.
  std::string repaired;
  auto parsed = kind == ArtifactKind::Flow || kind == ArtifactKind::Context ? yaml::parse_document(yaml_text)
                                                                            : repair::parse_repairing(yaml_text, repaired);
  if (!parsed) return std::unexpected("YAML error: " + parsed.error());
  const Node* root = parsed->get();
  if (root && !root->is_mapping()) return std::unexpected("YAML error: " + yaml::type_error(*root, "a mapping"));
  if (root)
    if (auto unique = yaml::check_unique_keys(*root); !unique) return std::unexpected("YAML error: " + unique.error());
  auto settling = settle(edits);
  if (!settling) return std::unexpected(settling.error());
  auto& settled = *settling;
  // Whether each key already holds its edit's value, read once: a long list takes long to read.
  std::unordered_map<std::string, bool> held;
  for (auto& edit : settled) {
    const Node* old = root ? root->find(edit.key) : nullptr;
    auto file = old && edit.base ? yaml::to_value(*old) : std::expected<yaml::Value, std::string>(std::unexpected(""));
    if (file) {
      edit.structured = merged(*file, *edit.base, *edit.structured);
      held[edit.key] = *file == *edit.structured;
    } else {
      held[edit.key] = edit.removes ? old == nullptr : old && edit.held_by(*old);
    }
  }
  if (std::ranges::all_of(held, [](const auto& pair) { return pair.second; })) return FrontMatterPatch{whole, std::nullopt};
  auto answer = [&](std::string yaml_out, std::optional<std::string> rewrite) {
    return FrontMatterPatch{prefix + yaml_out + suffix, std::move(rewrite)};
  };
  auto whole_print = [&](std::string reason) -> std::expected<FrontMatterPatch, std::string> {
    auto printed = printed_whole(root, settled, reason == "flowMap");
    if (!printed) return std::unexpected("YAML error: " + printed.error());
    return answer(std::move(*printed), std::move(reason));
  };
  if (auto reason = rewrite_reason(root, yaml_text)) return whole_print(std::move(*reason));

  const Lines lines(yaml_text);
  const std::size_t indent = root ? root_indent(*root) : 0;
  const auto entries = root ? entries_of(*root, lines, indent, lines.count()) : std::vector<Entry>{};
  std::unordered_map<const Node*, int> seen;
  if (root) count_nodes(*root, seen);
  const ListStyle style = list_style_of(entries, lines, indent);
  auto edit_of = [&](const Entry& entry) {
    auto edit = std::ranges::find(settled, entry.key->text, &Settled::key);
    return edit == settled.end() || held.at(edit->key) ? nullptr : &*edit;
  };
  for (const auto& entry : entries)
    if (edit_of(entry) && holds_shared(*entry.value, seen)) return whole_print("alias");

  std::string appended;
  for (const auto& edit : settled) {
    if (edit.removes || std::ranges::any_of(entries, [&](const Entry& e) { return e.key->text == edit.key; })) continue;
    appended += entry_form(edit, nullptr, style, indent, lines);
  }
  // With `below`, a structured value in block style has only its changed entries written.
  auto patched = [&](bool below) {
    std::string out;
    std::size_t at = 0;
    auto copy_to = [&](std::size_t end) {
      out.append(yaml_text.substr(at, end - at));
      at = end;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      copy_to(lines.start(entry.first));
      const std::size_t end = lines.start(entry.last + 1);
      if (const Settled* edit = edit_of(entry); !edit) {
        copy_to(end);
      } else {
        std::optional<std::string> inner;
        if (below && edit->structured && entry.value->mark.line > entry.first)
          inner = patched_block(*entry.value, *edit->structured, lines, entry.last);
        if (inner) out += std::string(lines.span(entry.first, entry.value->mark.line - 1)) + *inner;
        else if (!edit->removes) out += entry_form(*edit, &entry, style, indent, lines);
        at = end;
      }
      if (i + 1 == entries.size() && !appended.empty()) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += appended;
      }
    }
    copy_to(yaml_text.size());
    if (entries.empty() && !appended.empty()) {
      if (!out.empty() && out.back() != '\n') out += '\n';
      out += appended;
    }
    return out;
  };
  // A patch below a key that does not read back as the edit is written at the key's level.
  for (bool below : {true, false})
    if (auto out = patched(below); reads_back(out, root, settled)) return answer(std::move(out), std::nullopt);
  return whole_print("patch");
}

}  // namespace veltrix::parser
