// Typed descriptions of the sync and provider records and of the conflict, delete,
// import, origins and provider kinds: field types, the doc texts that are there and
// those that are not, the type-override, default and never-serialized marks, the
// add-target outcome's record-holding variant, and the list and result forms of the
// commands that return them.
#include <gtest/gtest.h>

#include "app/ipc/dto/providers.hpp"
#include "app/ipc/dto/sync.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "dto_test_support.hpp"
#include "sync_event_fixture.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using namespace veltrix::record;
using namespace sync;
using testing::by_name;
using testing::list_desc;
using testing::result_desc;
using testing::text_desc;

// The default module for the path and lookup helpers below, so a call that gives only a type name
// means a type of the sync module.
const std::string kModule = "veltrix_lib::ipc::dto::sync";
const std::string kProvidersModule = "veltrix_lib::ipc::dto::providers";
// Joins with "::", so "SyncTargetDto" becomes "veltrix_lib::ipc::dto::sync::SyncTargetDto". The
// same string serves as the lookup key in a TypeCollection and as the target of a by_name
// reference, so both sides of a test agree on the spelling.
std::string path(std::string_view name, const std::string& module = kModule) {
  return module + "::" + std::string(name);
}
// Spelled out in full because this type lives in a third module, neither of the two named above.
const TypeDesc kArtifactId = by_name("veltrix_lib::ipc::dto::artifacts::ArtifactIdDto");

// Attribute maps are compared whole in these tests, so an expected set has to name both directions
// of the rename, and an extra mark fails as surely as a missing one.
const Attributes kSnake{{"rename_write", std::string("snake_case")}, {"rename_read", std::string("snake_case")}};
// Expected on the i32 revision fields. The mark and the described type are checked separately, so
// dropping either one fails.
const Attributes kOverride{{"type_override", true}};
// Rows that carry these two marks also expect no type at all, since the field still has its place
// in the description but takes no part in the written form.
const Attributes kNeverSerialized{{"skip_write", true}, {"skip_read", true}};
// The default mark alone. A field that is also left out when empty carries a second entry,
// "skip_if", and its row writes both out in place.
const Attributes kDefault{{"default", true}};

TypeDesc boolean() { return primitive(Primitive::boolean); }
TypeDesc nullable_text() { return nullable(text_desc()); }

// Records whether a doc text is there, not what it says, so rewording a doc does not break a row.
enum class Doc { some, none };

// One expected field. The last two members have defaults, so {"id", text_desc()} stands for a
// documented field without attributes, and only departures from that need spelling out. The name
// is a view, so it has to point at text that outlives the row, as the string literals here do.
struct Row {
  std::string_view name;
  std::optional<TypeDesc> type;  // none: described without a type
  Doc doc = Doc::some;
  Attributes attributes = {};
};

// Compares field by field in declaration order, so two swapped fields fail even if the set is the
// same. The shape must be the named-field alternative: std::get throws on a unit or unnamed shape,
// which ends the test. A failed ASSERT leaves this helper only, and the calling test goes on.
void expect_fields(const FieldsShape& shape, const std::vector<Row>& rows) {
  const auto& fields = std::get<std::vector<NamedField>>(shape);
  // Has to come before the loop, which indexes fields by the row count.
  ASSERT_EQ(fields.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(fields[i].name, rows[i].name);
    // Both sides are booleans: the doc must be empty exactly when the row says none. An unexpected
    // text is printed on failure.
    EXPECT_EQ(fields[i].field.doc.empty(), rows[i].doc == Doc::none) << fields[i].field.doc;
    if (rows[i].type) {
      // Fatal because the next line dereferences twice, once for the optional and once for the box
      // inside it.
      ASSERT_TRUE(fields[i].field.type);
      EXPECT_EQ(**fields[i].field.type, *rows[i].type);
    } else {
      EXPECT_FALSE(fields[i].field.type);
    }
    // No row can ask for an optional field. A value that may be missing shows up as a nullable
    // type or a default mark instead.
    EXPECT_FALSE(fields[i].field.optional);
    EXPECT_EQ(fields[i].field.attributes, rows[i].attributes);
  }
}

