// Typed descriptions of the pull-request event, its log row and the records they
// carry, as the interface's bindings receive them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ipc/dto/pr_events.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using namespace veltrix::record;
using namespace testing;

// Records are registered under their full C++ path, so these prefixes must follow the namespaces
// if those move.
const std::string kPr = "veltrix_lib::ipc::dto::pr::";
const std::string kEvents = "veltrix_lib::ipc::dto::pr_events::";
// Variant names are written and read in snake case under the key `kind`, so SetupCleared travels
// as `{"kind":"setup_cleared"}`.
const Attributes kSnakeTagged{{"rename_write", std::string("snake_case")},
                              {"rename_read", std::string("snake_case")},
                              {"tag", std::string("kind")}};

// Looks a record up by its full path. A missing one is recorded as a failure and replaced by an
// empty static, which keeps the returned reference valid and lets the test go on.
const NamedType& registered(const TypeCollection& c, const std::string& path) {
  const NamedType* t = c.find(path);
  EXPECT_NE(t, nullptr) << path;
  static const NamedType none;
  return t ? *t : none;
}

// Gives an empty list when the type has no definition or is not a struct, so callers check the
// size before indexing. A struct whose fields are not in the named form makes std::get throw.
const std::vector<NamedField>& fields_of(const NamedType& t) {
  static const std::vector<NamedField> none;
  if (!t.definition || !std::holds_alternative<StructType>(t.definition->kind)) return none;
  return std::get<std::vector<NamedField>>(std::get<StructType>(t.definition->kind).fields);
}

TEST(PrEventDescription, TwentyEightTaggedVariantsWithoutFieldAttributes) {
  TypeCollection c;
  // describe does two jobs: it adds the definition to `c` and returns a reference by name. The
  // lookup below depends on this call coming first.
  EXPECT_EQ(describe<pr_events::PrEvent>(c), by_name(kEvents + "PrEvent"));
  const NamedType& t = registered(c, kEvents + "PrEvent");
  EXPECT_EQ(t.name, "PrEvent");
  EXPECT_EQ(t.module_path, "veltrix_lib::ipc::dto::pr_events");
  EXPECT_FALSE(t.doc.empty());
  ASSERT_TRUE(t.definition);
  const EnumType& e = std::get<EnumType>(t.definition->kind);
  EXPECT_EQ(e.attributes, kSnakeTagged);
  // Declaration order, which the numeric indexes further down rely on: 0 is SetupComplete, 11
  // PrPolledStateChanged, 19 PrPullBlocked and 24 PrRevertBatch.
  const std::vector<std::string_view> names = {
      "SetupComplete", "SetupCleared", "SetupInterrupted", "AuthInvalidated", "PrCreated", "PrUpdated", "PrClosed",
      "PrExternallyClosed", "PrMerged", "PrReopened", "PrPushFailed", "PrPolledStateChanged", "PrPolledFailed",
      "PrConflictDetected", "PrConflictResolved", "PrPullStarted", "PrPullHeadAdvanced", "PrPullCompleted",
      "PrPullConflict", "PrPullBlocked", "PrPullMainAdvancedDuringPull", "PrPullPartialFailure",
      "PrPullLocalCommitsBlocked", "PrPullRealigned", "PrRevertBatch", "PrMainAdvanced", "PrRefreshing",
      "PrRefreshComplete"};
  // Must stop the test on a mismatch, because the loop indexes the variants by the length of
  // `names`.
  ASSERT_EQ(e.variants.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(e.variants[i].name, names[i]);
    EXPECT_FALSE(e.variants[i].variant.doc.empty());
    // Variants that hold no named fields are skipped, so just their name and doc are checked.
    if (const auto* fields = std::get_if<std::vector<NamedField>>(&e.variants[i].variant.fields)) {
      for (const NamedField& f : *fields) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(f.field.attributes.empty());
        // A field that may be empty is described by a nullable type, not by this mark: `old_state`
        // below is nullable and still not optional.
        EXPECT_FALSE(f.field.optional);
        EXPECT_FALSE(f.field.doc.empty());
      }
    }
  }
  // Index 1 is `old_state`, which may be null, and index 2 is the new state, which may not.
  const auto& changed = std::get<std::vector<NamedField>>(e.variants[11].variant.fields);
  EXPECT_EQ(changed[1].name, "old_state");
  EXPECT_EQ(**changed[1].field.type, nullable(by_name(kPr + "PrStateDto")));
  EXPECT_EQ(**changed[2].field.type, by_name(kPr + "PrStateDto"));
  // The records of list fields are described through the list form.
  const auto& blocked = std::get<std::vector<NamedField>>(e.variants[19].variant.fields);
  EXPECT_EQ(**blocked[0].field.type, list_desc(by_name(kPr + "PrPullBlockedFileDto")));
  // `failed` is the third field, after the `restored` and `deleted` counts.
  const auto& reverted = std::get<std::vector<NamedField>>(e.variants[24].variant.fields);
  EXPECT_EQ(**reverted[2].field.type, list_desc(by_name(kPr + "PrRevertFailureDto")));
  EXPECT_EQ(**std::get<std::vector<NamedField>>(e.variants[0].variant.fields)[0].field.type,
            by_name(kPr + "GhUserDto"));
}

