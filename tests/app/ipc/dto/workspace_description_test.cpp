// Typed descriptions of the workspace records and of the command results they form.
#include <gtest/gtest.h>

#include "app/ipc/dto/workspace.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto::workspace {
namespace {

using namespace veltrix::record;
using namespace dto::testing;

const std::string kModule = "veltrix_lib::ipc::dto::workspace";
std::string path(std::string_view name) { return kModule + "::" + std::string(name); }
// Builds a reference by full path. It carries no fields, so the tests look up the referenced type
// separately to check its content.
TypeDesc ref(std::string_view name) { return by_name(path(name)); }
// Artifact ids belong to the `artifacts` module, so this reference spells out its path and cannot
// go through `ref`.
const TypeDesc kId = by_name("veltrix_lib::ipc::dto::artifacts::ArtifactIdDto");

// Sets one rule for both directions, since the written names must be the ones read back.
// `renamed("camelCase")` yields the two entries `rename_write` and `rename_read`, each with the
// value `camelCase`.
Attributes renamed(std::string rule) { return {{"rename_write", rule}, {"rename_read", rule}}; }
// Adds the tag key to the two rename entries. `tagged("kebab-case", "type")` thus describes an
// enum written as an object whose `type` holds the variant name in kebab case.
Attributes tagged(std::string rule, std::string tag) {
  Attributes a = renamed(std::move(rule));
  a.emplace("tag", std::move(tag));
  return a;
}

TypeDesc u32() { return primitive(Primitive::u32); }
TypeDesc boolean() { return primitive(Primitive::boolean); }

// The named type under `name`, with its module path and a doc text.
const NamedType& registered(const TypeCollection& c, std::string_view name) {
  // The name, module and doc checks sit here so that each test gets them with its lookup. On a
  // miss they are skipped and an empty static record is returned, which keeps the reference valid.
  const NamedType* t = c.find(path(name));
  EXPECT_NE(t, nullptr) << name;
  static const NamedType none;
  if (!t) return none;
  EXPECT_EQ(t->name, name);
  EXPECT_EQ(t->module_path, kModule);
  EXPECT_FALSE(t->doc.empty());
  return *t;
}
// `struct_of` and `enum_of` also check the kind, because `std::get` throws when the type was
// registered as the other one.
const StructType& struct_of(const NamedType& t) { return std::get<StructType>(t.definition->kind); }
const EnumType& enum_of(const NamedType& t) { return std::get<EnumType>(t.definition->kind); }
// A case-sensitive substring match. It pins one phrase of the doc text and leaves the wording
// around it free to change.
bool says(const NamedType& t, std::string_view phrase) { return t.doc.find(phrase) != std::string::npos; }

TEST(WorkspaceDescriptions, RenderOutput) {
  TypeCollection c;
  // This call does two jobs: it returns the wrapped result type and registers the types behind it
  // in `c`. The lookups below rely on the second, so it has to come first.
  EXPECT_EQ(describe_result<RenderOutputDto>(c), result_desc(ref("RenderOutputDto")));
  const NamedType& out = registered(c, "RenderOutputDto");
  EXPECT_TRUE(says(out, "`render_prompt`"));
  EXPECT_TRUE(struct_of(out).attributes.empty());
  expect_fields(struct_of(out).fields, {{"text", text_desc()},
                                        {"spans", list_desc(ref("BlockSpanDto"))},
                                        {"diagnostics", list_desc(ref("DiagnosticDto"))}});

  const NamedType& span = registered(c, "BlockSpanDto");
  EXPECT_TRUE(says(span, "Lines are 0-based `[start, end)` over"));
  // Of the three structs in this test, this is the one with a rename rule. The fields are still
  // listed as declared, so `block_index` appears here while its key on the wire is `blockIndex`.
  EXPECT_EQ(struct_of(span).attributes, renamed("camelCase"));
  expect_fields(struct_of(span).fields, {{"block_index", u32()}, {"start_line", u32()}, {"end_line", u32()}});

  const NamedType& diagnostic = registered(c, "DiagnosticDto");
  EXPECT_TRUE(struct_of(diagnostic).attributes.empty());
  const TypeDesc text = nullable(text_desc());
  // Just `kind` and `severity` are certain to be present. The other fields may be null, including
  // `cycle_path`, where null can be told apart from an empty list.
  expect_fields(struct_of(diagnostic).fields,
                {{"kind", ref("DiagnosticKindDto")}, {"severity", ref("DiagnosticSeverityDto")},
                 {"slug", text}, {"input", text}, {"key", text}, {"found", text},
                 {"limit", nullable(u32())}, {"cycle_path", nullable(list_desc(text_desc()))},
                 {"block_index", nullable(u32())}});

  const NamedType& kind = registered(c, "DiagnosticKindDto");
  EXPECT_EQ(enum_of(kind).attributes, renamed("snake_case"));
  // The variants carry no fields and the enum has no tag, so each is written as a plain string,
  // for example `broken_content_ref`.
  expect_variants(enum_of(kind), {{"BrokenContentRef"}, {"BrokenPromptRef"}, {"BrokenInputRef"},
                                  {"UnresolvedInput"}, {"UnresolvedContextKey"}, {"ContextKeyWrongKind"},
                                  {"EmbeddingCycle"}, {"DepthExceeded"}, {"EmbeddedContentEmpty"}});
  const NamedType& severity = registered(c, "DiagnosticSeverityDto");
  EXPECT_EQ(enum_of(severity).attributes, renamed("snake_case"));
  expect_variants(enum_of(severity), {{"Error"}, {"Warning"}, {"Info"}});
}

TEST(WorkspaceDescriptions, ContextValuesAndConversion) {
  TypeCollection c;
  EXPECT_EQ(describe_result<ConversionResultDto>(c), result_desc(ref("ConversionResultDto")));
  // The conversion result does not refer to the target type, so it has to be described by its own
  // call for the lookup further down to find it. `describe` returns the bare reference, without
  // the result wrapper.
  EXPECT_EQ(describe<ContextValueTypeDto>(c), ref("ContextValueTypeDto"));
  const NamedType& result = registered(c, "ConversionResultDto");
  EXPECT_TRUE(says(result, "`lossy` drives the confirmation dialog"));
  EXPECT_TRUE(struct_of(result).attributes.empty());
  // The doc strings are part of the expected description here, leading space included, so
  // rewording a field's doc means changing its row too.
  expect_fields(struct_of(result).fields,
                {{"converted", ref("ContextValueKindDto"), " The converted value."},
                 {"lossy", boolean(), " `true` when anything was discarded."},
                 {"kept", list_desc(text_desc()), " The strings preserved into `converted`."},
                 {"discarded", list_desc(ref("DiscardReasonDto")), " The strings dropped, each with a reason."}});

  const NamedType& value = registered(c, "ContextValueKindDto");
  EXPECT_TRUE(says(value, "`model::ContextValueKind`"));
  // The rule and the tag match what the decoder accepts: `SlugRef` is written as
  // `{"type":"slug-ref","value":"faq"}`.
  EXPECT_EQ(enum_of(value).attributes, tagged("kebab-case", "type"));
  // The two list variants have the same field type, as do the two single-valued ones, so the tag
  // alone tells a list of strings from a list of slugs.
  const TypeDesc items = list_desc(text_desc());
  expect_variants(enum_of(value),
                  {{"Scalar", " A single string.", {{"value", text_desc(), " The scalar string."}}},
                   {"List", " A list of strings.", {{"value", items, " The list items."}}},
                   {"SlugRef", " A reference to a `content` artifact by slug.",
                    {{"value", text_desc(), " The referenced content slug."}}},
                   {"ListOfSlugRef", " A list of `content` slug references.",
                    {{"value", items, " The referenced content slugs."}}}});

  const NamedType& type = registered(c, "ContextValueTypeDto");
  EXPECT_TRUE(says(type, " The `target` of a `convert_context_value` call."));
  // This enum repeats the four variant names of `ContextValueKindDto` with the same rename rule
  // but without a tag, because it has no fields to carry. Its values are plain strings such as
  // `"list-of-slug-ref"`.
  EXPECT_EQ(enum_of(type).attributes, renamed("kebab-case"));
  expect_variants(enum_of(type), {{"Scalar"}, {"List"}, {"SlugRef"}, {"ListOfSlugRef"}});

  const NamedType& discard = registered(c, "DiscardReasonDto");
  // The reasons are tagged by `kind` in snake case, unlike the context values in the same result.
  // The field name differs by variant as well: a dropped item is under `value`, an unmatched slug
  // under `slug`.
  EXPECT_EQ(enum_of(discard).attributes, tagged("snake_case", "kind"));
  expect_variants(enum_of(discard),
                  {{"ExcessItem", " A list item past the first, dropped converting to a single-valued type.",
                    {{"value", text_desc(), " The dropped item."}}},
                   {"UnmatchedSlug", " A string that matched no existing content slug.",
                    {{"slug", text_desc(), " The unmatched slug."}}}});
}

TEST(WorkspaceDescriptions, ContextKeyUsage) {
  TypeCollection c;
  // A vector has no name of its own. It is described as a list inside the result, and its element
  // type is what gets registered.
  EXPECT_EQ(describe_result<std::vector<ContextKeyUsageDto>>(c), result_desc(list_desc(ref("ContextKeyUsageDto"))));
  const NamedType& usage = registered(c, "ContextKeyUsageDto");
  EXPECT_TRUE(struct_of(usage).attributes.empty());
  expect_fields(struct_of(usage).fields, {{"key", text_desc(), " The context value's key."},
                                          {"flow_count", u32()},
                                          {"flows", list_desc(ref("ContextFlowRefDto"))}});
  const NamedType& flow = registered(c, "ContextFlowRefDto");
  EXPECT_TRUE(says(flow, "\"used by N\""));
  EXPECT_TRUE(struct_of(flow).attributes.empty());
  // The expected text contains a non-ASCII dash, so this source must keep its encoding for the
  // comparison to hold.
  expect_fields(struct_of(flow).fields,
                {{"id", kId, " The flow artifact id — the editor navigates to it."},
                 {"title", text_desc(), " The flow's human-readable title."}});
}

TEST(WorkspaceDescriptions, RenderInputs) {
  TypeCollection c;
  // The inputs are described as a map and not as a named type. The descriptor states just the
  // value type, and the input names are the keys.
  EXPECT_EQ(describe<InputValuesDto>(c), map_desc(ref("InputValueDto")));
  const NamedType& input = registered(c, "InputValueDto");
  EXPECT_TRUE(says(input, "`render_flow`"));
  EXPECT_EQ(enum_of(input).attributes, tagged("snake_case", "kind"));
  // The four text kinds have the same shape and differ by tag alone. `Bool` is the exception, with
  // a boolean value, in line with the decoder refusing the string `"true"` for it.
  expect_variants(enum_of(input),
                  {{"Text", "*", {{"value", text_desc()}}},
                   {"File", " A `file` input's content (rendered wrapped in `<name>…</name>`).", {{"value", text_desc()}}},
                   {"Xml", "*", {{"value", text_desc()}}},
                   {"Content", "*", {{"value", text_desc()}}},
                   {"Bool", "*", {{"value", boolean()}}}});
}

TEST(WorkspaceDescriptions, References) {
  TypeCollection c;
  // `RefKindDto` and `RefSiteDto` are looked up below without a describe call of their own, so
  // they must be registered through the fields of `ReferrerDto`.
  EXPECT_EQ(describe_result<std::vector<ReferrerDto>>(c), result_desc(list_desc(ref("ReferrerDto"))));
  const NamedType& referrer = registered(c, "ReferrerDto");
  EXPECT_TRUE(says(referrer, "a referrer in the graph"));
  EXPECT_TRUE(says(referrer, "returns one per reference site"));
  EXPECT_TRUE(struct_of(referrer).attributes.empty());
  expect_fields(struct_of(referrer).fields,
                {{"artifact", kId}, {"ref_kind", ref("RefKindDto")}, {"site", ref("RefSiteDto")}});

  const NamedType& kind = registered(c, "RefKindDto");
  EXPECT_EQ(enum_of(kind).attributes, renamed("snake_case"));
  // These are plain strings, such as `context_soft_tag`, whereas the site below is an object with
  // a `kind`.
  expect_variants(enum_of(kind),
                  {{"ContentRef"}, {"PromptRef"}, {"ContextRef"}, {"ContextValueRef"}, {"ContextSoftTag"}});

  const NamedType& site = registered(c, "RefSiteDto");
  EXPECT_TRUE(says(site, "rename/delete previews can render the per-site detail"));
  EXPECT_EQ(enum_of(site).attributes, tagged("snake_case", "kind"));
  // The two field sites carry nothing beside their tag. `index` is required for a block, while
  // `item` may be null for a context value or an input.
  expect_variants(enum_of(site),
                  {{"Block", "*", {{"index", u32()}}},
                   {"ContextRefField"},
                   {"ContextTagField"},
                   {"ContextValue", "*", {{"key", text_desc()}, {"item", nullable(u32())}}},
                   {"InputFrom", "*", {{"input_name", text_desc()}, {"item", nullable(u32())}}}});
}

TEST(WorkspaceDescriptions, SearchRenameDelete) {
  TypeCollection c;
  // One collection serves the three results. Describing them together also shows that types they
  // share, such as the artifact id, can be described more than once.
  EXPECT_EQ(describe_result<std::vector<SearchEntryDto>>(c), result_desc(list_desc(ref("SearchEntryDto"))));
  EXPECT_EQ(describe_result<BatchResult>(c), result_desc(ref("BatchResult")));
  EXPECT_EQ(describe_result<DeleteResult>(c), result_desc(ref("DeleteResult")));

  const NamedType& search = registered(c, "SearchEntryDto");
  EXPECT_TRUE(struct_of(search).attributes.empty());
  expect_fields(struct_of(search).fields, {{"id", kId}, {"text", text_desc()}});

  const NamedType& batch = registered(c, "BatchResult");
  EXPECT_TRUE(says(batch, "a sequential cascading-rename batch"));
  EXPECT_TRUE(struct_of(batch).attributes.empty());
  expect_fields(struct_of(batch).fields, {{"entries", list_desc(ref("BatchEntry"))},
                                          {"applied_count", u32()},
                                          {"total_count", u32()},
                                          {"interrupted", boolean()}});
  // The docs of single fields are reached by position: 0 is `entries` and 3 is `interrupted`.
  // Reordering or inserting fields in `BatchResult` means changing these indexes too. `std::get`
  // throws if the struct does not have named fields.
  const auto& fields = std::get<std::vector<NamedField>>(struct_of(batch).fields);
  EXPECT_NE(fields[0].field.doc.find("referrer rewrites then the own move"), std::string::npos);
  EXPECT_NE(fields[3].field.doc.find("entries after the failure were not attempted"), std::string::npos);

  const NamedType& entry = registered(c, "BatchEntry");
  EXPECT_TRUE(struct_of(entry).attributes.empty());
  expect_fields(struct_of(entry).fields,
                {{"artifact", kId}, {"label", text_desc()}, {"status", ref("BatchEntryStatus")}});

  const NamedType& status = registered(c, "BatchEntryStatus");
  EXPECT_EQ(enum_of(status).attributes, tagged("snake_case", "kind"));
  // Only a failed entry carries a field, so it is written as `{"kind":"failed","reason":"..."}`,
  // while an applied or not attempted entry has just its `kind`.
  expect_variants(enum_of(status), {{"Applied"}, {"Failed", "*", {{"reason", text_desc()}}}, {"NotAttempted"}});

  const NamedType& deleted = registered(c, "DeleteResult");
  EXPECT_TRUE(struct_of(deleted).attributes.empty());
  // The broken referrers reuse `ReferrerDto`, whose own fields are checked in the References test,
  // so a reference to it is enough here.
  expect_fields(struct_of(deleted).fields, {{"deleted", kId}, {"broken_referrers", list_desc(ref("ReferrerDto"))}});
  // Index 1 is `broken_referrers`, the second field in the row above. The reference points into
  // the type held by `c`, which stays alive until the test ends.
  const auto& broken = std::get<std::vector<NamedField>>(struct_of(deleted).fields)[1];
  EXPECT_NE(broken.field.doc.find("does not auto-edit them"), std::string::npos);
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto::workspace
