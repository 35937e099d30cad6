/*
 * Declares the typed request for creating an artifact, together with the descriptor that maps its
 * JSON onto C++ values. The "kind" key picks a variant, the descriptor's fields for that variant
 * fill the struct of the same name, and the result lands in the one `value` member. `Codec` merely
 * inherits from the compiled codec, so includers see declarations while the decoder itself is
 * built in specs_codecs.cpp. A struct member and its descriptor line belong together: a new member
 * needs a `field` entry to be filled from JSON, and the place of that entry matters for the array
 * form.
 */
#pragma once
// `NewArtifactSpec`, the `spec` argument of `create_artifact`: one variant per
// artifact kind, tagged by "kind", each with exactly the fields the new-document
// dialog collects. Read only; its decoder (with the exact messages) and its typed
// description come from the descriptor below. Decoding checks JSON shapes only:
// texts are taken as they stand, empty ones included.
//
// Presence: texts and the context scope are required; the optional texts may be
// absent or null; `tags`, `featured`, `category` and `draft` may be absent (empty,
// false, none, false), but only `category` may be null. In the array form the
// elements are the fields in order: the required ones and the optional text after
// them must be present (that text may be null), the defaulted tail may end early.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto {

// Content and Prompt have the same eight members but stay separate types, so that the variant's
// held type alone tells which kind was asked for. Merging them would lose that distinction after
// decoding, because no struct stores the "kind" text.
struct NewArtifactSpec {
  struct Content {
    std::string slug;
    std::string title;
    std::string description;
    std::optional<std::string> context;  // the `context` soft tag
    // Order and count are kept as received: a list of five tags decodes to five elements, since
    // the limit of 3 in the doc text is not part of the shape check. An absent key gives an empty
    // list, while null is refused.
    std::vector<std::string> tags;
    // Has no initializer; the false for an absent key comes from `defaulted` in the descriptor.
    // Code that builds a variant by hand should use braces or set the flag, because a plain local
    // declaration leaves a bool without a value.
    bool featured;
    // Absent and null both give an empty optional. The text "" is different: it decodes to an
    // optional that holds an empty string, so testing only `has_value()` does not tell whether a
    // usable key was given.
    std::optional<std::string> category;
    bool draft;
    friend bool operator==(const Content&, const Content&) = default;
  };
  struct Prompt {
    std::string slug;
    std::string title;
    std::string description;
    std::optional<std::string> context;
    std::vector<std::string> tags;
    bool featured;
    std::optional<std::string> category;
    bool draft;
    friend bool operator==(const Prompt&, const Prompt&) = default;
  };
  // Differs from Content and Prompt in one member only: the link to a context is `context_ref`,
  // and it travels under that key instead of `context`.
  struct Flow {
    std::string slug;
    std::string title;
    std::string description;
    std::optional<std::string> context_ref;
    std::vector<std::string> tags;
    bool featured;
    std::optional<std::string> category;
    bool draft;
    friend bool operator==(const Flow&, const Flow&) = default;
  };
  // The smallest of the titled kinds: it takes no tags, no `featured` and no `draft`, so a context
  // cannot be asked to start featured or as a draft. Its only optional input is `category`, and
  // the three texts before it are required.
  struct Context {
    std::string slug;
    std::string title;
    std::string description;
    std::optional<std::string> category;
    friend bool operator==(const Context&, const Context&) = default;
  };
  // Here `context` is a required scope value, not the optional text that Content and Prompt keep
  // under the same name. Code generic over the variants cannot treat the two alike. It also stands
  // first in the descriptor, so in the array form the scope comes before the slug.
  struct Skill {
    ContextScopeDto context;  // the deployment context
    std::string slug;
    std::string name;
    std::string description;
    std::vector<std::string> tags;
    bool featured;
    std::optional<std::string> category;
    bool draft;
    friend bool operator==(const Skill&, const Skill&) = default;
  };
  // Has neither a title nor a name; the slug is the sole identifying text.
  struct Command {
    ContextScopeDto context;
    std::string slug;
    std::string description;
    // Optional but not defaulted, which matters in the array form: its place must be filled, with
    // null if there is no hint. The fields run context, slug, description, argument_hint, so an
    // array may stop after the hint but not before it.
    std::optional<std::string> argument_hint;
    std::vector<std::string> tags;
    bool featured;
    std::optional<std::string> category;
    bool draft;
    friend bool operator==(const Command&, const Command&) = default;
  };
  struct Agent {
    ContextScopeDto context;
    std::string slug;
    std::string name;
    std::string description;
    // Any text passes decoding, a name outside the preset colors included; whoever uses the value
    // has to check it.
    std::optional<std::string> color;
    std::vector<std::string> tags;
    bool featured;
    std::optional<std::string> category;
    bool draft;
    friend bool operator==(const Agent&, const Agent&) = default;
  };
  // Has no slug, title, description or tags. The scope and `subpath` together say which memory is
  // meant, and the remaining three values are metadata that the descriptor's texts assign to a
  // sidecar instead of the memory file.
  struct Memory {
    ContextScopeDto context;
    // Required even for the root memory: that case is written as "" and not by leaving the key
    // out, so a missing key remains an error instead of silently meaning the root.
    std::string subpath;  // empty for the root memory of the context
    bool featured;
    std::optional<std::string> category;
    bool draft;
    friend bool operator==(const Memory&, const Memory&) = default;
  };
  // Holds exactly one kind at a time. A default-constructed spec holds the first alternative, a
  // Content with empty texts and false flags, so moving another type to the front would change
  // what an empty spec means.
  std::variant<Content, Prompt, Flow, Context, Skill, Command, Agent, Memory> value;
  friend bool operator==(const NewArtifactSpec&, const NewArtifactSpec&) = default;
};

