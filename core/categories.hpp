#pragma once
// `categories.yaml` at the data root: the dashboard categories of every artifact
// kind, which artifacts and memory metadata refer to by key. The document, the
// lookups by kind, validation and the canonical text; reading, hashing and the
// guarded save of the file are the callers'. Pure.
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"
#include "core/parser/frontmatter_error.hpp"

namespace veltrix::categories {

inline constexpr std::string_view kFileName = "categories.yaml";

// The two comment lines every written file begins with.
inline constexpr std::string_view kHeader =
    "# Categorías de Veltrix — secciones del dashboard, por tipo de artefacto.\n"
    "# Gestionado desde la app (selector de categoría y «Gestionar categorías»).\n";

// The kinds that carry categories, in the order of the artifact kinds; every loop
// over the registry runs in this order.
inline constexpr std::array<std::string_view, 8> kCategoryKinds{"content", "prompt", "flow",    "context",
                                                                "skill",   "command", "agent", "memory"};

struct CategoryEntry {
  std::string key;  // kebab-case by validation, not by reading
  std::string label;
  std::string description;  // empty for none
  bool draft = false;
  model::Extra extra;  // the entry's other keys, in file order

  friend bool operator==(const CategoryEntry&, const CategoryEntry&) = default;
};

struct CategoriesRegistry {
  // One list per member of `kCategoryKinds`, in file order when read.
  std::vector<CategoryEntry> content, prompt, flow, context, skill, command, agent, memory;
  model::Extra extra;  // the top-level keys that are not kind names, in file order

  // The list of `kind`, which must equal a member of `kCategoryKinds` byte for byte;
  // null for any other text. The pointer lives as long as the registry.
  const std::vector<CategoryEntry>* kind_entries(std::string_view kind) const;
  std::vector<CategoryEntry>* kind_entries_mut(std::string_view kind);

  friend bool operator==(const CategoriesRegistry&, const CategoriesRegistry&) = default;
};

// Reads the text by the side-file rules: blank, comments only or null is the empty
// registry; the root must be a mapping ("struct CategoriesRegistry"); each kind name,
// absent or null for none, is a sequence of entry mappings ("struct CategoryEntry")
// whose `key` and `label` (strings) are required, `description` (a string) defaults
// to empty and `draft` (a boolean) to false. Other keys go to the `extra` of their
// level. Texts are taken as written.
std::expected<CategoriesRegistry, parser::FrontmatterError> parse_categories_registry(std::string_view text);

// The messages of `registry`, kind by kind in `kCategoryKinds` order, entry by entry,
// each entry's in rule order: the key's rule (`field_rules::category_key_fault`), a
// repeat of an earlier key of the same kind, the label's and the description's rules.
// Empty when valid; never fails.
std::vector<std::string> validate_registry(const CategoriesRegistry& registry);

// True when `key` keeps the category key rule (`field_rules::category_key_fault`).
bool is_valid_category_key(std::string_view key);

// The header, then the body of a copy whose kinds each are stably sorted by key
// bytes: the non-empty kinds in `kCategoryKinds` order, then `extra`; each entry's key
// and label, its description when not empty, `draft` when set, then its `extra`. A
// copy with nothing to write is "{}". Does not validate. Fails with the YAML case when
// the writer refuses a text that is not UTF-8.
std::expected<std::string, parser::FrontmatterError> write_categories_registry(const CategoriesRegistry& registry);

}  // namespace veltrix::categories
