/*
 * Describes the rows of the artifact lists and how they become JSON. `ArtifactSummary` and
 * `ArtifactLastModifiedDto` go through descriptors and compiled codecs, like the other records.
 * `WrittenSummaries` takes a shorter path: its slices already hold JSON text of summaries, and a
 * hand-written codec only adds commas and brackets around them. It borrows its type description
 * from the vector of summaries, so both forms of the list present the same type to a reader, and a
 * change to the `ArtifactSummary` descriptor reaches both.
 */
#pragma once
// The artifact lists: `ArtifactSummary`, one element of the `list` answer (what the
// sidebar and dashboard show without opening the file), and
// `ArtifactLastModifiedDto`, one element of the `list_artifacts_last_modified`
// answer. Written only; the producers fill every field.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/pr.hpp"
#include "core/json/reader.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto {

// A file that does not parse still gets a row: `parse_error` is set, `errors` is 1, and title,
// description and tags stay empty. Consumers should therefore look at `parse_error` before reading
// an empty title as a real one. Equality covers every member, so two rows for the same artifact
// differ as soon as a count or its PR state changes.
struct ArtifactSummary {
  ArtifactIdDto id;
  // The initial value is a valid kind, so a producer that skips this member yields a row that
  // looks like a content artifact instead of an obvious error.
  ArtifactKindDto kind = ArtifactKindDto::Content;
  std::string slug;  // the sub-path for a memory
  std::string title;
  std::string description;
  // Filled only for content, prompt and flow. An empty optional does not tell an undeclared tag
  // from a kind that has none or a parse failure; `kind` and `parse_error` settle that.
  std::optional<std::string> context_tag;
  std::vector<std::string> tags;
  bool featured = false;
  bool draft = false;
  std::optional<std::string> category;  // trimmed; none when absent or blank
  // Starts as true, the common case, so the producer has to clear it for a protected context.
  bool deletable = true;
  std::uint32_t value_count = 0;
  // Not a pure count of configured entries: the `global` context reports at least 1 for its
  // auto-detected target, and kinds other than context report 0.
  std::uint32_t target_count = 0;
  std::uint32_t errors = 0;    // hard findings; 1 for a file that does not parse
  std::uint32_t warnings = 0;  // soft findings
  std::optional<std::string> parse_error;
  std::optional<pr::PrFileStateDto> pr_state;
  friend bool operator==(const ArtifactSummary&, const ArtifactSummary&) = default;
};

// The `list` answer already written: the texts of its `ArtifactSummary` records in
// slices (each a comma-separated run, built beside the summaries so that the records
// never all exist at once), which the codec joins into the array the vector of them
// writes. Written only; its type is that vector's.
struct WrittenSummaries {
  // Each non-empty slice must hold complete JSON objects separated by commas, with no bracket and
  // no comma at either end, because the codec pastes the text in unchecked. The order of the
  // slices is the order of the list.
  std::vector<std::string> slices;  // an empty slice adds nothing
};

