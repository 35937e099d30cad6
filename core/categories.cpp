/*
 * Reads, checks and writes the category registry, with one table of member pointers standing for
 * its eight lists. Reading hands the text to the side-file reader with a schema built from that
 * table; validation and writing loop over the same table. Position i in the table and in
 * `kCategoryKinds` must mean the same kind, since the name and the list are paired by index alone.
 * Reading does not validate, and neither does writing, so a caller that wants the rules kept has
 * to run the validation itself.
 */
#include "core/categories.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/field_rules.hpp"
#include "core/side_file.hpp"
#include "platform/unicode.hpp"

namespace veltrix::categories {
namespace {

using Entries = std::vector<CategoryEntry>;

// The lists in `kCategoryKinds` order.
constexpr std::array<Entries CategoriesRegistry::*, 8> kLists{
    &CategoriesRegistry::content, &CategoriesRegistry::prompt,  &CategoriesRegistry::flow,
    &CategoriesRegistry::context, &CategoriesRegistry::skill,   &CategoriesRegistry::command,
    &CategoriesRegistry::agent,   &CategoriesRegistry::memory};

// The `true` on `key` and `label` marks them as required; the other two may be absent. Keys not
// named here are collected in `extra`.
const side_file::Schema<CategoryEntry>& entry_schema() {
  static const side_file::Schema<CategoryEntry> schema{
      "struct CategoryEntry",
      {side_file::string_field("key", &CategoryEntry::key, true),
       side_file::string_field("label", &CategoryEntry::label, true),
       side_file::string_field("description", &CategoryEntry::description),
       side_file::bool_field("draft", &CategoryEntry::draft)},
      &CategoryEntry::extra};
  return schema;
}

const side_file::Schema<CategoriesRegistry>& schema() {
  static const side_file::Schema<CategoriesRegistry> schema = [] {
    side_file::Schema<CategoriesRegistry> s{"struct CategoriesRegistry", {}, &CategoriesRegistry::extra};
    // One field per kind, so a new kind needs an entry in both `kCategoryKinds` and `kLists`, at
    // the same index.
    for (std::size_t i = 0; i < kLists.size(); ++i) {
      s.fields.push_back(side_file::entry_list_field(kCategoryKinds[i], kLists[i], entry_schema()));
    }
    return s;
  }();
  return schema;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Appends to `messages` and goes on after a fault, so one entry can give several messages.
void validate_kind(std::string_view kind, const Entries& entries, std::vector<std::string>& messages) {
  const std::string prefix = std::string(kind) + ": ";
  // The views point into the entries' own keys, which stay unchanged while the set lives.
  std::set<std::string_view> seen;
  for (const CategoryEntry& entry : entries) {
    if (auto fault = field_rules::category_key_fault(prefix + "category key", entry.key)) {
      messages.push_back(std::move(*fault));
    }
    // Each repeat after the first use is reported: a key used three times gives two messages.
    if (!seen.insert(entry.key).second) {
      messages.push_back(prefix + "category key " + in_quotes(entry.key) + " is used more than once");
    }
    for (std::string& fault : field_rules::category_label_faults(kind, entry.key, entry.label)) {
      messages.push_back(std::move(fault));
    }
    if (auto fault = field_rules::category_description_fault(kind, entry.key, entry.description)) {
      messages.push_back(std::move(*fault));
    }
  }
}

yaml::Mapping serialize(const CategoryEntry& entry) {
  yaml::Mapping item;
  item.append("key", yaml::Value(entry.key));
  item.append("label", yaml::Value(entry.label));
  // A description of blanks is written: only the empty text means none.
  if (!entry.description.empty()) item.append("description", yaml::Value(entry.description));
  // False is the default on reading, so leaving it out loses nothing.
  if (entry.draft) item.append("draft", yaml::Value(true));
  model::serialize_extra_fields(entry.extra, item);
  return item;
}

}  // namespace

const Entries* CategoriesRegistry::kind_entries(std::string_view kind) const {
  for (std::size_t i = 0; i < kLists.size(); ++i) {
    if (kCategoryKinds[i] == kind) return &(this->*kLists[i]);
  }
  return nullptr;
}

Entries* CategoriesRegistry::kind_entries_mut(std::string_view kind) {
  // Casting const away is sound because this method is not const, so the registry it was called on
  // may be changed.
  return const_cast<Entries*>(std::as_const(*this).kind_entries(kind));
}

std::expected<CategoriesRegistry, parser::FrontmatterError> parse_categories_registry(std::string_view text) {
  return side_file::read_document(schema(), text);
}

std::vector<std::string> validate_registry(const CategoriesRegistry& registry) {
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < kLists.size(); ++i) validate_kind(kCategoryKinds[i], registry.*kLists[i], messages);
  return messages;
}

// Only whether there is a fault counts, so the message's subject is left empty.
bool is_valid_category_key(std::string_view key) { return !field_rules::category_key_fault("", key); }

std::expected<std::string, parser::FrontmatterError> write_categories_registry(const CategoriesRegistry& registry) {
  yaml::Mapping body;
  for (std::size_t i = 0; i < kLists.size(); ++i) {
    // Sorts a copy, so the caller's registry keeps its order. Entries with equal keys keep theirs
    // too, the sort being stable.
    Entries entries = registry.*kLists[i];
    if (entries.empty()) continue;
    // std::string compares as unsigned bytes, so a key that is a prefix sorts first.
    std::ranges::stable_sort(entries, {}, &CategoryEntry::key);
    yaml::Sequence items;
    items.reserve(entries.size());
    for (const CategoryEntry& entry : entries) items.emplace_back(serialize(entry));
    body.append(kCategoryKinds[i], yaml::Value(std::move(items)));
  }
  model::serialize_extra_fields(registry.extra, body);
  return side_file::write_document(kHeader, body);
}

}  // namespace veltrix::categories