// Looks up a type that an earlier describe call must have put into the collection. The check is
// EXPECT because ASSERT can only be used in a function that returns void, so a missing type is
// reported with its path and the function still has to return something.
const NamedType& registered(const TypeCollection& c, const std::string& full_path) {
  const NamedType* t = c.find(full_path);
  EXPECT_NE(t, nullptr) << full_path;
  // Static so that the returned reference stays valid after the call.
  static const NamedType none;
  return t ? *t : none;
}

// A registered plain record: its name, module and doc, no container attributes.
const StructType& record_named(const TypeCollection& c, std::string_view name,
                               const std::string& module = kModule) {
  const NamedType& t = registered(c, path(name, module));
  EXPECT_EQ(t.name, name);
  EXPECT_EQ(t.module_path, module);
  EXPECT_FALSE(t.doc.empty());
  // Throws if the name was registered as an enum, so the kind of type is checked along with its
  // name.
  const StructType& s = std::get<StructType>(t.definition->kind);
  EXPECT_TRUE(s.attributes.empty());
  return s;
}

// Leaves the attributes to the caller, because enums differ there: some carry only the snake_case
// rename, others a tag as well.
const EnumType& enum_named(const TypeCollection& c, std::string_view name, const std::string& module = kModule) {
  const NamedType& t = registered(c, path(name, module));
  EXPECT_EQ(t.name, name);
  EXPECT_EQ(t.module_path, module);
  EXPECT_FALSE(t.doc.empty());
  return std::get<EnumType>(t.definition->kind);
}

// One Doc value covers the whole enum, so it fits enums whose variants are either all documented
// or all undocumented.
void expect_unit_variants(const EnumType& e, const std::vector<std::string_view>& names, Doc doc) {
  ASSERT_EQ(e.variants.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(e.variants[i].name, names[i]);
    EXPECT_EQ(e.variants[i].variant.doc.empty(), doc == Doc::none);
    // Wrapping the unit shape compares the alternative as well as the content, so a variant with
    // an empty list of named fields would not pass as a unit variant.
    EXPECT_EQ(e.variants[i].variant.fields, FieldsShape(UnitShape{}));
  }
}

// Each describe call returns a reference by name and, as a side effect, registers the record in
// the collection. The lookups that follow depend on that, so the three calls come first.
TEST(SyncDescriptions, TargetStatusAndImportRecords) {
  TypeCollection c;
  EXPECT_EQ(describe<SyncTargetDto>(c), by_name(path("SyncTargetDto")));
  describe<SyncStatusDto>(c);
  describe<ImportInvalidDto>(c);
  // The last row, label_fault, is the only one with marks: default for reading a text without it,
  // and skip_if for leaving it out when there is no value.
  expect_fields(record_named(c, "SyncTargetDto").fields,
                {{"id", text_desc()},
                 {"context", text_desc()},
                 {"path", text_desc()},
                 {"label", nullable_text()},
                 {"added_at", text_desc()},
                 {"paused", boolean()},
                 {"read_only", boolean()},
                 {"canonical_path", nullable_text()},
                 {"is_reparse_point", boolean()},
                 {"root_missing", boolean()},
                 {"repository_error", nullable_text()},
                 {"repository_published", list_desc(text_desc())},
                 {"repository_leftovers", list_desc(text_desc())},
                 {"label_fault", nullable_text(), Doc::some, {{"default", true}, {"skip_if", std::string("is_none")}}}});
  expect_fields(record_named(c, "SyncStatusDto").fields, {{"target_id", text_desc()},
                                                          {"artifact_id", kArtifactId},
                                                          {"state", by_name(path("SyncFileStateDto"))},
                                                          {"copy_in_place", boolean()}});
  expect_fields(record_named(c, "ImportInvalidDto").fields,
                {{"context", text_desc()},
                 {"relative_path", text_desc()},
                 {"artifact_id", kArtifactId},
                 {"reason", text_desc()}});
  // Never described directly in this test; it gets into the collection through the state field of
  // SyncStatusDto.
  const EnumType& states = enum_named(c, "SyncFileStateDto");
  EXPECT_EQ(states.attributes, kSnake);
  // Variant names are expected in their C++ spelling, "NeverSynced" and not "never_synced". The
  // rename stays an attribute and is not applied to the names in the description.
  expect_unit_variants(states, {"Failed", "Synced", "Pending", "Conflict", "NeverSynced", "NotDeployable"}, Doc::some);
}

