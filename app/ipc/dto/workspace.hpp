/*
 * Declares the wire shapes of the workspace commands and pairs each with a `record_of` descriptor
 * that fixes its names, tag and documentation. Data from the core enters through the static
 * `from_...` functions, and data from the interface leaves through `to_kind`, `to_value_type` and
 * `to_input_values`. Larger records nest smaller ones: a render output holds spans and
 * diagnostics, and a batch result holds entries with a tagged status. The structs check nothing,
 * so rules that link two fields are kept by whoever fills them. Codec bindings close the file,
 * after every descriptor they rely on.
 */
#pragma once
// The workspace records on the wire: the render answer with its spans and
// diagnostics, typed context values and their conversion, context-key usage, render
// inputs, references, and the search, rename and delete results. Their JSON texts,
// decoders (only `ContextValueKindDto`, `ContextValueTypeDto` and `InputValueDto` are
// read) and typed descriptions come from the descriptors below; the conversions from
// and to the core's records live in workspace.cpp.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "core/convert.hpp"
#include "core/record/record.hpp"

namespace veltrix::resolve {
// Forward declarations suffice because the types appear below only in function declarations. Code
// that calls those functions needs the full definitions from the core's resolve headers, as
// workspace.cpp includes them.
struct BlockSpan;
struct Diagnostic;
struct RenderOutput;
struct InputValue;
class InputValues;
}  // namespace veltrix::resolve

namespace veltrix_lib::ipc::dto::workspace {

// Passed to every descriptor in this header as the module of the record; it is plain text and does
// not follow a rename of the namespace.
inline constexpr const char* kWorkspaceModule = "veltrix_lib::ipc::dto::workspace";

// ---- Rendering

enum class DiagnosticKindDto {
  // Also the initial `kind` of a `DiagnosticDto`, so seeing this value in a record that was never
  // filled means nothing.
  BrokenContentRef,
  BrokenPromptRef,
  BrokenInputRef,
  UnresolvedInput,
  UnresolvedContextKey,
  ContextKeyWrongKind,
  EmbeddingCycle,
  DepthExceeded,
  EmbeddedContentEmpty,
};

// `severity_dto` in workspace.cpp maps the core's severities to these by name; a level added in
// the core needs an entry both here and there.
enum class DiagnosticSeverityDto { Error, Warning, Info };

struct BlockSpanDto {
  std::uint32_t block_index = 0;
  std::uint32_t start_line = 0;  // inclusive
  std::uint32_t end_line = 0;    // exclusive

  static std::vector<BlockSpanDto> from_spans(const std::vector<veltrix::resolve::BlockSpan>& spans);
  friend bool operator==(const BlockSpanDto&, const BlockSpanDto&) = default;
};

// The kind's parameters flattened: each optional is set only for the kinds that
// carry it, and written as null otherwise.
struct DiagnosticDto {
  // The defaults of `kind` and `severity` only give the members a defined value; `from_diagnostic`
  // replaces both.
  DiagnosticKindDto kind = DiagnosticKindDto::BrokenContentRef;
  DiagnosticSeverityDto severity = DiagnosticSeverityDto::Error;
  // Shared by three kinds, so the slug cannot be interpreted without reading `kind`: it names a
  // missing content, a missing prompt or an embedded content that is empty.
  std::optional<std::string> slug;
  std::optional<std::string> input;
  // Filled for both context-key kinds; the wrong-kind case is the one that also sets `found`.
  std::optional<std::string> key;
  std::optional<std::string> found;
  // A limit of 0 and no limit are different values, so test for presence and not for a non-zero
  // number.
  std::optional<std::uint32_t> limit;
  // For a prompt `a` that embeds `b`, which embeds `a` again, the path reads `a`, `b`, `a`. The
  // repeated slug at the end closes the cycle, so the number of distinct steps is one less than
  // the length.
  std::optional<std::vector<std::string>> cycle_path;
  // Independent of the kind: `from_diagnostic` copies it for every diagnostic, so it may be null
  // for any of them.
  std::optional<std::uint32_t> block_index;

  static DiagnosticDto from_diagnostic(const veltrix::resolve::Diagnostic& diagnostic);
  friend bool operator==(const DiagnosticDto&, const DiagnosticDto&) = default;
};

// The spans index into `text` by line, so text and spans belong together; editing the text
// afterwards would make the spans point at the wrong lines.
struct RenderOutputDto {
  std::string text;
  std::vector<BlockSpanDto> spans;
  std::vector<DiagnosticDto> diagnostics;