struct ArtifactLastModifiedDto {
  ArtifactIdDto id;
  std::optional<std::string> last_modified_iso;  // none while the file is not on origin/main
  friend bool operator==(const ArtifactLastModifiedDto&, const ArtifactLastModifiedDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::ArtifactSummary>
inline const auto record_of<Self> = [] {
  using S = Self;
  // There is no `rename_all` here, so keys keep the spelling given, such as "value_count", whereas
  // `ArtifactLastModifiedDto` below uses camel case. Adding one would rename the keys that readers
  // of the list rely on.
  return record(
      "ArtifactSummary", veltrix_lib::ipc::dto::kArtifactsModule,
      doc(" One element of the `list` command result — an artifact's sidebar summary."),
      field("id", &S::id, " The artifact's identity."), field("kind", &S::kind, " The artifact's kind."),
      field("slug", &S::slug, " The display slug — the sub-path for a memory."),
      field("title", &S::title,
            " The human-readable title. Empty for a memory, a command (neither\n"
            " carries a title field), and for a parse failure."),
      field("description", &S::description,
            " The artifact's short description. Empty for a memory (it has none) and\n"
            " for a parse failure. Feeds the attach modals and the ref cards."),
      field("context_tag", &S::context_tag,
            " The composition's `context` soft tag — `Some` only for a\n"
            " content, prompt, or flow that declares one; `None` for the other five\n"
            " kinds and for a parse failure."),
      field("tags", &S::tags,
            " The intrinsic tags (kebab-case, up to 3) declared on a content / prompt\n"
            " / flow / skill / command / agent; empty for context, memory, and a parse\n"
            " failure. Drives the dashboard tag facet and the global tag vocabulary."),
      field("featured", &S::featured,
            " Whether the artifact is featured — the dashboard pins featured artifacts\n"
            " to the front of their grid. `false` for context and a parse failure.\n"
            " Read from the parsed frontmatter's untyped extra keys (like\n"
            " `disable-model-invocation`) for every kind except `memory`, whose\n"
            " featured flag lives in the `memory-meta.yaml` sidecar (memory has no\n"
            " frontmatter) and is joined in by `list`."),
      field("draft", &S::draft,
            " Whether the artifact is a draft — the dashboard hides its card and drops\n"
            " it from the rail count unless \"Show drafts\" is on. `false` for context\n"
            " (draftable only via a draft category) and a parse failure. Read the same\n"
            " way as `featured`: from the frontmatter `draft` key for every kind except\n"
            " `memory`, whose draft flag lives in the `memory-meta.yaml` sidecar and is\n"
            " joined in by `list`."),
      field("category", &S::category,
            " The category key (trimmed) — the dashboard groups its grid into sections\n"
            " by it. `None` when absent / blank, and for a parse failure. Read from the\n"
            " `category` frontmatter key (like `featured`) for every kind except\n"
            " `memory`, whose category lives in the `memory-meta.yaml` sidecar and is\n"
            " joined in by `list`."),
      field("deletable", &S::deletable,
            " Whether this artifact may be deleted from the app. `true` for every kind\n"
            " except a *protected* context (`global` / `brennick` / `kodashops`): the\n"
            " UI hides \"Delete\" when `false` and the `delete` command refuses. Derived\n"
            " from the id (`commands::protected::is_deletable`), not stored on disk."),
      field("value_count", &S::value_count,
            " The count of typed values declared on a `context` artifact's\n"
            " `values.yaml`. Always `0` for the seven non-`context` kinds and for a\n"
            " parse failure. Drives the sidebar's per-context secondary line."),
      field("target_count", &S::target_count,
            " The count of sync targets configured for a `context` artifact, read\n"
            " from `sync-targets.json`. The built-in `global` context always carries\n"
            " at least `1` for its auto-detected `<home>/.claude/`; `0` for every\n"
            " non-`context` kind. Drives the per-context \"N targets\" caption on the\n"
            " dashboard card and the sidebar, which read it from the `[\"artifacts\"]`\n"
            " list query, not from the per-context targets query (see `secondaryLine`\n"
            " in `sidebar-item`). So every frontend\n"
            " path that adds or removes a target (manual or detector add, remove,\n"
            " auto-remove, Corvane register / unregister / release) must\n"
            " invalidate `[\"artifacts\"]`, or the caption stays stale; see\n"
            " `reconcileAfterTargetAdd` in `use-unconfigured-targets`."),
      field("errors", &S::errors, " The count of hard validation findings; `1` for a parse failure."),
      field("warnings", &S::warnings, " The count of soft validation findings."),
      field("parse_error", &S::parse_error,
            " The parse-failure message, present only when the file does not parse\n"
            " or is not UTF-8 text. `load` fails for a file that is not UTF-8 text."),
      field("pr_state", &S::pr_state,
            " The file's PR-flow attribution from `PrRuntime` — `Some` only when the\n"
            " file has an entry in `pr-state.json` (in-PR, last-pushed, or\n"
            " upstream-conflict). `None` for the clean / dirty-not-yet-in-PR cases.\n"
            " The sidebar's per-file badge folds this into the same\n"
            " slot as the validation dot."));
}();

// Written by hand because there are no members to describe, only finished text. The functions are
// defined inside the class and so are implicitly inline, which is why this type needs no line in
// summaries_codecs.cpp. There is no reading function, so the type serves for output only.
template <>
struct Codec<veltrix_lib::ipc::dto::WrittenSummaries> {
  using Written = veltrix_lib::ipc::dto::WrittenSummaries;
  using Summaries = std::vector<veltrix_lib::ipc::dto::ArtifactSummary>;
  // Appends to `out` and keeps what is already there, so the array can be nested in a larger
  // answer. Slices "{a}", "" and "{b},{c}" give "[{a},{b},{c}]"; no slices, or only empty ones,
  // give "[]".
  static void write(const Written& v, std::string& out) {
    // An upper bound: two brackets plus one comma per slice, then the slice bytes. For slices of
    // 3, 0 and 7 bytes it is 2 + 3 + 10 = 15, while the text takes 13. With this reserved, the
    // appends below need no reallocation.
    std::size_t length = 2 + v.slices.size();
    for (const std::string& slice : v.slices) length += slice.size();
    out.reserve(out.size() + length);
    out += '[';
    bool first = true;
    for (const std::string& slice : v.slices) {
      // Skipped before the comma is considered, and `first` is cleared only by a slice that is
      // really written. Testing the index instead would turn "", "{a}" into "[,{a}]", which is not
      // JSON.
      if (slice.empty()) continue;
      if (!first) out += ',';
      first = false;
      out += slice;
    }
    out += ']';
  }
  // Goes through the text because the records themselves are not kept. It takes the parse result
  // directly, so it depends on the slices joining into valid JSON, and it holds the whole text and
  // the parsed tree at the same time; `write` is the cheaper route when text is what is wanted.
  static json::Value to_value(const Written& v) {
    std::string text;
    write(v, text);
    return json::parse(text).value();
  }
  // Hands over to the vector's codec, so the described type is a list of `ArtifactSummary` and the
  // name `WrittenSummaries` does not appear in it.
  static TypeDesc describe(TypeCollection& c) { return Codec<Summaries>::describe(c); }
  // The debug text is the same JSON that `write` produces.
  static void debug(const Written& v, std::string& out) { write(v, out); }
};

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::ArtifactLastModifiedDto>
inline const auto record_of<Self> = [] {
  using L = Self;
  // With camel case the second key travels as "lastModifiedIso", although the field is named in
  // snake case here.
  return record("ArtifactLastModifiedDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" One element of the `list_artifacts_last_modified` result — an artifact's id\n"
                    " and the date it was last updated on `origin/main`."),
                rename_all(camel_case), field("id", &L::id, " The artifact's identity."),
                field("last_modified_iso", &L::last_modified_iso,
                      " The ISO-8601 committer date of the most recent `origin/main` commit that\n"
                      " touched the file, or `None` when the file is not on `origin/main` yet\n"
                      " (e.g. a never-merged local artifact)."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in summaries_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::ArtifactSummary> : CompiledCodec<veltrix_lib::ipc::dto::ArtifactSummary> {};
// The slices carry the text of this record, so their producer and this codec have to agree on its
// format. The members are generated once in summaries_codecs.cpp, and each `extern` line here
// needs its counterpart there.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::ArtifactSummary>;
template <>
struct Codec<veltrix_lib::ipc::dto::ArtifactLastModifiedDto>
    : CompiledCodec<veltrix_lib::ipc::dto::ArtifactLastModifiedDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::ArtifactLastModifiedDto>;
}  // namespace veltrix::record
