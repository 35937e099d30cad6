// Repository-change records: their exact texts, the bare failure codes and the
// outcomes' entry counts, and the origin filled from the origin reader's value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ipc/dto/repository_change.hpp"
#include "core/json/writer.hpp"

namespace veltrix_lib::ipc::dto::repository_change {
namespace {

namespace record = veltrix::record;

// Texts are compared whole, so a renamed key, a reordered member or a different tag each breaks a
// row. The tagged records put `kind` first and their members beside it; a variant without members,
// such as NotCommitted, comes out as the tag alone. The failure codes are no objects at all but
// plain JSON strings, quotes included.
TEST(RepositoryChangeRecords, GoldenTexts) {
  using Outcome = RepositoryChangeOutcomeDto;
  using Result = RepositoryChangeResultDto;
  // The converted origin does not keep the order of the reader's value: the optional given last
  // here is written first, as `"azure_url":null`, and is not left out when empty.
  const pr::RepoOriginDto github =
      pr::repo_origin_dto(veltrix_lib::git::RepoOrigin{"acme", "prompts", "main", std::nullopt});
  struct Case {
    // Owned, because the text is produced at run time; the golden side can be a view since it
    // points at string literals.
    std::string text;
    std::string_view golden;
  };
  const std::vector<Case> cases = {
      {record::to_json_text(RepositoryChangePreviewDto{"0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a", "/data/b", github, 0}),
       R"({"id":"0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a","path":"/data/b",)"
       R"("origin":{"azure_url":null,"owner":"acme","repo":"prompts","default_branch":"main"},"target_count":0})"},
      {record::to_json_text(Result{Result::Activated{"/data/b"}}), R"({"kind":"activated","path":"/data/b"})"},
      {record::to_json_text(Result{Result::RecoveryRequired{"/data/b"}}),
       R"({"kind":"recovery_required","path":"/data/b"})"},
      {record::to_json_text(Outcome{Outcome::NotCommitted{}}), R"({"kind":"not_committed"})"},
      {record::to_json_text(Outcome{Outcome::Unknown{}}), R"({"kind":"unknown"})"},
      {record::to_json_text(Outcome{Outcome::Selected{"/data/b", false}}),
       R"({"kind":"selected","path":"/data/b","recovery_required":false})"},
      {record::to_json_text(RepositoryChangeFailureDto::InvalidCandidate), R"("invalid_candidate")"},
      {record::to_json_text(RepositoryChangeFailureDto::Changed), R"("changed")"},
      {record::to_json_text(RepositoryChangeFailureDto::Unavailable), R"("unavailable")"},
      {record::to_json_text(RepositoryChangeFailureDto::Storage), R"("storage")"},
      // The error value travels in its value form: still the bare string.
      {veltrix::json::write_compact(record::to_value(RepositoryChangeFailureDto::Changed)), R"("changed")"},
  };
  // EXPECT lets the loop go on, so one run reports each text that differs.
  for (const Case& c : cases) EXPECT_EQ(c.text, c.golden);
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto::repository_change
