// The repository-level operations by provider: the rename commit on the GitHub
// stand-in, the Azure DevOps branch of each operation against its stand-in, and the
// second read of the clone's Git identity.
#include <gtest/gtest.h>

#include "app/pr/client/git_data.hpp"
#include "app/pr/client/github_fixture.hpp"
#include "app/pr/repository_contents.hpp"
#include "app/pr/repository_git_data.hpp"
#include "app/pr/repository_pulls.hpp"
#include "app/repository/access.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "support/fetch_fixture.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/devops_stand_in.hpp"

namespace veltrix_lib::pr::repository {
namespace {

namespace hosting = veltrix::testing::hosting;
namespace devops = veltrix::azure_devops;
using client::GhError;
using client::testing::client_for;
using client::testing::failure_text;
using client::testing::kIdentity;
using hosting::HostingStandIn;
using testing::run_task;

const RenameCommit kRename{"veltrix/ann/x", "c1", "a.md", "b.md", "", "Rename a to b"};

// The four Git data answers of a rename of a.md at c1, and `ref_update` for the move.
void script_rename(HostingStandIn& stand_in, veltrix::testing::http::Reply ref_update) {
  // The ids chain the answers together: blob1 goes into the new tree, tree0 from c1 is that tree's
  // base, tree1 goes into the new commit, and c2 is what the branch moves to. A wrong id in a
  // later request body therefore shows which earlier answer was misread.
  stand_in.on("POST", "/repos/o/r/git/blobs", hosting::respond(201, R"({"sha":"blob1"})"));
  stand_in.on("GET", "/repos/o/r/git/commits/c1", hosting::respond(200, R"({"sha":"c1","tree":{"sha":"tree0"}})"));
  stand_in.on("POST", "/repos/o/r/git/trees", hosting::respond(201, R"({"sha":"tree1"})"));
  stand_in.on("POST", "/repos/o/r/git/commits", hosting::respond(201, R"({"sha":"c2","tree":{"sha":"tree1"}})"));
  // The caller supplies this answer because the last step can still fail after the blob, tree and
  // commit have been created.
  stand_in.on("PATCH", "/repos/o/r/git/refs/heads/veltrix/ann/x", std::move(ref_update));
}

class RepositoryOperations : public ::testing::Test {
 protected:
  testing::TestApp test_app;
  // Declared after `test_app` because members are initialised in declaration order and the lease
  // is read from that app. It throws on failure since gtest's ASSERT macros can't be used in a
  // lambda that returns a value.
  repository_access::RepositoryLease lease = [this] {
    auto held = repository_access::read_lease(test_app.app());
    if (!held) throw std::runtime_error(held.error());
    return std::move(*held);
  }();

