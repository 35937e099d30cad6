// Typed descriptions of the creation request, findings, save and load records,
// summaries, XML records, category entry and per-file PR state.
#include <gtest/gtest.h>

#include "app/ipc/dto/findings.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/ipc/dto/save.hpp"
#include "app/ipc/dto/specs.hpp"
#include "app/ipc/dto/summaries.hpp"
#include "app/ipc/dto/xml.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using namespace veltrix::record;
using namespace testing;

// Module under which most of the described types are registered, whichever header declares them.
// The pr and root_sidecars types live in modules of their own, so their full paths are spelled out
// where needed.
const std::string kModule = "veltrix_lib::ipc::dto::artifacts";
// Builds the lookup key of a type: path("FindingDto") gives
// "veltrix_lib::ipc::dto::artifacts::FindingDto". The same string serves by_name references and
// TypeCollection::find, so both have to agree on it.
std::string path(std::string_view name) { return kModule + "::" + std::string(name); }

// A renaming rule is stored once for writing and once for reading, and the tests expect both. The
// explicit std::string matters because the same map type also carries a bool in kDefault, and a
// bare literal decays to a pointer, which can convert to bool.
const Attributes kSnake{{"rename_write", std::string("snake_case")}, {"rename_read", std::string("snake_case")}};
const Attributes kCamel{{"rename_write", std::string("camelCase")}, {"rename_read", std::string("camelCase")}};
// Expected attributes of an enum whose variant name is written into a member. It extends a copy,
// so kSnake itself stays usable for enums without a tag; snake_tagged("kind") holds rename_write,
// rename_read and tag = "kind".
Attributes snake_tagged(std::string tag) {
  Attributes a = kSnake;
  a.emplace("tag", std::move(tag));
  return a;
}
// Expected on a field that may be left out of the input; fields without it are compared against an
// empty attribute map.
const Attributes kDefault{{"default", true}};

// Shorthands for the expected types in the tables below. Nullability is part of the type
// description here and separate from the field's optional flag, which expect_fields requires to be
// false.
TypeDesc nullable_text() { return nullable(text_desc()); }
TypeDesc boolean() { return primitive(Primitive::boolean); }
TypeDesc u32() { return primitive(Primitive::u32); }
TypeDesc f64() { return primitive(Primitive::f64); }

// One expected field. The name and doc are views, so they must refer to text that outlives the
// row; the tables use string literals or views of them.
struct FieldRow {
  std::string_view name;
  TypeDesc type;
  std::string_view doc;  // unchecked when it is "*"
  // Leaving this out is not the same as skipping it: the field must then carry no attributes at
  // all. Only the doc has a wildcard.
  Attributes attributes = {};
};

// Compares a struct's or variant's fields with a table, by position. An empty table stands for a
// shape without fields, which is a UnitShape and not an empty list.
void expect_fields(const FieldsShape& shape, const std::vector<FieldRow>& rows) {
  if (rows.empty()) {
    EXPECT_EQ(shape, FieldsShape(UnitShape{}));
    return;
  }
  // std::get throws if the shape holds another alternative, for example a unit shape where the
  // table lists fields, so a wrong shape ends the test with an exception.
  const auto& fields = std::get<std::vector<NamedField>>(shape);
  // The loop indexes both lists with one counter, so the sizes have to match first. A fatal
  // assertion returns from this helper only, not from the test that called it.
  ASSERT_EQ(fields.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Puts the field name into each failure message, since the same few comparisons run for dozens
    // of fields.
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(fields[i].name, rows[i].name);
    // "*" is used where the wording is not pinned, so such a doc can be reworded without touching
    // the table; name, type and attributes are still compared.
    if (rows[i].doc != "*") {
      EXPECT_EQ(fields[i].field.doc, rows[i].doc);
    }
    // Two dereferences reach the TypeDesc itself, so the descriptions are compared by content and
    // not by the handle that holds them.
    EXPECT_EQ(**fields[i].field.type, rows[i].type);
    // Applies to nullable fields as well: a nullable field is still present and may hold null, so
    // it is not flagged as optional.
    EXPECT_FALSE(fields[i].field.optional);
    EXPECT_EQ(fields[i].field.attributes, rows[i].attributes);
  }
}

