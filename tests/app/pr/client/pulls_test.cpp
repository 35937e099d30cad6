// The pull-request requests against the GitHub stand-in, the head search, and the
// expansion of a pull request's file list by its renames.
#include "app/pr/client/pulls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/pr/client/github_fixture.hpp"
#include "app/pr/client/recovery.hpp"
#include "app/pr/pull_file_paths.hpp"

namespace veltrix_lib::pr::client {
namespace {

namespace hosting = veltrix::testing::hosting;
using hosting::HostingStandIn;
using testing::client_for;
using testing::failure_text;

// The id 77 is an unquoted JSON number here and is read back as the text "77". The same object
// serves as the single-pull answer and, wrapped in brackets, as the one-element list.
constexpr std::string_view kPull =
    R"({"number":7,"title":"T","state":"open","html_url":"u","created_at":"2026-01-01T00:00:00Z",)"
    R"("head":{"ref":"veltrix/ann/x","repo":{"id":77}},"base":{"ref":"main","repo":{"id":77}},)"
    R"("user":{"login":"ann","id":42},"body":null})";

// The sha of a row made up for a rename's old path, for which GitHub's list gives no blob.
const std::string kZeros(40, '0');

// Takes the name first, although GhPullFile itself starts with the status. The sha is fixed at
// "s", so a row passed through from the input can't be mistaken for an added one, whose sha is all
// zeros.
GhPullFile file(std::string name, std::optional<std::string> status = std::nullopt,
                std::optional<std::string> previous = std::nullopt) {
  return GhPullFile{std::move(status), std::move(name), "s", std::move(previous)};
}

TEST(GithubPulls, RequestLinesQueriesAndBodies) {
  HostingStandIn stand_in;
  // 4294967295 is the largest unsigned 32-bit number, so a signed or narrower conversion on the
  // way into the path would miss this target.
  stand_in.on("GET", "/repos/o/r/pulls/4294967295", hosting::respond(200, std::string(kPull)));
  stand_in.on("GET", "/repos/o/r/pulls?state=open&per_page=100", hosting::respond(200, "[" + std::string(kPull) + "]"));
  // The head filter is owner, colon, branch, with the whole value percent-encoded:
  // team1:veltrix/dev1/my-flow has its colon sent as %3A and each slash as %2F. A raw slash or
  // colon would give a different target.
  stand_in.on("GET", "/repos/team1/veltrix/pulls?state=all&head=team1%3Aveltrix%2Fdev1%2Fmy-flow&per_page=100&page=1",
              hosting::respond(200, "[]"));
  // The reply has no state or user, so it would not decode as the full pull record; creation reads
  // a smaller one.
  stand_in.on("POST", "/repos/o/r/pulls",
              hosting::respond(201, R"({"number":8,"title":"T","html_url":"u8","created_at":"c","head":{"ref":"h"}})"));
  // This body is not JSON, so the state change can succeed only if it leaves the reply's body
  // unread.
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
  // One request per call, in call order, which is why index 3 is the creation and index 4 the
  // state change.
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) EXPECT_TRUE(request.scripted) << request.target;
  // Compared as exact text, so the key order matters as well as the escaping: the quotes around x
  // and the line end after Body must arrive as JSON escapes.
  EXPECT_EQ(requests[3].body, R"({"title":"Add \"x\"","body":"Body\n","head":"veltrix/ann/x","base":"main"})");
  EXPECT_EQ(requests[4].body, R"({"state":"closed"})");
}