  // Copies everything out of the core record, so the result does not depend on the lifetime of
  // `output`.
  static RenderOutputDto from_output(const veltrix::resolve::RenderOutput& output);
  friend bool operator==(const RenderOutputDto&, const RenderOutputDto&) = default;
};

// ---- Context values and their conversion

// Tagged by "type"; the variants follow `model::ContextValue::Kind`.
struct ContextValueKindDto {
  // Same payload type as `SlugRef`, yet a scalar "intro" and a slug reference "intro" are unequal,
  // because variant comparison looks at the alternative first.
  struct Scalar {
    std::string value;
    friend bool operator==(const Scalar&, const Scalar&) = default;
  };
  // An empty list is still a list: the alternative is kept, so it does not turn into an empty
  // scalar.
  struct List {
    std::vector<std::string> value;
    friend bool operator==(const List&, const List&) = default;
  };
  struct SlugRef {
    std::string value;
    friend bool operator==(const SlugRef&, const SlugRef&) = default;
  };
  struct ListOfSlugRef {
    std::vector<std::string> value;
    friend bool operator==(const ListOfSlugRef&, const ListOfSlugRef&) = default;
  };
  // A default-constructed value holds `Scalar` with an empty string, the first alternative.
  std::variant<Scalar, List, SlugRef, ListOfSlugRef> value;

  // `from_kind` and `to_kind` are inverses: each copies the payload into the alternative of the
  // same name. An alternative added on one side must be added on the other, and both functions
  // contain a static assertion that stops the build otherwise.
  static ContextValueKindDto from_kind(const veltrix::model::ContextValueKind& kind);
  veltrix::model::ContextValueKind to_kind() const;
  friend bool operator==(const ContextValueKindDto&, const ContextValueKindDto&) = default;
};

// Names a type without a value, unlike `ContextValueKindDto`. Its wire spellings are the same as
// that union's tags, because both descriptors apply the kebab-case rule.
enum class ContextValueTypeDto { Scalar, List, SlugRef, ListOfSlugRef };

// The incoming direction, used for a requested target type; `value_type_dto` is its inverse. Both
// rely on being given one of the four enumerators and have no fallback result.
veltrix::convert::ContextValueType to_value_type(ContextValueTypeDto type);
ContextValueTypeDto value_type_dto(veltrix::convert::ContextValueType type);

struct DiscardReasonDto {
  struct ExcessItem {
    std::string value;
    friend bool operator==(const ExcessItem&, const ExcessItem&) = default;
  };
  // The payload is called `slug` here and `value` in `ExcessItem`, so a reader of the JSON must
  // look at the kind before picking the key.
  struct UnmatchedSlug {
    std::string slug;
    friend bool operator==(const UnmatchedSlug&, const UnmatchedSlug&) = default;
  };
  // The core holds a kind with one string; `from_result` turns that into these alternatives, so a
  // new reason needs a struct here, a descriptor entry and a case there.
  std::variant<ExcessItem, UnmatchedSlug> value;
  friend bool operator==(const DiscardReasonDto&, const DiscardReasonDto&) = default;
};

struct ConversionResultDto {
  ContextValueKindDto converted;
  // `from_result` copies this flag instead of deriving it, so a record built by hand must set it
  // to match `discarded`.
  bool lossy = false;  // exactly when `discarded` is not empty
  // Repeats, as a flat list of strings, what survived into `converted`, so the interface can show
  // kept and dropped strings side by side without inspecting the variant.
  std::vector<std::string> kept;
  std::vector<DiscardReasonDto> discarded;