// Looks up a type that an earlier describe call must have put into the collection, so the order in
// each test is describe first, then registered.
const NamedType& registered(const TypeCollection& c, const std::string& full_path) {
  const NamedType* t = c.find(full_path);
  // Has to be EXPECT, because the ASSERT macros return without a value and this function returns a
  // reference.
  EXPECT_NE(t, nullptr) << full_path;
  // Fallback for a failed lookup, static so that the returned reference stays valid after the
  // call.
  static const NamedType none;
  return t ? *t : none;
}

// These two accessors also state which kind is expected: std::get throws when the definition holds
// the other one, so a record that turned from struct into enum cannot pass unnoticed.
const StructType& struct_of(const NamedType& t) { return std::get<StructType>(t.definition->kind); }
const EnumType& enum_of(const NamedType& t) { return std::get<EnumType>(t.definition->kind); }

// The defaults belong to tags, featured, category and draft. Two variants deviate: Context has
// only category of these, and Memory has no tags.
TEST(RecordDescriptions, NewArtifactSpecDefaultsSitOnFourMembers) {
  TypeCollection c;
  // The call does two things: it returns a reference by name and registers the full definition,
  // which the next line reads.
  EXPECT_EQ(describe<NewArtifactSpec>(c), by_name(path("NewArtifactSpec")));
  const NamedType& t = registered(c, path("NewArtifactSpec"));
  EXPECT_EQ(t.name, "NewArtifactSpec");
  EXPECT_EQ(t.module_path, kModule);
  // Docs are compared byte for byte, including the blank that starts each line and the line breaks
  // between them, so even a re-wrapped comment in the described type changes the result.
  EXPECT_EQ(t.doc,
            " A typed spec for creating a new artifact — the `create_artifact` argument.\n"
            " One variant per kind, each carrying exactly the fields the\n"
            " New Document modal collects. `Deserialize`-only: it is a command\n"
            " argument, never a command result.");
  const EnumType& e = enum_of(t);
  // Written as one object with the variant's name under "kind", hence the tag on top of the
  // snake_case rule.
  EXPECT_EQ(e.attributes, snake_tagged("kind"));
  // The scope is expected as a reference by name, not as an inlined definition; the last line of
  // this test relies on that reference having registered it.
  const TypeDesc scope = by_name(path("ContextScopeDto"));
  const TypeDesc tags = list_desc(text_desc());
  // Kept in variables because several variants repeat these texts word for word. Memory uses
  // different wording, as its settings go to a sidecar, so its rows spell the docs out.
  const std::string_view category =
      " The optional dashboard category key (kebab-case); `None` = none.\n"
      " Written into the frontmatter (`category:`, before the trailing `tags`).";
  const std::string_view draft =
      " Whether the new artifact starts as a draft (hidden from its dashboard\n"
      " grid until \"Show drafts\" is on). Written into the frontmatter\n"
      " (`draft:`, after `category`, before the trailing `tags`).";
  const std::string_view featured = " Whether the new artifact starts featured (pinned to the dashboard front).";
  // Adds the four shared fields, in their declared order, after a variant's own. It takes the list
  // by value and returns the extended copy: the four rows of Content become eight. The order in
  // which they are pushed matters, since expect_fields compares by position.
  auto tail = [&](std::vector<FieldRow> head) {
    head.push_back({"tags", tags, " The intrinsic tags (kebab-case, up to 3).", kDefault});
    head.push_back({"featured", boolean(), featured, kDefault});
    head.push_back({"category", nullable_text(), category, kDefault});
    head.push_back({"draft", boolean(), draft, kDefault});
    return head;
  };
  // The variant counterpart of FieldRow. It has no wildcard, so the doc of each variant is always
  // compared.
  struct VariantRow {
    std::string_view name;
    std::string_view doc;
    std::vector<FieldRow> fields;
  };
  // Listed in declaration order, because the loop below pairs entries by index; inserting a
  // variant in the middle of the spec means inserting its row at the same place. Context skips
  // tail and ends with category alone, four rows in total, and Memory lists five.
  const std::vector<VariantRow> variants = {
      {"Content", " A new `content` artifact.",
       tail({{"slug", text_desc(), " The content slug."},
             {"title", text_desc(), " The human-readable title."},
             {"description", text_desc(), " The short description."},
             {"context", nullable_text(), " The optional `context` soft tag."}})},
      {"Prompt", " A new `prompt` artifact.",
       tail({{"slug", text_desc(), " The prompt slug."},
             {"title", text_desc(), " The human-readable title."},
             {"description", text_desc(), " The short description."},
             {"context", nullable_text(), " The optional `context` soft tag."}})},
      {"Flow", " A new `flow` artifact.",
       tail({{"slug", text_desc(), " The flow slug."},
             {"title", text_desc(), " The human-readable title."},
             {"description", text_desc(), " The short description."},
             {"context_ref", nullable_text(), " The optional structural `context_ref`."}})},
      {"Context", " A new `context` artifact.",
       {{"slug", text_desc(), " The context slug."},
        {"title", text_desc(), " The human-readable title."},
        {"description", text_desc(), " The short description."},
        {"category", nullable_text(), category, kDefault}}},
      {"Skill", " A new `skill` artifact.",
       tail({{"context", scope, " The skill's deployment context."},
             {"slug", text_desc(), " The skill slug (its folder name)."},
             {"name", text_desc(), " The skill name."},
             {"description", text_desc(), " The short description."}})},
      {"Command", " A new `command` artifact.",
       tail({{"context", scope, " The command's deployment context."},
             {"slug", text_desc(), " The command slug (its filename stem)."},
             {"description", text_desc(), " The short description."},
             {"argument_hint", nullable_text(), " The optional argument hint."}})},
      {"Agent", " A new `agent` artifact.",
       tail({{"context", scope, " The agent's deployment context."},
             {"slug", text_desc(), " The agent slug (its filename stem)."},
             {"name", text_desc(), " The agent name."},
             {"description", text_desc(), " The short description."},
             {"color", nullable_text(), " The optional preset color name."}})},
      {"Memory", " A new `memory` artifact.",
       {{"context", scope, " The memory's deployment context."},
        {"subpath", text_desc(), " The sub-path under `memories/` (empty for the root memory)."},
        {"featured", boolean(),
         " Whether the new memory starts featured. A memory has no frontmatter,\n"
         " so this is written to the `memory-meta.yaml` sidecar (only when\n"
         " `true`), not into the file.",
         kDefault},
        {"category", nullable_text(),
         " The optional dashboard category key (kebab-case); `None` = none.\n"
         " A memory has no frontmatter, so this rides the `memory-meta.yaml`\n"
         " sidecar alongside `featured`, not the file.",
         kDefault},
        {"draft", boolean(),
         " Whether the new memory starts as a draft (hidden from its dashboard\n"
         " grid until \"Show drafts\" is on). A memory has no frontmatter, so this\n"
         " rides the `memory-meta.yaml` sidecar alongside `featured`, not the file.",
         kDefault}}},
  };
  // Fatal on purpose: the loop reads e.variants[i] for each expected row, and a shorter list would
  // be read past its end.
  ASSERT_EQ(e.variants.size(), variants.size());
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // Combined with the trace inside expect_fields, a failure names both the variant and the
    // field.
    SCOPED_TRACE(variants[i].name);
    // The name is the declared one, "Content" and not "content": the renaming rule is recorded as
    // an attribute and not applied to the description.
    EXPECT_EQ(e.variants[i].name, variants[i].name);
    EXPECT_EQ(e.variants[i].variant.doc, variants[i].doc);
    EXPECT_FALSE(e.variants[i].variant.skip);
    expect_fields(e.variants[i].variant.fields, variants[i].fields);
  }
  // The scope was registered through the context fields.
  EXPECT_NE(c.find(path("ContextScopeDto")), nullptr);
}

