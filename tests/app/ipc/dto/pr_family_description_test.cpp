// The typed descriptions of the whole pull-request family, described from their
// descriptors into one collection, as the interface's bindings are generated.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ipc/dto/git_identity.hpp"
#include "app/ipc/dto/github_auth.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/ipc/dto/pr_attribution.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/ipc/dto/pr_files.hpp"
#include "app/ipc/dto/pr_origin.hpp"
#include "app/ipc/dto/pr_outcomes.hpp"
#include "app/ipc/dto/pr_publication.hpp"
#include "app/ipc/dto/pr_pull.hpp"
#include "app/ipc/dto/pr_revert.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/ipc/dto/upstream.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using namespace veltrix::record;
using namespace testing;

enum class Form { record, union_kind, union_status, category };

struct Row {
  std::string_view name;
  std::string_view area;
  Form form;
  bool documented;
  TypeDesc (*describe)(TypeCollection&);
};

template <class T>
constexpr auto of = &Codec<T>::describe;

const std::vector<Row>& family() {
  using namespace pr;
  static const std::vector<Row> rows = {
      {"PrEvent", "pr_events", Form::union_kind, true, of<pr_events::PrEvent>},
      {"PrLogEntryDto", "pr_events", Form::record, true, of<pr_events::PrLogEntryDto>},
      {"PrSummaryDto", "pr", Form::record, true, of<PrSummaryDto>},
      {"PrStateDto", "pr", Form::category, true, of<PrStateDto>},
      {"PrFileSummaryDto", "pr", Form::record, true, of<PrFileSummaryDto>},
      {"PrFileStateDto", "pr", Form::record, true, of<PrFileStateDto>},
      {"PrRegistryFileDto", "pr", Form::record, true, of<PrRegistryFileDto>},
      {"PrCommitDto", "pr", Form::record, true, of<PrCommitDto>},
      {"PrBehindMainDto", "pr", Form::record, true, of<PrBehindMainDto>},
      {"RenamePairDto", "pr", Form::record, true, of<RenamePairDto>},
      {"PrCreateOutcomeDto", "pr", Form::union_kind, true, of<PrCreateOutcomeDto>},
      {"PrUpdateOutcomeDto", "pr", Form::union_kind, true, of<PrUpdateOutcomeDto>},
      {"PrPullOutcomeDto", "pr", Form::union_kind, true, of<PrPullOutcomeDto>},
      {"PrPullPreviewDto", "pr", Form::record, true, of<PrPullPreviewDto>},
      {"PrPreviewFileDto", "pr", Form::record, true, of<PrPreviewFileDto>},
      {"PrPullBlockedFileDto", "pr", Form::record, true, of<PrPullBlockedFileDto>},
      {"PrRewrittenRemoteDto", "pr", Form::record, true, of<PrRewrittenRemoteDto>},
      {"RevertBatchOutcomeDto", "pr", Form::union_kind, true, of<RevertBatchOutcomeDto>},
      {"RevertPathOutcomeDto", "pr", Form::record, true, of<RevertPathOutcomeDto>},
      {"RevertPathResultDto", "pr", Form::category, true, of<RevertPathResultDto>},
      {"PrRevertFailureDto", "pr", Form::record, true, of<PrRevertFailureDto>},
      {"DirtyClassificationDto", "pr", Form::record, true, of<DirtyClassificationDto>},
      {"SkillFileChangeDto", "pr", Form::record, true, of<SkillFileChangeDto>},
      {"UpstreamFileDto", "pr", Form::record, true, of<UpstreamFileDto>},
      {"WorkingFileDto", "pr", Form::record, true, of<WorkingFileDto>},
      {"UpstreamLoadFailure", "upstream", Form::union_kind, false, of<upstream::UpstreamLoadFailure>},
      {"PrPublicationReview", "pr_publication", Form::record, false, of<pr_publication::PrPublicationReview>},
      {"PrPublicationStatus", "pr_publication", Form::category, false, of<pr_publication::PrPublicationStatus>},
      {"PrPublicationOperation", "pr_publication", Form::category, false,
       of<pr_publication::PrPublicationOperation>},
      {"PrPublicationFile", "pr_publication", Form::record, false, of<pr_publication::PrPublicationFile>},
      {"PrPublicationFailure", "pr_publication", Form::category, true, of<pr_publication::PrPublicationFailure>},
      {"PrAttributionSnapshotDto", "pr_attribution", Form::record, false,
       of<pr_attribution::PrAttributionSnapshotDto>},
      {"PrAttributionChoiceDto", "pr_attribution", Form::record, false, of<pr_attribution::PrAttributionChoiceDto>},
      {"PrAttributionCandidateDto", "pr_attribution", Form::record, false,
       of<pr_attribution::PrAttributionCandidateDto>},
      {"PrAttributionSelectionDto", "pr_attribution", Form::record, false,
       of<pr_attribution::PrAttributionSelectionDto>},
      {"PrAttributionSelectionResultDto", "pr_attribution", Form::category, true,
       of<pr_attribution::PrAttributionSelectionResultDto>},
      {"PrAttributedPathDto", "pr_attribution", Form::record, true, of<pr_attribution::PrAttributedPathDto>},
      {"PrCreateSpec", "pr", Form::record, true, of<PrCreateSpec>},
      {"PrBucketSpec", "pr", Form::record, true, of<PrBucketSpec>},
      {"PrUpdateSpec", "pr", Form::record, true, of<PrUpdateSpec>},
      {"PrFileChangeDto", "pr", Form::record, true, of<PrFileChangeDto>},
      {"PrFileOp", "pr", Form::category, true, of<PrFileOp>},
      {"PrPullMainSpec", "pr", Form::record, true, of<PrPullMainSpec>},
      {"PrPullDecisionDto", "pr", Form::record, true, of<PrPullDecisionDto>},
      {"PrPullFileDecisionDto", "pr", Form::category, true, of<PrPullFileDecisionDto>},
      {"GhUserDto", "pr", Form::record, true, of<GhUserDto>},
      {"PatProbeDto", "pr", Form::union_status, true, of<PatProbeDto>},
      {"GithubAccessFailure", "pr", Form::category, true, of<GithubAccessFailure>},
      {"AzureAuthFailure", "pr", Form::category, true, of<AzureAuthFailure>},
      {"AzureConnectionResult", "pr", Form::union_status, false, of<AzureConnectionResult>},
      {"RepoOriginDto", "pr", Form::record, true, of<RepoOriginDto>},
      {"DetectOriginError", "pr", Form::union_kind, true, of<DetectOriginError>},
      {"GithubSignInFailure", "github_auth", Form::category, false, of<github_auth::GithubSignInFailure>},
      {"GitIdentityContext", "git_identity", Form::record, false, of<git_identity::GitIdentityContext>},
      {"GitIdentitySaveResult", "git_identity", Form::union_status, false, of<git_identity::GitIdentitySaveResult>},
  };
  return rows;
}

