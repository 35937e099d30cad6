// The reads against the stand-in: the requests each one makes, paging, and the answers
// that end a listing.
#include "azure_devops/reads.hpp"

#include <gtest/gtest.h>

#include "support/hosting/devops_stand_in.hpp"

namespace veltrix::azure_devops {
namespace {

using testing::DevOpsStandIn;
using testing::failure_text;
using testing::kRepositoryPath;
namespace hosting = veltrix::testing::hosting;

// Only the id and the source branch vary. The branch is pasted in without escaping and gets its
// refs/heads/ prefix here, so callers pass the short name.
std::string pull_json(std::uint32_t id, std::string_view branch = "veltrix/ann/x") {
  return R"({"pullRequestId":)" + std::to_string(id) + R"(,"title":"T","status":"active","sourceRefName":"refs/heads/)" +
         std::string(branch) +
         R"(","targetRefName":"refs/heads/main","creationDate":"d","createdBy":{"id":"a","displayName":"A"}})";
}

// A list answer of the pulls `first` to `first + count - 1`.
std::string page_json(std::uint32_t first, std::uint32_t count, std::string_view branch = "veltrix/ann/x") {
  // A count of 0 gives {"count":0,"value":[]}, a valid page with nothing on it.
  std::string text = R"({"count":)" + std::to_string(count) + R"(,"value":[)";
  // The comma goes before each pull except the first, so page_json(100, 3) lists 100, 101 and 102
  // with no comma left over at the end.
  for (std::uint32_t i = 0; i < count; ++i) text += (i ? "," : "") + pull_json(first + i, branch);
  return text + "]}";
}

const std::string kPulls = std::string(kRepositoryPath) + "/pullrequests";

// The tests register their answers under this exact text, so the parameter order and the %24 that
// stands for `$` are part of what is expected.
std::string active_page(std::uint32_t skip) {
  return kPulls + "?searchCriteria.status=active&%24top=100&%24skip=" + std::to_string(skip) + "&api-version=7.0";
}

// This listing asks for pulls of every status, not just active ones. The branch is fixed, with its
// slashes written as %2F, so it serves only listings of veltrix/ann/x.
std::string branch_page(std::uint32_t skip) {
  return kPulls + "?searchCriteria.status=all&searchCriteria.sourceRefName=refs%2Fheads%2Fveltrix%2Fann%2Fx" +
         "&%24top=100&%24skip=" + std::to_string(skip) + "&api-version=7.0";
}

class DevOpsReads : public ::testing::Test {
 protected:
  DevOpsStandIn ado;
  DevOpsConnection connection = ado.connection();
  DevOpsHandle handle = new_devops_handle(connection, nullptr);
};

// A page of 100 is as full as `$top` allows, so it can't show that it is the last. The listing has
// to ask again at skip 100, and the empty answer ends it.
TEST_F(DevOpsReads, ExactlyOneHundredActivePullsTakeTwoPages) {
  ado.server.on("GET", active_page(0), hosting::respond(200, page_json(1, 100)));
  ado.server.on("GET", active_page(100), hosting::respond(200, page_json(0, 0)));
  auto pulls = list_devops_pull_requests(handle);
  ASSERT_TRUE(pulls) << failure_text(pulls);
  ASSERT_EQ(pulls->size(), 100u);
  EXPECT_EQ(pulls->front().pull_request_id, 1u);
  EXPECT_EQ(pulls->back().pull_request_id, 100u);
  EXPECT_TRUE(ado.server.saw({{"GET", active_page(0)}, {"GET", active_page(100)}}));
}

TEST_F(DevOpsReads, APullRepeatedAcrossPagesFailsEitherListing) {
  ado.server.on("GET", active_page(0), hosting::respond(200, page_json(1, 100)));
  // The first page ends with pull 100 and this one starts with it again, as happens when the list
  // shifts between two requests.
  ado.server.on("GET", active_page(100), hosting::respond(200, page_json(100, 3)));
  EXPECT_EQ(failure_text(list_devops_pull_requests(handle)),
            "Azure DevOps transport: PR pagination changed; refresh again");

  // The same overlap on the branch listing gives the general shape error instead of the advice to
  // refresh, so the two texts are checked separately.
  ado.server.on("GET", branch_page(0), hosting::respond(200, page_json(1, 100)));
  ado.server.on("GET", branch_page(100), hosting::respond(200, page_json(100, 3)));
  EXPECT_EQ(failure_text(list_devops_branch_pull_requests(handle, "veltrix/ann/x")),
            "Azure DevOps transport: Unexpected Azure DevOps response shape");
}

