/*
 * Collects the outgoing references of one record into a flat list, each with its site, target and
 * kind. The four public functions each start an empty list and append to it in a fixed order, the
 * first three through shared helpers for blocks, the soft tag and content choices. Nothing is
 * looked up here, so a target may not exist; that is for the corpus to judge.
 */
#include "core/resolve/refs.hpp"

#include "core/placeholder.hpp"

namespace veltrix::resolve {
namespace {

using model::ArtifactId;
using model::BlockType;

void add_block_references(const std::vector<model::FlowBlock>& blocks, std::vector<Reference>& out) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& block = blocks[i];
    // Skipped blocks still advance `i`, so a prompt_ref after one rich_text block is recorded at
    // index 1, its true place in the body.
    if (block.type == BlockType::RichText || block.type == BlockType::InputRef) continue;
    // The slug of {{context.X}} is only known when the flow is rendered.
    if (placeholder::is_single_placeholder(block.payload)) continue;
    if (block.type == BlockType::PromptRef)
      out.push_back({{RefSite::Block{i}}, {ArtifactId::Prompt{block.payload}}, RefKind::PromptRef});
    else
      out.push_back({{RefSite::Block{i}}, {ArtifactId::Content{block.payload}}, RefKind::ContentRef});
  }
}

void add_soft_tag(const std::optional<std::string>& context, std::vector<Reference>& out) {
  if (context) out.push_back({{RefSite::ContextTagField{}}, {ArtifactId::Context{*context}}, RefKind::ContextSoftTag});
}

void add_content_choices(const model::FlowInput& input, std::vector<Reference>& out) {
  const auto* choice = std::get_if<model::SimpleContentInput>(&input.kind);
  if (!choice) return;
  if (choice->from) {
    // A `from` in its text form gives no reference; an inline item keeps its list position, so a
    // repeated slug still has distinct sites.
    if (const auto* items = std::get_if<std::vector<std::string>>(&*choice->from)) {
      for (std::size_t i = 0; i < items->size(); ++i)
        out.push_back({{RefSite::InputFrom{input.name, i}}, {ArtifactId::Content{(*items)[i]}}, RefKind::ContentRef});
    }
  }
  const auto& fallback = choice->default_value;
  // An empty default chooses nothing, and `std::nullopt` as the item tells the default from the
  // list item at position 0.
  if (fallback && !fallback->empty() && !placeholder::is_single_placeholder(*fallback))
    out.push_back({{RefSite::InputFrom{input.name, std::nullopt}}, {ArtifactId::Content{*fallback}}, RefKind::ContentRef});
}

}  // namespace

std::vector<Reference> prompt_references(const model::Prompt& prompt) {
  std::vector<Reference> out;
  add_block_references(prompt.body, out);
  add_soft_tag(prompt.context, out);
  return out;
}

std::vector<Reference> flow_references(const model::Flow& flow) {
  std::vector<Reference> out;
  add_block_references(flow.body, out);
  // A flow that names one context in both fields gives two references, told apart by site and
  // kind.
  if (flow.context_ref)
    out.push_back({{RefSite::ContextRefField{}}, {ArtifactId::Context{*flow.context_ref}}, RefKind::ContextRef});
  add_soft_tag(flow.context, out);
  for (const auto& input : flow.inputs) add_content_choices(input, out);
  return out;
}

std::vector<Reference> content_references(const model::Content& content) {
  std::vector<Reference> out;
  add_soft_tag(content.context, out);
  return out;
}

std::vector<Reference> context_references(const model::Context& context) {
  std::vector<Reference> out;
  // Values that hold neither a slug nor a list of slugs are passed over, and an empty list gives
  // no reference.
  for (const auto& value : context.values) {
    if (const auto* slug = std::get_if<model::ContextValue::SlugRef>(&value.value)) {
      out.push_back({{RefSite::ContextValue{value.key, std::nullopt}}, {ArtifactId::Content{slug->value}},
                     RefKind::ContextValueRef});
    } else if (const auto* slugs = std::get_if<model::ContextValue::ListOfSlugRef>(&value.value)) {
      for (std::size_t i = 0; i < slugs->value.size(); ++i)
        out.push_back({{RefSite::ContextValue{value.key, i}}, {ArtifactId::Content{slugs->value[i]}},
                       RefKind::ContextValueRef});
    }
  }
  return out;
}

}  // namespace veltrix::resolve