TEST(PrEventDescription, TheLogRowAndTheEnvelopeReferToTheEvent) {
  TypeCollection c;
  describe<pr_events::PrLogEntryDto>(c);
  const NamedType& row = registered(c, kEvents + "PrLogEntryDto");
  EXPECT_FALSE(row.doc.empty());
  const auto& fields = fields_of(row);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "at");
  EXPECT_EQ(**fields[1].field.type, by_name(kEvents + "PrEvent"));
  EXPECT_EQ(fields[2].name, "context_summary");
  for (const NamedField& f : fields) EXPECT_FALSE(f.field.doc.empty()) << f.name;

  // The template instance is registered as RepositoryPrEvent in the `repository_events` namespace,
  // so it is looked up by that name and not by its C++ spelling.
  describe<RepositoryEvent<pr_events::PrEvent>>(c);
  const auto& envelope = fields_of(registered(c, "veltrix_lib::ipc::dto::repository_events::RepositoryPrEvent"));
  ASSERT_EQ(envelope.size(), 2u);
  EXPECT_EQ(**envelope[1].field.type, by_name(kEvents + "PrEvent"));
}

TEST(PrEventDescription, SummaryAndUserMarks) {
  TypeCollection c;
  // Describing the list also registers the element and the records inside it, which is why
  // PrFileSummaryDto can be looked up below without a describe call of its own. GhUserDto is
  // described separately.
  EXPECT_EQ(describe<std::vector<pr::PrSummaryDto>>(c), list_desc(by_name(kPr + "PrSummaryDto")));
  describe<pr::GhUserDto>(c);
  // `defaulted` marks a field that has a default, while `omitted` adds a skip condition for an
  // empty value. The pull-request fixture agrees with the first: its unset `registry` is still
  // written, as null.
  const Attributes defaulted{{"default", true}};
  const Attributes omitted{{"default", true}, {"skip_if", std::string("is_none")}};
  struct Row {
    std::string record;
    std::vector<std::pair<std::string_view, Attributes>> fields;
  };
  // Fields are compared by index, so the rows list them in member order, and a reordered record
  // fails even with the same names.
  for (const Row& r : std::vector<Row>{
           {"PrSummaryDto",
            {{"number", {}}, {"title", {}}, {"body", {}}, {"state", {}}, {"files", {}}, {"registry", defaulted},
             {"memory_meta", defaulted}, {"workflow_types", defaulted}, {"workflow_denylist", defaulted},
             {"origins", defaulted}, {"branch", {}}, {"created_at", {}}, {"html_url", {}}}},
           {"GhUserDto", {{"account_id", omitted}, {"display_name", omitted}, {"login", {}}, {"avatar_url", {}}}},
           {"PrFileSummaryDto", {{"artifact_id", {}}, {"relative_path", {}}, {"last_pushed_sha", {}},
                                 {"has_pending_update", {}}}},
       }) {
    SCOPED_TRACE(r.record);
    const NamedType& t = registered(c, kPr + r.record);
    EXPECT_EQ(t.module_path, "veltrix_lib::ipc::dto::pr");
    EXPECT_FALSE(t.doc.empty());
    const auto& fields = fields_of(t);
    // Guards the loop below, which indexes both lists by the size of the first. It also stops here
    // when fields_of returned its empty fallback.
    ASSERT_EQ(fields.size(), r.fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(fields[i].name);
      EXPECT_EQ(fields[i].name, r.fields[i].first);
      EXPECT_EQ(fields[i].field.attributes, r.fields[i].second);
      EXPECT_FALSE(fields[i].field.optional);
      EXPECT_FALSE(fields[i].field.doc.empty());
    }
  }
  // Positions come from the table above: 4 is `files` and 5 is `registry`. The list and the
  // nullable wrapper refer to their records by name instead of repeating the definitions.
  const auto& summary = fields_of(registered(c, kPr + "PrSummaryDto"));
  EXPECT_EQ(**summary[4].field.type, list_desc(by_name(kPr + "PrFileSummaryDto")));
  EXPECT_EQ(**summary[5].field.type, nullable(by_name(kPr + "PrRegistryFileDto")));
  const auto& user = fields_of(registered(c, kPr + "GhUserDto"));
  EXPECT_EQ(**user[0].field.type, nullable(text_desc()));
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
