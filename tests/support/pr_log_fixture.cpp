/*
 * Locates the edge-row fixture and picks out the labels of its kept rows.
 */
#include "support/pr_log_fixture.hpp"

#include "core/json/reader.hpp"
#include "support/build_paths.hpp"

namespace veltrix::testing {

std::filesystem::path pr_log_edge_rows() { return fixtures_dir() / "pr-log" / "edge-rows.json"; }

// A document that parses must hold an "entries" object with an "entries" array inside; one that
// does not parse gives no labels.
std::vector<std::string> kept_row_labels(std::string_view document) {
  const auto parsed = json::parse(document);
  std::vector<std::string> labels;
  if (!parsed) return labels;
  for (const json::Value& row : parsed->as_object().find("entries")->as_object().find("entries")->as_array()) {
    const json::Value* at = nullptr;
    if (row.is_object()) {
      at = row.as_object().find("at");
    } else if (row.is_array() && !row.as_array().empty()) {
      // A row stored as an array carries `at` first: ["keep a", 1] yields "keep a", while ["drop
      // b", 1] is skipped.
      at = &row.as_array()[0];
    }
    if (at && at->is_string() && at->as_string().starts_with("keep ")) labels.push_back(at->as_string());
  }
  return labels;
}

}  // namespace veltrix::testing
