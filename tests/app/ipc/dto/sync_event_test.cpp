// The whole sync event: one fixture per kind in both JSON forms and back, the tag read
// wherever it stands, the positional form's lengths, the refusals of its readers, the
// log entry's forms and the typed description of the 41 variants.
#include "app/ipc/dto/sync_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "dto_test_support.hpp"
#include "sync_event_kinds.hpp"

namespace veltrix_lib::ipc::dto::sync_events {
namespace {

namespace record = veltrix::record;
using testing::KindRow;
using testing::kind_rows;
using testing::kSide;
using testing::kSkill;
using testing::parsed;

// A refused text is reported as a failure of the calling test without ending it, and the caller
// goes on with a default event. A later std::get for a specific kind would then throw if the
// default holds another alternative, so read the first reported failure, not the last.
SyncEvent decoded(std::string_view json) {
  auto event = record::decode<SyncEvent>(parsed(json));
  EXPECT_TRUE(event) << json << "\n" << (event ? "" : event.error());
  return event ? *event : SyncEvent{};
}

TEST(SyncEventForms, EveryKindInBothFormsAndBack) {
  // The order of the rows is part of the check. Row i has to decode into alternative i of the
  // variant, and kind_from_name has to return the same i, so a new kind needs its row at the
  // position of its alternative.
  const auto& rows = kind_rows();
  ASSERT_EQ(rows.size(), 41u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const KindRow& row = rows[i];
    SCOPED_TRACE(row.kind);
    const SyncEvent event = decoded(row.json);
    EXPECT_EQ(event.value.index(), i);
    EXPECT_EQ(kind_name(event), row.kind);
    EXPECT_EQ(kind_from_name(row.kind), i);

    const std::string text = record::to_json_text(event);
    // The tag comes first in the written text wherever it stood in the row, so the push_failed row
    // has to begin with {"kind":"push_failed".
    EXPECT_TRUE(text.starts_with(R"({"kind":")" + row.kind + "\"")) << text;
    // Some rows hold a text that reads well but isn't what the writer produces. For those, the
    // prefix above and the round trip below take the place of the exact comparison.
    if (row.written_as_given) {
      EXPECT_EQ(text, row.json);
    }
    EXPECT_EQ(decoded(text), event);

    // The value form is built without going through the text, so the two are held against each
    // other here. They have to be equal as values even though the text starts with the tag and the
    // compact stored form sorts it among the other members.
    const veltrix::json::Value stored = record::to_value(event);
    EXPECT_EQ(stored, parsed(text));
    EXPECT_EQ(record::decode<SyncEvent>(stored).value_or(SyncEvent{}), event);
  }
}

TEST(SyncEventForms, TheStoredFormIsSortedByName) {
  // Row 2 is push_failed. Sorting applies at each level: kind lands between error and
  // not_deployable outside, and after context inside artifact_id. The members not_deployable and
  // provider are written too, false included.
  const SyncEvent failed = decoded(kind_rows()[2].json);
  EXPECT_EQ(veltrix::json::write_compact(record::to_value(failed)),
            R"({"artifact_id":{"context":{"kind":"named","slug":"ops"},"kind":"skill","slug":"foo"},"error":"offline",)"
            R"("kind":"push_failed","not_deployable":false,"provider":"codex","target_id":"t1","transient":true})");
}

TEST(SyncEventForms, TheInMemoryRevisionsAreNeverWritten) {
  // Row 6 is conflict_resolved; std::get on the next line throws if the rows are reordered. The
  // two revisions get non-zero values, and the search goes by member name, so a member written
  // with any value at all would be found.
  SyncEvent event = decoded(kind_rows()[6].json);
  auto& resolved = std::get<ConflictResolved>(event.value);
  resolved.expected_revision = 9;
  resolved.target_config_revision = 3;
  const std::string text = record::to_json_text(event);
  EXPECT_EQ(text.find("expected_revision"), std::string::npos);
  EXPECT_EQ(text.find("target_config_revision"), std::string::npos);
  // The reading side drops the same two members. The input carries 5 and 6, yet both fields stay
  // 0, and their presence doesn't make the event unreadable.
  const SyncEvent back = decoded(R"({"kind":"conflict_resolved","context":"ops","relative_path":"p","artifact_id":)" +
                                 kSkill + R"(,"target_states":[],"data_changed":true,"revision":1,"expected_revision":5,)"
                                          R"("target_config_revision":6})");
  EXPECT_EQ(std::get<ConflictResolved>(back.value).expected_revision, 0u);
  EXPECT_EQ(std::get<ConflictResolved>(back.value).target_config_revision, 0u);
}

// Objects and arrays differ in strictness. An object may carry members the kind doesn't know, even
// for cycle_completed, which has no fields, while an array with one element too many is refused.
// Kind and outcome names match by exact case, so Pushed and Renamed are refused although the
// description lists the variant as Pushed.
TEST(SyncEventReading, AcceptsAndRefuses) {
  struct Row {
    std::string name;
    std::string json;
    bool reads;
    std::string error = {};  // checked exactly when given
  };
  // These are the elements shared by the copy kinds, target_id then artifact_id, without brackets.
  // Each positional row puts its tag in front and its remaining elements behind.
  const std::string copy = R"("t1",)" + kSkill;
  // Lengths in the messages leave out the tag: ["pulled"] has length 0 of 3. Trailing elements may
  // be missing only where the field is marked default, so push_failed reads with 4 of its 6
  // elements but not with 3, since transient is required. The canonical_path of target_deduped has
  // no such mark: an object may omit it, but an array must hold at least null. The count
  // 4294967296 is 2 to the power of 32, one more than 32 unsigned bits hold.
  const std::vector<Row> rows = {
      {"kind last", R"({"target_id":"t1","kind":"target_paused"})", true},
      {"an unknown member", R"({"kind":"target_paused","target_id":"t1","later":{"kind":1}})", true},
      {"origins with a provider", R"({"kind":"origins_diagnostic","diagnostic":"collision","context":"b","provider":"codex"})", true},
      {"cycle with members", R"({"kind":"cycle_completed","n":1})", true},
      {"cycle alone in an array", R"(["cycle_completed"])", true},
      {"cycle with an element", R"(["cycle_completed",1])", false},
      {"pushed without provider", R"({"kind":"pushed","target_id":"t1","artifact_id":)" + kSkill + "}", true},
      {"pushed as 2 elements", R"(["pushed",)" + copy + "]", true},
      {"pushed as 3 elements", R"(["pushed",)" + copy + R"(,"codex"])", true},
      {"pulled as 4 elements", R"(["pulled",)" + copy + R"(,null,1])", false},
      {"pulled empty", R"(["pulled"])", false,
       "invalid length 0, expected struct variant SyncEvent::Pulled with 3 elements"},
      {"push_failed as 4 elements", R"(["push_failed",)" + copy + R"(,"e",true])", true},
      {"push_failed as 3 elements", R"(["push_failed",)" + copy + R"(,"e"])", false,
       "invalid length 3, expected struct variant SyncEvent::PushFailed with 6 elements"},
      {"push_failed transient as text", R"(["push_failed",)" + copy + R"(,"e","true"])", false},
      {"push_failed without transient", R"({"kind":"push_failed","target_id":"t1","artifact_id":)" + kSkill + R"(,"error":"e"})",
       false, "missing field `transient`"},
      {"memory_migrated as 2 elements", R"(["memory_migrated","p","renamed"])", true},
      {"memory_migrated as 3 elements", R"(["memory_migrated","p","failed","e"])", true},
      {"outcome Renamed", R"({"kind":"memory_migrated","path":"p","outcome":"Renamed"})", false},
      {"outcome moved", R"({"kind":"memory_migrated","path":"p","outcome":"moved"})", false},
      {"outcome as a map", R"({"kind":"memory_migrated","path":"p","outcome":{"dropped":null}})", true},
      {"delete_resolved as 3 elements", R"(["delete_resolved","ops","p",)" + kSkill + "]", true},
      {"delete_resolved as 4 elements", R"(["delete_resolved","ops","p",)" + kSkill + R"(,null])", true},
      {"target_deduped as 3 elements", R"(["target_deduped","t1","t2",null])", true},
      {"target_deduped as 2 elements", R"(["target_deduped","t1","t2"])", false},
      {"target_deduped without canonical_path", R"({"kind":"target_deduped","kept_target_id":"t1","dropped_target_id":"t2"})", true},
      {"target_paused as 1 element", R"(["target_paused"])", false,
       "invalid length 0, expected struct variant SyncEvent::TargetPaused with 1 element"},
      {"count above 32 bits", R"({"kind":"context_targets_kept","context":"ops","count":4294967296})", false},
      {"cycles as a float", R"({"kind":"target_auto_paused","target_id":"t1","relative_path":"a","cycles":3.0})", false},
      {"kind Pushed", R"({"kind":"Pushed","target_id":"t1","artifact_id":)" + kSkill + "}", false},
      {"kind 1", R"({"kind":1,"target_id":"t1","artifact_id":)" + kSkill + "}", false},
      {"a later kind", R"({"kind":"target_teleported","target_id":"t1"})", false},
      {"no kind", R"({"target_id":"t1"})", false, "missing field `kind`"},
      {"an empty array", "[]", false, "missing field `kind`"},
      {"a text", R"("pushed")", false, "invalid type: string \"pushed\", expected internally tagged enum SyncEvent"},
      {"null", "null", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto event = record::decode<SyncEvent>(parsed(row.json));
    EXPECT_EQ(event.has_value(), row.reads) << (event ? "" : event.error());
    // The message is compared only after a refusal. If the text was read against expectation, the
    // check above has already reported it, and there is no error to ask for.
    if (!row.error.empty() && !event) {
      EXPECT_EQ(event.error(), row.error);
    }
  }
}

TEST(SyncEventReading, TheUnknownKindNamesAllFortyOne) {
  // Pushed is the variant's name in the typed description, while the name on the wire is pushed.
  // The lookup doesn't fall back from one to the other.
  auto refused = kind_from_name("Pushed");
  ASSERT_FALSE(refused);
  // The start and the end of the list are pinned, so the names have to follow the order of the
  // alternatives, from output_removed to cycle_completed.
  EXPECT_TRUE(refused.error().starts_with("unknown variant `Pushed`, expected one of `output_removed`, `pushed`, "))
      << refused.error();
  EXPECT_TRUE(refused.error().ends_with("`provider_deploy_skipped`, `cycle_completed`")) << refused.error();
}

TEST(SyncLogEntryForms, ContextIsAlwaysWrittenAndReadsMissingAsNone) {
  // Row 9 is global_pause_changed. The missing context has to appear as null in both forms. The
  // expected texts are the same because at, context and event, and kind and paused within the
  // event, are already in sorted order.
  const SyncLogEntryDto entry{"2026-03-01T10:00:00Z", std::nullopt, decoded(kind_rows()[9].json)};
  EXPECT_EQ(record::to_json_text(entry),
            R"({"at":"2026-03-01T10:00:00Z","context":null,"event":{"kind":"global_pause_changed","paused":true}})");
  EXPECT_EQ(veltrix::json::write_compact(record::to_value(entry)),
            R"({"at":"2026-03-01T10:00:00Z","context":null,"event":{"kind":"global_pause_changed","paused":true}})");
  struct Row {
    std::string name;
    std::string json;
    bool reads;
  };
  const std::string event = R"({"kind":"target_paused","target_id":"t1"})";
  // Only context may be absent, and only in the object form. An array needs exactly three
  // elements, so leaving context out of it is a wrong length and doesn't shift the event into its
  // place.
  for (const Row& row : std::vector<Row>{
           {"no context", R"({"at":"a","event":)" + event + "}", true},
           {"another member", R"({"at":"a","context":"ops","event":)" + event + R"(,"x":1})", true},
           {"three elements", R"(["a","ops",)" + event + "]", true},
           {"two elements", R"(["a",)" + event + "]", false},
           {"four elements", R"(["a",null,)" + event + ",1]", false},
           {"no at", R"({"context":null,"event":)" + event + "}", false},
           {"at as a number", R"({"at":1,"event":)" + event + "}", false},
           {"no event", R"({"at":"a"})", false},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(record::decode<SyncLogEntryDto>(parsed(row.json)).has_value(), row.reads);
  }
}

// The typed description: the variants, their docs and marks.
TEST(SyncEventDescription, FortyOneVariantsWithTheirMarks) {
  // The collection is shared by the whole test and grows with each describe call. The value
  // returned for SyncEvent is kept as ref, to prove further down that other records refer to this
  // very type.
  record::TypeCollection c;
  const record::TypeDesc ref = record::describe<SyncEvent>(c);
  const record::NamedType* named = c.find("veltrix_lib::ipc::dto::sync_events::SyncEvent");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name, "SyncEvent");
  EXPECT_FALSE(named->doc.empty());
  const auto& e = std::get<record::EnumType>(named->definition->kind);
  ASSERT_EQ(e.variants.size(), 41u);
  EXPECT_EQ(e.attributes, (record::Attributes{{"rename_write", std::string("snake_case")},
                                              {"rename_read", std::string("snake_case")},
                                              {"tag", std::string("kind")}}));
  // The names stand in the order of the alternatives, and the conditions below select variants by
  // index: 0 to 4 run from OutputRemoved to PullFailed, 14 is MemoryMigrated, 18 is
  // DeleteResolved. Inserting a variant anywhere but at the end means shifting those numbers too.
  const std::vector<std::string> names{
      "OutputRemoved", "Pushed", "PushFailed", "Pulled", "PullFailed", "ConflictDetected", "ConflictResolved",
      "TargetPaused", "TargetResumed", "GlobalPauseChanged", "TargetReconfigured", "TargetRepositoryFailed",
      "TargetRepositoryRecovered", "ProfileRecordKept", "MemoryMigrated", "InitialSyncCompleted", "TargetDeduped",
      "DeletePending", "DeleteResolved", "ContextTargetsKept", "TargetAutoPaused", "ImportedInvalid",
      "DeletedDivergentTarget", "PropagatedUpstreamDelete", "UndeployedDraft", "GlobalTargetChurning",
      "TargetAutoAdded", "TargetAutoRemoved", "TargetReleased", "TargetRegistered", "TargetUnregistered",
      "OriginsDiagnostic", "ProviderDivergence", "ProviderDivergenceResolved", "ProviderCopyAccepted",
      "ProviderCopyAdopted", "ProviderEclipsed", "ProviderEclipsedResolved", "ProviderDocChainLarge",
      "ProviderDeploySkipped", "CycleCompleted"};
  const record::Attributes kDefault{{"default", true}};
  const record::Attributes kOverride{{"type_override", true}};
  const record::Attributes kNever{{"skip_write", true}, {"skip_read", true}};
  for (std::size_t i = 0; i < 41; ++i) {
    const auto& v = e.variants[i];
    SCOPED_TRACE(v.name);
    EXPECT_EQ(v.name, names[i]);
    EXPECT_FALSE(v.variant.doc.empty());
    // A kind without fields holds a UnitShape instead of a field list, so the std::get below would
    // throw for it.
    if (v.name == "CycleCompleted") {
      EXPECT_TRUE(std::holds_alternative<record::UnitShape>(v.variant.fields));
      continue;
    }
    for (const record::NamedField& f : std::get<std::vector<record::NamedField>>(v.variant.fields)) {
      SCOPED_TRACE(f.name);
      // The comparison works both ways: a field that loses its doc fails, and so does one of these
      // exceptions when it gains one.
      const bool undocumented = v.name == "OutputRemoved" || (v.name == "MemoryMigrated" && f.name == "outcome");
      EXPECT_EQ(f.field.doc.empty(), undocumented);
      // The default mark is what lets the short positional forms read, such as ["pushed", target,
      // artifact] without provider or memory_migrated without error. Indexes 33 and 37 are
      // ProviderDivergenceResolved and ProviderEclipsedResolved.
      const bool marked_default =
          (f.name == "provider" && (i <= 4 || i == 18)) || (f.name == "error" && i == 14) ||
          (f.name == "deployed_relative_path" && (i == 33 || i == 37)) || f.name == "not_deployable";
      record::Attributes expected;
      if (marked_default) expected = kDefault;
      // These optional fields carry a second mark, skip_if, and are left out of the text when
      // empty, unlike provider, which is written as null. The assignment replaces whatever was
      // expected so far.
      if (f.name == "backup" || f.name == "user_file" || (f.name == "file" && v.name == "PropagatedUpstreamDelete")) {
        expected = {{"default", true}, {"skip_if", std::string("is_none")}};
      }
      if (f.name == "revision" && (i == 5 || i == 6)) expected = kOverride;
      // Index 6 is ConflictResolved. Its two marks, against writing and against reading, belong to
      // the two in-memory revisions.
      if (i == 6 && (f.name == "expected_revision" || f.name == "target_config_revision")) expected = kNever;
      EXPECT_EQ(f.field.attributes, expected);
    }
  }
  // This type wasn't described by a call of its own. It is found because describing SyncEvent also
  // collects the types its fields use, here through the outcome of MemoryMigrated.
  const record::NamedType* outcome = c.find("veltrix_lib::ipc::dto::sync_events::MemoryMigrationOutcome");
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(std::get<record::EnumType>(outcome->definition->kind).variants.size(), 4u);

  record::describe<SyncLogEntryDto>(c);
  const record::NamedType* entry = c.find("veltrix_lib::ipc::dto::sync_events::SyncLogEntryDto");
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->doc.empty());
  const auto& entry_fields =
      std::get<std::vector<record::NamedField>>(std::get<record::StructType>(entry->definition->kind).fields);
  ASSERT_EQ(entry_fields.size(), 3u);
  for (const record::NamedField& f : entry_fields) {
    EXPECT_FALSE(f.field.doc.empty()) << f.name;
    EXPECT_TRUE(f.field.attributes.empty()) << f.name;
  }
  // Position 1 is context and has to be nullable. Position 2 is the event and has to refer to the
  // SyncEvent type collected above, not to a separate description of it.
  EXPECT_TRUE(std::holds_alternative<record::NullableType>((*entry_fields[1].field.type)->kind));
  EXPECT_EQ(**entry_fields[2].field.type, ref);

  // The envelope is a template, yet its instance for SyncEvent is collected under the plain name
  // RepositorySyncEvent. Its second field is the payload and has to carry the same reference as
  // the log entry.
  record::describe<RepositoryEvent<SyncEvent>>(c);
  const record::NamedType* envelope = c.find("veltrix_lib::ipc::dto::repository_events::RepositorySyncEvent");
  ASSERT_NE(envelope, nullptr);
  const auto& payload =
      std::get<std::vector<record::NamedField>>(std::get<record::StructType>(envelope->definition->kind).fields)[1];
  EXPECT_EQ(**payload.field.type, ref);
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto::sync_events
