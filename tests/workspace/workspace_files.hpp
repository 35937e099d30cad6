#pragma once
// Artifact texts that parse, and the view of a workspace that the tests compare.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "artifact_id_printer.hpp"
#include "workspace/workspace.hpp"

namespace veltrix::workspace::fixtures {

inline std::string content_text(std::string_view slug) {
  return "---\nslug: " + std::string(slug) + "\ntitle: T\ndescription: D\n---\n\nHello.\n";
}

// `body` follows the front matter, such as "<!-- block: content_ref slug=intro -->\n".
inline std::string prompt_text(std::string_view slug, std::string_view body = "") {
  return "---\nslug: " + std::string(slug) + "\ntitle: T\ndescription: D\n---\n\n" + std::string(body);
}

inline std::string flow_text(std::string_view slug) {
  return "slug: " + std::string(slug) + "\ntitle: T\ndescription: D\nbody: []\n";
}

inline std::string context_text(std::string_view slug) {
  return "slug: " + std::string(slug) + "\ntitle: T\ndescription: D\nvalues: []\n";
}

// Every entry's identity, then "non-utf8 " and every non-UTF-8 identity, sorted.
inline std::vector<std::string> keys_of(const Workspace& workspace) {
  std::vector<std::string> keys;
  for (const auto& [id, entry] : workspace.entries()) keys.push_back(model::id_text(id));
  for (const auto& id : workspace.non_utf8()) keys.push_back("non-utf8 " + model::id_text(id));
  std::ranges::sort(keys);
  return keys;
}

}  // namespace veltrix::workspace::fixtures
