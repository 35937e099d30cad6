#pragma once
// References between artifacts: what a prompt, flow, content or context names, and
// the exact place in it where the name is written, so that a rename can rewrite
// that place and a delete can say what it breaks.
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/artifact_id.hpp"
#include "core/model/content.hpp"
#include "core/model/context.hpp"
#include "core/model/flow.hpp"
#include "core/model/prompt.hpp"

namespace veltrix::resolve {

// What sort of reference it is, in this fixed order.
enum class RefKind {
  ContentRef,       // a content_ref or simple_content_ref block, or a flow input's content choice
  PromptRef,        // a prompt_ref block
  ContextRef,       // a flow's `context_ref`
  ContextValueRef,  // a context's slug-ref value, or one item of a list-of-slug-ref
  ContextSoftTag,   // the `context` field of a prompt, content or flow
};

// Where in the referring artifact the reference is written.
struct RefSite {
  // The body block at `index`, every block counted from 0.
  struct Block {
    std::size_t index = 0;
    friend bool operator==(const Block&, const Block&) = default;
    friend auto operator<=>(const Block&, const Block&) = default;
  };
  struct ContextRefField {
    friend bool operator==(const ContextRefField&, const ContextRefField&) = default;
    friend auto operator<=>(const ContextRefField&, const ContextRefField&) = default;
  };
  struct ContextTagField {
    friend bool operator==(const ContextTagField&, const ContextTagField&) = default;
    friend auto operator<=>(const ContextTagField&, const ContextTagField&) = default;
  };
  // The context value `key`: `item` is the list position of a list-of-slug-ref item,
  // none for a slug-ref.
  struct ContextValue {
    std::string key;
    std::optional<std::size_t> item;
    friend bool operator==(const ContextValue&, const ContextValue&) = default;
    friend auto operator<=>(const ContextValue&, const ContextValue&) = default;
  };
  // The flow input `input_name`: `item` is the position in its inline `from` list,
  // none for its `default`.
  struct InputFrom {
    std::string input_name;
    std::optional<std::size_t> item;
    friend bool operator==(const InputFrom&, const InputFrom&) = default;
    friend auto operator<=>(const InputFrom&, const InputFrom&) = default;
  };

  std::variant<Block, ContextRefField, ContextTagField, ContextValue, InputFrom> value;

  friend bool operator==(const RefSite&, const RefSite&) = default;
  friend auto operator<=>(const RefSite&, const RefSite&) = default;
};

// One outgoing reference.
struct Reference {
  RefSite site;
  model::ArtifactId target;
  RefKind kind = RefKind::ContentRef;
  friend bool operator==(const Reference&, const Reference&) = default;
};

// One entry of the reverse index: who refers, how, and where.
struct Referrer {
  model::ArtifactId artifact;
  RefKind ref_kind = RefKind::ContentRef;
  RefSite site;
  friend bool operator==(const Referrer&, const Referrer&) = default;
};

// The outgoing references of one artifact, in a fixed order: body blocks in block
// order, then the front-matter fields, then (flows) the content choices of
// simple_content inputs; context values in list order. Slugs are taken as written,
// not trimmed; a ref block's slug or an input default that is a single
// {{context.X}} placeholder names nothing until render time and gives none.
// Nothing is de-duplicated.
std::vector<Reference> prompt_references(const model::Prompt& prompt);
std::vector<Reference> flow_references(const model::Flow& flow);
std::vector<Reference> content_references(const model::Content& content);
std::vector<Reference> context_references(const model::Context& context);

}  // namespace veltrix::resolve