// The two variants differ in shape: Added holds one unnamed record, Duplicate holds named fields,
// so each is checked in its own way.
TEST(SyncDescriptions, AddTargetOutcomeHoldsTheRowAsOneUnnamedField) {
  TypeCollection c;
  EXPECT_EQ(describe<AddTargetOutcomeDto>(c), by_name(path("AddTargetOutcomeDto")));
  const EnumType& e = enum_named(c, "AddTargetOutcomeDto");
  // A copy of the shared rename set with the tag added. The tag names the member that tells the
  // variants apart, here "status", where the sync event uses "kind".
  Attributes tagged = kSnake;
  tagged.emplace("tag", std::string("status"));
  EXPECT_EQ(e.attributes, tagged);
  ASSERT_EQ(e.variants.size(), 2u);
  EXPECT_EQ(e.variants[0].name, "Added");
  EXPECT_FALSE(e.variants[0].variant.doc.empty());
  // Only the type is set. Everything else keeps its default, so the comparison below also expects
  // a field without doc or attributes.
  FieldDesc row;
  row.type = Box<TypeDesc>(by_name(path("SyncTargetDto")));
  // A list of FieldDesc is a different alternative from the list of NamedField, so expect_fields
  // cannot be used on this variant.
  EXPECT_EQ(e.variants[0].variant.fields, FieldsShape(std::vector<FieldDesc>{row}));
  EXPECT_EQ(e.variants[1].name, "Duplicate");
  EXPECT_FALSE(e.variants[1].variant.doc.empty());
  expect_fields(e.variants[1].variant.fields, {{"context", text_desc()}, {"display", text_desc()}});
  EXPECT_NE(c.find(path("SyncTargetDto")), nullptr);
}

// Only the outer record is described. The data side, the target side and the divergence enum are
// then looked up in the same collection, which shows that describing a record also registers what
// its fields refer to.
TEST(SyncDescriptions, ConflictRecords) {
  TypeCollection c;
  describe<SyncConflictDto>(c);
  // The last three rows have no type. Of them only participants has no doc either, which is why it
  // alone says Doc::none.
  expect_fields(record_named(c, "SyncConflictDto").fields,
                {{"context", text_desc()},
                 {"relative_path", text_desc()},
                 {"artifact_id", kArtifactId},
                 {"data", nullable(by_name(path("ConflictDataSideDto")))},
                 {"targets", list_desc(by_name(path("ConflictTargetSideDto")))},
                 {"participants", std::nullopt, Doc::none, kNeverSerialized},
                 {"target_config_revision", std::nullopt, Doc::some, kNeverSerialized},
                 {"expected_revision", std::nullopt, Doc::some, kNeverSerialized}});
  expect_fields(record_named(c, "ConflictDataSideDto").fields, {{"hash", text_desc()}, {"text", text_desc()}});
  expect_fields(record_named(c, "ConflictTargetSideDto").fields,
                {{"target_id", text_desc()},
                 {"target_label", nullable_text()},
                 {"hash", text_desc()},
                 {"text", text_desc()},
                 {"divergence", by_name(path("FileDivergenceDto"))}});
  const EnumType& divergence = enum_named(c, "FileDivergenceDto");
  EXPECT_EQ(divergence.attributes, kSnake);
  // These variants carry no doc texts, unlike those of SyncFileStateDto, although the enum itself
  // must have one.
  expect_unit_variants(divergence,
                       {"Synced", "OutboundOnly", "InboundOnly", "Conflict", "OutboundNew", "InboundNew",
                        "OutboundDelete", "InboundDelete"},
                       Doc::none);
  // The internal participant record is never described.
  EXPECT_EQ(c.find(path("ConflictParticipant")), nullptr);
}

// The fields here are undocumented, yet record_named still demands a doc on each record. The key
// record is not described directly and is found through the key field of the index.
TEST(SyncDescriptions, KeyIndexAndResolvedRowsWithoutFieldDocs) {
  TypeCollection c;
  describe<SyncConflictIndexDto>(c);
  describe<ResolvedTargetStateDto>(c);
  expect_fields(record_named(c, "SyncConflictKeyDto").fields,
                {{"context", text_desc(), Doc::none}, {"relative_path", text_desc(), Doc::none}});
  expect_fields(record_named(c, "SyncConflictIndexDto").fields,
                {{"key", by_name(path("SyncConflictKeyDto")), Doc::none},
                 {"artifact_id", kArtifactId, Doc::none},
                 {"target_ids", list_desc(text_desc()), Doc::none},
                 {"revision", primitive(Primitive::i32), Doc::none, kOverride}});
  expect_fields(record_named(c, "ResolvedTargetStateDto").fields,
                {{"target_id", text_desc(), Doc::none}, {"state", by_name(path("SyncFileStateDto")), Doc::none}});
}

