// The inspection of a pending publication through the Azure DevOps stand-in: the head
// search by source branch, the branch tip and the file reads of an applied create.
#include "app/pr/publication/inspect.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/data/workspace_state.hpp"
#include "app/git/stored_credential.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/pr_state.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/repository/access.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "core/content_hash.hpp"
#include "core/form_urlencoded.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/devops_stand_in.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::publication::inspect {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using ipc::dto::pr_publication::PrPublicationOperation;
using ipc::dto::pr_publication::PrPublicationStatus;
using veltrix::azure_devops::testing::kRepositoryPath;

// One id serves as the bound account, the signed-in user, the author of the pull request and the
// id of the intent. The first three have to agree for the pull request to count as the user's own.
constexpr std::string_view kUser = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
constexpr std::string_view kRepositoryId = "7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
constexpr std::string_view kBranch = "veltrix/user1/fix-typo";
const std::string kApproved = "approved\n";
// A made-up id of 40 characters, the length of a SHA-1 object name. It only has to link the item
// answer to the blob request.
const std::string kBlobId(40, 'c');

// The exact request target for a file's metadata on the publication branch. The path gets a
// leading slash before it is encoded, so prompts/a.md is sent as %2Fprompts%2Fa.md. The order and
// spelling of the parameters matter, because the answers are registered under the full target.
std::string item(std::string_view path) {
  return std::string(kRepositoryPath) + "/items?path=" + veltrix::form_urlencoded("/" + std::string(path)) +
         "&versionDescriptor.version=" + veltrix::form_urlencoded(kBranch) +
         "&versionDescriptor.versionType=branch&%24format=json&api-version=7.0";
}