std::string path_of(const Row& row) {
  return "veltrix_lib::ipc::dto::" + std::string(row.area) + "::" + std::string(row.name);
}

// Every documentation text and field type inside a description, variants included.
void walk(const TypeDesc& definition, std::vector<std::string>& docs, std::vector<TypeDesc>& types,
          std::vector<const FieldDesc*>& fields) {
  auto shape = [&](const FieldsShape& s) {
    if (const auto* named = std::get_if<std::vector<NamedField>>(&s)) {
      for (const NamedField& f : *named) {
        docs.push_back(f.field.doc);
        fields.push_back(&f.field);
        if (f.field.type) types.push_back(**f.field.type);
      }
    }
  };
  if (const auto* s = std::get_if<StructType>(&definition.kind)) shape(s->fields);
  if (const auto* e = std::get_if<EnumType>(&definition.kind)) {
    for (const NamedVariant& v : e->variants) {
      docs.push_back(v.variant.doc);
      shape(v.variant.fields);
    }
  }
}

TEST(PrFamilyDescriptions, EachRecordIsRegisteredOnceInItsFormAndModule) {
  ASSERT_EQ(family().size(), 55u);
  TypeCollection c;
  for (const Row& row : family()) EXPECT_EQ(row.describe(c), by_name(path_of(row))) << row.name;
  const std::size_t registered = c.size();
  for (const Row& row : family()) row.describe(c);
  EXPECT_EQ(c.size(), registered);

  const Attributes snake{{"rename_write", std::string("snake_case")}, {"rename_read", std::string("snake_case")}};
  std::vector<std::string> docs;
  std::vector<TypeDesc> types;
  std::vector<const FieldDesc*> fields;
  for (const Row& row : family()) {
    SCOPED_TRACE(row.name);
    const NamedType* t = c.find(path_of(row));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, row.name);
    EXPECT_EQ(t->module_path, "veltrix_lib::ipc::dto::" + std::string(row.area));
    EXPECT_EQ(t->doc.empty(), !row.documented);
    ASSERT_TRUE(t->definition);
    switch (row.form) {
      case Form::record:
        EXPECT_TRUE(std::holds_alternative<StructType>(t->definition->kind));
        break;
      case Form::union_kind:
      case Form::union_status: {
        Attributes tagged = snake;
        tagged.insert_or_assign("tag", std::string(row.form == Form::union_kind ? "kind" : "status"));
        ASSERT_TRUE(std::holds_alternative<EnumType>(t->definition->kind));
        EXPECT_EQ(std::get<EnumType>(t->definition->kind).attributes, tagged);
        break;
      }
      case Form::category:
        ASSERT_TRUE(std::holds_alternative<EnumType>(t->definition->kind));
        EXPECT_EQ(std::get<EnumType>(t->definition->kind).attributes, snake);
        break;
    }
    docs.push_back(t->doc);
    walk(*t->definition, docs, types, fields);
  }
  for (const FieldDesc* f : fields) EXPECT_FALSE(f->optional);
  for (const std::string& doc : docs) {
    for (std::string_view windows : {"Windows", "PowerShell", "explorer", "Explorer", " PC", "Credential Manager"}) {
      EXPECT_EQ(doc.find(windows), std::string::npos) << doc;
    }
  }
  for (std::string_view element :
       {"pr::PrSummaryDto", "pr::PrFileSummaryDto", "pr::PrCommitDto", "pr::PrPreviewFileDto",
        "pr::PrPullBlockedFileDto", "pr::PrRevertFailureDto", "pr::RevertPathOutcomeDto",
        "pr_attribution::PrAttributedPathDto", "pr_publication::PrPublicationFile",
        "pr_attribution::PrAttributionChoiceDto", "pr_attribution::PrAttributionCandidateDto", "pr::PrBucketSpec",
        "pr::PrFileChangeDto", "pr::PrPullDecisionDto"}) {
    const TypeDesc list = list_desc(by_name("veltrix_lib::ipc::dto::" + std::string(element)));
    EXPECT_NE(std::find(types.begin(), types.end(), list), types.end()) << element;
  }
  EXPECT_EQ(describe<std::vector<pr::PrSummaryDto>>(c), list_desc(by_name("veltrix_lib::ipc::dto::pr::PrSummaryDto")));
}

