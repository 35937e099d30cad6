/*
 * Reads, checks and writes the document that holds per-memory metadata. Reading is driven by two
 * nested schemas that tie YAML keys to struct members, while writing builds the mappings by hand,
 * so a new field needs a place in the schema, in serialize and, if it counts as content, in
 * carries_nothing. Validation only reports: neither parse_memory_meta nor to_yaml calls it, so a
 * caller that wants it must ask for it.
 */
#include "core/memory_meta.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/categories.hpp"
#include "core/field_rules.hpp"
#include "core/side_file.hpp"

namespace veltrix::memory_meta {
namespace {

// Built on first use and then shared; schema() calls this while building its own, so the entry
// schema is there first.
const side_file::Schema<MemoryMetaEntry>& entry_schema() {
  static const side_file::Schema<MemoryMetaEntry> schema{
      "struct MemoryMetaEntry",
      {side_file::string_field("context", &MemoryMetaEntry::context, true),
       side_file::string_field("subpath", &MemoryMetaEntry::subpath),
       side_file::optional_string_field("category", &MemoryMetaEntry::category),
       side_file::bool_field("featured", &MemoryMetaEntry::featured),
       side_file::bool_field("draft", &MemoryMetaEntry::draft)},
      &MemoryMetaEntry::extra};
  return schema;
}

const side_file::Schema<MemoryMeta>& schema() {
  static const side_file::Schema<MemoryMeta> schema{
      "struct MemoryMeta",
      {side_file::entry_list_field("memories", &MemoryMeta::memories, entry_schema())},
      &MemoryMeta::extra};
  return schema;
}

// Tests whether a category is present, not its text, so an entry with an empty category is still
// written.
bool carries_nothing(const MemoryMetaEntry& entry) {
  return !entry.category && !entry.featured && !entry.draft && entry.extra.empty();
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

yaml::Mapping serialize(const MemoryMetaEntry& entry) {
  yaml::Mapping item;
  item.append("context", yaml::Value(entry.context));
  // Default values are left out because a missing key reads back as the same default.
  if (!entry.subpath.empty()) item.append("subpath", yaml::Value(entry.subpath));
  // An empty category is kept: it reads back as present, so validation still sees it.
  if (entry.category) item.append("category", yaml::Value(*entry.category));
  if (entry.featured) item.append("featured", yaml::Value(true));
  if (entry.draft) item.append("draft", yaml::Value(true));
  model::serialize_extra_fields(entry.extra, item);
  return item;
}

yaml::Mapping serialize(const MemoryMeta& document) {
  yaml::Mapping body;
  if (!document.memories.empty()) {
    yaml::Sequence memories;
    memories.reserve(document.memories.size());
    for (const MemoryMetaEntry& entry : document.memories) memories.emplace_back(serialize(entry));
    body.append("memories", yaml::Value(std::move(memories)));
  }
  model::serialize_extra_fields(document.extra, body);
  return body;
}

}  // namespace

std::expected<MemoryMeta, parser::FrontmatterError> parse_memory_meta(std::string_view text) {
  return side_file::read_document(schema(), text);
}

const MemoryMetaEntry* find_entry(const MemoryMeta& document, std::string_view context, std::string_view subpath) {
  auto found = std::ranges::find_if(document.memories, [&](const MemoryMetaEntry& entry) {
    return entry.context == context && entry.subpath == subpath;
  });
  return found == document.memories.end() ? nullptr : &*found;
}

std::vector<std::string> validate(const MemoryMeta& document) {
  std::vector<std::string> messages;
  // Holds views into the entries of `document`, not copies, which is sound because the document is
  // not changed while the set lives.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const MemoryMetaEntry& entry : document.memories) {
    const std::string context = in_quotes(entry.context);
    if (auto fault = field_rules::memory_context_fault(entry.context)) messages.push_back(std::move(*fault));
    if (auto fault = field_rules::memory_subpath_fault(entry.context, entry.subpath)) {
      messages.push_back(std::move(*fault));
    }
    if (entry.category && !categories::is_valid_category_key(*entry.category)) {
      messages.push_back("memory metadata: category key " + in_quotes(*entry.category) + " (context " + context +
                         ") must be kebab-case within the length bounds");
    }
    // Each repeat after the first occurrence gives a message, so three equal addresses give two.
    if (!seen.emplace(entry.context, entry.subpath).second) {
      messages.push_back("memory metadata: the memory " + context + " / " +
                         in_quotes(entry.subpath.empty() ? "(root)" : entry.subpath) + " appears more than once");
    }
  }
  return messages;
}

std::expected<std::string, parser::FrontmatterError> to_yaml(const MemoryMeta& document) {
  // A copy, because the erasing and sorting below must not show in the caller's document.
  MemoryMeta canonical = document;
  std::erase_if(canonical.memories, carries_nothing);
  // std::string compares as unsigned bytes, so a prefix sorts first: a context's
  // root memory comes before its sub-path memories.
  std::ranges::stable_sort(canonical.memories, {}, [](const MemoryMetaEntry& entry) {
    // The views are made anew for each comparison, so they do not outlast a move of the entry.
    // Context decides first: ("a", "z") comes before ("b", ""). Entries with equal addresses keep
    // their relative order.
    return std::pair<std::string_view, std::string_view>(entry.context, entry.subpath);
  });
  return side_file::write_document(kHeader, serialize(canonical));
}

}  // namespace veltrix::memory_meta
