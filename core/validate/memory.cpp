/*
 * Collects a memory's findings in one list and, for the self-import check, walks the text line by
 * line.
 */
#include "core/validate/memory.hpp"

#include <string>

#include "core/content_hash.hpp"
#include "core/validate/fields.hpp"
#include "platform/unicode.hpp"

namespace veltrix::validate {

Findings validate_memory(const model::ArtifactId& id, std::string_view text) {
  Findings findings;
  check_id_name(findings, id);
  check_body_not_empty(findings, text);
  if (has_agents_md_import_line(text)) {
    findings.push_back(make_finding(FindingCode::MemoryImportsItself, ArtifactSite{}, "The memory would import itself"));
  }
  return findings;
}

bool has_agents_md_import_line(std::string_view text) {
  // Held in a local because `rest` views it throughout the loop.
  const std::string normalized = normalize_newlines(text);
  std::string_view rest = normalized;
  while (true) {
    const std::size_t end = rest.find('\n');
    if (platform::trim_white_space(rest.substr(0, end)) == "@AGENTS.md") return true;
    // Tested after the comparison, so a last line without a line break is still checked.
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace veltrix::validate