TEST(SyncDescriptions, TheTwoConflictKinds) {
  TypeCollection c;
  EXPECT_EQ(describe<testing::ConflictEvent>(c), by_name("veltrix_lib::ipc::dto::sync_events::SyncEvent"));
  const NamedType& t = registered(c, "veltrix_lib::ipc::dto::sync_events::SyncEvent");
  const EnumType& e = std::get<EnumType>(t.definition->kind);
  Attributes tagged = kSnake;
  tagged.emplace("tag", std::string("kind"));
  EXPECT_EQ(e.attributes, tagged);
  // Fatal, since both variants are indexed below.
  ASSERT_EQ(e.variants.size(), 2u);
  EXPECT_EQ(e.variants[0].name, "ConflictDetected");
  EXPECT_FALSE(e.variants[0].variant.doc.empty());
  // The conflict is one reference to the whole record, with the revision beside it, while the
  // resolved kind below lists its context, path and artifact as fields of its own.
  expect_fields(e.variants[0].variant.fields, {{"conflict", by_name(path("SyncConflictDto"))},
                                               {"revision", primitive(Primitive::i32), Doc::some, kOverride}});
  EXPECT_EQ(e.variants[1].name, "ConflictResolved");
  EXPECT_FALSE(e.variants[1].variant.doc.empty());
  expect_fields(e.variants[1].variant.fields,
                {{"context", text_desc()},
                 {"relative_path", text_desc()},
                 {"artifact_id", kArtifactId},
                 {"target_states", list_desc(by_name(path("ResolvedTargetStateDto")))},
                 {"data_changed", boolean()},
                 {"revision", primitive(Primitive::i32), Doc::some, kOverride},
                 {"expected_revision", std::nullopt, Doc::some, kNeverSerialized},
                 {"target_config_revision", std::nullopt, Doc::some, kNeverSerialized}});
}

// Shows that the result form wraps the plain reference for a single outcome and a list of
// references for the vector commands.
TEST(SyncDescriptions, CommandResultsReferToListsAndOutcomes) {
  TypeCollection c;
  struct Case {
    TypeDesc described;
    TypeDesc expected;
  };
  // The list is built in full before the first pass, so all the describe_result calls have run on
  // the shared collection when the comparisons start.
  for (const Case& k : {
           Case{describe_result<std::vector<SyncTargetDto>>(c), result_desc(list_desc(by_name(path("SyncTargetDto"))))},
           Case{describe_result<AddTargetOutcomeDto>(c), result_desc(by_name(path("AddTargetOutcomeDto")))},
           Case{describe_result<std::vector<SyncStatusDto>>(c), result_desc(list_desc(by_name(path("SyncStatusDto"))))},
           Case{describe_result<std::vector<ImportInvalidDto>>(c),
                result_desc(list_desc(by_name(path("ImportInvalidDto"))))},
           Case{describe_result<std::vector<SyncConflictDto>>(c),
                result_desc(list_desc(by_name(path("SyncConflictDto"))))},
           Case{describe_result<std::vector<SyncConflictIndexDto>>(c),
                result_desc(list_desc(by_name(path("SyncConflictIndexDto"))))},
       }) {
    EXPECT_EQ(k.described, k.expected);
  }
}