  static ConversionResultDto from_result(const veltrix::convert::ConversionResult& result);
  friend bool operator==(const ConversionResultDto&, const ConversionResultDto&) = default;
};

// ---- Context key usage

struct ContextFlowRefDto {
  // `ArtifactIdDto` also identifies other artifacts elsewhere in this header, so the restriction
  // to flows is a promise of the producer and not of the type.
  ArtifactIdDto id;  // always a flow
  std::string title;
  friend bool operator==(const ContextFlowRefDto&, const ContextFlowRefDto&) = default;
};

struct ContextKeyUsageDto {
  std::string key;
  // Stored rather than computed, so code that adds or removes entries in `flows` has to update it
  // as well: with flows A and B listed, it is 2.
  std::uint32_t flow_count = 0;  // the size of `flows`
  std::vector<ContextFlowRefDto> flows;  // in corpus order
  friend bool operator==(const ContextKeyUsageDto&, const ContextKeyUsageDto&) = default;
};

// ---- Render inputs

// Tagged by "kind"; the variants follow `resolve::InputValue`.
struct InputValueDto {
  struct Text {
    std::string value;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // Differs from `Text` in its type alone. The distinction matters because a file's content is
  // rendered wrapped in a tag named after the input.
  struct File {
    std::string value;
    friend bool operator==(const File&, const File&) = default;
  };
  struct Xml {
    std::string value;
    friend bool operator==(const Xml&, const Xml&) = default;
  };
  // Like `File` it carries text, but it is rendered bare; sending the same body under the wrong
  // kind would therefore change the output.
  struct Content {
    std::string value;
    friend bool operator==(const Content&, const Content&) = default;
  };
  // The one alternative that is not a string, so its JSON payload is a boolean and not the text
  // "true".
  struct Bool {
    bool value;
    friend bool operator==(const Bool&, const Bool&) = default;
  };
  // The five alternatives are matched one by one in `to_input_value`, whose last branch asserts
  // its type, so adding a sixth stops the build until it is handled.
  std::variant<Text, File, Xml, Content, Bool> value;