  lib::App& app() { return test_app.app(); }
  template <class T>
  T run(asio::awaitable<T> task) {
    // The task has to be moved on, as an asio awaitable can't be copied.
    return run_task(app(), std::move(task));
  }
};

TEST_F(RepositoryOperations, ARenameIsOneCommitMovedOntoTheBranch) {
  HostingStandIn stand_in;
  script_rename(stand_in, hosting::respond(200, "{}"));
  RenameCommit rename = kRename;
  rename.content = "hello";
  // The result is the id of the new commit, taken from the fourth answer, not the id of the blob
  // or the tree.
  EXPECT_EQ(run(commit_rename(app(), lease, client_for(stand_in, kIdentity), "o", "r", rename)), "c2");
  EXPECT_TRUE(stand_in.saw({{"POST", "/repos/o/r/git/blobs"},
                            {"GET", "/repos/o/r/git/commits/c1"},
                            {"POST", "/repos/o/r/git/trees"},
                            {"POST", "/repos/o/r/git/commits"},
                            {"PATCH", "/repos/o/r/git/refs/heads/veltrix/ann/x"}}));
  const auto requests = stand_in.requests();
  // The content travels as base64, so the five bytes of "hello" become the eight characters
  // "aGVsbG8=".
  EXPECT_EQ(requests[0].body, R"({"content":"aGVsbG8=","encoding":"base64"})");
  // The rename is two entries over the base tree: b.md points at the new blob, and a.md with a
  // null sha is removed. Without base_tree the new tree would hold b.md alone and the commit would
  // drop the rest of the repository.
  EXPECT_EQ(requests[2].body,
            R"({"base_tree":"tree0","tree":[{"path":"b.md","mode":"100644","type":"blob","sha":"blob1"},)"
            R"({"path":"a.md","mode":"100644","type":"blob","sha":null}]})");
  // Only the end of the body is compared here. The parent must be c1, the commit the rename was
  // based on, or the branch could not move forward to the new commit.
  EXPECT_TRUE(requests[3].body.ends_with(R"("message":"Rename a to b","tree":"tree1","parents":["c1"]})"))
      << requests[3].body;
  // With force off, GitHub refuses the move if the branch has gained other commits since c1, so
  // those commits aren't lost.
  EXPECT_EQ(requests[4].body, R"({"sha":"c2","force":false})");
}

TEST_F(RepositoryOperations, ARenameStopsAtTheMissingIdentityOrTheRefusedRefUpdate) {
  HostingStandIn stand_in;
  script_rename(stand_in, hosting::respond(422, R"({"message":"Update is not a fast forward"})"));

  // This client carries no identity. The check sits between the tree and the commit, so three
  // requests have gone out by then, but no commit is made and the branch stays where it was.
  EXPECT_EQ(failure_text(run(commit_rename(app(), lease, client_for(stand_in), "o", "r", kRename))),
            "validation: Configure the repository's Git author and committer");
  EXPECT_TRUE(stand_in.saw(
      {{"POST", "/repos/o/r/git/blobs"}, {"GET", "/repos/o/r/git/commits/c1"}, {"POST", "/repos/o/r/git/trees"}}));

  auto refused = run(commit_rename(app(), lease, client_for(stand_in, kIdentity), "o", "r", kRename));
  ASSERT_FALSE(refused.has_value());
  // GitHub's 422 becomes a validation error that keeps the server's own message.
  EXPECT_EQ(refused.error(),
            (GhError{GhError::Validation{client::GhErrorText{"", "Update is not a fast forward"}}}));
  // Three requests from the run without an identity plus five from the refused one.
  EXPECT_EQ(stand_in.requests().size(), 8u);
}

TEST_F(RepositoryOperations, EqualRenamePathsAreRefusedBeforeAnyRequest) {
  HostingStandIn stand_in;
  devops::testing::DevOpsStandIn ado;
  RenameCommit same = kRename;
  // Equal paths would put two entries for one path into the tree, one adding it and one removing
  // it.
  same.new_path = same.old_path;
  // Index 1 selects the Azure DevOps alternative of the provider variant. The connection is shared
  // and const, and the client holds its own copy of the lease.
  const ProviderClient azure{std::in_place_index<1>,
                             DevOpsProviderClient{std::make_shared<const devops::DevOpsConnection>(ado.connection()), lease}};
  // Both elements are spelled as ProviderClient because a braced list in a range-for needs a
  // single element type.
  for (const ProviderClient& provider : {ProviderClient(client_for(stand_in, kIdentity)), azure}) {
    EXPECT_EQ(failure_text(run(commit_rename(app(), lease, provider, "o", "r", same))),
              "validation: Rename paths must differ");
  }
  EXPECT_TRUE(stand_in.requests().empty());
  EXPECT_TRUE(ado.server.requests().empty());
}

TEST_F(RepositoryOperations, AzureDevOpsAnswersByItsOwnClient) {
  devops::testing::DevOpsStandIn ado;
  const ProviderClient azure{std::in_place_index<1>,
                             DevOpsProviderClient{std::make_shared<const devops::DevOpsConnection>(ado.connection()), lease}};
  auto remaining = run(client::get_rate_limit(app(), lease, azure));
  ASSERT_EQ(failure_text(remaining), "ok");
  // Azure DevOps has no rate limit to report here, which is a success holding no value and not an
  // error.
  EXPECT_EQ(*remaining, std::nullopt);
  // Four near misses of valid base64: a length of three, missing padding, a trailing newline after
  // "YQ==", and a control character outside the alphabet. Decoding must be strict, since a lenient
  // decoder could accept some of these and commit bytes the caller did not mean.
  for (std::string_view content : {"abc", "YQ", "YQ==\n", "Y\x01=="}) {
    SCOPED_TRACE(content);
    ContentsWrite write{"a.md", "veltrix/ann/x", std::string(content), "m", std::nullopt};
    EXPECT_EQ(failure_text(run(put_contents(app(), lease, azure, "o", "r", std::move(write)))),
              "validation: Invalid file encoding");
  }
  // The rate limit query and the four refused writes were all settled locally.
  EXPECT_TRUE(ado.server.requests().empty());

  const std::string pulls = std::string(devops::testing::kRepositoryPath) + "/pullrequests";
  ado.server.on("GET", pulls + "/7?api-version=7.0",
                hosting::respond(200, R"({"pullRequestId":7,"title":"T","status":"active",)"
                                      R"("sourceRefName":"refs/heads/veltrix/ann/x","targetRefName":"refs/heads/main",)"
                                      R"("creationDate":"d","createdBy":{"id":"u","displayName":"U"}})"));
  // The owner and repository arguments play no part for this provider: the request path comes from
  // the connection, so the scripted answer is still found.
  auto pull = run(get_pull(app(), lease, azure, "ignored", "ignored", 7));
  ASSERT_EQ(failure_text(pull), "ok");
  // Azure's answer is mapped to the shape shared with GitHub: "refs/heads/veltrix/ann/x" loses its
  // "refs/heads/" prefix, and the status "active" becomes "open".
  EXPECT_EQ(pull->head.ref, "veltrix/ann/x");
  EXPECT_EQ(pull->state, "open");
  // An unscripted answer is the server's refusal, reached through the same kind of task.
  EXPECT_FALSE(run(get_contents(app(), lease, azure, "o", "r", "a.md", "main")).has_value());
  EXPECT_FALSE(run(list_pull_files(app(), lease, azure, "o", "r", 7)).has_value());
  // One request for the pull and one for each of the two failed calls, so a refusal is neither
  // retried nor followed by further queries.
  EXPECT_EQ(ado.server.requests().size(), 3u);
}

TEST_F(RepositoryOperations, GithubOperationsGoThroughTheClient) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":12}}})"));
  stand_in.on("GET", "/repos/o/r/branches/main", hosting::respond(200, R"({"commit":{"sha":"tip"}})"));
  // A branch that doesn't exist is an ordinary answer for the caller: the 404 must come back as a
  // success without a value, as checked for `gone_tip`.
  stand_in.on("GET", "/repos/o/r/branches/gone", hosting::respond(404, "{}"));
  stand_in.on("PUT", "/repos/o/r/contents/a.md", hosting::respond(200, R"({"content":{"sha":"s9"}})"));
  stand_in.on("GET", "/repos/o/r/pulls/5/files?per_page=100",
              hosting::respond(200, R"([{"filename":"b.md","sha":"s","status":"renamed","previous_filename":"a.md"}])"));
  const ProviderClient github = client_for(stand_in, kIdentity);
  auto remaining = run(client::get_rate_limit(app(), lease, github));
  ASSERT_EQ(failure_text(remaining), "ok");
  EXPECT_EQ(*remaining, 12u);
  auto main_tip = run(client::get_branch(app(), lease, github, "o", "r", "main"));
  ASSERT_EQ(failure_text(main_tip), "ok");
  EXPECT_EQ(*main_tip, "tip");
  auto gone_tip = run(client::get_branch(app(), lease, github, "o", "r", "gone"));
  ASSERT_EQ(failure_text(gone_tip), "ok");
  EXPECT_EQ(*gone_tip, std::nullopt);
  // "abc" passes here although the Azure branch refuses it: the encoding isn't checked before the
  // GitHub request.
  EXPECT_EQ(run(put_contents(app(), lease, github, "o", "r", {"a.md", "b", "abc", "m", std::nullopt})), "s9");
  auto files = run(list_pull_files(app(), lease, github, "o", "r", 5));
  ASSERT_EQ(failure_text(files), "ok");
  // GitHub lists the rename as one file, but the result has two entries, so the count of rows is
  // not the count of files GitHub reported.
  EXPECT_EQ(files->size(), 2u);
}

