// The Azure DevOps blocking tasks against the stand-in, spawned the way the
// pull-request code spawns them.
#include "app/pr/azure/jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "app/repository/access.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "support/hosting/devops_stand_in.hpp"

namespace veltrix_lib::pr::azure {
namespace {

namespace devops = veltrix::azure_devops;
namespace hosting = veltrix::testing::hosting;
using client::GhError;
using devops::testing::DevOpsStandIn;

const std::string kRepository = std::string(devops::testing::kRepositoryPath) + "?api-version=7.0";
const std::string kConnectionData = "/tfs/coll/_apis/connectionData?api-version=7.0-preview";
constexpr std::string_view kUuid = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";

std::string identity_answer(std::string_view id) {
  return R"({"authenticatedUser":{"id":")" + std::string(id) + R"(","displayName":"Ann"}})";
}

std::string repository_answer(std::string_view id) {
  return R"({"id":")" + std::string(id) + R"(","name":"repo","defaultBranch":"refs/heads/main"})";
}

// Turns any result into one text, "ok" for a success, so that a table of cases can hold successes
// and failures in the same column.
template <class T>
std::string failure_text(const std::expected<T, GhError>& result) {
  return result ? "ok" : client::display_text(result.error());
}

class DevOpsJobs : public ::testing::Test {
 protected:
  testing::TestApp test_app;
  DevOpsStandIn ado;
  std::shared_ptr<const devops::DevOpsConnection> connection =
      std::make_shared<const devops::DevOpsConnection>(ado.connection());

