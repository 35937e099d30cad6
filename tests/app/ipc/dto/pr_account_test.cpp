// Account, origin, git-identity and upstream-failure records: their exact texts, the
// bare strings of the categories, and the tagged unit failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ipc/dto/git_identity.hpp"
#include "app/ipc/dto/github_auth.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/ipc/dto/pr_origin.hpp"
#include "app/ipc/dto/upstream.hpp"
#include "core/json/writer.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using pr::AzureAuthFailure;
using pr::PatProbeDto;

// Pins the key names, key order and category words of the JSON text. Each row builds a record
// around one chosen alternative, serializes it at once and keeps the result beside its literal, so
// a renamed field or a reordered member shows up as a text mismatch.
TEST(AccountRecords, GoldenTexts) {
  // The empty second member leaves no key at all in the goldens below, which go straight from
  // account_id to login. That differs from the azure_url of RepoOriginDto, where an empty optional
  // is written as null.
  const pr::GhUserDto user{"u1", std::nullopt, "octo", "https://a.test/o.png"};
  using git_identity::GitIdentitySaveResult;
  // The text is owned because the serializer's result is a temporary; the golden can be a view
  // because it points at a string literal.
  struct Case {
    std::string text;
    std::string_view golden;
  };
  const std::vector<Case> cases = {
      {record::to_json_text(PatProbeDto{PatProbeDto::SignedOut{}}), R"({"status":"signed_out"})"},
      {record::to_json_text(PatProbeDto{PatProbeDto::ConnectionIncomplete{}}), R"({"status":"connection_incomplete"})"},
      {record::to_json_text(PatProbeDto{PatProbeDto::Invalid{}}), R"({"status":"invalid"})"},
      {record::to_json_text(PatProbeDto{PatProbeDto::Unreachable{github_auth::GithubSignInFailure::RateLimit}}),
       R"({"status":"unreachable","reason":"rate_limit"})"},
      {record::to_json_text(PatProbeDto{PatProbeDto::GithubFailure{pr::GithubAccessFailure::NotFound}}),
       R"({"status":"github_failure","reason":"not_found"})"},
      {record::to_json_text(PatProbeDto{PatProbeDto::AzureFailure{AzureAuthFailure::MissingCredential}}),
       R"({"status":"azure_failure","reason":"missing_credential"})"},
      {record::to_json_text(PatProbeDto{PatProbeDto::Confirmed{user}}),
       R"({"status":"confirmed","user":{"account_id":"u1","login":"octo","avatar_url":"https://a.test/o.png"}})"},
      {record::to_json_text(pr::AzureConnectionResult{pr::AzureConnectionResult::Connected{user}}),
       R"({"status":"connected","user":{"account_id":"u1","login":"octo","avatar_url":"https://a.test/o.png"}})"},
      {record::to_json_text(pr::AzureConnectionResult{pr::AzureConnectionResult::Failed{AzureAuthFailure::Rejected}}),
       R"({"status":"failed","reason":"rejected"})"},
      {record::to_json_text(GitIdentitySaveResult{GitIdentitySaveResult::Saved{"A <a@x>", "C <c@x>"}}),
       R"({"status":"saved","author":"A <a@x>","committer":"C <c@x>"})"},
      {record::to_json_text(GitIdentitySaveResult{GitIdentitySaveResult::Invalid{}}), R"({"status":"invalid"})"},
      {record::to_json_text(pr::RepoOriginDto{std::nullopt, "acme", "prompts", "main"}),
       R"({"azure_url":null,"owner":"acme","repo":"prompts","default_branch":"main"})"},
      {record::to_json_text(pr::RepoOriginDto{"https://tfs.test/c/p/_git/r", "p", "r", "main"}),
       R"({"azure_url":"https://tfs.test/c/p/_git/r","owner":"p","repo":"r","default_branch":"main"})"},
      {record::to_json_text(AzureAuthFailure::GcmMissing), R"("gcm_missing")"},
      {record::to_json_text(AzureAuthFailure::WindowsAccount), R"("windows_account")"},
      {record::to_json_text(github_auth::GithubSignInFailure::SessionIncomplete), R"("session_incomplete")"},
      {record::to_json_text(github_auth::GithubSignInFailure::RateLimit), R"("rate_limit")"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run reports
  // each differing text.
  for (const Case& c : cases) EXPECT_EQ(c.text, c.golden);
}

// Walks the numeric values of both enums, so it ties each number to its word. Swapping two
// enumerators fails here even when both words are still correct.
TEST(AccountRecords, TheCategoriesKeepTheirOrder) {
  std::vector<std::string> azure;
  // The bound names the last category. The expected list has 14 words, so Busy has to be 13; a
  // category appended after it needs both a new bound and a new word.
  for (int i = 0; i <= static_cast<int>(AzureAuthFailure::Busy); ++i) {
    azure.push_back(record::to_json_text(static_cast<AzureAuthFailure>(i)));
  }
  EXPECT_EQ(azure, (std::vector<std::string>{
                       R"("missing_credential")", R"("windows_account")", R"("not_accepted")", R"("rejected")",
                       R"("forbidden")", R"("not_found")", R"("network")", R"("certificate")", R"("storage")",
                       R"("gcm_missing")", R"("cancelled")", R"("repository_changed")",
                       R"("repository_unavailable")", R"("busy")"}));
  std::vector<std::string> sign_in;
  // Same walk for the sign-in failures: InvalidInput closes the range at 13, again 14 words. The
  // two enums share words such as "rejected" and "busy" but at different positions, 3 and 13 there
  // against 0 and 11 here.
  for (int i = 0; i <= static_cast<int>(github_auth::GithubSignInFailure::InvalidInput); ++i) {
    sign_in.push_back(record::to_json_text(static_cast<github_auth::GithubSignInFailure>(i)));
  }
  EXPECT_EQ(sign_in, (std::vector<std::string>{
                         R"("rejected")", R"("forbidden")", R"("not_found")", R"("missing_scope")", R"("network")",
                         R"("certificate")", R"("rate_limit")", R"("invalid_response")", R"("storage")",
                         R"("session_incomplete")", R"("repository_changed")", R"("busy")", R"("unavailable")",
                         R"("invalid_input")"}));
}

// Goes through the value form instead of the direct text. There the keys come out in alphabetical
// order, so "host" and "branch" stand before "kind".
TEST(AccountRecords, DetectOriginErrorsSortTheirKeysAsValues) {
  namespace d = veltrix_lib::git::detect_origin_error;
  // Takes the error by value so that each alternative converts implicitly at the call and can then
  // be moved into the DTO wrapper.
  auto value_text = [](veltrix_lib::git::DetectOriginError e) {
    return veltrix::json::write_compact(record::to_value(pr::DetectOriginError{std::move(e)}));
  };
  EXPECT_EQ(value_text(d::Unavailable{}), R"({"kind":"unavailable"})");
  EXPECT_EQ(value_text(d::NotGitRepo{}), R"({"kind":"not_git_repo"})");
  EXPECT_EQ(value_text(d::NoOrigin{}), R"({"kind":"no_origin"})");
  // The snake-case name splits at each capital letter, so NotGitHub becomes "not_git_hub" and not
  // "not_github".
  EXPECT_EQ(value_text(d::NotGitHub{"gitlab.example"}), R"({"host":"gitlab.example","kind":"not_git_hub"})");
  EXPECT_EQ(value_text(d::DefaultBranchNotMain{"develop"}), R"({"branch":"develop","kind":"default_branch_not_main"})");
}

TEST(UpstreamLoadFailureRecord, EveryKindIsOneKindKey) {
  using F = upstream::UpstreamLoadFailure;
  // The rows stand in the order of the variant's alternatives, because the loop compares the row
  // number with the active index.
  const std::vector<std::pair<F, std::string_view>> kinds = {
      {{F::SignedOut{}}, "signed_out"},   {{F::MissingCredential{}}, "missing_credential"},
      {{F::Rejected{}}, "rejected"},      {{F::Forbidden{}}, "forbidden"},
      {{F::NotFound{}}, "not_found"},     {{F::Network{}}, "network"},
      {{F::Certificate{}}, "certificate"}, {{F::Storage{}}, "storage"},
      {{F::GcmMissing{}}, "gcm_missing"}, {{F::RateLimited{}}, "rate_limited"},
      {{F::InvalidResponse{}}, "invalid_response"}, {{F::RepositoryChanged{}}, "repository_changed"},
      {{F::Unavailable{}}, "unavailable"}, {{F::Git{}}, "git"},
      {{F::ConnectionReset{}}, "connection_reset"}, {{F::ConnectionRefused{}}, "connection_refused"},
      {{F::HostNotFound{}}, "host_not_found"}, {{F::TimedOut{}}, "timed_out"},
      {{F::ServerError{}}, "server_error"},
  };
  // Equal sizes together with the index check in the loop mean that each alternative has exactly
  // one row. A new alternative without a row stops the test here.
  ASSERT_EQ(kinds.size(), std::variant_size_v<decltype(F::value)>);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto& [failure, name] = kinds[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(failure.value.index(), i);
    // For the name "network" this gives {"kind":"network"}. None of these alternatives carries a
    // payload, so the whole record is that one key.
    const std::string golden = R"({"kind":")" + std::string(name) + R"("})";
    EXPECT_EQ(record::to_json_text(failure), golden);
    // With a single key there is nothing to sort, so the value form must give the same text as the
    // direct one.
    EXPECT_EQ(veltrix::json::write_compact(record::to_value(failure)), golden);
  }
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
