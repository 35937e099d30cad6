/*
 * Adapts the context model's own YAML reader and writer to the parser's error type: failure text
 * is moved into a `Yaml` error, and a result is moved out unchanged.
 */
#include "core/parser/context_values.hpp"

namespace veltrix::parser {

std::expected<model::Context, FrontmatterError> parse_context_values(std::string_view text) {
  auto context = model::Context::from_yaml_str(text);
  if (!context) return std::unexpected(FrontmatterError::yaml(std::move(context.error())));
  return std::move(*context);
}

std::expected<std::string, FrontmatterError> render_context_yaml(const model::Context& context) {
  auto text = context.to_yaml_string();
  if (!text) return std::unexpected(FrontmatterError::yaml(std::move(text.error())));
  return std::move(*text);
}

}  // namespace veltrix::parser