  // Copies the payload and leaves this object unchanged, so the same inputs can be converted
  // again.
  veltrix::resolve::InputValue to_input_value() const;
  friend bool operator==(const InputValueDto&, const InputValueDto&) = default;
};

// The `inputs` argument of `render_flow`: values by input name, names byte for byte.
using InputValuesDto = std::map<std::string, InputValueDto>;

// Carries over each name untouched, without trimming or case folding, so " title" and "title"
// remain two inputs.
veltrix::resolve::InputValues to_input_values(const InputValuesDto& inputs);

// ---- References

enum class RefKindDto { ContentRef, PromptRef, ContextRef, ContextValueRef, ContextSoftTag };

// Tagged by "kind"; the variants follow `resolve::RefSite`.
struct RefSiteDto {
  struct Block {
    // A default `RefSiteDto` holds this first alternative with index 0, which looks like a real
    // site; the variant has to be assigned before the record is used.
    std::uint32_t index;
    friend bool operator==(const Block&, const Block&) = default;
  };
  // Carries no position, since the field occurs as a single front-matter entry of the flow and the
  // kind already says where it is.
  struct ContextRefField {
    friend bool operator==(const ContextRefField&, const ContextRefField&) = default;
  };
  struct ContextTagField {
    friend bool operator==(const ContextTagField&, const ContextTagField&) = default;
  };
  struct ContextValue {
    // Identifies the value within the context; together with `item` it points at one reference, so
    // two items of the same list give two sites that share the key.
    std::string key;
    // Absence is the signal, not the number: an index of 0 is a present value and must not be
    // treated as null.
    std::optional<std::uint32_t> item;  // none for a slug-ref value
    friend bool operator==(const ContextValue&, const ContextValue&) = default;
  };
  struct InputFrom {
    std::string input_name;
    // The same convention as in `ContextValue`: a number points into the inline `from:` list and
    // null means the default field.
    std::optional<std::uint32_t> item;  // none for the input's `default:`
    friend bool operator==(const InputFrom&, const InputFrom&) = default;
  };
  // Two sites are equal only if both the alternative and its payload match, so block 2 and item 2
  // of a list are never confused.
  std::variant<Block, ContextRefField, ContextTagField, ContextValue, InputFrom> value;
  friend bool operator==(const RefSiteDto&, const RefSiteDto&) = default;
};

// One reference site; an artifact referring from three places gives three.
struct ReferrerDto {
  ArtifactIdDto artifact;
  // `ref_kind` says what sort of reference it is and `site` where it sits. The struct does not
  // check that the two fit together, so the producer must set both.
  RefKindDto ref_kind = RefKindDto::ContentRef;
  RefSiteDto site;
  friend bool operator==(const ReferrerDto&, const ReferrerDto&) = default;
};

// ---- Search, rename and delete

struct SearchEntryDto {
  // The key that links this entry to the artifact's summary from `list`, which is why the text
  // record repeats no title.
  ArtifactIdDto id;
  std::string text;  // the raw file text, front matter included
  friend bool operator==(const SearchEntryDto&, const SearchEntryDto&) = default;
};

struct BatchEntryStatus {
  struct Applied {
    friend bool operator==(const Applied&, const Applied&) = default;
  };
  struct Failed {
    // Present for this status alone; the other two are empty, so a reader has to check the kind
    // before reading a reason.
    std::string reason;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  // Distinct from `Failed` so that the one entry that caused the stop can be found among those
  // that were merely skipped.
  struct NotAttempted {
    friend bool operator==(const NotAttempted&, const NotAttempted&) = default;
  };
  // Default construction gives `Applied`, the first alternative. An entry created before its
  // change has run must therefore be given its real status explicitly.
  std::variant<Applied, Failed, NotAttempted> value;
  friend bool operator==(const BatchEntryStatus&, const BatchEntryStatus&) = default;
};

struct BatchEntry {
  ArtifactIdDto artifact;
  // Meant for display; `artifact` is the field to identify the entry by, since the label of the
  // own move contains two paths.
  std::string label;  // data-relative path; "old → new" for the own move
  BatchEntryStatus status;
  friend bool operator==(const BatchEntry&, const BatchEntry&) = default;
};

// The referrer rewrites, then the own move; after a failed entry every later one is
// not attempted, so `interrupted` holds exactly when one entry failed.
struct BatchResult {
  // The order is meaningful. Because the own move comes last, a failure in any rewrite means the
  // artifact itself has not been moved.
  std::vector<BatchEntry> entries;
  // With three entries where the second fails, the statuses are applied, failed, not attempted;
  // `applied_count` is 1, `total_count` is 3 and `interrupted` is true.
  std::uint32_t applied_count = 0;
  std::uint32_t total_count = 0;
  // Can also be told from the counts: an uninterrupted batch has every entry applied, so the two
  // counts are equal.
  bool interrupted = false;
  friend bool operator==(const BatchResult&, const BatchResult&) = default;
};

struct DeleteResult {
  ArtifactIdDto deleted;
  // Counts sites and not artifacts: a prompt that embedded the deleted content in two blocks
  // appears twice, with different `site` values. Group by `artifact` to get the number of files
  // affected.
  std::vector<ReferrerDto> broken_referrers;  // one per reference site
  friend bool operator==(const DeleteResult&, const DeleteResult&) = default;
};

}  // namespace veltrix_lib::ipc::dto::workspace

namespace veltrix::record {

// ---- Rendering

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::DiagnosticKindDto>
inline const auto record_of<Self> = [] {
  using K = Self;
  // Each entry pairs a C++ name, an enumerator and a description, and the snake-case rule makes
  // `BrokenContentRef` travel as "broken_content_ref". An enumerator missing from this list would
  // have no wire name.
  return closed_set(
      "DiagnosticKindDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
      doc(" The discriminant of a render diagnostic — a fieldless set the interface can group by."),
      rename_all(snake_case),
      unit("BrokenContentRef", K::BrokenContentRef, " A `content_ref` to a literal slug matching no content."),
      unit("BrokenPromptRef", K::BrokenPromptRef, " A `prompt_ref` to a literal slug matching no prompt."),
      unit("BrokenInputRef", K::BrokenInputRef, " An `input_ref` to an input the artifact does not declare."),
      unit("UnresolvedInput", K::UnresolvedInput, " An input placeholder (`{{input.X}}`) with no supplied value."),
      unit("UnresolvedContextKey", K::UnresolvedContextKey,
           " A context placeholder (`{{context.X}}`) absent from the active context, or used\n"
           " with no context bound."),
      unit("ContextKeyWrongKind", K::ContextKeyWrongKind,
           " A context placeholder whose value is a list where a scalar slot requires a single\n"
           " string."),
      unit("EmbeddingCycle", K::EmbeddingCycle, " A `prompt_ref` that re-enters a prompt already being expanded."),
      unit("DepthExceeded", K::DepthExceeded, " Embedding expansion stopped at the depth limit."),
      unit("EmbeddedContentEmpty", K::EmbeddedContentEmpty,
           " An embedded content has no top-level XML tags, so it emits nothing."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::DiagnosticSeverityDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // The wire values are "error", "warning" and "info". The colours in the descriptions are part of
  // the text handed to `unit`, not something this code acts on.
  return closed_set("DiagnosticSeverityDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                    doc(" A render diagnostic's severity — mirrors `resolve::Severity`; distinct from the\n"
                        " validation findings' `hard`/`soft`."),
                    rename_all(snake_case),
                    unit("Error", S::Error, " Red: a broken reference, an embedding cycle or a depth overflow."),
                    unit("Warning", S::Warning, " Amber: an unresolved placeholder."),
                    unit("Info", S::Info,
                         " Neutral, informational: such as an embedded content with no top-level XML."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::BlockSpanDto>
inline const auto record_of<Self> = [] {
  using B = Self;
  // This record renames its keys to camel case, so they travel as `blockIndex`, `startLine` and
  // `endLine`. The diagnostics next to it keep `block_index`, so the same idea has two spellings
  // within one render answer.
  return record("BlockSpanDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" The line span of one surviving top-level body block — mirrors\n"
                    " `resolve::BlockSpan`. Lines are 0-based `[start, end)` over the rendered\n"
                    " `text` split on `\\n`."),
                rename_all(camel_case), field("block_index", &B::block_index, " The body block index this span renders."),
                field("start_line", &B::start_line, " The block's first line (inclusive)."),
                field("end_line", &B::end_line, " One past the block's last line (exclusive)."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::DiagnosticDto>
inline const auto record_of<Self> = [] {
  using D = Self;
  // No rename rule is given, so the keys are written as they stand here. A depth overflow gives
  // "kind": "depth_exceeded", "severity": "error" and a number under "limit", with the unused
  // parameters as null.
  return record(
      "DiagnosticDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
      doc(" One render diagnostic — mirrors `resolve::Diagnostic`. The structured parameters\n"
          " of the engine's `DiagnosticKind` are flattened into optional fields, which the\n"
          " interface reads to build the localized message; each is populated only for the\n"
          " kinds that carry it."),
      field("kind", &D::kind, " The diagnostic's discriminant."), field("severity", &D::severity, " Its severity."),
      field("slug", &D::slug,
            " The unresolved slug (`broken_content_ref`, `broken_prompt_ref`,\n"
            " `embedded_content_empty`)."),
      field("input", &D::input, " The input name (`broken_input_ref`, `unresolved_input`)."),
      field("key", &D::key, " The context key (`unresolved_context_key`, `context_key_wrong_kind`)."),
      field("found", &D::found,
            " The kind of value found in the context, `list` or `list-of-slug-ref`\n"
            " (`context_key_wrong_kind`)."),
      field("limit", &D::limit, " The depth limit reached (`depth_exceeded`)."),
      field("cycle_path", &D::cycle_path,
            " The cycle path, first and last elements the repeated slug (`embedding_cycle`)."),
      field("block_index", &D::block_index,
            " The outermost body block index the diagnostic originated at, when known."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::RenderOutputDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  // The element types `BlockSpanDto` and `DiagnosticDto` have descriptors of their own, so a
  // change to their shape is made there and not here.
  return record("RenderOutputDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" The `render_prompt` command result — mirrors `resolve::RenderOutput`.\n"
                    " `render_flow` answers with the same record."),
                field("text", &R::text, " The resolved text."),
                field("spans", &R::spans, " The surviving top-level blocks' line spans, in document order."),
                field("diagnostics", &R::diagnostics,
                      " Every diagnostic raised while producing the text, in encounter order."));
}();

// ---- Context values and their conversion

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::ContextValueKindDto>
inline const auto record_of<Self> = [] {
  using V = Self;
  // Uses kebab case and the tag "type", unlike the snake case and "kind" of the other unions here,
  // to match the shape on disk: {"type": "list-of-slug-ref", "value": ["a", "b"]}. Changing either
  // would break that match.
  return tagged_union(
      "ContextValueKindDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule, &V::value,
      doc(" A typed context value — mirrors `model::ContextValueKind` and the on-disk\n"
          " `{ type, value }` shape, so the interface's value model is exactly the file's.\n"
          " Both a `convert_context_value` argument and a result field."),
      rename_all(kebab_case), tag("type"),
      variant<typename V::Scalar>("Scalar", " A single string.", field("value", &V::Scalar::value, " The scalar string.")),
      variant<typename V::List>("List", " A list of strings.", field("value", &V::List::value, " The list items.")),
      variant<typename V::SlugRef>("SlugRef", " A reference to a `content` artifact by slug.",
                          field("value", &V::SlugRef::value, " The referenced content slug.")),
      variant<typename V::ListOfSlugRef>("ListOfSlugRef", " A list of `content` slug references.",
                                field("value", &V::ListOfSlugRef::value, " The referenced content slugs.")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::ContextValueTypeDto>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Must keep the same case rule as `ContextValueKindDto`, so that a target of "slug-ref" and a
  // value tagged "slug-ref" are spelled alike.
  return closed_set("ContextValueTypeDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                    doc(" One of the four context-value types — mirrors `convert::ContextValueType`.\n"
                        " The `target` of a `convert_context_value` call."),
                    rename_all(kebab_case), unit("Scalar", T::Scalar, " A single string."),
                    unit("List", T::List, " A list of strings."),
                    unit("SlugRef", T::SlugRef, " A reference to a `content` artifact by slug."),
                    unit("ListOfSlugRef", T::ListOfSlugRef, " A list of `content` slug references."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::DiscardReasonDto>
inline const auto record_of<Self> = [] {
  using D = Self;
  // The dropped string travels under a key that depends on the kind: {"kind": "excess_item",
  // "value": "b"} but {"kind": "unmatched_slug", "slug": "x"}.
  return tagged_union(
      "DiscardReasonDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule, &D::value,
      doc(" Why a string was dropped by a conversion — mirrors `convert::DiscardReason`."), rename_all(snake_case),
      tag("kind"),
      variant<typename D::ExcessItem>("ExcessItem", " A list item past the first, dropped converting to a single-valued type.",
                             field("value", &D::ExcessItem::value, " The dropped item.")),
      variant<typename D::UnmatchedSlug>("UnmatchedSlug", " A string that matched no existing content slug.",
                                field("slug", &D::UnmatchedSlug::slug, " The unmatched slug.")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::ConversionResultDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  // Nested values keep their own rules: `converted` is tagged by "type" and each element of
  // `discarded` by "kind", although both sit in one object.
  return record("ConversionResultDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" The `convert_context_value` command result — mirrors\n"
                    " `convert::ConversionResult`. `lossy` drives the confirmation dialog."),
                field("converted", &C::converted, " The converted value."),
                field("lossy", &C::lossy, " `true` when anything was discarded."),
                field("kept", &C::kept, " The strings preserved into `converted`."),
                field("discarded", &C::discarded, " The strings dropped, each with a reason."));
}();

// ---- Context key usage

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::ContextFlowRefDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  // Carries id and title together, so the dialog can list and open the flows without another
  // lookup.
  return record("ContextFlowRefDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" A flow that references a context key — the cross-canvas navigation target\n"
                    " (its artifact id) and its title, for the \"used by N\" list dialog."),
                field("id", &F::id, " The flow artifact id — the editor navigates to it."),
                field("title", &F::title, " The flow's human-readable title."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::ContextKeyUsageDto>
inline const auto record_of<Self> = [] {
  using U = Self;
  // `flow_count` is described as a field of its own and is read from the struct's member, not
  // counted from `flows` when the record is written.
  return record("ContextKeyUsageDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" One element of the `context_key_usage` result — a context key, the count of\n"
                    " flows that reference it, and those flows, for cross-canvas navigation."),
                field("key", &U::key, " The context value's key."),
                field("flow_count", &U::flow_count,
                      " How many flows bound to this context reference `{{context.<key>}}` — always\n"
                      " the number of `flows`, for callers that only need the count."),
                field("flows", &U::flows,
                      " The referencing flows, in corpus order — the targets of the \"used by N\"\n"
                      " navigation."));
}();

// ---- Render inputs

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::InputValueDto>
inline const auto record_of<Self> = [] {
  using I = Self;
  // The `inputs` argument reads a null as "unit value", inside and around its values.
  return tagged_union(
      "InputValueDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule, &I::value,
      doc(" An exercise-time input value supplied to `render_flow` — mirrors\n"
          " `veltrix_core::resolve::InputValue`, with the same five variants."),
      rename_all(snake_case), tag("kind"), null_named_unit,
      variant<typename I::Text>("Text", " A `text`, `long_text` or `select` input's value.",
                       field("value", &I::Text::value, " The value as the form supplied it.")),
      variant<typename I::File>("File", " A `file` input's content (rendered wrapped in `<name>…</name>`).",
                       field("value", &I::File::value, " The text content of the file.")),
      variant<typename I::Xml>("Xml", " An `xml_filter` input's value.",
                      field("value", &I::Xml::value,
                            " The selected top-level XML tags, already extracted and joined by the form.")),
      variant<typename I::Content>("Content", " A `simple_content` input's value, emitted without wrapping.",
                          field("value", &I::Content::value,
                                " The chosen content artifact's body, verbatim, without its front matter.")),
      variant<typename I::Bool>("Bool", " A `boolean` input's value; it gates `visible_when` blocks.",
                       field("value", &I::Bool::value, " The toggle state.")));
}();

// ---- References

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::RefKindDto>
inline const auto record_of<Self> = [] {
  using K = Self;
  // The names describe the reference, not the place: "context_ref" here goes with the site
  // "context_ref_field", and "context_soft_tag" with "context_tag_field". The two sets of strings
  // are not interchangeable.
  return closed_set("RefKindDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                    doc(" The kind of a reference — mirrors `refs::RefKind`."), rename_all(snake_case),
                    unit("ContentRef", K::ContentRef, " A `content_ref` block of the referrer's body."),
                    unit("PromptRef", K::PromptRef, " A `prompt_ref` block."),
                    unit("ContextRef", K::ContextRef, " A flow's `context_ref` front-matter field."),
                    unit("ContextValueRef", K::ContextValueRef,
                         " An item of a `slug-ref` or `list-of-slug-ref` context value."),
                    unit("ContextSoftTag", K::ContextSoftTag,
                         " A composition's `context` soft-tag field (content, prompt or flow)."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::RefSiteDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // An item of a context list travels as {"kind": "context_value", "key": "k", "item": 1}, whereas
  // a single slug reference has no index. The two field kinds carry no data besides the tag.
  return tagged_union(
      "RefSiteDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule, &S::value,
      doc(" Where, within the referring artifact, a reference originates — mirrors\n"
          " `refs::RefSite`. Carried so the rename/delete previews can render the per-site detail."),
      rename_all(snake_case), tag("kind"),
      variant<typename S::Block>("Block", " A body block, by index.",
                        field("index", &S::Block::index, " The zero-based index of the block in the body.")),
      variant<typename S::ContextRefField>("ContextRefField", " A flow's `context_ref` front-matter field."),
      variant<typename S::ContextTagField>("ContextTagField", " A composition's `context` soft-tag front-matter field."),
      variant<typename S::ContextValue>("ContextValue", " A context value, by key.",
                               field("key", &S::ContextValue::key, " The context value's key."),
                               field("item", &S::ContextValue::item,
                                     " The item's index within a `list-of-slug-ref` value; `None` for a\n"
                                     " `slug-ref` value.")),
      variant<typename S::InputFrom>("InputFrom",
                            " A flow input's structural content source: an item of a `simple_content`\n"
                            " input's inline `from:` list, or its `default:` field.",
                            field("input_name", &S::InputFrom::input_name,
                                  " The name of the flow input that owns the source."),
                            field("item", &S::InputFrom::item,
                                  " The index within the inline `from:` list; `None` for the `default:` field.")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::ReferrerDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  // `site` is a nested object with a "kind" tag of its own, separate from `ref_kind` on this
  // level, so the two keys do not collide.
  return record("ReferrerDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" One artifact that references another — a referrer in the graph. The\n"
                    " `referrers` query returns one per reference site."),
                field("artifact", &R::artifact, " The artifact that holds the reference."),
                field("ref_kind", &R::ref_kind, " The kind of the reference."),
                field("site", &R::site, " Where, within the referring artifact, the reference originates."));
}();

// ---- Search, rename and delete

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::SearchEntryDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // `text` is the file as it stands, so a search over it can also hit front-matter keys and
  // markup, not just the visible body.
  return record("SearchEntryDto", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" One element of the `search_index` result — one artifact's searchable body. The\n"
                    " palette joins it by `id` to the artifact's summary from `list`."),
                field("id", &S::id, " The artifact's identity."),
                field("text", &S::text, " The artifact's raw file text, verbatim."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::BatchEntryStatus>
inline const auto record_of<Self> = [] {
  using S = Self;
  // The wire forms are {"kind": "applied"}, {"kind": "failed", "reason": "..."} and {"kind":
  // "not_attempted"}.
  return tagged_union(
      "BatchEntryStatus", veltrix_lib::ipc::dto::workspace::kWorkspaceModule, &S::value,
      doc(" One artifact's outcome within a `rename` batch."), rename_all(snake_case), tag("kind"),
      variant<typename S::Applied>("Applied", " The change was written successfully."),
      variant<typename S::Failed>("Failed", " The change failed; this interrupts the batch.",
                         field("reason", &S::Failed::reason, " Why the change failed.")),
      variant<typename S::NotAttempted>("NotAttempted", " Skipped because an earlier change in the batch failed."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::BatchEntry>
inline const auto record_of<Self> = [] {
  using E = Self;
  // `status` is a nested tagged object and not a plain string, because a failed entry has to carry
  // its reason along.
  return record("BatchEntry", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" One file's entry in a `rename` batch."),
                field("artifact", &E::artifact, " The artifact this entry rewrites or moves."),
                field("label", &E::label,
                      " A short human-readable label: the artifact's data-relative path (for the own\n"
                      " move, the old path, ` → ` and the new path)."),
                field("status", &E::status, " The entry's outcome."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::BatchResult>
inline const auto record_of<Self> = [] {
  using B = Self;
  // An interrupted batch is still described by this same record, so a caller must look at
  // `interrupted` and not take the arrival of a result as success.
  return record("BatchResult", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" The `rename` command result — a sequential cascading-rename batch."),
                field("entries", &B::entries, " Every entry, in execution order: referrer rewrites then the own move."),
                field("applied_count", &B::applied_count, " How many entries were applied."),
                field("total_count", &B::total_count, " The total number of entries."),
                field("interrupted", &B::interrupted,
                      " `true` if an entry failed; entries after the failure were not attempted."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::workspace::DeleteResult>
inline const auto record_of<Self> = [] {
  using D = Self;
  // Reuses `ReferrerDto` for the broken references, so they have the same shape as the answer of
  // the `referrers` query and can be shown the same way.
  return record("DeleteResult", veltrix_lib::ipc::dto::workspace::kWorkspaceModule,
                doc(" The `delete` command result."), field("deleted", &D::deleted, " The artifact that was deleted."),
                field("broken_referrers", &D::broken_referrers,
                      " Every reference left pointing at the deleted artifact, one per reference\n"
                      " site. The deletion leaves them broken and does not auto-edit them."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in workspace_codecs.cpp and
// workspace_edit_codecs.cpp.
namespace veltrix::record {
// These specializations must be seen before `Codec` is first used for each type. Keeping them in
// this header, next to the records, means that every includer picks the compiled codec and none
// instantiates the primary template.
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::DiagnosticKindDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::DiagnosticKindDto> {};
// An explicit instantiation declaration: includers rely on members compiled elsewhere. A record
// added to this header needs this pair of declarations and one matching definition in a codecs
// source file, or its users fail to link.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DiagnosticKindDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::DiagnosticSeverityDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::DiagnosticSeverityDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DiagnosticSeverityDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::BlockSpanDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::BlockSpanDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::BlockSpanDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::DiagnosticDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::DiagnosticDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DiagnosticDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::RenderOutputDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::RenderOutputDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::RenderOutputDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::ContextValueKindDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextValueKindDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextValueKindDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::ContextValueTypeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextValueTypeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextValueTypeDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::DiscardReasonDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::DiscardReasonDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DiscardReasonDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::ConversionResultDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::ConversionResultDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ConversionResultDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::ContextFlowRefDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextFlowRefDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextFlowRefDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::ContextKeyUsageDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextKeyUsageDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextKeyUsageDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::InputValueDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::InputValueDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::InputValueDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::RefKindDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::RefKindDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::RefKindDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::RefSiteDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::RefSiteDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::RefSiteDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::ReferrerDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::ReferrerDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ReferrerDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::SearchEntryDto>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::SearchEntryDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::SearchEntryDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::BatchEntryStatus>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::BatchEntryStatus> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::BatchEntryStatus>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::BatchEntry>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::BatchEntry> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::BatchEntry>;
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::BatchResult>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::BatchResult> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::BatchResult>;
// Derives from `CompiledCodec` without adding anything, as the other bindings do, so the behaviour
// comes from the base and the descriptor alone.
template <>
struct Codec<veltrix_lib::ipc::dto::workspace::DeleteResult>
    : CompiledCodec<veltrix_lib::ipc::dto::workspace::DeleteResult> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DeleteResult>;
}  // namespace veltrix::record