// Walks from the finding to the two types it refers to, then to a list of findings, all in one
// collection.
TEST(RecordDescriptions, FindingRecords) {
  TypeCollection c;
  // The returned reference is dropped, since only the registration counts. Severity and site are
  // not described directly; they get into the collection through the fields of this record.
  describe<FindingDto>(c);
  const NamedType& f = registered(c, path("FindingDto"));
  EXPECT_EQ(f.doc, " One validation finding — mirrors `validate::Finding`.");
  const StructType& s = struct_of(f);
  EXPECT_TRUE(s.attributes.empty());  // no container attribute
  // In cycle_path the nullable wraps the whole list: the path is either null or a list of plain
  // strings, and its elements are not nullable themselves.
  expect_fields(s.fields, {{"code", text_desc(), " The `Debug` name of the violated rule's `FindingCode`."},
                           {"severity", by_name(path("SeverityDto")), " Whether the finding blocks save."},
                           {"site", by_name(path("FindingSiteDto")), " Where the finding originates."},
                           {"message", text_desc(), " A display-ready message."},
                           {"cycle_path", nullable(list_desc(text_desc())),
                            " The cycle path, set only for an embedding-cycle finding."}});

  const NamedType& severity = registered(c, path("SeverityDto"));
  EXPECT_EQ(severity.doc, " A validation finding's severity — mirrors `validate::Severity`.");
  // None of the severities has fields, so each can be written as a plain string and the attributes
  // hold just the two renaming rules.
  EXPECT_EQ(enum_of(severity).attributes, kSnake);  // no tag key
  ASSERT_EQ(enum_of(severity).variants.size(), 2u);
  // Compares the whole variant at once: name, doc, the skip flag (false) and a shape without
  // fields.
  EXPECT_EQ(enum_of(severity).variants[0], (NamedVariant{"Hard", VariantDesc{" Blocks save.", false, UnitShape{}}}));
  EXPECT_EQ(enum_of(severity).variants[1],
            (NamedVariant{"Soft", VariantDesc{" A warning; save is still allowed.", false, UnitShape{}}}));

  const NamedType& site = registered(c, path("FindingSiteDto"));
  EXPECT_EQ(site.doc, " Where a finding originates — mirrors `validate::FindingSite`.");
  const EnumType& e = enum_of(site);
  EXPECT_EQ(e.attributes, snake_tagged("kind"));
  // Guards the fixed indexes 0 to 4 used below.
  ASSERT_EQ(e.variants.size(), 5u);
  // Names and docs are compared in the loop; the fields differ from variant to variant and follow
  // one by one, by the same index.
  const std::vector<std::pair<std::string_view, std::string_view>> names = {
      {"Field", " A frontmatter field, by name."},
      {"Block", " A body block, by index."},
      {"ContextValue", " A context value, by key."},
      {"Input", " A declared flow input."},
      {"Artifact", " The artifact as a whole."}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(e.variants[i].name, names[i].first);
    EXPECT_EQ(e.variants[i].variant.doc, names[i].second);
  }
  expect_fields(e.variants[0].variant.fields, {{"name", text_desc(), " The field name."}});
  expect_fields(e.variants[1].variant.fields, {{"index", u32(), " The block index."}});
  expect_fields(e.variants[2].variant.fields, {{"key", text_desc(), " The context value's key."}});
  // An input is located by both name and position, which is why this variant has two fields where
  // the others have one or none.
  expect_fields(e.variants[3].variant.fields, {{"name", text_desc(), " The input name."},
                                               {"index", u32(), " The input's index in the declared list."}});
  // The empty table takes the UnitShape branch of expect_fields, so Artifact must have no fields
  // at all.
  expect_fields(e.variants[4].variant.fields, {});

  // The list of findings that a save outcome names.
  EXPECT_EQ(describe<std::vector<FindingDto>>(c), list_desc(by_name(path("FindingDto"))));
}

