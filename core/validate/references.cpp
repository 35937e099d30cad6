/*
 * Turns broken references into findings. The corpus decides which references are broken; for
 * those, the kind is mapped to a code and a label, the target to its slug and the reference's site
 * to a finding site. The list is taken by value, so the keys inside the sites can be moved out
 * instead of copied.
 */
#include "core/validate/references.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace veltrix::validate {
namespace {

using resolve::RefKind;
using resolve::RefSite;

// `label` may be a view because `info_of` fills it from string literals, which live as long as the
// program.
struct KindInfo {
  FindingCode code;
  std::string_view label;
};

KindInfo info_of(RefKind kind) {
  switch (kind) {
    case RefKind::ContentRef:
      return {FindingCode::BrokenContentRef, "content_ref"};
    case RefKind::PromptRef:
      return {FindingCode::BrokenPromptRef, "prompt_ref"};
    case RefKind::ContextRef:
      return {FindingCode::BrokenContextRef, "context_ref"};
    case RefKind::ContextValueRef:
      return {FindingCode::BrokenContextValueRef, "context value"};
    case RefKind::ContextSoftTag:
      return {FindingCode::BrokenContextSoftTag, "context soft tag"};
  }
  // Every kind listed above returns, and reaching this line is undefined behaviour, so a new
  // `RefKind` needs its own case.
  std::unreachable();
}

// The handlers take mutable references into the by-value `site`, which lets the context value's
// key be moved. An input named topic gives the field "inputs.topic".
FindingSite site_of(RefSite site) {
  struct Visitor {
    FindingSite operator()(RefSite::Block& s) const { return BlockSite{s.index}; }
    FindingSite operator()(RefSite::ContextRefField&) const { return FieldSite{"context_ref"}; }
    FindingSite operator()(RefSite::ContextTagField&) const { return FieldSite{"context"}; }
    FindingSite operator()(RefSite::ContextValue& s) const { return ContextValueSite{std::move(s.key)}; }
    FindingSite operator()(RefSite::InputFrom& s) const { return FieldSite{"inputs." + s.input_name}; }
  };
  return std::visit(Visitor{}, site.value);
}

// The slug of a content, prompt or context target; every target a reference can
// have is one of these.
std::string_view slug_of(const model::ArtifactId& target) {
  using Id = model::ArtifactId;
  if (const auto* content = std::get_if<Id::Content>(&target.value)) return content->slug;
  if (const auto* prompt = std::get_if<Id::Prompt>(&target.value)) return prompt->slug;
  if (const auto* context = std::get_if<Id::Context>(&target.value)) return context->slug;
  return {};
}

}  // namespace

void check_references(Findings& findings, std::vector<resolve::Reference> references, const resolve::Corpus& corpus) {
  for (resolve::Reference& reference : references) {
    if (!corpus.is_broken(reference)) continue;
    const KindInfo info = info_of(reference.kind);
    // The message copies the slug out of the target before the reference's site is moved away.
    std::string message = std::string(info.label) + " target " + in_quotes(slug_of(reference.target)) + " not found";
    findings.push_back(make_finding(info.code, site_of(std::move(reference.site)), std::move(message)));
  }
}

}  // namespace veltrix::validate