// The default marks matter for older or shorter texts: the delete_pending row in
// sync_event_kinds.hpp has neither cause, provider nor deployed_relative_path, and its one target
// holds just a target_id.
TEST(SyncDescriptions, DeletePendingRecordsMarkTheirLaterMembersDefaulted) {
  TypeCollection c;
  EXPECT_EQ(describe<SyncDeletePendingDto>(c), by_name(path("SyncDeletePendingDto")));
  // The targets row writes out the same full name that path("DeletePendingTargetDto") would build.
  expect_fields(record_named(c, "SyncDeletePendingDto").fields,
                {{"context", text_desc()},
                 {"relative_path", text_desc()},
                 {"artifact_id", kArtifactId},
                 {"targets", list_desc(by_name("veltrix_lib::ipc::dto::sync::DeletePendingTargetDto"))},
                 {"cause", by_name(path("DeletePendingCauseDto")), Doc::some, kDefault},
                 {"provider", nullable_text(), Doc::some, kDefault},
                 {"deployed_relative_path", nullable_text(), Doc::some, kDefault}});
  // The label is nullable without a default mark, while the path and the worktree flag are plain
  // types with one. The two properties are independent and are checked apart.
  expect_fields(record_named(c, "DeletePendingTargetDto").fields,
                {{"target_id", text_desc()},
                 {"target_label", nullable_text()},
                 {"target_path", text_desc(), Doc::some, kDefault},
                 {"inside_git_worktree", boolean(), Doc::some, kDefault}});
  const EnumType& cause = enum_named(c, "DeletePendingCauseDto");
  EXPECT_EQ(cause.attributes, kSnake);
  expect_unit_variants(cause, {"Deleted", "Drafted"}, Doc::some);
}

// These types belong to the providers module, so every path and lookup has to pass
// kProvidersModule. Without it the helpers would search the sync module.
TEST(ProviderDescriptions, DivergenceEclipsedCopyAndDiagnosticKind) {
  TypeCollection c;
  EXPECT_EQ(describe<providers::ProviderDivergenceDto>(c), by_name(path("ProviderDivergenceDto", kProvidersModule)));
  describe<providers::EclipsedProviderCopyDto>(c);
  describe<providers::OriginsDiagnosticKindDto>(c);
  // Of the twelve fields only the last, adoptable, has the default mark. A positional form can
  // therefore end one value early.
  expect_fields(record_named(c, "ProviderDivergenceDto", kProvidersModule).fields,
                {{"provider", text_desc()},
                 {"context", text_desc()},
                 {"relative_path", text_desc()},
                 {"deployed_relative_path", text_desc()},
                 {"artifact_id", kArtifactId},
                 {"target_id", text_desc()},
                 {"target_label", nullable_text()},
                 {"target_path", text_desc()},
                 {"expected_text", nullable_text()},
                 {"actual_text", nullable_text()},
                 {"was_accepted", boolean()},
                 {"adoptable", boolean(), Doc::some, kDefault}});
  expect_fields(record_named(c, "EclipsedProviderCopyDto", kProvidersModule).fields,
                {{"provider", text_desc()},
                 {"context", text_desc()},
                 {"relative_path", text_desc()},
                 {"deployed_relative_path", text_desc()},
                 {"target_id", text_desc()},
                 {"override_relative_path", text_desc()}});
  // Looks for one phrase inside the doc, so the text around it may change. The whole doc is
  // printed if the phrase is gone.
  const std::string& eclipsed_doc = registered(c, path("EclipsedProviderCopyDto", kProvidersModule)).doc;
  EXPECT_NE(eclipsed_doc.find("Informational, never red."), std::string::npos) << eclipsed_doc;
  const EnumType& kind = enum_named(c, "OriginsDiagnosticKindDto", kProvidersModule);
  EXPECT_EQ(kind.attributes, kSnake);
  expect_unit_variants(kind, {"Collision", "Broken"}, Doc::some);
  // The eclipsed copies' answer is the standard list.
  EXPECT_EQ(describe_result<std::vector<providers::EclipsedProviderCopyDto>>(c),
            result_desc(list_desc(by_name(path("EclipsedProviderCopyDto", kProvidersModule)))));
}