// Both types are described as command results, so the expected return value is wrapped in
// result_desc while the registered types stay unwrapped.
TEST(RecordDescriptions, SaveAndLoad) {
  TypeCollection c;
  // describe_result registers the type just as describe does, so the lookups below depend on these
  // two calls.
  EXPECT_EQ(describe_result<SaveOutcome>(c), result_desc(by_name(path("SaveOutcome"))));
  EXPECT_EQ(describe_result<LoadedArtifact>(c), result_desc(by_name(path("LoadedArtifact"))));
  const NamedType& save = registered(c, path("SaveOutcome"));
  EXPECT_EQ(save.doc,
            " The `save` command result — the domain outcome of a save attempt.\n"
            "\n"
            " Every non-exceptional result is a variant here, not an `Err`: a parse\n"
            " failure, a hard-validation failure, and a stale-mtime conflict are all data\n"
            " the frontend acts on.");
  const EnumType& e = enum_of(save);
  // The tag is "status" here and not "kind", so a reader of the outcome has to look at another
  // member than for findings or specs.
  EXPECT_EQ(e.attributes, snake_tagged("status"));
  ASSERT_EQ(e.variants.size(), 5u);
  // Shared by Saved and ValidationFailed: both carry the same list type, and only the field name
  // tells warnings from the full set of findings.
  const TypeDesc findings = list_desc(by_name(path("FindingDto")));
  EXPECT_EQ(e.variants[0].name, "Saved");
  EXPECT_EQ(e.variants[0].variant.doc,
            " The verbatim bytes were written. Carries the post-write mtime and any\n soft validation findings.");
  // The mtime is a floating-point number in this outcome, in Conflict and in LoadedArtifact alike,
  // so values from the three can be compared without conversion.
  expect_fields(e.variants[0].variant.fields,
                {{"mtime_ms", f64(), " The file's new mtime, milliseconds since the Unix epoch."},
                 {"warnings", findings, " Soft validation findings — surfaced as warnings, not blocking."}});
  EXPECT_EQ(e.variants[1].name, "ParseError");
  EXPECT_EQ(e.variants[1].variant.doc,
            " The submitted text does not parse; nothing was written. The save parses\n"
            " before touching disk regardless of any canvas-side check, so this is\n"
            " the floor behind the frontend's parse-error save gate: removing it\n"
            " would let any save path persist unparseable content.");
  expect_fields(e.variants[1].variant.fields, {{"message", text_desc(), " The parse-failure message."}});
  EXPECT_EQ(e.variants[2].name, "ValidationFailed");
  EXPECT_EQ(e.variants[2].variant.doc, " Hard validation failed; nothing was written.");
  expect_fields(e.variants[2].variant.fields, {{"findings", findings, " Every validation finding, hard and soft."}});
  EXPECT_EQ(e.variants[3].name, "Conflict");
  EXPECT_EQ(e.variants[3].variant.doc, " The file changed on disk since it was loaded; nothing was written.");
  // A conflict carries the text as well as the time on disk, so the receiver gets both sides
  // without a second load.
  expect_fields(e.variants[3].variant.fields,
                {{"disk_mtime_ms", f64(), " The current on-disk mtime, milliseconds since the Unix epoch."},
                 {"disk_text", text_desc(), " The current on-disk text."}});
  EXPECT_EQ(e.variants[4].name, "RepoMissing");
  // This doc is long, so only its line count, its first line and its ending are pinned. A
  // rewording in the middle that keeps fourteen lines passes; adding or removing a line does not.
  const std::string& repo_doc = e.variants[4].variant.doc;
  EXPECT_EQ(std::count(repo_doc.begin(), repo_doc.end(), '\n'), 13);  // fourteen lines
  EXPECT_TRUE(repo_doc.starts_with(" The data repo precondition failed — no folder is bound, the root no\n"));
  EXPECT_TRUE(repo_doc.ends_with("\n vanished repo fails silently."));
  expect_fields(e.variants[4].variant.fields,
                {{"message", text_desc(), " A human-readable explanation (which precondition failed)."}});
  // Referring to the findings registered them.
  EXPECT_NE(c.find(path("FindingDto")), nullptr);

  const NamedType& loaded = registered(c, path("LoadedArtifact"));
  EXPECT_EQ(loaded.doc, " The `load` command result — an artifact's raw file text and mtime.");
  // The struct carries the camelCase rule, yet the rows below say mtime_ms: field names are
  // described as declared, and the rule is stored beside them.
  EXPECT_EQ(struct_of(loaded).attributes, kCamel);
  expect_fields(struct_of(loaded).fields,
                {{"text", text_desc(), " The file's raw text, verbatim."},
                 {"mtime_ms", f64(), " The file's last-modified time, milliseconds since the Unix epoch."}});
}

