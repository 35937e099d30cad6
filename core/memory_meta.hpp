#pragma once
// `memory-meta.yaml` at the data root: the dashboard metadata of memories, which
// have no front matter of their own because they deploy byte for byte. One entry
// per memory, addressed by context and sub-path. The document, the lookup of one
// memory's entry, validation and the canonical text; reading, hashing and the
// guarded save of the file are the callers'. Pure.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"
#include "core/parser/frontmatter_error.hpp"

namespace veltrix::memory_meta {

inline constexpr std::string_view kFileName = "memory-meta.yaml";

// The two comment lines every written file begins with (145 bytes).
inline constexpr std::string_view kHeader =
    "# Metadatos de memorias de Veltrix — categoría y destacado por memoria.\n"
    "# Gestionado desde la app (modal «Metadata» del canvas de memoria).\n";

// A memory without an entry has no category and is neither featured nor a draft.
struct MemoryMetaEntry {
  std::string context;                  // "global" or a named context's slug
  std::string subpath;                  // empty: the context's root memory
  std::optional<std::string> category;  // a category key; only its form is validated
  bool featured = false;
  bool draft = false;
  model::Extra extra;  // the entry's other keys, in file order

  friend bool operator==(const MemoryMetaEntry&, const MemoryMetaEntry&) = default;
};

struct MemoryMeta {
  std::vector<MemoryMetaEntry> memories;  // in file order when read
  model::Extra extra;                     // the other top-level keys, in file order

  friend bool operator==(const MemoryMeta&, const MemoryMeta&) = default;
};

// Reads the text by the side-file rules: blank, comments only or null is the empty
// document; the root must be a mapping ("struct MemoryMeta"); `memories`, absent or
// null for none, is a sequence of entry mappings ("struct MemoryMetaEntry") whose
// `context` is required; `subpath` (a string) defaults to empty, `category` (a
// string, null for none) to none, `featured` and `draft` (booleans) to false.
// Other keys go to the `extra` of their level.
std::expected<MemoryMeta, parser::FrontmatterError> parse_memory_meta(std::string_view text);

// The first entry in list order whose context and sub-path equal the given texts
// byte for byte, or null. The root memory has the empty sub-path. The pointer lives
// as long as `document` is not changed.
const MemoryMetaEntry* find_entry(const MemoryMeta& document, std::string_view context, std::string_view subpath);

// The messages of `document`, entry by entry in list order, each entry's in rule
// order: the context's form (then `model::new_name_fault`: no leading "-", bounded), the
// sub-path's form (then `model::new_path_fault`: no control character, no component
// beginning with "-", "." or "~", bounded; or a sub-path under "global"), the
// category key's form, then a repeat of an earlier (context, sub-path). Empty when
// valid; never fails. Flags and `extra` are not checked.
std::vector<std::string> validate(const MemoryMeta& document);

// The header, then the body of a copy without the entries that carry nothing (no
// category, no flag, empty `extra`) and the rest stably sorted by context, then
// sub-path, by bytes; a copy with nothing to write is "{}". Does not validate.
// Fails with the YAML case when the writer refuses a text that is not UTF-8.
std::expected<std::string, parser::FrontmatterError> to_yaml(const MemoryMeta& document);

}  // namespace veltrix::memory_meta
