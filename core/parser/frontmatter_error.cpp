#include "core/parser/frontmatter_error.hpp"

namespace veltrix::parser {

std::string FrontmatterError::message() const {
  switch (kind) {
    case Kind::MissingFence: return "missing or unterminated `---` frontmatter fence";
    case Kind::Yaml: return "YAML error: " + detail;
    case Kind::UnknownBlockType: return "unknown block type `" + detail + "`";
  }
  return detail;
}

}  // namespace veltrix::parser
