/*
 * Gives each error kind its display text; a newly added kind needs a case here, because reaching
 * std::unreachable is undefined behaviour.
 */
#include "core/parser/frontmatter_error.hpp"

#include <utility>

namespace veltrix::parser {

std::string FrontmatterError::message() const {
  switch (kind) {
    case Kind::MissingFence: return "missing or unterminated `---` frontmatter fence";
    case Kind::Yaml: return "YAML error: " + detail;
    case Kind::UnknownBlockType: return "unknown block type `" + detail + "`";
  }
  std::unreachable();
}

}  // namespace veltrix::parser
