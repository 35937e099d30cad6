#pragma once
// The one writer of an artifact's front matter: a field edit replaces only the lines of
// the edited key, so comments, blank lines, the layout of every other key and the
// byte-order mark stay byte for byte (line breaks are written as line feeds).
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/artifact_id.hpp"
#include "core/yaml/node.hpp"

namespace veltrix::parser {

// YAML as the user typed it for a value: kept as typed when it reads as one YAML value on
// one line other than a text (`[Read, Grep]`, `{a: b}`, `true`); anything else is a text.
struct TypedYaml {
  std::string text;
};

// A structured value (a list, a map, a scalar) given as JSON text, which reads as YAML
// with its maps in the order written; printed in block style at its key. With `base`,
// the value the editor read at the key in the same form, only what differs between the
// two is written: an entry or a field equal in both keeps the file's own lines, and keys
// the editor does not hold stay. Within a block list or map only the changed entries'
// lines are printed anew.
struct StructuredValue {
  std::string json;
  std::optional<std::string> base = std::nullopt;
};

struct FrontMatterEdit {
  std::string key;
  // A text, a list of texts, typed YAML, a structured value; nothing removes the key.
  std::variant<std::monostate, std::string, std::vector<std::string>, TypedYaml, StructuredValue> value;
};

struct FrontMatterPatch {
  std::string text;
  // Why the front matter was written anew rather than patched (the words of
  // `rewrite_reason`); none for a patch.
  std::optional<std::string> rewrite;
};

// Why a field edit of this YAML mapping is written by printing the whole front matter
// rather than patching a key's lines: "flowMap" (one `{…}` map), "notMap", "complexKey"
// (a key that is not plain text), "alias" (a value shared through an anchor); none when
// it patches.
std::optional<std::string> rewrite_reason(const yaml::Node* root, std::string_view yaml_text);

// For each key of a YAML mapping, why a structured edit of one entry of its value prints
// the whole value anew rather than that entry's lines: "flow" (a list or map written in
// `[…]` or `{…}`, which goes to block style); none when only the changed entries are
// written.
std::vector<std::optional<std::string>> value_rewrite_reasons(const yaml::Node& map, std::string_view yaml_text);

// `text` with `edits` applied in order: a changed key's lines replaced by it printed in
// its old style (quotes, block or flow), a removed key's lines dropped, a new key appended
// after the last one in the file's own list style. A text without a front matter gets
// one after its byte-order mark. A patch is answered only when it reads back as the
// edited document; otherwise the front matter is printed whole, with the reason. Fails
// with the reader's message when the YAML does not read (or holds a key twice, or a
// value no plain YAML can carry): it is then mended as YAML, not by field; and when a
// structured value is no JSON the YAML reader takes.
std::expected<FrontMatterPatch, std::string> patch_front_matter(model::ArtifactKind kind, std::string_view text,
                                                                std::span<const FrontMatterEdit> edits);

}  // namespace veltrix::parser
