// The Git data requests against the GitHub stand-in: exact request lines and bodies, a
// branch that is absent, and the statuses that are failures.
#include "app/pr/client/git_data.hpp"

#include <gtest/gtest.h>

#include "app/pr/client/github_fixture.hpp"
#include "app/pr/client/request_bodies.hpp"

namespace veltrix_lib::pr::client {
namespace {

namespace hosting = veltrix::testing::hosting;
using hosting::HostingStandIn;
using testing::client_for;
using testing::failure_text;
using testing::kIdentity;

TEST(GithubGitData, BodiesAreCompactInTheirKeyOrder) {
  HostingStandIn stand_in;
  stand_in.on("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
  stand_in.on("POST", "/repos/o/r/git/blobs", hosting::respond(201, R"({"sha":"blob1"})"));
  stand_in.on("POST", "/repos/o/r/git/trees", hosting::respond(201, R"({"sha":"tree1"})"));
  stand_in.on("POST", "/repos/o/r/git/commits", hosting::respond(201, R"({"sha":"c2","tree":{"sha":"tree1"}})"));
  // The answer to the update is deliberately not JSON: the call still succeeds, so only its status
  // counts. The blob, tree and commit calls do read their answers, for the sha.
  stand_in.on("PATCH", "/repos/o/r/git/refs/heads/veltrix/ann/x", hosting::respond(200, "not json"));
  const GithubClient client = client_for(stand_in);

  EXPECT_EQ(failure_text(create_ref(client, "o", "r", "veltrix/ann/x", "base1")), "ok");
  EXPECT_EQ(create_blob(client, "o", "r", ""), "blob1");
  // An entry without a sha is written as "sha":null, which tells GitHub to remove that path from
  // the base tree. Adding b.md with the blob and removing a.md in one tree makes the rename. The
  // entries are sent in the order given, not sorted.
  const std::vector<GhTreeEntry> entries{{.path = "b.md", .sha = "blob1"}, {.path = "a.md", .sha = std::nullopt}};
  EXPECT_EQ(create_tree(client, "o", "r", "tree0", entries), "tree1");
  // The identity is an argument here, because this client was made without one.
  auto commit = create_commit(client, "o", "r", kIdentity, "Rename a", "tree1", {"c1"});
  ASSERT_EQ(failure_text(commit), "ok");
  EXPECT_EQ(commit->sha, "c2");
  EXPECT_EQ(failure_text(update_ref(client, "o", "r", "veltrix/ann/x", "c2", false)), "ok");

  const auto requests = stand_in.requests();
  ASSERT_EQ(requests.size(), 5u);
  // create_ref takes the bare branch name and adds refs/heads/ for the body, whereas update_ref
  // puts the branch into the request path and sends only the sha and the force flag.
  EXPECT_EQ(requests[0].body, R"({"ref":"refs/heads/veltrix/ann/x","sha":"base1"})");
  EXPECT_EQ(requests[1].body, R"({"content":"","encoding":"base64"})");
  EXPECT_EQ(requests[2].body,
            R"({"base_tree":"tree0","tree":[{"path":"b.md","mode":"100644","type":"blob","sha":"blob1"},)"
            R"({"path":"a.md","mode":"100644","type":"blob","sha":null}]})");
  EXPECT_EQ(requests[3].body,
            R"({"author":{"name":"Ann","email":"ann@example.test"},"committer":{"name":"Bot","email":"bot@example.test"},)"
            R"("message":"Rename a","tree":"tree1","parents":["c1"]})");
  EXPECT_EQ(requests[4].body, R"({"sha":"c2","force":false})");
  for (const auto& request : requests) {
    // Comparing the whole list of values also fails if the header is sent twice.
    EXPECT_EQ(request.header_values("Content-Type"), std::vector<std::string>{"application/json"});
  }
}

TEST(GithubGitData, ABranchIsAbsentOnAny404AndOtherwiseReadOrRefused) {
  struct Case {
    int status;
    std::string body;
    std::string outcome;
  };
  // A 404 means an absent branch whether or not the body can be read, so no particular message is
  // needed. The other refusals keep their own kinds, and a 200 without a commit sha is an invalid
  // response, not an absent branch.
  for (const auto& [status, body, outcome] : {
           Case{200, R"({"name":"x","commit":{"sha":"tip1","url":"u"}})", "tip1"},
           Case{404, R"({"message":"Branch not found"})", "absent"},
           Case{404, "", "absent"},
           Case{401, R"({"message":"Bad credentials"})", "auth: Bad credentials"},
           Case{403, "{}", "Repository access denied"},
           Case{422, R"({"message":"no"})", "validation: no"},
           Case{200, R"({"commit":{}})", "Invalid repository response"},
       }) {
    SCOPED_TRACE(status);
    HostingStandIn stand_in;
    stand_in.on("GET", "/repos/o/r/branches/veltrix/ann/my-flow", hosting::respond(status, body));
    auto tip = get_branch(client_for(stand_in), "o", "r", "veltrix/ann/my-flow");
    // The result has two levels: the outer one fails with an error, and the inner one is empty
    // when the branch is absent. Callers must test the outer level first, as here, or an error
    // could pass for a missing branch.
    EXPECT_EQ(tip ? tip->value_or("absent") : display_text(tip.error()), outcome);
    EXPECT_TRUE(stand_in.saw({{"GET", "/repos/o/r/branches/veltrix/ann/my-flow"}}));
  }
}

TEST(GithubGitData, TheRateLimitIsTheCoreRemainder) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/rate_limit",
              hosting::respond(200, R"({"resources":{"core":{"limit":5000,"remaining":4321},"search":{}}})"));
  // Of the limit 5000 and the remainder 4321, only the remainder is returned.
  EXPECT_EQ(get_rate_limit(client_for(stand_in)), 4321u);
  HostingStandIn broken;
  // An answer without the core entry is an error; it is not read as zero requests left.
  broken.on("GET", "/rate_limit", hosting::respond(200, R"({"resources":{}})"));
  EXPECT_EQ(failure_text(get_rate_limit(client_for(broken))), "Invalid repository response");
}

TEST(GithubGitData, ACommitReadGivesItsTree) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/repos/o/r/git/commits/c1", hosting::respond(200, R"({"sha":"c1","tree":{"sha":"t1"}})"));
  auto commit = get_commit(client_for(stand_in), "o", "r", "c1");
  ASSERT_EQ(failure_text(commit), "ok");
  EXPECT_EQ(commit->tree.sha, "t1");
  stand_in.on("GET", "/repos/o/r/git/commits/gone", hosting::respond(404, R"({"message":"Not Found"})"));
  EXPECT_EQ(failure_text(get_commit(client_for(stand_in), "o", "r", "gone")),
            "Repository resource not found or not visible");
}

}  // namespace
}  // namespace veltrix_lib::pr::client
