#pragma once
// `workflow-type-denylist.yaml` at the data root: the named contexts that may not
// host a workflow type. The document, its validation and its canonical text; the
// reading, hashing and guarded save of the file are the callers'. Pure.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"
#include "core/parser/frontmatter_error.hpp"
#include "core/yaml/value.hpp"

namespace veltrix::workflow_denylist {

inline constexpr std::string_view kFileName = "workflow-type-denylist.yaml";

// The three comment lines every written file begins with (208 bytes).
inline constexpr std::string_view kHeader =
    "# Contextos bloqueados para tipo de workflow — gestionado desde la app\n"
    "# («Contextos bloqueados»). Un contexto listado no puede habilitarse como\n"
    "# tipo de workflow y el publisher lo excluye del agregado.\n";

struct WorkflowDenylist {
  std::vector<std::string> blocked;  // context slugs, in file order when read
  model::Extra extra;                // the other top-level keys, in file order

  // The body: `blocked` when not empty, then `extra` in its order.
  yaml::Mapping serialize() const;

  friend bool operator==(const WorkflowDenylist&, const WorkflowDenylist&) = default;
};

// Reads the text by the side-file rules: blank, comments only or null is the empty
// document; the root must be a mapping ("struct WorkflowDenylist"); `blocked`,
// absent or null for none, must be a sequence of strings, taken as written (no
// trimming, sorting or validation); other keys go to `extra`.
std::expected<WorkflowDenylist, parser::FrontmatterError> parse(std::string_view text);

// The messages for the slugs of `denylist`, in list order, empty when valid: per
// slug the kebab-case rule (a to z, 0 to 9, "-", not empty) or else the built-in
// context "global" or else the rest of `model::new_name_fault` (no leading "-", the
// length), then a repeat of an earlier slug. Never fails.
std::vector<std::string> validate_blocked(const WorkflowDenylist& denylist);

// The header, then the body of a copy whose slugs are sorted by bytes with exact
// repeats dropped; a copy with nothing to write is "{}". Does not validate. Fails
// with the YAML case when the writer refuses a text that is not UTF-8.
std::expected<std::string, parser::FrontmatterError> to_yaml(const WorkflowDenylist& denylist);

}  // namespace veltrix::workflow_denylist