  // Runs `job` as the pull-request code does.
  template <class Job>
  auto spawned(Job job) {
    auto lease = repository_access::read_lease(test_app.app());
    if (!lease) throw std::runtime_error(lease.error());
    return testing::run_task(test_app.app(), spawn_devops_job(test_app.app(), *lease, std::move(job)));
  }
};

TEST_F(DevOpsJobs, TheAccountTaskWantsAUuidIdentity) {
  struct Case {
    std::string id;
    std::string outcome;
  };
  // Any spelling of a UUID is accepted as the account's identity. The nil UUID and a mail address
  // are answered like a rejected token, although the server itself replied with 200.
  for (const auto& [id, outcome] : {
           Case{std::string(kUuid), "ok"},
           Case{"{0B6C2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A}", "ok"},
           Case{"0B6C2A8E1F1D4D2E9A3C5F6E7D8C9B0A", "ok"},
           Case{"00000000-0000-0000-0000-000000000000", "auth: Azure DevOps rejected the token saved in Git"},
           Case{"ann@example.test", "auth: Azure DevOps rejected the token saved in Git"},
       }) {
    SCOPED_TRACE(id);
    DevOpsStandIn server;
    server.server.on("GET", kConnectionData, hosting::respond(200, identity_answer(id)));
    // The account task asks for the repository but does not judge its id: this one is not a UUID
    // and the task still succeeds.
    server.server.on("GET", kRepository, hosting::respond(200, repository_answer("not a uuid either")));
    const devops::DevOpsConnection own = server.connection();
    // Called without a flag; a null one means that the job cannot be cancelled.
    auto account = devops_account_job(own, nullptr);
    EXPECT_EQ(failure_text(account), outcome);
    if (account) {
      // The id and the login keep the spelling the server sent, braces and capitals included. They
      // are not made canonical at this point.
      EXPECT_EQ(account->user, (client::GhUser{client::ProviderId{id}, "Ann", id, ""}));
      EXPECT_EQ(account->scopes, std::nullopt);
      EXPECT_TRUE(server.server.saw({{"GET", kConnectionData}, {"GET", kRepository}}));
    } else {
      EXPECT_TRUE(std::holds_alternative<GhError::Auth>(account.error().value));
      // A refused identity ends the task before the repository is asked for.
      EXPECT_TRUE(server.server.saw({{"GET", kConnectionData}}));
    }
  }
}

TEST_F(DevOpsJobs, TheAccessTaskChecksBothIds) {
  struct Case {
    std::string identity;
    std::string repository;
    std::string outcome;
  };
  // The identity is checked like that of the account task, but here the repository id must be a
  // UUID as well. A wrong repository id is a network error, a wrong identity an authentication
  // error. The last case has a good repository id, so its failure comes from "ann".
  for (const auto& [identity, repository, outcome] : {
           Case{std::string(kUuid), "7A3C2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A", "ok"},
           Case{std::string(kUuid), "prompts", "network: Azure DevOps transport: Provider repository ID is invalid"},
           Case{std::string(kUuid), "00000000000000000000000000000000",
                "network: Azure DevOps transport: Provider repository ID is invalid"},
           Case{"ann", "7A3C2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A", "auth: Azure DevOps rejected the token saved in Git"},
       }) {
    SCOPED_TRACE(repository);
    DevOpsStandIn server;
    server.server.on("GET", kConnectionData, hosting::respond(200, identity_answer(identity)));
    server.server.on("GET", kRepository, hosting::respond(200, repository_answer(repository)));
    const devops::DevOpsConnection own = server.connection();
    auto access = devops_repository_access_job(own, nullptr);
    EXPECT_EQ(failure_text(access), outcome);
    if (access) {
      EXPECT_EQ(access->user.login, identity);
      // As with the identity, the repository id is passed on as received, here in capitals.
      EXPECT_EQ(access->repository_id, repository);
    }
  }
}

TEST_F(DevOpsJobs, PullsComeBackInTheGithubShape) {
  // A completed pull request with a closing date, which is what a merged pull request looks like
  // on this service.
  const std::string pull = R"({"pullRequestId":7,"title":"T","status":"completed","closedDate":"c",)"
                           R"("sourceRefName":"refs/heads/veltrix/ann/x","targetRefName":"refs/heads/main",)"
                           R"("creationDate":"d","createdBy":{"id":"u","displayName":"U"}})";
  const std::string pulls = std::string(devops::testing::kRepositoryPath) + "/pullrequests";
  ado.server.on("GET", pulls + "/7?api-version=7.0", hosting::respond(200, pull));
  // The listing is filtered by the full name of the source branch, with its slashes encoded as
  // %2F. The first page starts at skip 0 and asks for 100 entries; one entry is less than a full
  // page, so no second page is scripted.
  ado.server.on("GET", pulls + "?searchCriteria.status=all&searchCriteria.sourceRefName=refs%2Fheads%2Fveltrix%2Fann%2Fx"
                               "&%24top=100&%24skip=0&api-version=7.0",
                hosting::respond(200, R"({"value":[)" + pull + "]}"));
  auto one = spawned([this](const CancelFlag& cancel) { return devops_pull_job(*connection, cancel, 7); });
  ASSERT_TRUE(one) << failure_text(one);
  EXPECT_EQ(one->number, 7u);
  // The date of merging is the closedDate of the completed pull request, "c" in the answer above.
  EXPECT_EQ(one->merged_at, "c");
  EXPECT_EQ(one->html_url, ado.clone_url() + "/pullrequest/7");
  auto listed = spawned([this](const CancelFlag& cancel) { return devops_branch_pulls_job(*connection, cancel, "veltrix/ann/x"); });
  ASSERT_TRUE(listed) << failure_text(listed);
  ASSERT_EQ(listed->size(), 1u);
  // Reading one pull request and listing a branch give equal values for the same JSON.
  EXPECT_EQ(listed->front(), *one);
}

TEST_F(DevOpsJobs, AFlagRaisedWhileAPageIsAwaitedCancelsTheListing) {
  // The flag is shared with the handler, which raises it in the middle of the request. The job is
  // called directly because spawned() would supply a flag of its own.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  ado.server.on([flag](const auto&) {
    flag->store(true);  // the caller stops waiting while the server answers
    return std::optional(hosting::respond(200, R"({"value":[]})"));
  });
  // The answer is a valid empty page that would otherwise end the listing with success, so the
  // flag must be looked at again once the answer has arrived. The single request shows that
  // nothing is sent after that.
  EXPECT_EQ(failure_text(devops_open_pulls_job(*connection, flag)), "network: The repository request was cancelled");
  EXPECT_EQ(ado.server.requests().size(), 1u);
}

const std::string kItem = std::string(devops::testing::kRepositoryPath) +
                          "/items?path=%2Fa.md&versionDescriptor.version=veltrix%2Fann%2Fx"
                          "&versionDescriptor.versionType=branch&%24format=json&api-version=7.0";
// In lower case, while kItemAnswer below reports the same id in capitals. The tests that expect
// kBlobId thereby check that the id is converted.
const std::string kBlobId = "abcdefabcdefabcdefabcdefabcdefabcdefabcd";
const std::string kBlob = std::string(devops::testing::kRepositoryPath) + "/blobs/" + kBlobId +
                          "?%24format=octetStream&api-version=7.0";