TEST_F(RepositoryOperations, TheSecondIdentityReadOnlyConfirmsThereIsNone) {
  using Read = std::expected<std::optional<git::GitIdentity>, std::string>;
  // `read` plays the second identity read and `outcome` is "ok" or the full error text expected
  // from it.
  struct Case {
    std::string what;
    std::function<Read()> read;
    std::string outcome;
  };
  // This read follows one that found no identity, so finding none again is the success. An
  // identity that turns up now contradicts the first read and asks for another try; a read error
  // keeps its text, while an exception is replaced by a fixed message.
  for (const auto& [what, read, outcome] : {
           Case{"none", [] { return Read(std::nullopt); }, "ok"},
           Case{"found", [] { return Read(kIdentity); },
                "The repository's Git identity was found only on a second read. Try again."},
           Case{"unreadable", [] { return Read(std::unexpected("Could not read the repository's Git identity")); },
                "Could not read the repository's Git identity"},
           Case{"worker", []() -> Read { throw std::runtime_error("boom"); }, "Git identity worker failed"},
       }) {
    SCOPED_TRACE(what);
    // Captures a copy of `read`, and ignores both arguments, which is why the path "/nowhere"
    // doesn't have to exist.
    auto reader = [read](const git::GitRunner&, const std::filesystem::path&) { return read(); };
    auto result = run(read_git_identity_async(app(), lease, git::GitRunner(), "/nowhere", reader));
    EXPECT_EQ(result ? "ok" : result.error(), outcome);
  }
}

TEST_F(RepositoryOperations, TheSecondIdentityReadRunsGitInTheClone) {
  veltrix::testing::GitRepos repos;
  const auto clone = repos.published_clone({{"a.md", "a\n"}});
  // No reader is passed, so the default one runs real Git in the clone. The environment provides
  // an identity, hence the refusal; the second call takes it away.
  auto named = run(read_git_identity_async(app(), lease, git::GitRunner(repos.environment()), clone));
  EXPECT_EQ(named ? "ok" : named.error(), "The repository's Git identity was found only on a second read. Try again.");
  auto unnamed = run(read_git_identity_async(
      app(), lease, git::GitRunner(veltrix::testing::without_identity(repos.environment())), clone));
  EXPECT_EQ(unnamed ? "ok" : unnamed.error(), "ok");
}

}  // namespace
}  // namespace veltrix_lib::pr::repository