TEST(PrFamilyDescriptions, UndocumentedRecordsHaveEmptyFieldDocs) {
  TypeCollection c;
  describe<git_identity::GitIdentityContext>(c);
  describe<pr::AzureConnectionResult>(c);
  for (std::string_view path : {"veltrix_lib::ipc::dto::git_identity::GitIdentityContext",
                                "veltrix_lib::ipc::dto::pr::AzureConnectionResult"}) {
    SCOPED_TRACE(path);
    const NamedType* t = c.find(path);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->doc, "");
    std::vector<std::string> docs;
    std::vector<TypeDesc> types;
    std::vector<const FieldDesc*> fields;
    walk(*t->definition, docs, types, fields);
    for (const std::string& doc : docs) EXPECT_EQ(doc, "");
  }
  // Documentation sits where the records' meaning needs it, and nowhere else.
  describe<pr::AzureAuthFailure>(c);
  describe<github_auth::GithubSignInFailure>(c);
  describe<git_identity::GitIdentitySaveResult>(c);
  describe<upstream::UpstreamLoadFailure>(c);
  auto documented = [&](std::string_view path) {
    std::vector<std::string_view> names;
    const NamedType* t = c.find(path);
    EXPECT_NE(t, nullptr) << path;
    if (!t) return names;
    for (const NamedVariant& v : std::get<EnumType>(t->definition->kind).variants) {
      if (!v.variant.doc.empty()) names.push_back(v.name);
    }
    return names;
  };
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(documented("veltrix_lib::ipc::dto::pr::AzureAuthFailure"),
            (Names{"MissingCredential", "WindowsAccount", "NotAccepted", "Rejected", "Storage", "RepositoryUnavailable",
                   "ConnectionReset", "ConnectionRefused", "HostNotFound", "TimedOut", "ServerError"}));
  EXPECT_EQ(documented("veltrix_lib::ipc::dto::github_auth::GithubSignInFailure"),
            (Names{"Storage", "SessionIncomplete", "ConnectionReset", "ConnectionRefused", "HostNotFound", "TimedOut",
                   "ServerError"}));
  EXPECT_EQ(documented("veltrix_lib::ipc::dto::git_identity::GitIdentitySaveResult"), (Names{"Unavailable", "Failed"}));
  EXPECT_EQ(documented("veltrix_lib::ipc::dto::upstream::UpstreamLoadFailure"),
            (Names{"Git", "ConnectionReset", "ConnectionRefused", "HostNotFound", "TimedOut", "ServerError"}));
}

