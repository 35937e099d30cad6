// The pull-request requests against the GitHub stand-in, the head search, and the
// expansion of a pull request's file list by its renames.
#include "app/pr/client/pulls.hpp"

#include <gtest/gtest.h>

#include "app/pr/client/github_fixture.hpp"
#include "app/pr/client/recovery.hpp"
#include "app/pr/pull_file_paths.hpp"

namespace veltrix_lib::pr::client {
namespace {

namespace hosting = veltrix::testing::hosting;
using hosting::HostingStandIn;
using testing::client_for;
using testing::failure_text;

constexpr std::string_view kPull =
    R"({"number":7,"title":"T","state":"open","html_url":"u","created_at":"2026-01-01T00:00:00Z",)"
    R"("head":{"ref":"veltrix/ann/x","repo":{"id":77}},"base":{"ref":"main","repo":{"id":77}},)"
    R"("user":{"login":"ann","id":42},"body":null})";

const std::string kZeros(40, '0');

GhPullFile file(std::string name, std::optional<std::string> status = std::nullopt,
                std::optional<std::string> previous = std::nullopt) {
  return GhPullFile{std::move(status), std::move(name), "s", std::move(previous)};
}

TEST(GithubPulls, RequestLinesQueriesAndBodies) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/repos/o/r/pulls/4294967295", hosting::respond(200, std::string(kPull)));
  stand_in.on("GET", "/repos/o/r/pulls?state=open&per_page=100", hosting::respond(200, "[" + std::string(kPull) + "]"));
  stand_in.on("GET", "/repos/team1/veltrix/pulls?state=all&head=team1%3Aveltrix%2Fdev1%2Fmy-flow&per_page=100&page=1",
              hosting::respond(200, "[]"));
  stand_in.on("POST", "/repos/o/r/pulls",
              hosting::respond(201, R"({"number":8,"title":"T","html_url":"u8","created_at":"c","head":{"ref":"h"}})"));
  stand_in.on("PATCH", "/repos/o/r/pulls/8", hosting::respond(200, "ignored"));
  const GithubClient client = client_for(stand_in);

  auto pull = get_pull(client, "o", "r", 4294967295u);
  ASSERT_EQ(failure_text(pull), "ok");
  EXPECT_EQ(pull->head.repo->id.text, "77");
  auto open = list_open_pulls(client, "o", "r");
  ASSERT_EQ(failure_text(open), "ok");
  EXPECT_EQ(open->size(), 1u);
  EXPECT_EQ(failure_text(recovery::list_pulls_by_head(client, "team1", "veltrix", "veltrix/dev1/my-flow", 1)), "ok");
  auto created = create_pull(client, "o", "r", "Add \"x\"", "Body\n", "veltrix/ann/x", "main");
  ASSERT_EQ(failure_text(created), "ok");
  EXPECT_EQ(created->number, 8u);
  EXPECT_EQ(failure_text(set_pull_state(client, "o", "r", 8, "closed")), "ok");

  const auto requests = stand_in.requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) EXPECT_TRUE(request.scripted) << request.target;
  EXPECT_EQ(requests[3].body, R"({"title":"Add \"x\"","body":"Body\n","head":"veltrix/ann/x","base":"main"})");
  EXPECT_EQ(requests[4].body, R"({"state":"closed"})");
}

TEST(GithubPulls, AFileListIsOnePageWithTheOldPathsOfRenames) {
  std::string body = "[";
  // The first page of 150 changed files: 99 edits and a rename.
  for (int i = 0; i < 99; ++i) {
    if (i) body += ",";
    body += R"({"filename":"f)" + std::to_string(i) + R"(.md","sha":"s","status":"modified"})";
  }
  body += R"(,{"filename":"b.md","sha":"s","status":"renamed","previous_filename":"a.md"}])";
  HostingStandIn stand_in;
  stand_in.on("GET", "/repos/o/r/pulls/3/files?per_page=100", hosting::respond(200, body, {{"Link", "<next>; rel=\"next\""}}));
  auto files = list_pull_files(client_for(stand_in), "o", "r", 3);
  ASSERT_EQ(failure_text(files), "ok");
  ASSERT_EQ(files->size(), 101u);
  EXPECT_EQ(files->at(99).filename, "b.md");
  EXPECT_EQ(files->at(100), (GhPullFile{"removed", "a.md", kZeros, std::nullopt}));
  EXPECT_TRUE(stand_in.saw({{"GET", "/repos/o/r/pulls/3/files?per_page=100"}}));
}

TEST(PullFilePaths, ARenameAddsItsOldPathOnce) {
  using Files = std::vector<GhPullFile>;
  const GhPullFile removed_a{"removed", "a.md", kZeros, std::nullopt};
  struct Case {
    std::string what;
    Files in;
    Files out;
  };
  for (const auto& [what, in, out] : {
           Case{"rename", {file("b.md", "renamed", "a.md")}, {file("b.md", "renamed", "a.md"), removed_a}},
           Case{"old path listed itself",
                {file("b.md", "renamed", "a.md"), file("a.md", "added")},
                {file("b.md", "renamed", "a.md"), file("a.md", "added")}},
           Case{"old path listed before", {file("a.md"), file("b.md", "renamed", "a.md")},
                {file("a.md"), file("b.md", "renamed", "a.md")}},
           Case{"two renames from one path",
                {file("b.md", "renamed", "a.md"), file("c.md", "renamed", "a.md")},
                {file("b.md", "renamed", "a.md"), removed_a, file("c.md", "renamed", "a.md")}},
           Case{"renamed without a previous name", {file("b.md", "renamed")}, {file("b.md", "renamed")}},
           Case{"previous name on another status", {file("b.md", "modified", "a.md")}, {file("b.md", "modified", "a.md")}},
       }) {
    SCOPED_TRACE(what);
    EXPECT_EQ(repository::pull_file_paths(in), out);
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::client
