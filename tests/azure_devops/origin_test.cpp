#include "azure_devops/origin.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrix::azure_devops {
namespace {

TEST(DevOpsCloneUrl, SplitsCollectionProjectAndRepository) {
  struct Case {
    std::string_view url;
    DevOpsOrigin expected;
  };
  for (const auto& [url, expected] : {
           Case{"https://ado.example/coll/proj/_git/repo",
                {"https://ado.example/coll/proj/_git/repo", "https://ado.example/coll/", "proj",
                 "repo"}},
           Case{"  https://ado.example/tfs/coll/proj/_git/repo//\n",
                {"https://ado.example/tfs/coll/proj/_git/repo//", "https://ado.example/tfs/coll/",
                 "proj", "repo"}},
           Case{"HTTPS://ADO.Example:8443/coll/My%20Proj/_git/repo",
                {"https://ado.example:8443/coll/My%20Proj/_git/repo",
                 "https://ado.example:8443/coll/", "My Proj", "repo"}},
           Case{"https://ado.example:443/coll/proj/_git/repo",
                {"https://ado.example/coll/proj/_git/repo", "https://ado.example/coll/", "proj",
                 "repo"}},
           Case{"https://ado.example/my coll/proj/_git/r\xC3\xA9po",
                {"https://ado.example/my%20coll/proj/_git/r%C3%A9po",
                 "https://ado.example/my%20coll/", "proj", "r\xC3\xA9po"}},
           Case{"https://b\xC3\xBC" "cher.example/coll/proj/_git/repo",
                {"https://xn--bcher-kva.example/coll/proj/_git/repo",
                 "https://xn--bcher-kva.example/coll/", "proj", "repo"}},
       }) {
    SCOPED_TRACE(url);
    auto origin = parse_devops_clone_url(url);
    ASSERT_TRUE(origin) << origin.error().display();
    EXPECT_EQ(origin->clone_url, expected.clone_url);
    EXPECT_EQ(origin->collection_url, expected.collection_url);
    EXPECT_EQ(origin->project, expected.project);
    EXPECT_EQ(origin->repository, expected.repository);
  }
}

TEST(DevOpsCloneUrl, RefusesEverythingElseWithOneMessage) {
  for (std::string_view url : {
           "http://ado.example/coll/proj/_git/repo",
           "ssh://ado.example/coll/proj/_git/repo",
           "git@ado.example:coll/proj/_git/repo",
           "https://user@ado.example/coll/proj/_git/repo",
           "https://user:secret@ado.example/coll/proj/_git/repo",
           "https://:@ado.example/coll/proj/_git/repo",
           "https://ado.example/coll/proj/_git/repo?",
           "https://ado.example/coll/proj/_git/repo#",
           "https://ado.example/coll/proj/_git/repo?a=1",
           "https://ado.example/proj/_git/repo",
           "https://ado.example/coll/proj/_GIT/repo",
           "https://ado.example/coll/proj%2Fx/_git/repo",
           "https://ado.example/coll/proj%25/_git/repo",
           "https://ado.example/coll/proj%FF/_git/repo",
           "https://ado.example/coll//proj/_git/repo",
           "https://ado.example/coll/./proj/_git/repo",
           "https://ado.example/coll/../proj/_git/repo",
           "https://ado.example/coll/%2e%2e/proj/_git/repo",
           "https://ado.example/coll/pr\toj/_git/repo",
           "https://ado.example/coll\\proj/_git/repo",
           "https://ado.example",
           "https:///ado.example/coll/proj/_git/repo",
           "https:ado.example/coll/proj/_git/repo",
           "https://10.0.0.7/coll/proj/_git/repo",
           "https://0x7f.1/coll/proj/_git/repo",
           "https://[::1]/coll/proj/_git/repo",
           "https://github.com/coll/proj/_git/repo",
           "https://dev.azure.com/org/proj/_git/repo",
           "https://org.visualstudio.com/coll/proj/_git/repo",
           "https://localhost/coll/proj/_git/repo",
           "https://localhost./coll/proj/_git/repo",
           "https://evil.localhost/coll/proj/_git/repo",
           "https://localhost.localdomain/coll/proj/_git/repo",
           "not a url",
           "",
       }) {
    SCOPED_TRACE(url);
    auto origin = parse_devops_clone_url(url);
    ASSERT_FALSE(origin);
    EXPECT_EQ(origin.error().kind, DevOpsErrorKind::invalid_input);
    EXPECT_EQ(origin.error().display(), "Expected an HTTPS Azure DevOps Server clone URL");
  }
}

TEST(DevOpsCloneUrl, TheBareOlderCloudDomainIsNotItsSuffix) {
  EXPECT_TRUE(parse_devops_clone_url("https://visualstudio.com/coll/proj/_git/repo"));
}

TEST(DevOpsCloneUrl, WebOriginKeepsANonDefaultPortOnly) {
  EXPECT_EQ(web_origin(*parse_devops_clone_url("https://ado.example:8443/c/p/_git/r")),
            "https://ado.example:8443");
  EXPECT_EQ(web_origin(*parse_devops_clone_url("https://ado.example:443/c/p/_git/r")),
            "https://ado.example");
}

TEST(DevOpsUrlWithSegments, AppendsEncodedSegmentsToTheCollection) {
  using Segments = std::vector<std::string>;
  struct Case {
    std::string_view clone_url;
    Segments segments;
    std::string_view expected;
  };
  for (const auto& [clone_url, segments, expected] : {
           Case{"https://ado.test/tfs/DefaultCollection/Project/_git/Repo", {},
                "https://ado.test/tfs/DefaultCollection"},
           Case{"https://ado.test:8443/coll/proj/_git/repo/", {}, "https://ado.test:8443/coll"},
           Case{"https://ado.test/my%20coll/proj/_git/repo", {"_apis", "connectionData"},
                "https://ado.test/my%20coll/_apis/connectionData"},
           Case{"https://ado.test/coll/proj/_git/repo", {"a/b", "50%", "..", ".", "my proj"},
                "https://ado.test/coll/a%2Fb/50%25/my%20proj"},
       }) {
    SCOPED_TRACE(clone_url);
    EXPECT_EQ(url_with_segments(*parse_devops_clone_url(clone_url), segments), expected);
  }
}

TEST(DevOpsUrlBuilders, RepositoryApiAndPullRequestPage) {
  using Segments = std::vector<std::string>;
  const DevOpsOrigin spaced = *parse_devops_clone_url("https://ado.example.test:8443/tfs/coll/My%20Proj/_git/repo");
  EXPECT_EQ(repository_api_url(spaced, Segments{"pullrequests", "42"}),
            "https://ado.example.test:8443/tfs/coll/My%20Proj/_apis/git/repositories/repo/pullrequests/42");
  EXPECT_EQ(repository_api_url(spaced, {}), "https://ado.example.test:8443/tfs/coll/My%20Proj/_apis/git/repositories/repo");
  for (std::string_view clone_url : {"https://ado.example.test/tfs/coll/proj/_git/repo",
                                     "https://ado.example.test/tfs/coll/proj/_git/repo/",
                                     "https://ado.example.test/tfs/coll/proj/_git/repo//"}) {
    SCOPED_TRACE(clone_url);
    EXPECT_EQ(pull_request_web_url(*parse_devops_clone_url(clone_url), 42),
              "https://ado.example.test/tfs/coll/proj/_git/repo/pullrequest/42");
  }
}

TEST(DevOpsError, DisplaysItsKind) {
  EXPECT_EQ((DevOpsError{DevOpsErrorKind::http_status, "", 502}).display(),
            "Azure DevOps returned HTTP 502");
  EXPECT_EQ((DevOpsError{DevOpsErrorKind::transport, "reset", 0}).display(),
            "Azure DevOps transport: reset");
  EXPECT_EQ((DevOpsError{DevOpsErrorKind::not_found, "", 0}).display(),
            "Azure DevOps resource not found (404)");
}

}  // namespace
}  // namespace veltrix::azure_devops
