#pragma once
// What rendering a prompt or a flow gives: the text, the lines each visible
// top-level block occupies, and the diagnostics raised on the way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrix::resolve {

// The weight of a render diagnostic; not the validation severity.
enum class Severity { Error, Warning, Info };

// A content_ref or simple_content_ref slug names no content.
struct BrokenContentRef {
  std::string slug;
  friend bool operator==(const BrokenContentRef&, const BrokenContentRef&) = default;
};
// A prompt_ref slug names no prompt.
struct BrokenPromptRef {
  std::string slug;
  friend bool operator==(const BrokenPromptRef&, const BrokenPromptRef&) = default;
};
// An input_ref names an input the artifact does not declare.
struct BrokenInputRef {
  std::string input;
  friend bool operator==(const BrokenInputRef&, const BrokenInputRef&) = default;
};
// An input placeholder or a declared input_ref has no usable value.
struct UnresolvedInput {
  std::string input;
  friend bool operator==(const UnresolvedInput&, const UnresolvedInput&) = default;
};
// A context key is absent from the bound context, or no context is bound.
struct UnresolvedContextKey {
  std::string key;
  friend bool operator==(const UnresolvedContextKey&, const UnresolvedContextKey&) = default;
};
// A context key holds a list where one string is needed.
struct ContextKeyWrongKind {
  std::string key;
  std::string found;  // "list" or "list-of-slug-ref"
  friend bool operator==(const ContextKeyWrongKind&, const ContextKeyWrongKind&) = default;
};
// A prompt_ref re-enters a prompt being expanded; the path starts and ends with it.
struct EmbeddingCycle {
  std::vector<std::string> cycle_path;
  friend bool operator==(const EmbeddingCycle&, const EmbeddingCycle&) = default;
};
// A prompt_ref would expand beyond `limit` nested prompts.
struct DepthExceeded {
  std::uint32_t limit = 0;
  friend bool operator==(const DepthExceeded&, const DepthExceeded&) = default;
};
// An embedded content yields no text.
struct EmbeddedContentEmpty {
  std::string slug;
  friend bool operator==(const EmbeddedContentEmpty&, const EmbeddedContentEmpty&) = default;
};

using DiagnosticKind = std::variant<BrokenContentRef, BrokenPromptRef, BrokenInputRef, UnresolvedInput,
                                    UnresolvedContextKey, ContextKeyWrongKind, EmbeddingCycle, DepthExceeded,
                                    EmbeddedContentEmpty>;

// Fixed per kind: broken references, cycles and depth are errors, unresolved values
// warnings, an empty embedded content information.
Severity severity_of(const DiagnosticKind& kind);

struct Diagnostic {
  // The top-level block whose rendering raised it, also from inside an embedded
  // prompt; always set in what the render operations return.
  std::optional<std::uint32_t> block_index;
  DiagnosticKind kind;
  Severity severity = Severity::Error;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// The lines of the rendered text (split on "\n") that one visible block occupies.
struct BlockSpan {
  std::uint32_t block_index = 0;  // in the artifact's own body, hidden blocks counted
  std::uint32_t start_line = 0;   // 0-based, inclusive
  std::uint32_t end_line = 0;     // exclusive

  friend bool operator==(const BlockSpan&, const BlockSpan&) = default;
};

struct RenderOutput {
  std::string text;
  std::vector<BlockSpan> spans;          // in document order
  std::vector<Diagnostic> diagnostics;  // in the order raised

  friend bool operator==(const RenderOutput&, const RenderOutput&) = default;
};

}  // namespace veltrix::resolve
