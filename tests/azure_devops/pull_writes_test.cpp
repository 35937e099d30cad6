// Opening, labelling and abandoning pull requests and listing their changed files,
// against the stand-in: exact requests and bodies, what is refused before anything is
// sent, and how change entries become one record a path.
#include "azure_devops/pull_writes.hpp"

#include <gtest/gtest.h>

#include "azure_devops/branches.hpp"
#include "support/hosting/devops_stand_in.hpp"

namespace veltrix::azure_devops {
namespace {

using testing::DevOpsStandIn;
using testing::failure_text;
using testing::kRepositoryPath;
namespace hosting = veltrix::testing::hosting;

const std::string kPulls = std::string(kRepositoryPath) + "/pullrequests";
const std::string kZero(kZeroObjectId);
const std::string kBlobA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kBlobB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

std::string pull_json(std::string_view source, std::string_view status = "active") {
  return R"({"pullRequestId":9,"title":"T","description":"D","status":")" + std::string(status) +
         R"(","sourceRefName":")" + std::string(source) +
         R"(","targetRefName":"refs/heads/main","creationDate":"d","createdBy":{"id":"u","displayName":"U"}})";
}

std::string changes_page(std::string_view iteration, std::uint32_t skip) {
  return kPulls + "/9/iterations/" + std::string(iteration) + "/changes?%24compareTo=0&%24top=100&%24skip=" +
         std::to_string(skip) + "&api-version=7.0";
}

const std::string kIterations = kPulls + "/9/iterations?api-version=7.0";

class DevOpsPullWrites : public ::testing::Test {
 protected:
  DevOpsStandIn ado;
  DevOpsConnection connection = ado.connection();
  DevOpsHandle handle = new_devops_handle(connection, nullptr);

  // Lists the changes of pull 9 whose latest iteration answers `entries` on one page.
  std::expected<std::vector<DevOpsChangedFile>, DevOpsError> listed(const std::string& entries) {
    DevOpsStandIn server;
    const DevOpsConnection own = server.connection();
    server.server.on("GET", kIterations, hosting::respond(200, R"({"value":[{"id":1}]})"));
    server.server.on("GET", changes_page("1", 0), hosting::respond(200, R"({"changeEntries":[)" + entries + "]}"));
    return list_devops_pr_changes(new_devops_handle(own, nullptr), 9);
  }
};

TEST_F(DevOpsPullWrites, CreateSendsItsMembersInKeyOrder) {
  ado.server.on("POST", kPulls + "?api-version=7.0", hosting::respond(201, pull_json("refs/heads/veltrix/ann/x")));
  auto pull = create_devops_pull_request(handle, "T", "D", "veltrix/ann/x", "main");
  ASSERT_EQ(failure_text(pull), "ok");
  EXPECT_EQ(pull->pull_request_id, 9u);
  ASSERT_TRUE(ado.server.saw({{"POST", kPulls + "?api-version=7.0"}}));
  EXPECT_EQ(ado.server.requests()[0].body,
            R"({"description":"D","sourceRefName":"refs/heads/veltrix/ann/x","targetRefName":"refs/heads/main","title":"T"})");
}

TEST_F(DevOpsPullWrites, CreateRefusesForeignSourcesAndBadTargetsUnsent) {
  struct Case {
    std::string_view source;
    std::string_view target;
    std::string_view outcome;
  };
  for (const auto& [source, target, outcome] : {Case{"main", "main", "Only veltrix/<user>/<branch> may be changed"},
                                                Case{"veltrix/ann", "main", "Only veltrix/<user>/<branch> may be changed"},
                                                Case{"veltrix/ann/x", "ma..in", "Invalid branch name"},
                                                Case{"veltrix/ann/x", "", "Invalid branch name"}}) {
    SCOPED_TRACE(std::string(source) + " -> " + std::string(target));
    EXPECT_EQ(failure_text(create_devops_pull_request(handle, "T", "D", source, target)), outcome);
  }
  EXPECT_TRUE(ado.server.requests().empty());
}