// Answers page N (from 1) of `pages` pages of 100 files, each linking the next by `link`
// (by default the next page at the stand-in's own base, as GitHub links it).
void serve_file_pages(HostingStandIn& stand_in, int pages, std::function<std::string(int)> link = {}) {
  if (!link) {
    link = [base = stand_in.base()](int page) {
      return base + "/repos/o/r/pulls/3/files?per_page=100&page=" + std::to_string(page);
    };
  }
  stand_in.on([pages, link = std::move(link)](const veltrix::testing::http::Request& request)
                  -> std::optional<veltrix::testing::http::Reply> {
    if (request.path != "/repos/o/r/pulls/3/files") return std::nullopt;
    // The client's first request names no page and counts as page 1; later ones carry the number
    // from the link they followed.
    const int page = std::stoi(request.query_value("page").value_or("1"));
    std::string body = "[";
    for (int i = 0; i < 100; ++i) {
      // Numbers run on across pages, so the single rename, n == 150, is entry 50 of page 2: (2 -
      // 1) * 100 + 50.
      const int n = (page - 1) * 100 + i;
      body += (i ? "," : "") + std::string(R"({"filename":"f)") + std::to_string(n) + R"(.md","sha":"s",)" +
              (n == 150 ? R"("status":"renamed","previous_filename":"a.md"})" : R"("status":"modified"})");
    }
    body += "]";
    std::vector<std::pair<std::string, std::string>> headers;
    // The last page sends no Link header, which is what ends the walk. The extra "last" entry
    // means the reader has to choose by rel and not take whatever target it finds.
    if (page < pages) headers.emplace_back("Link", "<" + link(page + 1) + R"(>; rel="next", <x>; rel="last")");
    return hosting::respond(200, body, headers);
  });
}

TEST(GithubPulls, AFileListFollowsItsNextLinksWithTheOldPathsOfRenames) {
  HostingStandIn stand_in;
  serve_file_pages(stand_in, 3);
  auto files = list_pull_files(client_for(stand_in), "o", "r", 3);
  ASSERT_EQ(failure_text(files), "ok");
  // Three pages of 100 files, plus one added row for a.md, the old path of f150.md.
  ASSERT_EQ(files->size(), 301u);
  EXPECT_EQ(files->at(150).filename, "f150.md");
  EXPECT_EQ(files->back().filename, "f299.md");
  EXPECT_EQ(std::ranges::count(*files, GhPullFile{"removed", "a.md", kZeros, std::nullopt}), 1);
  EXPECT_TRUE(stand_in.saw({{"GET", "/repos/o/r/pulls/3/files?per_page=100"},
                            {"GET", "/repos/o/r/pulls/3/files?per_page=100&page=2"},
                            {"GET", "/repos/o/r/pulls/3/files?per_page=100&page=3"}}));
}

TEST(GithubPulls, AListStopsAtThirtyPages) {
  HostingStandIn stand_in;
  serve_file_pages(stand_in, 40);
  auto files = list_pull_files(client_for(stand_in), "o", "r", 3);
  ASSERT_EQ(failure_text(files), "ok");
  // Of the 40 pages offered 30 are read: 30 * 100 files and the one added rename row. Reaching the
  // limit gives a shortened list, not a failure.
  EXPECT_EQ(files->size(), 3001u);
  EXPECT_EQ(stand_in.requests().size(), 30u);
}

TEST(GithubPulls, ANextLinkOffTheBaseIsRefusedUnsent) {
  // Each link as a function of the client's base: the token goes nowhere else.
  const std::vector<std::function<std::string(const std::string&)>> links{
      [](const std::string&) { return std::string("next"); },
      [](const std::string&) { return std::string("https://elsewhere.test/repos/o/r/pulls/3/files"); },
      [](const std::string& base) { return base + "@elsewhere.test/repos/o/r/pulls/3/files"; },
      [](const std::string& base) { return base + "0/repos/o/r/pulls/3/files"; },
      [](const std::string& base) { return base + "/repos/o/../r/pulls"; },
      [](const std::string& base) { return base + "/repos/o/r/pulls/3/files?page=2 x"; },
      [](const std::string& base) { return base + "/repos/o/r/pulls/3/files?page=2#top"; },
  };
  // Five of the seven links start with the base itself, so a plain prefix comparison would let
  // them through. With "@elsewhere.test" after it, the base turns into user information and the
  // host becomes elsewhere.test; a "0" simply runs on from the base's last character.
  for (const auto& link : links) {
    HostingStandIn stand_in;
    const std::string base = stand_in.base();
    SCOPED_TRACE(link(base));
    // With two pages only the first answer carries a link. The page number is ignored, since the
    // link under test is the same whatever page is asked for.
    serve_file_pages(stand_in, 2, [&](int) { return link(base); });
    EXPECT_EQ(failure_text(list_pull_files(client_for(stand_in), "o", "r", 3)), "Invalid repository response");
    // The single request is the first page. The refused link costs the whole list, and the files
    // already read are not returned.
    EXPECT_EQ(stand_in.requests().size(), 1u);
  }
}

TEST(PullFilePaths, ARenameAddsItsOldPathOnce) {
  using Files = std::vector<GhPullFile>;
  const GhPullFile removed_a{"removed", "a.md", kZeros, std::nullopt};
  struct Case {
    std::string what;
    Files in;
    Files out;
  };
  // The added row comes directly after its rename. It is left out when the old path has a row
  // anywhere in the list, even a later one, so looking back over the rows already passed is not
  // enough. Of two renames from a.md only the first adds a row. A rename without an old name, or
  // an old name on another status, adds nothing.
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
