/*
 * Builds model values and expected diagnostics from a few arguments, so that a test can write a
 * whole document as one nested expression. The block wrappers go through one base builder, and the
 * modifiers take a finished block by value, set one field and return it, so they nest in any
 * order. The blocks then go as a vector into a prompt or a flow. The printer sits in the namespace
 * of the diagnostic type because GoogleTest finds it there by argument-dependent lookup.
 */
#pragma once
// Small builders for render tests: blocks, contents, prompts and flows as the
// parsers would give them.
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/model/content.hpp"
#include "core/model/flow.hpp"
#include "core/model/prompt.hpp"
#include "core/resolve/render_output.hpp"

namespace veltrix::testing::render {

inline model::FlowBlock block(model::BlockType type, std::string payload) {
  model::FlowBlock made;
  made.type = type;
  made.payload = std::move(payload);
  return made;
}
inline model::FlowBlock rich(std::string text) { return block(model::BlockType::RichText, std::move(text)); }
inline model::FlowBlock content_ref(std::string slug) { return block(model::BlockType::ContentRef, std::move(slug)); }
inline model::FlowBlock simple_ref(std::string slug) {
  return block(model::BlockType::SimpleContentRef, std::move(slug));
}
inline model::FlowBlock prompt_ref(std::string slug) { return block(model::BlockType::PromptRef, std::move(slug)); }
inline model::FlowBlock input_ref(std::string name) { return block(model::BlockType::InputRef, std::move(name)); }

inline model::FlowBlock optional(model::FlowBlock made) {
  made.optional = true;
  return made;
}
inline model::FlowBlock linked(model::FlowBlock made) {
  made.linked_to_prev = true;
  return made;
}
// A block holds one condition, so nesting two of these calls keeps the outer one.
inline model::FlowBlock shown_when(model::FlowBlock made, std::string input, bool equals) {
  made.visible_when = model::VisibleWhen{std::move(input), equals};
  return made;
}

inline model::Content content(std::string slug, std::string body,
                              model::ContentType type = model::ContentType::Simple) {
  model::Content made;
  made.slug = std::move(slug);
  // Read from the member because the parameter has been moved from by now. Setting the title
  // before the slug would leave it empty.
  made.title = made.slug;
  made.type = type;
  made.body = std::move(body);
  return made;
}

inline model::Prompt prompt(std::string slug, std::vector<model::FlowBlock> body) {
  model::Prompt made;
  made.slug = std::move(slug);
  made.title = made.slug;
  made.body = std::move(body);
  return made;
}

// A flow declaring text inputs of the given names.
inline model::Flow flow(std::vector<std::string> inputs, std::vector<model::FlowBlock> body) {
  model::Flow made;
  made.slug = "f";
  made.title = "F";
  for (auto& name : inputs) {
    model::FlowInput input;
    // The vector is the function's own copy, so moving the names out leaves the caller's list
    // alone.
    input.name = std::move(name);
    input.kind = model::TextInput{};
    made.inputs.push_back(std::move(input));
  }
  made.body = std::move(body);
  return made;
}

inline resolve::Diagnostic diagnostic(std::uint32_t block_index, resolve::DiagnosticKind kind) {
  // Taken before `kind` is moved: braces evaluate left to right, so a call in the third place
  // below would read a moved-from kind.
  const resolve::Severity severity = resolve::severity_of(kind);
  return {block_index, std::move(kind), severity};
}

}  // namespace veltrix::testing::render

namespace veltrix::resolve {

// Readable test failures: the kind's parameters and where it was raised.
inline void PrintTo(const Diagnostic& d, std::ostream* out) {
  *out << "{block " << (d.block_index ? std::to_string(*d.block_index) : "-") << ", severity "
       << static_cast<int>(d.severity) << ", ";
  // Each branch is compiled just for its own kind, which lets it name fields that the other kinds
  // lack. A kind without a branch still compiles, but prints only its block and severity.
  std::visit(
      [out](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, BrokenContentRef>) *out << "BrokenContentRef " << kind.slug;
        if constexpr (std::is_same_v<K, BrokenPromptRef>) *out << "BrokenPromptRef " << kind.slug;
        if constexpr (std::is_same_v<K, BrokenInputRef>) *out << "BrokenInputRef " << kind.input;
        if constexpr (std::is_same_v<K, UnresolvedInput>) *out << "UnresolvedInput " << kind.input;
        if constexpr (std::is_same_v<K, UnresolvedContextKey>) *out << "UnresolvedContextKey " << kind.key;
        if constexpr (std::is_same_v<K, ContextKeyWrongKind>) *out << "ContextKeyWrongKind " << kind.key << " " << kind.found;
        if constexpr (std::is_same_v<K, EmbeddingCycle>) {
          *out << "EmbeddingCycle";
          for (const auto& slug : kind.cycle_path) *out << " " << slug;
        }
        if constexpr (std::is_same_v<K, DepthExceeded>) *out << "DepthExceeded " << kind.limit;
        if constexpr (std::is_same_v<K, EmbeddedContentEmpty>) *out << "EmbeddedContentEmpty " << kind.slug;
      },
      d.kind);
  *out << "}";
}

}  // namespace veltrix::resolve