// Table-driven: each entry names a kind and its fields, and one loop runs the same checks over the
// variants in order.
TEST(SyncDescriptions, TheDeleteImportOriginsAndProviderKinds) {
  TypeCollection c;
  EXPECT_EQ(describe<testing::DeleteAndProviderEvent>(c), by_name("veltrix_lib::ipc::dto::sync_events::SyncEvent"));
  const EnumType& e =
      std::get<EnumType>(registered(c, "veltrix_lib::ipc::dto::sync_events::SyncEvent").definition->kind);
  Attributes tagged = kSnake;
  tagged.emplace("tag", std::string("kind"));
  EXPECT_EQ(e.attributes, tagged);
  // Binds the providers module, since path() would otherwise default to the sync module.
  const auto provider_ref = [](std::string_view name) { return by_name(path(name, kProvidersModule)); };
  struct Kind {
    std::string_view name;
    std::vector<Row> fields;
  };
  // Shared by DeletedDivergentTarget and UndeployedDraft, which have the same fields.
  const std::vector<Row> two_fields = {{"target_id", text_desc()}, {"artifact_id", kArtifactId}};
  // Shared by the two kinds that report a provider finding as resolved, for a divergence and for
  // an eclipsed copy.
  const std::vector<Row> resolved = {{"provider", text_desc()},
                                     {"context", text_desc()},
                                     {"relative_path", text_desc()},
                                     {"deployed_relative_path", nullable_text(), Doc::some, kDefault},
                                     {"target_id", text_desc()}};
  // The order must follow the alternatives of DeleteAndProviderEvent, because entries are matched
  // by index. A kind added to the fixture needs its entry at the same place here.
  const std::vector<Kind> kinds = {
      {"DeletePending", {{"pending", by_name(path("SyncDeletePendingDto"))}}},
      {"DeleteResolved",
       {{"context", text_desc()},
        {"relative_path", text_desc()},
        {"artifact_id", kArtifactId},
        {"provider", nullable_text(), Doc::some, kDefault}}},
      {"ImportedInvalid", {{"context", text_desc()}, {"relative_path", text_desc()}, {"artifact_id", kArtifactId}}},
      {"DeletedDivergentTarget", two_fields},
      {"PropagatedUpstreamDelete",
       {{"target_id", text_desc()},
        {"artifact_id", kArtifactId},
        {"file", nullable_text(), Doc::some, {{"default", true}, {"skip_if", std::string("is_none")}}}}},
      {"UndeployedDraft", two_fields},
      {"OriginsDiagnostic",
       {{"diagnostic", provider_ref("OriginsDiagnosticKindDto")},
        {"context", text_desc()},
        {"owning_context", nullable_text()},
        {"detail", nullable_text()}}},
      {"ProviderDivergence", {{"divergence", provider_ref("ProviderDivergenceDto")}}},
      {"ProviderDivergenceResolved", resolved},
      {"ProviderCopyAccepted",
       {{"provider", text_desc()},
        {"context", text_desc()},
        {"relative_path", text_desc()},
        {"target_id", text_desc()}}},
      {"ProviderCopyAdopted",
       {{"provider", text_desc()},
        {"context", text_desc()},
        {"relative_path", text_desc()},
        {"target_id", text_desc()},
        {"artifact_id", kArtifactId},
        {"data_changed", boolean()}}},
      {"ProviderEclipsed", {{"eclipsed", provider_ref("EclipsedProviderCopyDto")}}},
      {"ProviderEclipsedResolved", resolved},
      {"ProviderDocChainLarge",
       {{"provider", text_desc()},
        {"context", text_desc()},
        {"target_id", text_desc()},
        {"total_bytes", primitive(Primitive::u32)},
        {"limit_bytes", primitive(Primitive::u32)}}},
      {"ProviderDeploySkipped",
       {{"provider", text_desc()},
        {"context", text_desc()},
        {"relative_path", text_desc()},
        {"artifact_id", kArtifactId},
        {"reason", text_desc()}}},
  };
  ASSERT_EQ(e.variants.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // Stacks with the field trace inside expect_fields, so a failure names both the kind and the
    // field.
    SCOPED_TRACE(kinds[i].name);
    EXPECT_EQ(e.variants[i].name, kinds[i].name);
    EXPECT_FALSE(e.variants[i].variant.doc.empty());
    EXPECT_FALSE(e.variants[i].variant.skip);
    expect_fields(e.variants[i].variant.fields, kinds[i].fields);
  }
  // The nested records are registered on that first reference.
  for (const std::string& nested :
       {path("SyncDeletePendingDto"), path("DeletePendingTargetDto"), path("DeletePendingCauseDto"),
        path("OriginsDiagnosticKindDto", kProvidersModule), path("ProviderDivergenceDto", kProvidersModule),
        path("EclipsedProviderCopyDto", kProvidersModule)}) {
    // DeletePendingTargetDto and DeletePendingCauseDto are two steps away from the event, reached
    // through the pending record, so registration has to follow references all the way down.
    EXPECT_NE(c.find(nested), nullptr) << nested;
  }
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