const std::string kItemAnswer = R"({"gitObjectType":"blob","objectId":"ABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD"})";

TEST_F(DevOpsJobs, FileReadsAnswerTheContentsShapes) {
  // 58 bytes: base64 longer than one MIME line, ending in padding.
  const std::string bytes = "0123456789012345678901234567890123456789012345678901234567";
  ado.server.on("GET", kItem, hosting::respond(200, kItemAnswer));
  ado.server.on("GET", kBlob, hosting::respond(200, bytes));
  auto sha = spawned([this](const CancelFlag& cancel) {
    return devops_contents_sha_job(*connection, cancel, "a.md", "veltrix/ann/x");
  });
  // The id comes from the item's description alone; the blob is not fetched for it, as the request
  // list below shows.
  EXPECT_EQ(sha, (client::GhContentsFile{kBlobId}));
  auto contents = spawned([this](const CancelFlag& cancel) {
    return devops_contents_at_ref_job(*connection, cancel, "a.md", "veltrix/ann/x");
  });
  ASSERT_TRUE(contents) << failure_text(contents);
  // 58 bytes are 19 groups of three and one byte over, which makes 20 groups of four, 80
  // characters ending in "==". A MIME encoder would break the line after 76; here it must stay in
  // one piece.
  EXPECT_EQ(*contents, (client::GhContentsFileWithBody{
                           kBlobId, "MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIzNDU2Nw==",
                           "base64"}));
  auto raw = spawned([this](const CancelFlag& cancel) {
    return devops_file_bytes_job(*connection, cancel, "a.md", "veltrix/ann/x");
  });
  EXPECT_EQ(raw, bytes);
  // One request for the id, then an item and a blob for each of the two reads, five in all. The
  // item is looked up again every time and not remembered between jobs.
  EXPECT_TRUE(ado.server.saw({{"GET", kItem}, {"GET", kItem}, {"GET", kBlob}, {"GET", kItem}, {"GET", kBlob}}));

  // Git forbids two dots in a row in a branch name. The name is refused before anything is sent,
  // so the count stays at five.
  EXPECT_EQ(failure_text(devops_contents_sha_job(*connection, nullptr, "a.md", "bad..name")),
            "validation: Invalid branch name");
  EXPECT_EQ(ado.server.requests().size(), 5u);
}

TEST_F(DevOpsJobs, AMissingBlobIsNotFound) {
  ado.server.on("GET", kItem, hosting::respond(200, kItemAnswer));
  // The item is still found and only its content is gone. That too has to come out as not found
  // and not as a network failure.
  ado.server.on("GET", kBlob, hosting::respond(404, ""));
  auto contents = spawned([this](const CancelFlag& cancel) {
    return devops_contents_at_ref_job(*connection, cancel, "a.md", "veltrix/ann/x");
  });
  ASSERT_FALSE(contents);
  EXPECT_TRUE(std::holds_alternative<GhError::NotFound>(contents.error().value));
}

TEST_F(DevOpsJobs, ChangedFilesBecomePullFiles) {
  const std::string pulls = std::string(devops::testing::kRepositoryPath) + "/pullrequests/9";
  // The iterations are asked for first, and the id 3 from this answer is part of the next address.
  // Comparing with 0 asks for the changes of the whole pull request and not for those since an
  // earlier iteration.
  ado.server.on("GET", pulls + "/iterations?api-version=7.0", hosting::respond(200, R"({"value":[{"id":3}]})"));
  ado.server.on("GET", pulls + "/iterations/3/changes?%24compareTo=0&%24top=100&%24skip=0&api-version=7.0",
                hosting::respond(200, R"({"changeEntries":[{"changeType":"edit, rename","originalPath":"/a/old.md",)"
                                      R"("item":{"path":"/a/new.md","objectId":")" + kBlobId + R"("}}]})"));
  auto files = spawned([this](const CancelFlag& cancel) { return devops_pull_files_job(*connection, cancel, 9); });
  ASSERT_TRUE(files) << failure_text(files);
  // A rename gives two entries: the new path with its blob and the old path as "removed", with
  // forty zeros in place of a blob id. The leading slash of the service's paths is dropped.
  EXPECT_EQ(*files, (std::vector<client::GhPullFile>{
                        {std::nullopt, "a/new.md", kBlobId, std::nullopt},
                        {"removed", "a/old.md", "0000000000000000000000000000000000000000", std::nullopt}}));
}

