// The creation flow on a bound clone against the GitHub stand-in, for the failures whose
// message the interface never sees: main missing from the service, and a branch name
// already taken; both before any write.
#include "app/pr/create/run.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "app/pr/create/create_fixture.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/repository/access.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::create {
namespace {

using polling::fixture::PollFixture;
namespace hosting = veltrix::testing::hosting;
using Result = std::expected<ipc::dto::pr::PrCreateOutcomeDto, PublicationError>;

class CreationFlow : public ::testing::Test {
 protected:
  CreationFlow() {
    // The prompt is on disk before the clone is mounted and bound, and its slug is the one that
    // the Create change in create() names.
    veltrix::testing::write_file(f.fetch.clone() / "prompts/new.md",
                                 "---\nslug: new\ntitle: T\ndescription: D\n---\n\nB\n");
    f.fetch.repos().git(f.fetch.clone(), {"config", "user.name", "Ann"});
    f.fetch.repos().git(f.fetch.clone(), {"config", "user.email", "ann@example.com"});
    f.mount();
    f.bind();
    // check_attribution reports refresh_required while this flag is unset, so it is set here to
    // keep the runs on the failure under test.
    f.runtime->lock().value()->attribution_reconciled = true;
    f.stand_in.on("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":5000}}})"));
  }

  // Takes the read lease and the session stamp from the bound app first and hands both to the run.
  // A setup problem throws from value() and so cannot pass for a PublicationError.
  Result create() {
    ipc::dto::pr::PrBucketSpec bucket;
    bucket.title = "Add new";
    bucket.file_changes.push_back(
        {ipc::dto::ArtifactIdDto{ipc::dto::ArtifactIdDto::Prompt{"new"}}, ipc::dto::pr::PrFileOp::Create});
    ipc::dto::pr::PrCreateSpec spec{{bucket}, false};
    auto lease = repository_access::read_lease(f.app()).value();
    const SessionStamp stamp = session_stamp(f.app()).value();
    return testing::run_task(f.app(), run_pr_create(f.app(), std::move(spec), std::move(lease), stamp));
  }

  // Any recorded request other than a GET counts as a write, so the answer is meaningful only
  // after create() has returned.
  bool wrote() {
    for (const auto& request : f.stand_in.requests()) {
      if (request.method != "GET") return true;
    }
    return false;
  }

  PollFixture f;
};

// The 404 covers every branch lookup of the repository, main included. The expected text wraps the
// inner validation message in the step that failed, and the service's own "Branch not found" does
// not appear in it.
TEST_F(CreationFlow, NoMainOnTheServiceIsAValidationFailureNamingMainsTip) {
  f.stand_in.on([](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (!request.target.starts_with("/repos/o/r/branches/")) return std::nullopt;
    return hosting::respond(404, R"({"message":"Branch not found"})");
  });
  EXPECT_THAT(create(), veltrix::testing::FailsWith(PublicationError{PublicationError::Repository{
                            ipc::dto::pr_publication::PrPublicationFailure::Validation,
                            "Could not read main's tip SHA: validation: Origin has no `main` branch."}}));
  EXPECT_FALSE(wrote());
}

// The same 200 answers every branch lookup, so main's tip reads as abc and the newly generated
// name then looks taken as well.
TEST_F(CreationFlow, ATakenBranchNameIsAValidationFailureNamingIt) {
  f.stand_in.on([](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (!request.target.starts_with("/repos/o/r/branches/")) return std::nullopt;
    return hosting::respond(200, R"({"commit":{"sha":"abc"}})");
  });
  const Result result = create();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ipc::dto::pr_publication::PrPublicationFailure::Validation);
  // The eight hex digits differ on each run, so only their shape can be matched; "Add new" becomes
  // the add-new part.
  EXPECT_TRUE(std::regex_match(result.error().message(),
                               std::regex("validation: Branch `veltrix/ann/add-new-[0-9a-f]{8}` already exists "
                                          "\\(UUID collision\\)\\.")))
      << result.error().message();
  EXPECT_FALSE(wrote());
}

}  // namespace
}  // namespace veltrix_lib::pr::create