TEST_F(DevOpsReads, ABranchListingHoldsOnlyThatBranch) {
  // Two pulls are fewer than a full page, so one request is enough and no answer is set up for
  // skip 100.
  ado.server.on("GET", branch_page(0), hosting::respond(200, page_json(1, 2)));
  auto pulls = list_devops_branch_pull_requests(handle, "veltrix/ann/x");
  ASSERT_TRUE(pulls) << failure_text(pulls);
  EXPECT_EQ(pulls->size(), 2u);

  DevOpsStandIn other;
  const DevOpsConnection other_connection = other.connection();
  // The query asks for veltrix/ann/x but the answer holds pulls of veltrix/ann/y. The listing
  // checks the branch of what comes back and fails as a whole instead of dropping the strangers.
  other.server.on("GET", branch_page(0), hosting::respond(200, page_json(1, 2, "veltrix/ann/y")));
  EXPECT_EQ(failure_text(list_devops_branch_pull_requests(new_devops_handle(other_connection, nullptr), "veltrix/ann/x")),
            "Azure DevOps transport: Unexpected Azure DevOps response shape");
}

TEST_F(DevOpsReads, ABadBranchNameSendsNothing) {
  EXPECT_EQ(failure_text(list_devops_branch_pull_requests(handle, "veltrix/ann/a..b")), "Invalid branch name");
  // The empty request log shows that the name is checked before anything goes out.
  EXPECT_TRUE(ado.server.requests().empty());
}

TEST_F(DevOpsReads, AnUndecodablePullOrPageEndsTheListing) {
  // Pull 1 is complete and pull 2 has nothing but its id. One bad entry fails the whole listing,
  // and pull 1 is not handed back alone.
  ado.server.on("GET", active_page(0), hosting::respond(200, R"({"value":[)" + pull_json(1) + R"(,{"pullRequestId":2}]})"));
  EXPECT_EQ(failure_text(list_devops_pull_requests(handle)), "Azure DevOps transport: Unexpected Azure DevOps response shape");

  DevOpsStandIn other;
  const DevOpsConnection other_connection = other.connection();
  // A page without "value" is an error even when its count is 0; it is not read as an empty list.
  other.server.on("GET", active_page(0), hosting::respond(200, R"({"count":0})"));
  EXPECT_EQ(failure_text(list_devops_pull_requests(new_devops_handle(other_connection, nullptr))),
            "Azure DevOps transport: Unexpected Azure DevOps response shape");
}

TEST_F(DevOpsReads, OnePullTheRepositoryAndTheAccount) {
  ado.server.on("GET", kPulls + "/42?api-version=7.0", hosting::respond(200, pull_json(42)));
  ado.server.on("GET", std::string(kRepositoryPath) + "?api-version=7.0",
                hosting::respond(200, R"({"id":"r","name":"repo","defaultBranch":"refs/heads/main"})"));
  // The account is asked for at the collection, outside the repository path. The answer names the
  // user by providerDisplayName alone, which still has to arrive as "Ann" below.
  ado.server.on("GET", "/tfs/coll/_apis/connectionData?api-version=7.0-preview",
                hosting::respond(200, R"({"authenticatedUser":{"id":"u","providerDisplayName":"Ann"}})"));
  EXPECT_EQ(get_devops_pull_request(handle, 42)->pull_request_id, 42u);
  EXPECT_EQ(fetch_repository(handle)->id, "r");
  // The repository and the user are each read twice, once through the handle and once through the
  // bare connection, and both ways must reach the same targets.
  EXPECT_EQ(get_repository(connection)->name, "repo");
  EXPECT_EQ(fetch_authenticated_user(handle), (Identity{"u", "Ann"}));
  EXPECT_EQ(authenticated_user(connection), (Identity{"u", "Ann"}));
  // A read that asked for some other target would show up here, with that target in the message.
  for (const auto& request : ado.server.requests()) EXPECT_TRUE(request.scripted) << request.target;
}

TEST_F(DevOpsReads, ConnectionDataWithoutTheUserIsTheShapeError) {
  // The three bodies are an object without the member, an answer that is no object at all, and a
  // member that is present but null.
  for (std::string_view body : {R"({"instanceId":"x"})", R"([])", R"({"authenticatedUser":null})"}) {
    SCOPED_TRACE(body);
    DevOpsStandIn server;
    server.server.on("GET", "/tfs/coll/_apis/connectionData?api-version=7.0-preview", hosting::respond(200, std::string(body)));
    EXPECT_EQ(failure_text(authenticated_user(server.connection())),
              "Azure DevOps transport: Unexpected Azure DevOps response shape");
  }
}

}  // namespace
}  // namespace veltrix::azure_devops
