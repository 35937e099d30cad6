#pragma once
// The failure of reading or writing an artifact file; its text is what the
// interface shows as the artifact's parse error.
#include <string>
#include <string_view>

namespace veltrix::parser {

struct FrontmatterError {
  enum class Kind { MissingFence, Yaml, UnknownBlockType };
  Kind kind = Kind::MissingFence;
  // The YAML reader's or writer's failure text, or the unknown block type.
  std::string detail;

  static FrontmatterError missing_fence() { return {Kind::MissingFence, {}}; }
  static FrontmatterError yaml(std::string message) { return {Kind::Yaml, std::move(message)}; }
  static FrontmatterError unknown_block_type(std::string type) {
    return {Kind::UnknownBlockType, std::move(type)};
  }

  // "missing or unterminated `---` frontmatter fence", "YAML error: <detail>" or
  // "unknown block type `<detail>`".
  std::string message() const;

  friend bool operator==(const FrontmatterError&, const FrontmatterError&) = default;
};

}  // namespace veltrix::parser
