#pragma once
// A context's `values.yaml` as a whole file, with the artifact file failure.
#include <expected>
#include <string>
#include <string_view>

#include "core/model/context.hpp"
#include "core/parser/frontmatter_error.hpp"

namespace veltrix::parser {

// Reads the text as one YAML document into a `Context`; any failure is `Yaml`
// with the reader's text. The text is read as it is: no fences, no repair.
std::expected<model::Context, FrontmatterError> parse_context_values(std::string_view text);

// The file text of `context`, or `Yaml` with the writer's failure.
std::expected<std::string, FrontmatterError> render_context_yaml(const model::Context& context);

}  // namespace veltrix::parser
