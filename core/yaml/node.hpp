#pragma once
// A composed YAML document node: its kind, tag, scalar style and place in the text,
// with keys in document order. Aliases are already resolved: an alias shares the
// node its anchor names, so a node may appear in several places of one tree.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrix::yaml {

enum class NodeKind { kScalar, kSequence, kMapping };
enum class ScalarStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// 1-based line and column of a node's first character.
struct Mark {
  std::size_t line = 1;
  std::size_t column = 1;
};

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
  NodeKind kind = NodeKind::kScalar;
  // The resolved tag ("tag:yaml.org,2002:str" for !!str, "!x" for a local tag);
  // empty when the node carries none.
  std::string tag;
  ScalarStyle style = ScalarStyle::Plain;
  std::string text;                                  // scalars
  std::vector<NodePtr> items;                        // sequences
  std::vector<std::pair<NodePtr, NodePtr>> entries;  // mappings, in document order
  Mark mark;
  // Just past the node's last character.
  Mark end;

  bool is_scalar() const { return kind == NodeKind::kScalar; }
  bool is_sequence() const { return kind == NodeKind::kSequence; }
  bool is_mapping() const { return kind == NodeKind::kMapping; }
  // An untagged plain scalar with no characters: what an empty value reads as.
  bool is_empty_plain() const {
    return kind == NodeKind::kScalar && style == ScalarStyle::Plain && tag.empty() && text.empty();
  }
  // The value of the first entry whose key is a scalar with exactly `key` as its
  // text, or null.
  const Node* find(std::string_view key) const;
};

// The tags of the YAML core schema, in their resolved form.
inline constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";
inline constexpr std::string_view kSeqTag = "tag:yaml.org,2002:seq";
inline constexpr std::string_view kMapTag = "tag:yaml.org,2002:map";

// True for a tag outside the core schema (a local !x tag or a foreign global tag):
// such a value cannot be held by a generic `Value`.
bool is_custom_tag(std::string_view tag);

}  // namespace veltrix::yaml