TEST_F(DevOpsJobs, OpeningAPullAnswersItAsAGithubPullAndLabelsIt) {
  const std::string pulls = std::string(devops::testing::kRepositoryPath) + "/pullrequests";
  ado.server.on("POST", pulls + "?api-version=7.0",
                hosting::respond(201, R"({"pullRequestId":12,"title":"T","description":"D","status":"active",)"
                                      R"("sourceRefName":"refs/heads/veltrix/ann/x","targetRefName":"refs/heads/main",)"
                                      R"("creationDate":"d","createdBy":{"id":"u","displayName":"U"}})"));
  // The labels are called with another API version than the pull requests, so the two addresses
  // cannot share one query text.
  ado.server.on("POST", pulls + "/12/labels?api-version=7.1-preview.1", hosting::respond(200, "{}"));
  auto pull = spawned([this](const CancelFlag& cancel) {
    return devops_create_pull_job(*connection, cancel, "T", "D", "veltrix/ann/x", "main");
  });
  ASSERT_TRUE(pull) << failure_text(pull);
  EXPECT_EQ(pull->number, 12u);
  // "active" is translated to the word GitHub uses, and the branch below loses its refs/heads/
  // prefix.
  EXPECT_EQ(pull->state, "open");
  EXPECT_EQ(pull->head.ref, "veltrix/ann/x");
  auto labelled = spawned([this](const CancelFlag& cancel) { return devops_label_pull_job(*connection, cancel, 12); });
  EXPECT_TRUE(labelled) << failure_text(labelled);
  // Opening sends one request and labelling another. The label is not part of opening, so a caller
  // that wants it has to run the second job.
  ASSERT_EQ(ado.server.requests().size(), 2u);
  EXPECT_EQ(ado.server.requests()[1].body, R"({"name":"no-auto-merge"})");
}

// A server that knows one branch, veltrix/ann/x at `kTip`, holding a.md and nothing else.
TEST_F(DevOpsJobs, EachWriteTaskRunsItsOperation) {
  const std::string kTip = "1111111111111111111111111111111111111111";
  const std::string kCommit = "2222222222222222222222222222222222222222";
  const std::string repo(devops::testing::kRepositoryPath);
  // One handler plays the whole server. The order of its tests counts: a GET on /refs is answered
  // before the general /refs line, which is left for updates. A path it does not know gives
  // nullopt, which the loop at the end reports as unscripted.
  ado.server.on([&](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    // Cuts off the repository's path, which assumes that every request of these jobs begins with
    // it.
    const std::string path = request.path.substr(repo.size());
    if (path == "/refs" && request.method == "GET") {
      return hosting::respond(200, R"({"value":[{"name":"refs/heads/veltrix/ann/x","objectId":")" + kTip + R"("}]})");
    }
    // The same answer serves for creating and for deleting a branch, as both are sent as an update
    // of a ref.
    if (path == "/refs") return hosting::respond(200, R"({"value":[{"success":true}]})");
    if (path == "/items" && request.query_value("path") == "/a.md") return hosting::respond(200, kItemAnswer);
    if (path == "/items") return hosting::respond(404, "");
    if (path == "/pushes") return hosting::respond(201, R"({"commits":[{"commitId":")" + kCommit + R"("}]})");
    if (path == "/pullrequests/4" && request.method == "GET") {
      return hosting::respond(200, R"({"pullRequestId":4,"title":"T","status":"active","sourceRefName":"refs/heads/veltrix/ann/x",)"
                                   R"("targetRefName":"refs/heads/main","creationDate":"d","createdBy":{"id":"u","displayName":"U"}})");
    }
    // Reached by methods other than GET, so by the change that abandons the pull request.
    if (path == "/pullrequests/4") return hosting::respond(200, "{}");
    return std::nullopt;
  });
  const auto& c = *connection;
  auto tip = spawned([&](const CancelFlag& cancel) { return devops_branch_tip_job(c, cancel, "veltrix/ann/x"); });
  ASSERT_TRUE(tip) << failure_text(tip);
  EXPECT_EQ(*tip, std::optional<std::string>(kTip));
  auto none = spawned([&](const CancelFlag& cancel) { return devops_branch_tip_job(c, cancel, "veltrix/ann/y"); });
  ASSERT_TRUE(none) << failure_text(none);
  // The server lists veltrix/ann/x whatever it is asked. The job has to compare names itself, and
  // a branch that is not there is a success without a value, not an error.
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_EQ(failure_text(spawned([&](const CancelFlag& cancel) {
              return devops_create_branch_job(c, cancel, "veltrix/ann/y", kTip);
            })), "ok");
  EXPECT_EQ(failure_text(spawned([&](const CancelFlag& cancel) {
              return devops_delete_branch_job(c, cancel, "veltrix/ann/x");
            })), "ok");
  EXPECT_EQ(failure_text(spawned([&](const CancelFlag& cancel) {
              return devops_abandon_pull_job(c, cancel, 4);
            })), "ok");
  // Pushes need the clone's identity, which this connection lacks.
  EXPECT_EQ(failure_text(spawned([&](const CancelFlag& cancel) {
              return devops_delete_contents_job(c, cancel, "veltrix/ann/x", "a.md", kBlobId, "m");
            })), "validation: Configure the data repository's Git author and committer before publishing");
  // A second connection to the same server with the identity filled in, author first and committer
  // after. The shared connection stays without one.
  devops::DevOpsConnection signed_off = ado.connection();
  signed_off.git_identity = devops::DevOpsGitIdentity{"Ann", "ann@example.test", "Ann", "ann@example.test"};
  // The push is answered with a commit id alone, yet the job gives back a blob id. It is the one
  // /items reports for a.md, in lower case.
  EXPECT_EQ(spawned([&](const CancelFlag& cancel) {
              return devops_put_contents_job(signed_off, cancel, "veltrix/ann/x", "a.md", "x", kBlobId, "m");
            }), kBlobId);
  EXPECT_EQ(failure_text(spawned([&](const CancelFlag& cancel) {
              return devops_delete_contents_job(signed_off, cancel, "veltrix/ann/x", "a.md", kBlobId, "m");
            })), "ok");
  // A rename answers with the id of its commit, unlike the write above.
  EXPECT_EQ(spawned([&](const CancelFlag& cancel) {
              return devops_rename_commit_job(signed_off, cancel, "veltrix/ann/x", kTip, "a.md", "b.md", "x", "m");
            }), kCommit);
  // The source is b.md this time, for which the handler answers 404. The rename fails with the
  // text for a missing resource.
  EXPECT_EQ(failure_text(spawned([&](const CancelFlag& cancel) {
              return devops_rename_commit_job(signed_off, cancel, "veltrix/ann/x", kTip, "b.md", "a.md", "x", "m");
            })), "Repository resource not found or not visible");
  for (const auto& request : ado.server.requests()) EXPECT_TRUE(request.scripted) << request.target;
}