TEST_F(DevOpsPullWrites, TheLabelGoesToItsPreviewVersion) {
  const std::string labels = kPulls + "/9/labels?api-version=7.1-preview.1";
  ado.server.on("POST", labels, hosting::respond(200, R"({"name":7,"active":"no"})"));
  EXPECT_EQ(failure_text(add_devops_pull_request_label(handle, 9, kNoAutoMergeLabel)), "ok");
  ASSERT_TRUE(ado.server.saw({{"POST", labels}}));
  EXPECT_EQ(ado.server.requests()[0].body, R"({"name":"no-auto-merge"})");
}

TEST_F(DevOpsPullWrites, AbandonPatchesOnlyAnActivePullOfAnOwnedBranch) {
  struct Case {
    std::string source;
    std::string status;
    std::string outcome;
  };
  for (const auto& [source, status, outcome] : {
           Case{"refs/heads/veltrix/ann/x", "active", "ok"},
           Case{"refs/heads/main", "active", "Only veltrix/<user>/<branch> may be changed"},
           Case{"refs/heads/veltrix/bob", "active", "Only veltrix/<user>/<branch> may be changed"},
           Case{"refs/heads/", "active", "Invalid branch name"},
           Case{"refs/heads/veltrix/ann/x", "completed", "The remote branch changed; refresh before retrying"},
           Case{"refs/heads/veltrix/ann/x", "abandoned", "The remote branch changed; refresh before retrying"},
           Case{"refs/tags/veltrix/ann/x", "active", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
           Case{"veltrix/ann/x", "active", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
       }) {
    SCOPED_TRACE(source + " " + status);
    DevOpsStandIn server;
    const DevOpsConnection own = server.connection();
    server.server.on("GET", kPulls + "/9?api-version=7.0", hosting::respond(200, pull_json(source, status)));
    server.server.on("PATCH", kPulls + "/9?api-version=7.0", hosting::respond(200, "{}"));
    EXPECT_EQ(failure_text(abandon_devops_pull_request(new_devops_handle(own, nullptr), 9)), outcome);
    if (outcome == "ok") {
      ASSERT_TRUE(server.server.saw({{"GET", kPulls + "/9?api-version=7.0"}, {"PATCH", kPulls + "/9?api-version=7.0"}}));
      EXPECT_EQ(server.server.requests()[1].body, R"({"status":"abandoned"})");
    } else {
      EXPECT_TRUE(server.server.saw({{"GET", kPulls + "/9?api-version=7.0"}}));
    }
  }
}

TEST_F(DevOpsPullWrites, AnEditRenameListsTheNewPathThenTheOldAsDeleted) {
  auto files = listed(R"({"changeType":"edit, rename","originalPath":"/a/old.md","sourceServerItem":"/a/new.md",)"
                      R"("item":{"path":"/a/new.md","objectId":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}})");
  ASSERT_EQ(failure_text(files), "ok");
  EXPECT_EQ(*files, (std::vector<DevOpsChangedFile>{{"a/new.md", kBlobA, false}, {"a/old.md", kZero, true}}));
}

TEST_F(DevOpsPullWrites, OneRecordAPathAndAnEditOutranksADeletion) {
  struct Case {
    std::string name;
    std::string entries;
    std::vector<DevOpsChangedFile> files;
  };
  const std::vector<Case> cases = {
      {"deleted then edited keeps the first place",
       R"({"changeType":"delete","item":{"path":"/x.md"}},{"changeType":"add","item":{"path":"/y.md","objectId":")" + kBlobB +
           R"("}},{"changeType":"edit","item":{"path":"/x.md","objectId":")" + kBlobA + R"("}})",
       {{"x.md", kBlobA, false}, {"y.md", kBlobB, false}}},
      {"edited then deleted stays edited",
       R"({"changeType":"edit","item":{"path":"/x.md","objectId":")" + kBlobA +
           R"("}},{"changeType":"delete","item":{"path":"/x.md","objectId":")" + kBlobB + R"("}})",
       {{"x.md", kBlobA, false}}},
      {"a combined delete counts, a deleted entry needs no object id",
       R"({"changeType":"delete, sourceRename","item":{"path":"//x.md"}})",
       {{"x.md", kZero, true}}},
      {"a deletion without item path takes the original path",
       R"({"changeType":"delete","originalPath":"/gone.md","item":{}})",
       {{"gone.md", kZero, true}}},
      {"a folder yields nothing, not even its original path",
       R"({"changeType":"rename","originalPath":"/old","item":{"path":"/new","isFolder":true}})",
       {}},
      {"deleted is not a prefix match",
       R"({"changeType":"undelete","item":{"path":"/x.md","objectId":")" + kBlobA + R"("}})",
       {{"x.md", kBlobA, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = listed(c.entries);
    ASSERT_EQ(failure_text(files), "ok");
    EXPECT_EQ(*files, c.files);
  }
}

TEST_F(DevOpsPullWrites, EntriesThatCannotBeReadEndTheListing) {
  struct Case {
    std::string entry;
    std::string outcome;
  };
  for (const auto& [entry, outcome] : {
           Case{R"({"changeType":"edit","item":{"path":"/x.md"}})", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
           Case{R"({"changeType":"edit"})", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
           Case{R"({"changeType":"edit","item":{"objectId":")" + kBlobA + R"("}})",
                "Azure DevOps transport: Unexpected Azure DevOps response shape"},
           Case{R"({"changeType":"edit","item":{"path":"/x.md","objectId":"xyz"}})", "Invalid Git object ID"},
           Case{R"({"changeType":"edit","item":{"path":"/a/../../x.md","objectId":")" + kBlobA + R"("}})",
                "Invalid repository-relative path"},
           Case{R"({"changeType":"rename","originalPath":"/a\\b","item":{"path":"/x.md","objectId":")" + kBlobA + R"("}})",
                "Invalid repository-relative path"},
       }) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(failure_text(listed(entry)), outcome);
  }
}

TEST_F(DevOpsPullWrites, TheLatestIterationIsTheLargestId) {
  ado.server.on("GET", kIterations, hosting::respond(200, R"({"value":[{"id":2},{"id":7},{"id":-1},{"id":"9"},{}]})"));
  ado.server.on("GET", changes_page("7", 0),
                hosting::respond(200, R"({"changeEntries":[{"changeType":"add","item":{"path":"/a.md","objectId":")" + kBlobA +
                                          R"("}}],"nextSkip":100})"));
  ado.server.on("GET", changes_page("7", 100),
                hosting::respond(200, R"({"changeEntries":[{"changeType":"add","item":{"path":"/b.md","objectId":")" + kBlobB +
                                          R"("}}],"nextSkip":0})"));
  auto files = list_devops_pr_changes(handle, 9);
  ASSERT_EQ(failure_text(files), "ok");
  EXPECT_EQ(*files, (std::vector<DevOpsChangedFile>{{"a.md", kBlobA, false}, {"b.md", kBlobB, false}}));
  EXPECT_TRUE(ado.server.saw({{"GET", kIterations}, {"GET", changes_page("7", 0)}, {"GET", changes_page("7", 100)}}));
}