// A create was recorded but its outcome was not. The server has the pull request and the branch
// holds the approved files, so the inspection must report it as applied, attribute the file to the
// pull request and remove the pending record.
TEST(PublicationInspection, AnAppliedCreateThroughAzureDevOpsIsSettled) {
  testing::TestApp test_app;
  lib::App& app = test_app.app();
  veltrix::testing::GitRepos repos;
  veltrix::testing::TempDir profile;
  veltrix::azure_devops::testing::DevOpsStandIn ado;
  // The clone has contexts/a.md but neither of the prompts files, so their confirmation has to
  // come from the server and not from the working tree.
  const fs::path clone = repos.published_clone({{"contexts/a.md", "a\n"}});
  repos.git(clone, {"remote", "set-url", "origin", ado.clone_url()});
  veltrix::testing::answer_credential(repos, "username=ann\npassword=s3cret\n");
  auto runtime = app.manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(profile / "pr-state.json", profile / "pr-log.json", profile / "rename-ledger.json")));
  app.manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(clone).value()));
  const git::RepoOrigin origin{"proj", "repo", "main", ado.clone_url()};
  fs::path state;
  {
    auto held = runtime->lock().value();
    const VerifiedAccount account{ipc::dto::pr::GhUserDto{std::string(kUser), "Ann", std::string(kUser), ""},
                                  std::string(kRepositoryId)};
    ASSERT_TRUE(session::bind_session_clone(*held, origin, clone));
    ASSERT_TRUE(attribution_scope::bind_attribution_scope(*held, origin, clone, account));
    // Read after both bindings and copied out before the lock is released, so the intent is
    // planted in the file the session uses. The block also ends the lock before any task runs.
    state = held->state_path;
  }
  Intent intent;
  intent.id = std::string(kUser);
  intent.operation = PrPublicationOperation::Create;
  intent.branch = std::string(kBranch);
  // One file with content and one deletion, which has no exact hash. Each needs a different proof
  // on the branch: matching bytes for the first, absence for the second.
  intent.files = {PlannedFile{"prompts/a.md", veltrix::sha256_hex(kApproved), veltrix::file_hash_for_sync(kApproved)},
                  PlannedFile{"prompts/gone.md", std::nullopt, veltrix::file_hash_for_sync("")}};
  ASSERT_TRUE(begin_publication(state, intent));

  // The source branch, the author and the repository tie this pull request to the intent. The
  // intent is given no number, so 7 can only be learned from here.
  const std::string pull = R"({"pullRequestId":7,"title":"T","status":"active","sourceRefName":"refs/heads/)" +
                           std::string(kBranch) + R"(","targetRefName":"refs/heads/main","creationDate":"d",)"
                           R"("createdBy":{"id":")" + std::string(kUser) + R"(","displayName":"Ann"},)"
                           R"("repository":{"id":")" + std::string(kRepositoryId) + R"("}})";
  ado.server.on("GET", "/tfs/coll/_apis/connectionData?api-version=7.0-preview",
                hosting::respond(200, R"({"authenticatedUser":{"id":")" + std::string(kUser) + R"(","displayName":"Ann"}})"));
  ado.server.on("GET", std::string(kRepositoryPath) + "?api-version=7.0",
                hosting::respond(200, R"({"id":")" + std::string(kRepositoryId) + R"(","name":"repo","defaultBranch":"refs/heads/main"})"));
  // The search covers pull requests in all states, so one that was closed in the meantime would be
  // found too. The single entry is far below the page size of 100, and no second page is scripted.
  ado.server.on("GET", std::string(kRepositoryPath) +
                           "/pullrequests?searchCriteria.status=all&searchCriteria.sourceRefName=" +
                           veltrix::form_urlencoded("refs/heads/" + std::string(kBranch)) +
                           "&%24top=100&%24skip=0&api-version=7.0",
                hosting::respond(200, R"({"value":[)" + pull + "]}"));
  // The filter leaves out the `refs/` prefix, while the name in the answer has it.
  ado.server.on("GET", std::string(kRepositoryPath) + "/refs?filter=" + veltrix::form_urlencoded("heads/" + std::string(kBranch)) +
                           "&%24top=1000&api-version=7.0",
                hosting::respond(200, R"({"value":[{"name":"refs/heads/)" + std::string(kBranch) + R"(","objectId":")" +
                                          std::string(40, 'a') + R"("}]})"));
  // A file read takes two requests: the item answer gives the object id, and the blob request
  // below then fetches the bytes under that id.
  ado.server.on("GET", item("prompts/a.md"),
                hosting::respond(200, R"({"gitObjectType":"blob","objectId":")" + kBlobId + R"(","path":"/prompts/a.md"})"));
  ado.server.on("GET", std::string(kRepositoryPath) + "/blobs/" + kBlobId + "?%24format=octetStream&api-version=7.0",
                hosting::respond(200, kApproved));
  // For the planned deletion a 404 is the wanted answer: it confirms that the file is absent from
  // the branch.
  ado.server.on("GET", item("prompts/gone.md"), hosting::respond(404, "{}"));

  auto lease = repository_access::read_lease(app);
  ASSERT_THAT(lease, Succeeds());
  repository::ResolutionInput input{.api_base = "",
                                    .token = std::nullopt,
                                    .expected_origin = ipc::dto::pr::repo_origin_dto(origin),
                                    .clone_dir = clone,
                                    .lease = *lease,
                                    .git = git::GitRunner(veltrix::testing::with_credential_manager(repos, repos.root() / "gcm")),
                                    .network = ado.server.network()};
  auto provider = testing::run_task(app, repository::resolve_repository(app, std::move(input)));
  ASSERT_TRUE(provider) << client::display_text(provider.error());
  auto review =
      testing::run_task(app, inspect_publication(app, *lease, *provider, ipc::dto::pr::repo_origin_dto(origin)));

  EXPECT_EQ(review.status, PrPublicationStatus::Applied);
  EXPECT_EQ(review.pr_number, 7u);
  // The pull request answer contains no address, so this one is built from the clone address and
  // the number.
  EXPECT_EQ(review.url, ado.clone_url() + "/pullrequest/7");
  ASSERT_EQ(review.files.size(), 2u);
  EXPECT_EQ(review.files[0].confirmed, true);
  EXPECT_EQ(review.files[1].confirmed, true);
  // Fails on any request without a registered answer, so an extra or differently spelled query
  // shows up here with its target.
  for (const auto& request : ado.server.requests()) EXPECT_TRUE(request.scripted) << request.target;
  // The inspection does more than report: once the create is confirmed it clears the pending
  // record, which would otherwise block the next publication.
  EXPECT_THAT(read_publication_record(state), veltrix::testing::SucceedsWith(::testing::Eq(std::nullopt)));
  const auto settled = pr_state::load_pr_state(state);
  ASSERT_THAT(settled, veltrix::testing::Succeeds());
  // The created file is now attributed to pull request 7. `at` throws if the entry was not
  // written, which also fails the test.
  EXPECT_EQ(settled->files.at("prompts/a.md").pending_pr, 7u);
}

}  // namespace
}  // namespace veltrix_lib::pr::publication::inspect
