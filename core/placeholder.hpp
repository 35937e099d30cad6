#pragma once
// The placeholder syntax {{input.X}} and {{context.X}}: the one recogniser that
// validation, references and rendering share, and the substitution of values.
// Pure functions; none of them fails.
//
// A placeholder is "{{", optional White_Space, "input." or "context." and a name
// under the key rule, optional White_Space, "}}". The closing pair is the first one
// after the opening pair; a candidate that is not a placeholder gives up only its
// "{{", so a later "{{" before the same "}}" can still open one. There is no escape,
// no nesting, and an inserted value is never scanned again.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/context.hpp"
#include "core/resolve/input_value.hpp"

namespace veltrix::placeholder {

struct Placeholder {
  enum class Kind { Input, Context };
  Kind kind;
  std::string name;  // what follows "input." or "context."

  friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

struct Substitution {
  std::string text;
  std::vector<Placeholder> unresolved;  // each once, in order of first appearance

  friend bool operator==(const Substitution&, const Substitution&) = default;
};

// The text unchanged, with every placeholder in `unresolved`.
Substitution scan_placeholders(std::string_view text);

// Replaces each placeholder that has a value; any other placeholder stays exactly as
// written, White_Space inside its braces included, and is listed in `unresolved`.
// An input's value is `input_placeholder_value`. A context key's value comes from the
// first entry of `context` (null: none bound) with that key, even when that entry
// cannot be substituted: a scalar or slug-ref gives its text, a list its items joined
// by ", ", a list-of-slug-ref nothing.
Substitution substitute(std::string_view text, const resolve::InputValues& inputs, const model::Context* context);

// Removes the input placeholders named in `inputs` (nothing takes their place); all
// other placeholders stay as written and are listed in `unresolved`.
Substitution substitute_simple(std::string_view text, std::span<const std::string> inputs);

// True when `text`, trimmed, is exactly one {{context.X}} placeholder.
bool is_single_placeholder(std::string_view text);

// The key X when `text`, trimmed, is exactly one {{context.X}} placeholder.
std::optional<std::string> single_context_key(std::string_view text);

}  // namespace veltrix::placeholder
