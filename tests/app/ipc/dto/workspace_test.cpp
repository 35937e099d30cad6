// The workspace records as written: render answers, context values and conversions,
// key usage, references, search entries, rename batches and delete results.
#include "app/ipc/dto/workspace.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/convert.hpp"
#include "core/resolve/render_output.hpp"

namespace veltrix_lib::ipc::dto::workspace {
namespace {

namespace record = veltrix::record;
namespace resolve = veltrix::resolve;
namespace convert = veltrix::convert;
namespace model = veltrix::model;

// These three helpers wrap a slug in one alternative of ArtifactIdDto. The alternative decides the
// "kind" written beside the slug, so flow("one") and prompt("one") are different ids even though
// their slugs match.
ArtifactIdDto flow(std::string slug) { return ArtifactIdDto{ArtifactIdDto::Flow{std::move(slug)}}; }
ArtifactIdDto prompt(std::string slug) { return ArtifactIdDto{ArtifactIdDto::Prompt{std::move(slug)}}; }
ArtifactIdDto content(std::string slug) { return ArtifactIdDto{ArtifactIdDto::Content{std::move(slug)}}; }

TEST(RenderOutputText, NothingRaisedAndNoBlocks) {
  // A default-built output must still write all three fields: the text as "" and both lists as [],
  // with no null and no name left out.
  EXPECT_EQ(record::to_json_text(RenderOutputDto::from_output(resolve::RenderOutput{})),
            R"({"text":"","spans":[],"diagnostics":[]})");
}

TEST(RenderOutputText, SpansAreCamelCaseBesideSnakeCaseDiagnostics) {
  resolve::RenderOutput out{"a\nb\n\nc",
                            {{0, 0, 2}, {2, 3, 4}},
                            {{1, resolve::UnresolvedInput{"topic"}, resolve::Severity::Warning}}};
  // The block index comes first in the core's diagnostic but is written last. In these raw
  // literals \n is a backslash and an n, the JSON escape for the real line breaks in the input.
  EXPECT_EQ(record::to_json_text(RenderOutputDto::from_output(out)),
            R"({"text":"a\nb\n\nc","spans":[{"blockIndex":0,"startLine":0,"endLine":2},)"
            R"({"blockIndex":2,"startLine":3,"endLine":4}],"diagnostics":[{"kind":"unresolved_input",)"
            R"("severity":"warning","slug":null,"input":"topic","key":null,"found":null,"limit":null,)"
            R"("cycle_path":null,"block_index":1}]})");
}

TEST(RenderOutputText, SpansKeepTheirOrderAndWholeValues) {
  // The values are picked to show narrowing. The largest 32-bit number would turn negative in a
  // signed field, and 70'000 and 65'536 cut to 16 bits would come back as 4464 and 0.
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::vector<resolve::BlockSpan> spans{{7, 70'000, kMax}, {0, 0, 1}, {kMax, 65'536, 65'537}};
  // Records are compared here instead of text, so a failure points at the conversion from the
  // core's spans and not at the JSON writer.
  EXPECT_EQ(BlockSpanDto::from_spans(spans),
            (std::vector<BlockSpanDto>{{7, 70'000, kMax}, {0, 0, 1}, {kMax, 65'536, 65'537}}));
}

TEST(RenderOutputText, EachKindFillsOnlyItsFields) {
  // The severity is part of each case because it is handed to from_diagnostic beside the kind. The
  // text serves both as the expected answer and as the trace label.
  struct Case {
    resolve::DiagnosticKind kind;
    resolve::Severity severity;
    std::string text;
  };
  using S = resolve::Severity;
  // Each row writes the same nine fields in the same order, with null where the kind has nothing
  // to say. Kinds share fields: both the broken content and the broken prompt reference use slug,
  // and both input kinds use input. The wrong-kind case fills two, key and found, so a new kind
  // needs a row that shows which fields it takes.
  const std::vector<Case> cases = {
      {resolve::BrokenContentRef{"faq"}, S::Error,
       R"({"kind":"broken_content_ref","severity":"error","slug":"faq","input":null,"key":null,"found":null,"limit":null,"cycle_path":null,"block_index":0})"},
      {resolve::BrokenPromptRef{"p"}, S::Error,
       R"({"kind":"broken_prompt_ref","severity":"error","slug":"p","input":null,"key":null,"found":null,"limit":null,"cycle_path":null,"block_index":0})"},
      {resolve::BrokenInputRef{"x"}, S::Error,
       R"({"kind":"broken_input_ref","severity":"error","slug":null,"input":"x","key":null,"found":null,"limit":null,"cycle_path":null,"block_index":0})"},
      {resolve::UnresolvedInput{"topic"}, S::Warning,
       R"({"kind":"unresolved_input","severity":"warning","slug":null,"input":"topic","key":null,"found":null,"limit":null,"cycle_path":null,"block_index":0})"},
      {resolve::UnresolvedContextKey{"region"}, S::Warning,
       R"({"kind":"unresolved_context_key","severity":"warning","slug":null,"input":null,"key":"region","found":null,"limit":null,"cycle_path":null,"block_index":0})"},
      {resolve::ContextKeyWrongKind{"tags", "list-of-slug-ref"}, S::Warning,
       R"({"kind":"context_key_wrong_kind","severity":"warning","slug":null,"input":null,"key":"tags","found":"list-of-slug-ref","limit":null,"cycle_path":null,"block_index":0})"},
      {resolve::EmbeddingCycle{{"a", "b", "a"}}, S::Error,
       R"({"kind":"embedding_cycle","severity":"error","slug":null,"input":null,"key":null,"found":null,"limit":null,"cycle_path":["a","b","a"],"block_index":0})"},
      {resolve::DepthExceeded{8}, S::Error,
       R"({"kind":"depth_exceeded","severity":"error","slug":null,"input":null,"key":null,"found":null,"limit":8,"cycle_path":null,"block_index":0})"},
      {resolve::EmbeddedContentEmpty{"notes"}, S::Info,
       R"({"kind":"embedded_content_empty","severity":"info","slug":"notes","input":null,"key":null,"found":null,"limit":null,"cycle_path":null,"block_index":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The leading 0 is the block index and must come out as 0. Null is kept for an unknown block,
    // so zero must not be treated as absent.
    EXPECT_EQ(record::to_json_text(DiagnosticDto::from_diagnostic({0, c.kind, c.severity})), c.text);
  }
  // An unknown originating block is null, never left out.
  EXPECT_EQ(record::to_json_text(
                DiagnosticDto::from_diagnostic({std::nullopt, resolve::DepthExceeded{16}, S::Error})),
            R"({"kind":"depth_exceeded","severity":"error","slug":null,"input":null,"key":null,"found":null,)"
            R"("limit":16,"cycle_path":null,"block_index":null})");
  // A kind written on its own is a bare JSON string, with the same spelling it has inside a
  // diagnostic.
  EXPECT_EQ(record::to_json_text(DiagnosticKindDto::EmbeddingCycle), R"("embedding_cycle")");
}

TEST(ContextValueText, TypeFirstUnderKebabCaseNames) {
  using V = ContextValueKindDto;
  struct Case {
    // The value goes through the writer and also through the core and back, so each row checks the
    // text and both conversions.
    V value;
    std::string_view text;
  };
  // A list holding one slug still writes an array, which keeps it apart from a single slug-ref.
  // The last two rows hold the empty values: an empty scalar is "" and an empty list is [], and
  // neither turns into null or loses its "value" field.
  for (const auto& [value, text] : {
           Case{V{V::Scalar{"eu"}}, R"({"type":"scalar","value":"eu"})"},
           Case{V{V::List{{"a", "b"}}}, R"({"type":"list","value":["a","b"]})"},
           Case{V{V::SlugRef{"faq"}}, R"({"type":"slug-ref","value":"faq"})"},
           Case{V{V::ListOfSlugRef{{"faq"}}}, R"({"type":"list-of-slug-ref","value":["faq"]})"},
           Case{V{V::Scalar{""}}, R"({"type":"scalar","value":""})"},
           Case{V{V::List{}}, R"({"type":"list","value":[]})"},
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(record::to_json_text(value), text);
    // What the core holds comes back unchanged both ways.
    EXPECT_EQ(V::from_kind(value.to_kind()), value);
  }
}

TEST(ContextValueText, TypeNamesMatchTheCore) {
  using T = ContextValueTypeDto;
  for (T t : {T::Scalar, T::List, T::SlugRef, T::ListOfSlugRef}) {
    // Each type goes to the core and back, so the two mappings must be inverses of each other.
    EXPECT_EQ(value_type_dto(to_value_type(t)), t);
  }
  // The round trip alone would still pass if both mappings swapped the same two types, say SlugRef
  // and ListOfSlugRef. Naming the core's type for one of them rules that swap out.
  EXPECT_EQ(to_value_type(T::ListOfSlugRef), convert::ContextValueType::ListOfSlugRef);
  // Each type name is the one the values file writes.
  using V = ContextValueKindDto;
  // The names come from the core here, and they must equal the "type" text that the writer gives
  // for the same values. They use hyphens, unlike the underscores in the other kinds of this
  // namespace.
  EXPECT_EQ(model::context_value_type_name(V{V::SlugRef{"x"}}.to_kind()), "slug-ref");
  EXPECT_EQ(model::context_value_type_name(V{V::ListOfSlugRef{}}.to_kind()), "list-of-slug-ref");
}

TEST(ConversionResultText, EntriesInOrderAndBothReasons) {
  using R = convert::DiscardReason;
  // This result is put together by hand, so only its writing is tested and not the converter. The
  // slug "faq" is both kept and discarded: one occurrence became the value, and a further one is
  // listed as excess.
  const convert::ConversionResult lossy{model::ContextValue::SlugRef{"faq"},
                                        true,
                                        {"faq"},
                                        {{R::Kind::UnmatchedSlug, "nope"}, {R::Kind::ExcessItem, "faq"}}};
  // The discarded text changes its field name with the reason: an unmatched slug is written under
  // "slug", an excess item under "value". A reader has to look at "kind" first.
  EXPECT_EQ(record::to_json_text(ConversionResultDto::from_result(lossy)),
            R"({"converted":{"type":"slug-ref","value":"faq"},"lossy":true,"kept":["faq"],)"
            R"("discarded":[{"kind":"unmatched_slug","slug":"nope"},{"kind":"excess_item","value":"faq"}]})");
  // To its own type: the value unchanged, nothing discarded, not lossy.
  const model::ContextValueKind source = model::ContextValue::List{{"faq", "nope", ""}};
  // This one runs the real converter. The predicate accepts only "faq", yet "nope" and the empty
  // string must survive, because a list converted to a list is not filtered by known slugs.
  const ConversionResultDto same = ConversionResultDto::from_result(convert::convert_context_value(
      source, convert::ContextValueType::List, [](std::string_view slug) { return slug == "faq"; }));
  // The kept entries repeat the whole list in its order, the empty string included.
  EXPECT_EQ(record::to_json_text(same),
            R"({"converted":{"type":"list","value":["faq","nope",""]},"lossy":false,)"
            R"("kept":["faq","nope",""],"discarded":[]})");
}

TEST(ContextKeyUsageText, CountBesideTheFlows) {
  // The keys "A" and "a" differ only in case and stay separate entries. The count is a field of
  // its own that is filled in beside the list, so a row changed here needs both to agree, as 3
  // does with its three flows.
  const std::vector<ContextKeyUsageDto> usage = {
      {"A", 0, {}},
      {"a", 3, {{flow("one"), "One"}, {flow("two"), "Two"}, {flow("three"), "Three \"3\""}}},
      {"b", 1, {{flow("one"), "One"}}},
  };
  // The unused key still gets an entry, with a count of 0 and an empty list. The quotes in the
  // third title must come out escaped.
  EXPECT_EQ(record::to_json_text(usage),
            R"([{"key":"A","flow_count":0,"flows":[]},{"key":"a","flow_count":3,"flows":[)"
            R"({"id":{"kind":"flow","slug":"one"},"title":"One"},{"id":{"kind":"flow","slug":"two"},"title":"Two"},)"
            R"({"id":{"kind":"flow","slug":"three"},"title":"Three \"3\""}]},)"
            R"({"key":"b","flow_count":1,"flows":[{"id":{"kind":"flow","slug":"one"},"title":"One"}]}])");
  // No usage at all is an empty array, not null.
  EXPECT_EQ(record::to_json_text(std::vector<ContextKeyUsageDto>{}), "[]");
}

TEST(ReferrerText, EverySiteShape) {
  using S = RefSiteDto;
  struct Case {
    ReferrerDto referrer;
    std::string_view text;
  };
  // The rows cover the site shapes and their edge values. The two field sites carry no data, so
  // they write "kind" alone. For context values and inputs, an empty item becomes null and item 0
  // stays 0: key "doc" with {} gives "item":null, while "docs" with 0 gives "item":0. Mixing these
  // up would lose the difference between a single value and the first element of a list.
  for (const auto& [referrer, text] : {
           Case{{prompt("p"), RefKindDto::ContentRef, S{S::Block{0}}},
                R"({"artifact":{"kind":"prompt","slug":"p"},"ref_kind":"content_ref","site":{"kind":"block","index":0}})"},
           Case{{prompt("p"), RefKindDto::PromptRef, S{S::Block{7}}},
                R"({"artifact":{"kind":"prompt","slug":"p"},"ref_kind":"prompt_ref","site":{"kind":"block","index":7}})"},
           Case{{flow("f"), RefKindDto::ContextRef, S{S::ContextRefField{}}},
                R"({"artifact":{"kind":"flow","slug":"f"},"ref_kind":"context_ref","site":{"kind":"context_ref_field"}})"},
           Case{{content("c"), RefKindDto::ContextSoftTag, S{S::ContextTagField{}}},
                R"({"artifact":{"kind":"content","slug":"c"},"ref_kind":"context_soft_tag","site":{"kind":"context_tag_field"}})"},
           Case{{ArtifactIdDto{ArtifactIdDto::Context{"eu"}}, RefKindDto::ContextValueRef, S{S::ContextValue{"doc", {}}}},
                R"({"artifact":{"kind":"context","slug":"eu"},"ref_kind":"context_value_ref","site":{"kind":"context_value","key":"doc","item":null}})"},
           Case{{ArtifactIdDto{ArtifactIdDto::Context{"eu"}}, RefKindDto::ContextValueRef, S{S::ContextValue{"docs", 0}}},
                R"({"artifact":{"kind":"context","slug":"eu"},"ref_kind":"context_value_ref","site":{"kind":"context_value","key":"docs","item":0}})"},
           Case{{flow("f"), RefKindDto::ContentRef, S{S::InputFrom{"source", {}}}},
                R"({"artifact":{"kind":"flow","slug":"f"},"ref_kind":"content_ref","site":{"kind":"input_from","input_name":"source","item":null}})"},
           Case{{flow("f"), RefKindDto::ContentRef, S{S::InputFrom{"source", 0}}},
                R"({"artifact":{"kind":"flow","slug":"f"},"ref_kind":"content_ref","site":{"kind":"input_from","input_name":"source","item":0}})"},
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(record::to_json_text(referrer), text);
  }
  EXPECT_EQ(record::to_json_text(std::vector<ReferrerDto>{}), "[]");
}

TEST(SearchEntryText, RawTextEscaped) {
  // The bytes \xc3\xa9 are one accented letter in UTF-8. The space after \xa9 matters: a hex
  // escape takes in every hex digit that follows, so an "a" placed directly after it would become
  // part of the escape. The same goes for \x01.
  const std::vector<SearchEntryDto> entries = {
      {content("faq"), "---\ntitle: \"FAQ\"\n---\n\tQ\\A \x01 caf\xc3\xa9 a/b"}};
  EXPECT_EQ(record::to_json_text(entries),
            "[{\"id\":{\"kind\":\"content\",\"slug\":\"faq\"},"
            "\"text\":\"---\\ntitle: \\\"FAQ\\\"\\n---\\n\\tQ\\\\A \\u0001 caf\xc3\xa9 a/b\"}]");
  EXPECT_EQ(record::to_json_text(std::vector<SearchEntryDto>{}), "[]");
}

TEST(BatchResultText, TheThreeBatchShapes) {
  using St = BatchEntryStatus;
  // These two states carry no data and write only their kind. Both are reused in the batches
  // below, where a failed entry adds a reason.
  const St applied{St::Applied{}};
  const St not_attempted{St::NotAttempted{}};
  EXPECT_EQ(record::to_json_text(applied), R"({"kind":"applied"})");
  EXPECT_EQ(record::to_json_text(not_attempted), R"({"kind":"not_attempted"})");

  // Nobody refers: the own move alone.
  const BatchResult alone{{{content("new"), "content/old.md \xe2\x86\x92 content/new.md", applied}}, 1, 1, false};
  // The arrow in the label is three UTF-8 bytes and must pass through unescaped. The numbers are
  // the applied count and then the total, here 1 of 1, and a batch that ran to its end is not
  // interrupted.
  EXPECT_EQ(record::to_json_text(alone),
            "{\"entries\":[{\"artifact\":{\"kind\":\"content\",\"slug\":\"new\"},"
            "\"label\":\"content/old.md \xe2\x86\x92 content/new.md\",\"status\":{\"kind\":\"applied\"}}],"
            "\"applied_count\":1,\"total_count\":1,\"interrupted\":false}");

  // The second rewrite fails: the rest, the move included, are not attempted.
  const BatchResult second{{{prompt("a"), "prompts/a.md", applied},
                            {prompt("b"), "prompts/b.md", St{St::Failed{"disk full"}}},
                            {prompt("c"), "prompts/c.md", not_attempted},
                            {content("new"), "content/old.md \xe2\x86\x92 content/new.md", not_attempted}},
                           1,
                           4,
                           true};
  // Four entries with one applied give 1 of 4. The counts and the flag are set by hand beside the
  // entries, so adding an entry means changing the total too. Failed and not attempted entries
  // both stay out of the applied count.
  EXPECT_EQ(record::to_json_text(second),
            "{\"entries\":["
            "{\"artifact\":{\"kind\":\"prompt\",\"slug\":\"a\"},\"label\":\"prompts/a.md\",\"status\":{\"kind\":\"applied\"}},"
            "{\"artifact\":{\"kind\":\"prompt\",\"slug\":\"b\"},\"label\":\"prompts/b.md\","
            "\"status\":{\"kind\":\"failed\",\"reason\":\"disk full\"}},"
            "{\"artifact\":{\"kind\":\"prompt\",\"slug\":\"c\"},\"label\":\"prompts/c.md\",\"status\":{\"kind\":\"not_attempted\"}},"
            "{\"artifact\":{\"kind\":\"content\",\"slug\":\"new\"},\"label\":\"content/old.md \xe2\x86\x92 content/new.md\","
            "\"status\":{\"kind\":\"not_attempted\"}}],"
            "\"applied_count\":1,\"total_count\":4,\"interrupted\":true}");

  // Only the own move fails.
  const BatchResult last{{{prompt("a"), "prompts/a.md", applied},
                          {content("new"), "content/old.md \xe2\x86\x92 content/new.md", St{St::Failed{"exists"}}}},
                         1,
                         2,
                         true};
  // The failure is the last entry, so nothing is left as not attempted, yet the batch still
  // reports itself as interrupted. A reader cannot take the flag to mean that entries were
  // skipped.
  EXPECT_EQ(record::to_json_text(last),
            "{\"entries\":["
            "{\"artifact\":{\"kind\":\"prompt\",\"slug\":\"a\"},\"label\":\"prompts/a.md\",\"status\":{\"kind\":\"applied\"}},"
            "{\"artifact\":{\"kind\":\"content\",\"slug\":\"new\"},\"label\":\"content/old.md \xe2\x86\x92 content/new.md\","
            "\"status\":{\"kind\":\"failed\",\"reason\":\"exists\"}}],"
            "\"applied_count\":1,\"total_count\":2,\"interrupted\":true}");
}

TEST(DeleteResultText, OneElementPerSite) {
  using S = RefSiteDto;
  // With nothing left broken, the list is written as [] and the deleted id still comes first.
  EXPECT_EQ(record::to_json_text(DeleteResult{content("faq"), {}}),
            R"({"deleted":{"kind":"content","slug":"faq"},"broken_referrers":[]})");
  // One prompt refers to the deleted content from blocks 0 and 3. That gives two elements that
  // differ only in their index, so counting elements counts sites and not artifacts.
  const DeleteResult twice{content("faq"),
                           {{prompt("p"), RefKindDto::ContentRef, S{S::Block{0}}},
                            {prompt("p"), RefKindDto::ContentRef, S{S::Block{3}}}}};
  EXPECT_EQ(record::to_json_text(twice),
            R"({"deleted":{"kind":"content","slug":"faq"},"broken_referrers":[)"
            R"({"artifact":{"kind":"prompt","slug":"p"},"ref_kind":"content_ref","site":{"kind":"block","index":0}},)"
            R"({"artifact":{"kind":"prompt","slug":"p"},"ref_kind":"content_ref","site":{"kind":"block","index":3}}]})");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto::workspace