TEST_F(DevOpsPullWrites, NoIterationOrAStuckSkipFailsTheListing) {
  struct Case {
    std::string iterations;
    std::string first_page;
    std::string outcome;
  };
  for (const auto& [iterations, first_page, outcome] : {
           Case{R"({"value":[]})", "", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
           Case{R"({"value":[{"id":1.5}]})", "", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
           Case{R"({"count":0})", "", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
           Case{R"({"value":[{"id":1}]})", R"({"changeEntries":[],"nextSkip":0})", "ok"},
           Case{R"({"value":[{"id":1}]})", R"({"changeEntries":{}})", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
       }) {
    SCOPED_TRACE(iterations + first_page);
    DevOpsStandIn server;
    const DevOpsConnection own = server.connection();
    server.server.on("GET", kIterations, hosting::respond(200, iterations));
    server.server.on("GET", changes_page("1", 0), hosting::respond(200, first_page));
    EXPECT_EQ(failure_text(list_devops_pr_changes(new_devops_handle(own, nullptr), 9)), outcome);
  }

  ado.server.on("GET", kIterations, hosting::respond(200, R"({"value":[{"id":1}]})"));
  ado.server.on("GET", changes_page("1", 0), hosting::respond(200, R"({"changeEntries":[],"nextSkip":100})"));
  ado.server.on("GET", changes_page("1", 100), hosting::respond(200, R"({"changeEntries":[],"nextSkip":100})"));
  EXPECT_EQ(failure_text(list_devops_pr_changes(handle, 9)), "Azure DevOps transport: PR file pagination did not advance");
  EXPECT_EQ(ado.server.requests().size(), 3u);
}

}  // namespace
}  // namespace veltrix::azure_devops
