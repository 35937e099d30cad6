/*
 * Runs the checks of a flow in a fixed sequence, all appending to one list that is returned by
 * value. Some rules are decided here from the flow alone: whether it needs a context, whether its
 * conditions name boolean inputs, and whether the inputs it uses are declared. Field, input and
 * reference rules are delegated. Both public entry points share that sequence and differ only in
 * how the closing embedding check gets its answer.
 */
#include "core/validate/flow.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/placeholder.hpp"
#include "core/resolve/refs.hpp"
#include "core/validate/embedding.hpp"
#include "core/validate/fields.hpp"
#include "core/validate/flow_inputs.hpp"
#include "core/validate/references.hpp"

namespace veltrix::validate {
namespace {

using model::BlockType;
using placeholder::is_single_placeholder;
using placeholder::Placeholder;

bool is_single_text(const std::optional<std::string>& text) { return text && is_single_placeholder(*text); }

// A list written out in the flow needs no context; only the text form can be a placeholder. An
// absent source gives false too.
bool is_single_text(const std::optional<model::ListSource>& source) {
  if (!source) return false;
  const auto* text = std::get_if<std::string>(&*source);
  return text != nullptr && is_single_placeholder(*text);
}

// Rich text needs a context as soon as one context placeholder occurs anywhere in it, while a
// reference needs one only when its whole payload is a placeholder.
bool block_needs_context(const model::FlowBlock& block) {
  switch (block.type) {
    case BlockType::RichText:
      return std::ranges::any_of(placeholder::scan_placeholders(block.payload).unresolved,
                                 [](const Placeholder& p) { return p.kind == Placeholder::Kind::Context; });
    case BlockType::ContentRef:
    case BlockType::SimpleContentRef:
    case BlockType::PromptRef:
      return is_single_placeholder(block.payload);
    case BlockType::InputRef:
      return false;
  }
  // Reaching this is undefined behaviour, so a new block type needs its own case above.
  std::unreachable();
}

// Looks only at the parts that may hold a placeholder for the input's kind; kinds not named here
// never need a context.
bool input_needs_context(const model::FlowInput& input) {
  if (const auto* select = std::get_if<model::SelectInput>(&input.kind))
    return is_single_text(select->options) || is_single_text(select->default_value);
  if (const auto* choice = std::get_if<model::SimpleContentInput>(&input.kind))
    return is_single_text(choice->from) || is_single_text(choice->default_value);
  if (const auto* filter = std::get_if<model::XmlFilterInput>(&input.kind)) return is_single_text(filter->from);
  return false;
}

void check_context_requirement(Findings& findings, const model::Flow& flow) {
  // Only the presence of the reference counts here, not whether it leads to a stored context. At
  // most one finding is added, however many blocks and inputs need the context.
  if (flow.context_ref) return;
  if (std::ranges::any_of(flow.body, block_needs_context) || std::ranges::any_of(flow.inputs, input_needs_context)) {
    findings.push_back(make_finding(FindingCode::ContextRefRequired, FieldSite{"context_ref"},
                                    "the body uses {{context.X}} placeholders, so `context_ref` is required"));
  }
}

void check_visible_when(Findings& findings, const model::Flow& flow) {
  std::unordered_set<std::string_view> booleans;
  // The views point into the flow's inputs, which stay unchanged during the check. If a name is
  // declared twice, one boolean declaration is enough for a condition to pass.
  for (const model::FlowInput& input : flow.inputs)
    if (std::holds_alternative<model::BooleanInput>(input.kind)) booleans.insert(input.name);
  for (std::size_t i = 0; i < flow.body.size(); ++i) {
    const auto& condition = flow.body[i].visible_when;
    if (!condition || booleans.contains(condition->input)) continue;
    findings.push_back(make_finding(FindingCode::VisibleWhenInvalid, BlockSite{i},
                                    "block visible_when targets " + in_quotes(condition->input) +
                                        ", which is not a declared boolean input"));
  }
}

// Two passes keep the findings grouped by rule, not by block. If block 0 is rich text with an
// undeclared {{input.a}} and block 1 an input_ref to an undeclared b, the finding for block 1
// comes first.
void check_input_uses(Findings& findings, const model::Flow& flow) {
  std::unordered_set<std::string_view> declared;
  for (const model::FlowInput& input : flow.inputs) declared.insert(input.name);
  for (std::size_t i = 0; i < flow.body.size(); ++i) {
    const model::FlowBlock& block = flow.body[i];
    if (block.type == BlockType::InputRef && !declared.contains(block.payload)) {
      findings.push_back(make_finding(FindingCode::BrokenInputRef, BlockSite{i},
                                      "input_ref targets undeclared input " + in_quotes(block.payload)));
    }
  }
  for (std::size_t i = 0; i < flow.body.size(); ++i) {
    const model::FlowBlock& block = flow.body[i];
    if (block.type != BlockType::RichText) continue;
    // The loop's range refers to a member of the returned temporary, which the language keeps
    // alive until the loop ends.
    for (const Placeholder& found : placeholder::scan_placeholders(block.payload).unresolved) {
      if (found.kind != Placeholder::Kind::Input || declared.contains(found.name)) continue;
      findings.push_back(make_finding(FindingCode::UndeclaredInputPlaceholder, BlockSite{i},
                                      "{{input." + found.name + "}} is not declared"));
    }
  }
}

// Every check before the embedding check.
Findings checked_flow(const model::Flow& flow, const resolve::Corpus& corpus) {
  // Callers show findings in the order appended, so moving a call below changes what the user
  // sees.
  Findings findings;
  check_slug(findings, flow.slug);
  require_field(findings, "title", flow.title);
  require_field(findings, "description", flow.description);
  check_tags(findings, flow.tags);
  check_category(findings, flow.extra);
  check_blocks_have_content(findings, flow.body);
  check_context_requirement(findings, flow);
  check_visible_when(findings, flow);
  check_flow_inputs(findings, flow, corpus);
  check_references(findings, resolve::flow_references(flow), corpus);
  check_input_uses(findings, flow);
  return findings;
}

}  // namespace

Findings validate_flow(const model::Flow& flow, const resolve::Corpus& corpus) {
  Findings findings = checked_flow(flow, corpus);
  // The blocks passed are those of the given flow, so an unsaved edit is what gets walked.
  check_embedding_cycles(findings, model::ArtifactId{model::ArtifactId::Flow{flow.slug}}, flow.body, corpus);
  return findings;
}

Findings validate_flow(const model::Flow& flow, const resolve::Corpus& corpus, const EmbeddingIndex& embeddings) {
  Findings findings = checked_flow(flow, corpus);
  check_embedding_cycles(findings, model::ArtifactId{model::ArtifactId::Flow{flow.slug}}, flow.body, corpus,
                         embeddings);
  return findings;
}

}  // namespace veltrix::validate