// Summaries carry many fields with long docs, so most rows use the wildcard and the few phrases
// that matter are tested separately after the table.
TEST(RecordDescriptions, Summaries) {
  TypeCollection c;
  // The wrappers nest from the outside in: a result, holding a list, holding a reference to the
  // summary.
  EXPECT_EQ(describe_result<std::vector<ArtifactSummary>>(c),
            result_desc(list_desc(by_name(path("ArtifactSummary")))));
  EXPECT_EQ(describe_result<std::vector<ArtifactLastModifiedDto>>(c),
            result_desc(list_desc(by_name(path("ArtifactLastModifiedDto")))));
  const NamedType& summary = registered(c, path("ArtifactSummary"));
  EXPECT_EQ(summary.doc, " One element of the `list` command result — an artifact's sidebar summary.");
  const StructType& s = struct_of(summary);
  EXPECT_TRUE(s.attributes.empty());  // no container attribute
  // This type belongs to the pr module, so path() would build the wrong key. It is nullable, so a
  // summary can come without any pull request state.
  const TypeDesc pr_state = nullable(by_name("veltrix_lib::ipc::dto::pr::PrFileStateDto"));
  // The seventeen rows follow the declared order, and the lookups after the table rely on it:
  // index 8 is draft and index 12 is target_count.
  expect_fields(s.fields, {{"id", by_name(path("ArtifactIdDto")), " The artifact's identity."},
                           {"kind", by_name(path("ArtifactKindDto")), " The artifact's kind."},
                           {"slug", text_desc(), " The display slug — the sub-path for a memory."},
                           {"title", text_desc(), "*"},
                           {"description", text_desc(), "*"},
                           {"context_tag", nullable_text(), "*"},
                           {"tags", list_desc(text_desc()), "*"},
                           {"featured", boolean(), "*"},
                           {"draft", boolean(), "*"},
                           {"category", nullable_text(), "*"},
                           {"deletable", boolean(), "*"},
                           {"value_count", u32(), "*"},
                           {"target_count", u32(), "*"},
                           {"errors", u32(), " The count of hard validation findings; `1` for a parse failure."},
                           {"warnings", u32(), " The count of soft validation findings."},
                           {"parse_error", nullable_text(), "*"},
                           {"pr_state", pr_state, "*"}});
  const auto& fields = std::get<std::vector<NamedField>>(s.fields);
  // Index 12 is target_count, whose doc runs to eleven lines; its opening and the number of line
  // breaks stand in for the full text. A field added before it shifts the index here and in the
  // two comparisons that follow.
  EXPECT_TRUE(fields[12].field.doc.starts_with(
      " The count of sync targets configured for a `context` artifact, read\n from `sync-targets.json`."));
  EXPECT_EQ(std::count(fields[12].field.doc.begin(), fields[12].field.doc.end(), '\n'), 10);  // eleven lines
  // Index 8 is draft. Only the phrase about the toggle is required, so the rest of that doc may
  // change.
  EXPECT_NE(fields[8].field.doc.find("unless \"Show drafts\" is on"), std::string::npos);

  // Never described directly: it is in the collection because pr_state refers to it, which shows
  // that references are followed into other modules.
  const NamedType& pr = registered(c, "veltrix_lib::ipc::dto::pr::PrFileStateDto");
  EXPECT_EQ(pr.name, "PrFileStateDto");
  EXPECT_EQ(pr.module_path, "veltrix_lib::ipc::dto::pr");
  EXPECT_FALSE(pr.doc.empty());
  EXPECT_TRUE(struct_of(pr).attributes.empty());
  // pending_pr is a nullable number and last_pushed_sha a nullable string, while conflict is a
  // plain boolean and so always has a value.
  expect_fields(struct_of(pr).fields, {{"pending_pr", nullable(u32()), "*"},
                                       {"last_pushed_sha", nullable_text(), "*"},
                                       {"conflict", boolean(), "*"}});
  // Registered through the kind field of the summary.
  EXPECT_NE(c.find(path("ArtifactKindDto")), nullptr);

  const NamedType& last = registered(c, path("ArtifactLastModifiedDto"));
  EXPECT_EQ(last.doc,
            " One element of the `list_artifacts_last_modified` result — an artifact's id\n"
            " and the date it was last updated on `origin/main`.");
  // Unlike ArtifactSummary, which has no container attribute, this record is renamed to camelCase,
  // so the two list results follow different naming rules.
  EXPECT_EQ(struct_of(last).attributes, kCamel);
  // The date is nullable text, null for a file that origin/main does not have yet; the id still
  // identifies the artifact in that case.
  expect_fields(struct_of(last).fields,
                {{"id", by_name(path("ArtifactIdDto")), " The artifact's identity."},
                 {"last_modified_iso", nullable_text(),
                  " The ISO-8601 committer date of the most recent `origin/main` commit that\n"
                  " touched the file, or `None` when the file is not on `origin/main` yet\n"
                  " (e.g. a never-merged local artifact)."}});
}

