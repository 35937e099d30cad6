/*
 * Tells core tags from custom ones by prefix alone, and finds a mapping's value by scanning
 * entries in order.
 */
#include "core/yaml/node.hpp"

namespace veltrix::yaml {

bool is_custom_tag(std::string_view tag) {
  if (tag.empty() || tag == "!") return false;
  return !tag.starts_with("tag:yaml.org,2002:");
}

const Node* Node::find(std::string_view key) const {
  for (const auto& [k, v] : entries)
    if (k->is_scalar() && k->text == key) return v.get();
  return nullptr;
}

}  // namespace veltrix::yaml