// The names of the fields, or variants, of `path` whose documentation is not empty.
std::vector<std::string> documented_members(const TypeCollection& c, std::string_view path) {
  std::vector<std::string> names;
  const NamedType* t = c.find(path);
  EXPECT_NE(t, nullptr) << path;
  if (!t || !t->definition) return names;
  if (const auto* s = std::get_if<StructType>(&t->definition->kind)) {
    for (const NamedField& f : std::get<std::vector<NamedField>>(s->fields)) {
      if (!f.field.doc.empty()) names.push_back(f.name);
    }
  }
  if (const auto* e = std::get_if<EnumType>(&t->definition->kind)) {
    for (const NamedVariant& v : e->variants) {
      if (!v.variant.doc.empty()) names.push_back(v.name);
    }
  }
  return names;
}

TEST(PrFamilyDescriptions, PublicationAndAttributionDocsSitWhereTheyAreNeeded) {
  TypeCollection c;
  for (const Row& row : family()) row.describe(c);
  using Names = std::vector<std::string>;
  const std::string pub = "veltrix_lib::ipc::dto::pr_publication::";
  const std::string attr = "veltrix_lib::ipc::dto::pr_attribution::";
  EXPECT_EQ(documented_members(c, pub + "PrPublicationReview"), Names{"operation"});
  EXPECT_EQ(documented_members(c, pub + "PrPublicationFile"), Names{"confirmed"});
  EXPECT_EQ(documented_members(c, pub + "PrPublicationStatus"), Names{});
  EXPECT_EQ(documented_members(c, pub + "PrPublicationOperation"), Names{});
  EXPECT_EQ(documented_members(c, pub + "PrPublicationFailure"),
            (Names{"Rejected", "NotFound", "RateLimit", "Network", "ConnectionReset", "ConnectionRefused",
                   "HostNotFound", "TimedOut", "ServerError", "RepositoryChanged", "Unavailable", "AccessRequired",
                   "IdentityUnreadable", "Busy", "RepositoryUnavailable", "Validation", "Storage", "Git"}));
  EXPECT_EQ(documented_members(c, attr + "PrAttributionSnapshotDto"), Names{"reconciled"});
  EXPECT_EQ(documented_members(c, attr + "PrAttributionChoiceDto"), Names{"revision"});
  EXPECT_EQ(documented_members(c, attr + "PrAttributionCandidateDto"), Names{});
  EXPECT_EQ(documented_members(c, attr + "PrAttributionSelectionResultDto"), Names{});
  EXPECT_EQ(documented_members(c, attr + "PrAttributedPathDto"), Names{});

  // Only `hold_failed` of the outcomes carries a mark: defaulted on input.
  const auto& created = std::get<EnumType>(c.find("veltrix_lib::ipc::dto::pr::PrCreateOutcomeDto")->definition->kind);
  ASSERT_EQ(created.variants.size(), 9u);
  EXPECT_EQ(created.variants[6].name, "Created");
  const auto& fields = std::get<std::vector<NamedField>>(created.variants[6].variant.fields);
  EXPECT_EQ(fields[1].name, "hold_failed");
  EXPECT_EQ(fields[1].field.attributes, (Attributes{{"default", true}}));
  EXPECT_EQ(**fields[1].field.type, list_desc(primitive(Primitive::u32)));
  const auto& updated = std::get<EnumType>(c.find("veltrix_lib::ipc::dto::pr::PrUpdateOutcomeDto")->definition->kind);
  ASSERT_EQ(updated.variants.size(), 10u);
  EXPECT_EQ(updated.variants[8].name, "Completed");
}

TEST(PrFamilyDescriptions, OptionalKeysCarryTheirMarks) {
  TypeCollection c;
  describe<pr::RepoOriginDto>(c);
  const auto& fields =
      std::get<std::vector<NamedField>>(std::get<StructType>(c.find("veltrix_lib::ipc::dto::pr::RepoOriginDto")
                                                                 ->definition->kind)
                                            .fields);
  EXPECT_EQ(fields[0].field.attributes, (Attributes{{"default", true}}));
  EXPECT_EQ(**fields[0].field.type, nullable(text_desc()));
  for (std::size_t i = 1; i < fields.size(); ++i) EXPECT_TRUE(fields[i].field.attributes.empty());
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