// Doc texts shared by several variants.
namespace spec_docs {
// These views point at string literals, which live as long as the program, so the descriptor can
// keep them without copying. `inline` gives all includers one shared object per text. An edit here
// changes the description of each variant that refers to the constant.
inline constexpr std::string_view title = " The human-readable title.";
inline constexpr std::string_view description = " The short description.";
inline constexpr std::string_view soft_context = " The optional `context` soft tag.";
inline constexpr std::string_view tags = " The intrinsic tags (kebab-case, up to 3).";
inline constexpr std::string_view featured =
    " Whether the new artifact starts featured (pinned to the dashboard front).";
// Used by the variants whose category goes into frontmatter. Memory spells out its own texts for
// featured, category and draft below, because its values go to the sidecar and this wording would
// be untrue for it.
inline constexpr std::string_view category =
    " The optional dashboard category key (kebab-case); `None` = none.\n"
    " Written into the frontmatter (`category:`, before the trailing `tags`).";
inline constexpr std::string_view draft =
    " Whether the new artifact starts as a draft (hidden from its dashboard\n"
    " grid until \"Show drafts\" is on). Written into the frontmatter\n"
    " (`draft:`, after `category`, before the trailing `tags`).";
}  // namespace spec_docs

}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

// A constrained template instead of a plain specialization for the one type: the names inside
// depend on `Self`, so the descriptor is instantiated only where `record_of` is really used. That
// dependence is also why the variants are written with `typename S::`.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::NewArtifactSpec>
inline const auto record_of<Self> = [] {
  using S = Self;
  namespace d = veltrix_lib::ipc::dto::spec_docs;
  // Binds each "kind" value to a struct through its variant name in snake case. For example
  // {"kind":"memory","context":...,"subpath":""} selects Memory with an empty subpath; the absent
  // `featured`, `category` and `draft` become false, none and false. Only fields marked
  // `defaulted` get this treatment for any type, while the optional texts without the mark may be
  // absent because of their optional type. Field order is part of the contract, as the array form
  // goes by position: inserting a field in the middle shifts the meaning of the later elements.
  return tagged_union(
      "NewArtifactSpec", veltrix_lib::ipc::dto::kArtifactsModule, &S::value,
      doc(" A typed spec for creating a new artifact — the `create_artifact` argument.\n"
          " One variant per kind, each carrying exactly the fields the\n"
          " New Document modal collects. `Deserialize`-only: it is a command\n"
          " argument, never a command result."),
      rename_all(snake_case), tag("kind"),
      variant<typename S::Content>("Content", " A new `content` artifact.", field("slug", &S::Content::slug, " The content slug."),
                          field("title", &S::Content::title, d::title),
                          field("description", &S::Content::description, d::description),
                          field("context", &S::Content::context, d::soft_context),
                          field("tags", &S::Content::tags, d::tags, defaulted),
                          field("featured", &S::Content::featured, d::featured, defaulted),
                          field("category", &S::Content::category, d::category, defaulted),
                          field("draft", &S::Content::draft, d::draft, defaulted)),
      variant<typename S::Prompt>("Prompt", " A new `prompt` artifact.", field("slug", &S::Prompt::slug, " The prompt slug."),
                         field("title", &S::Prompt::title, d::title),
                         field("description", &S::Prompt::description, d::description),
                         field("context", &S::Prompt::context, d::soft_context),
                         field("tags", &S::Prompt::tags, d::tags, defaulted),
                         field("featured", &S::Prompt::featured, d::featured, defaulted),
                         field("category", &S::Prompt::category, d::category, defaulted),
                         field("draft", &S::Prompt::draft, d::draft, defaulted)),
      variant<typename S::Flow>("Flow", " A new `flow` artifact.", field("slug", &S::Flow::slug, " The flow slug."),
                       field("title", &S::Flow::title, d::title),
                       field("description", &S::Flow::description, d::description),
                       field("context_ref", &S::Flow::context_ref, " The optional structural `context_ref`."),
                       field("tags", &S::Flow::tags, d::tags, defaulted),
                       field("featured", &S::Flow::featured, d::featured, defaulted),
                       field("category", &S::Flow::category, d::category, defaulted),
                       field("draft", &S::Flow::draft, d::draft, defaulted)),
      variant<typename S::Context>("Context", " A new `context` artifact.", field("slug", &S::Context::slug, " The context slug."),
                          field("title", &S::Context::title, d::title),
                          field("description", &S::Context::description, d::description),
                          field("category", &S::Context::category, d::category, defaulted)),
      variant<typename S::Skill>("Skill", " A new `skill` artifact.",
                        field("context", &S::Skill::context, " The skill's deployment context."),
                        field("slug", &S::Skill::slug, " The skill slug (its folder name)."),
                        field("name", &S::Skill::name, " The skill name."),
                        field("description", &S::Skill::description, d::description),
                        field("tags", &S::Skill::tags, d::tags, defaulted),
                        field("featured", &S::Skill::featured, d::featured, defaulted),
                        field("category", &S::Skill::category, d::category, defaulted),
                        field("draft", &S::Skill::draft, d::draft, defaulted)),
      variant<typename S::Command>("Command", " A new `command` artifact.",
                          field("context", &S::Command::context, " The command's deployment context."),
                          field("slug", &S::Command::slug, " The command slug (its filename stem)."),
                          field("description", &S::Command::description, d::description),
                          field("argument_hint", &S::Command::argument_hint, " The optional argument hint."),
                          field("tags", &S::Command::tags, d::tags, defaulted),
                          field("featured", &S::Command::featured, d::featured, defaulted),
                          field("category", &S::Command::category, d::category, defaulted),
                          field("draft", &S::Command::draft, d::draft, defaulted)),
      variant<typename S::Agent>("Agent", " A new `agent` artifact.",
                        field("context", &S::Agent::context, " The agent's deployment context."),
                        field("slug", &S::Agent::slug, " The agent slug (its filename stem)."),
                        field("name", &S::Agent::name, " The agent name."),
                        field("description", &S::Agent::description, d::description),
                        field("color", &S::Agent::color, " The optional preset color name."),
                        field("tags", &S::Agent::tags, d::tags, defaulted),
                        field("featured", &S::Agent::featured, d::featured, defaulted),
                        field("category", &S::Agent::category, d::category, defaulted),
                        field("draft", &S::Agent::draft, d::draft, defaulted)),
      variant<typename S::Memory>(
          "Memory", " A new `memory` artifact.",
          field("context", &S::Memory::context, " The memory's deployment context."),
          field("subpath", &S::Memory::subpath, " The sub-path under `memories/` (empty for the root memory)."),
          field("featured", &S::Memory::featured,
                " Whether the new memory starts featured. A memory has no frontmatter,\n"
                " so this is written to the `memory-meta.yaml` sidecar (only when\n"
                " `true`), not into the file.",
                defaulted),
          field("category", &S::Memory::category,
                " The optional dashboard category key (kebab-case); `None` = none.\n"
                " A memory has no frontmatter, so this rides the `memory-meta.yaml`\n"
                " sidecar alongside `featured`, not the file.",
                defaulted),
          field("draft", &S::Memory::draft,
                " Whether the new memory starts as a draft (hidden from its dashboard\n"
                " grid until \"Show drafts\" is on). A memory has no frontmatter, so this\n"
                " rides the `memory-meta.yaml` sidecar alongside `featured`, not the file.",
                defaulted)));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in specs_codecs.cpp.
namespace veltrix::record {
// Must be visible before the first use of this codec in a translation unit; a specialization
// declared after the general template was already instantiated for the type is ill-formed. Keeping
// it in the same header as the struct ensures that order.
template <>
struct Codec<veltrix_lib::ipc::dto::NewArtifactSpec> : CompiledCodec<veltrix_lib::ipc::dto::NewArtifactSpec> {};
// Stops includers from generating the non-inline members themselves and leaves them to the linker.
// It pairs with the `template struct` line in specs_codecs.cpp; removing that line alone gives
// unresolved symbols.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::NewArtifactSpec>;
}  // namespace veltrix::record
