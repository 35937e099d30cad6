#pragma once
// Findings as one line each, so that a test states the whole expected list (order,
// severity, site, message) and a mismatch shows as a readable diff:
// "hard InvalidSlug @field slug: slug \"A\" must be ..."
#include <string>
#include <variant>
#include <vector>

#include "core/validate/findings.hpp"

namespace veltrix::validate::testing {

inline std::string site_text(const FindingSite& site) {
  struct Visitor {
    std::string operator()(const FieldSite& s) const { return "field " + s.name; }
    std::string operator()(const BlockSite& s) const { return "block " + std::to_string(s.index); }
    std::string operator()(const ContextValueSite& s) const { return "value " + s.key; }
    std::string operator()(const InputSite& s) const { return "input " + s.name + "#" + std::to_string(s.index); }
    std::string operator()(const ArtifactSite&) const { return "artifact"; }
  };
  return std::visit(Visitor{}, site);
}

inline std::string line(const Finding& f) {
  std::string text = f.severity == Severity::hard ? "hard " : "soft ";
  text += finding_code_name(f.code);
  text += " @" + site_text(f.site) + ": " + f.message;
  if (f.cycle_path) {
    text += " [";
    for (std::size_t i = 0; i < f.cycle_path->size(); ++i) text += (i ? "," : "") + (*f.cycle_path)[i];
    text += "]";
  }
  return text;
}

inline std::vector<std::string> lines(const Findings& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(line(f));
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace veltrix::validate::testing