// The tag node contains a list of itself, so describing it has to end at a reference by name;
// expanding the definition in place would never finish.
TEST(RecordDescriptions, XmlRecordsAndTheSelfReferringNode) {
  TypeCollection c;
  // Describing a list also registers its element type, so the segment can be looked up below
  // although only the vector is named here.
  describe<std::vector<ContentSegmentDto>>(c);
  EXPECT_EQ(describe<std::vector<XmlTagNodeDto>>(c), list_desc(by_name(path("XmlTagNodeDto"))));
  describe<XmlFilterResultDto>(c);

  const NamedType& segment = registered(c, path("ContentSegmentDto"));
  EXPECT_TRUE(struct_of(segment).attributes.empty());
  expect_fields(struct_of(segment).fields,
                {{"emitted", boolean(),
                  " Whether this segment is emitted when the content is embedded — `true`\n"
                  " for a top-level XML element, `false` for the surrounding markdown."},
                 {"text", text_desc(), " The byte-exact slice of the body this segment covers."}});

  const NamedType& node = registered(c, path("XmlTagNodeDto"));
  // The start and the end of this doc are pinned and the explanation between them is left open.
  EXPECT_TRUE(node.doc.starts_with(
      " One node of the `segment_content_tree` result — an element of the\n"
      " depth-limited tag tree, mirroring `veltrix_core::xml::XmlTagNode`.\n Recursive: "));
  EXPECT_TRUE(node.doc.ends_with(" exports the self-reference as a named TypeScript type."));
  EXPECT_TRUE(struct_of(node).attributes.empty());
  // `children` names the record itself instead of repeating its definition.
  expect_fields(struct_of(node).fields,
                {{"name", text_desc(), " The tag name — no brackets, no attributes."},
                 {"children", list_desc(by_name(path("XmlTagNodeDto"))),
                  " The element's child elements, in document order — always empty at the\n"
                  " tree's depth limit (`XML_FILTER_MAX_DEPTH`)."}});

  const NamedType& filter = registered(c, path("XmlFilterResultDto"));
  EXPECT_EQ(filter.doc, " The `filter_content_xml` result, mirroring\n `veltrix_core::xml::XmlFilterResult`.");
  EXPECT_TRUE(struct_of(filter).attributes.empty());
  // Both members are plain, non-null types: when every selected path was found, the missing list
  // is empty and not null.
  expect_fields(struct_of(filter).fields,
                {{"text", text_desc(), " The filtered emission, assembled from byte-exact slices of the body."},
                 {"missing", list_desc(text_desc()),
                  " The selected paths that name no element of the body's tag tree, in\n"
                  " input order — the client preserves them when re-emitting a selection."}});
}

// The entry lives in the root_sidecars module but refers to a kind from the artifacts module, so
// its table mixes both path styles.
TEST(RecordDescriptions, CategoryEntry) {
  TypeCollection c;
  describe<std::vector<root_sidecars::CategoryEntryDto>>(c);
  // The key is written out in full, since path() would prefix the artifacts module.
  const NamedType& entry = registered(c, "veltrix_lib::ipc::dto::root_sidecars::CategoryEntryDto");
  EXPECT_EQ(entry.module_path, "veltrix_lib::ipc::dto::root_sidecars");
  EXPECT_FALSE(entry.doc.empty());
  EXPECT_TRUE(struct_of(entry).attributes.empty());
  // Only the doc of key is pinned, because it states a rule that other code can depend on: the key
  // does not change and is unique within its kind, so two kinds may use the same key.
  expect_fields(struct_of(entry).fields,
                {{"kind", by_name(path("ArtifactKindDto")), "*"},
                 {"key", text_desc(), " Immutable kebab-case identifier, unique within its kind."},
                 {"label", text_desc(), "*"},
                 {"description", text_desc(), "*"},
                 {"draft", boolean(), "*"}});
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
