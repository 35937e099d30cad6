#pragma once
// An artifact's front matter as the core reads it, for the page to show and judge: each
// top-level key with the type the core gives its value, the text a declared text field
// takes from it and the lines it spans, and the reader's refusal with its line and key.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/artifact_id.hpp"

namespace veltrix::parser {

struct FrontMatterKey {
  std::string key;
  // "null", "boolean", "integer", "float", "text", "list", "map", or "refused" for a
  // scalar whose tag the core refuses (`!!int abc`).
  std::string type;
  // A scalar's text as a declared text field takes it (`+12`, `1e3` as written); the
  // texts of a list's scalar items.
  std::string text;
  std::vector<std::string> items;
  // 1-based lines of the file: the key's and the value's last.
  std::size_t first_line = 0;
  std::size_t last_line = 0;
  // Why a structured edit of one entry of the value prints the whole value anew (as
  // `value_rewrite_reasons` words it); none when only the changed entries are written.
  std::optional<std::string> rewrite;
};

struct FrontMatterRefusal {
  std::string message;                // the reader's, as the save reports it
  std::optional<std::size_t> line;    // of the file, when the reader names one
  std::optional<std::string> key;     // the key whose lines hold it
};

struct FrontMatterReading {
  // Whether the text has a front matter (always, for a flow or a context, whose whole
  // text is YAML); a memory has none.
  bool found = false;
  std::vector<FrontMatterKey> keys;
  std::optional<FrontMatterRefusal> refusal;
  // Why a field edit prints the front matter whole rather than patching the key's lines
  // (as `rewrite_reason` words it); none when it patches.
  std::optional<std::string> rewrite;
};

FrontMatterReading read_front_matter(model::ArtifactKind kind, std::string_view text);

}  // namespace veltrix::parser