TEST_F(DevOpsJobs, WritesToMainFailAsValidationAndSendNothing) {
  // The five writes are called directly and run while this list is built. The connection has no
  // git identity either, so the answer also shows that the branch is checked first: otherwise the
  // pushes would complain about the missing author.
  for (auto outcome : {
           failure_text(devops_create_branch_job(*connection, nullptr, "main", kBlobId)),
           failure_text(devops_delete_branch_job(*connection, nullptr, "main")),
           failure_text(devops_put_contents_job(*connection, nullptr, "main", "a.md", "x", std::nullopt, "m")),
           failure_text(devops_delete_contents_job(*connection, nullptr, "main", "a.md", kBlobId, "m")),
           failure_text(devops_rename_commit_job(*connection, nullptr, "main", kBlobId, "a.md", "b.md", "x", "m")),
       }) {
    EXPECT_EQ(outcome, "validation: Only veltrix/<user>/<branch> may be changed");
  }
  EXPECT_TRUE(ado.server.requests().empty());
}

// The job keeps a copy of the flag. The copy shares the value with the original, so the test can
// still read it after the job is gone.
TEST_F(DevOpsJobs, TheFlagIsRaisedOnceTheWaitEndsAndAThrowIsAWorkerFailure) {
  CancelFlag kept;
  auto done = spawned([&kept](const CancelFlag& cancel) -> std::expected<int, GhError> {
    kept = cancel;
    EXPECT_FALSE(cancel->load());
    return 1;
  });
  EXPECT_EQ(done, 1);
  // The flag goes up after a success too, not just when the caller gives up. A raised flag
  // therefore does not mean that the job was cancelled.
  EXPECT_TRUE(kept->load());

  // An exception does not leave the worker. It becomes a network error with a fixed text, and
  // "boom" does not appear in it.
  auto thrown = spawned([](const CancelFlag&) -> std::expected<int, GhError> { throw std::runtime_error("boom"); });
  EXPECT_EQ(failure_text(thrown), "network: Azure DevOps worker failed");
}

}  // namespace
}  // namespace veltrix_lib::pr::azure
