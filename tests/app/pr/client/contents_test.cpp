// The contents requests against the GitHub stand-in: the encoded path and reference,
// the write and delete bodies, the identity they need, and the answers they refuse.
#include "app/pr/client/contents.hpp"

#include <gtest/gtest.h>

#include "app/pr/client/github_fixture.hpp"

namespace veltrix_lib::pr::client {
namespace {

namespace hosting = veltrix::testing::hosting;
using hosting::HostingStandIn;
using testing::client_for;
using testing::failure_text;
using testing::kIdentity;

// The identity part of a write body, as the exact JSON text the recorded bodies are compared with.
// It has to agree with the fixture's kIdentity down to spelling and key order, because the
// comparison is on whole strings. The outer braces are left out so that a test can append the
// remaining keys.
constexpr std::string_view kPeople =
    R"("author":{"name":"Ann","email":"ann@example.test"},"committer":{"name":"Bot","email":"bot@example.test"})";

TEST(GithubContents, FileNamesAndReferencesAreEncoded) {
  struct Case {
    std::string path;
    std::string ref;
    std::string target;
  };
  // The path is taken as a literal file name, never as text that is already encoded: the percent
  // sign in a%20b.md is itself encoded and gives a%2520b.md. Slashes stay as they are in both the
  // path and the reference, so a branch such as veltrix/ann/my-flow remains readable in the query.
  for (const auto& [path, ref, target] : {
           Case{"prompts/a.md", "veltrix/ann/my-flow", "/repos/o/r/contents/prompts/a.md?ref=veltrix/ann/my-flow"},
           Case{"a#b.md", "a+b#c", "/repos/o/r/contents/a%23b.md?ref=a%2Bb%23c"},
           Case{"a%20b.md", "main", "/repos/o/r/contents/a%2520b.md?ref=main"},
           Case{"sk ills/é?.md", "x~y", "/repos/o/r/contents/sk%20ills/%C3%A9%3F.md?ref=x%7Ey"},
       }) {
    SCOPED_TRACE(path);
    HostingStandIn stand_in;
    // Only this encoded target is scripted, so the sha s1 comes back only if the client asked for
    // exactly that text.
    stand_in.on("GET", target, hosting::respond(200, R"({"sha":"s1","content":"YQ==\n","encoding":"base64"})"));
    EXPECT_EQ(get_contents(client_for(stand_in), "o", "r", path, ref), "s1");
    EXPECT_TRUE(stand_in.saw({{"GET", target}}));
  }
}

TEST(GithubContents, APathThatLeavesItsFolderIsNeverSent) {
  HostingStandIn stand_in;
  // The client has an identity, so the write and the delete below can't be refused for lacking
  // one; the path is the only thing left to object to.
  const GithubClient client = client_for(stand_in, kIdentity);
  // The rows cover a parent segment at the start and in the middle, a single dot, an empty segment
  // and an empty path. The refusal depends on the segment, not on where the path would end up:
  // a/./b.md stays in its folder and is still refused.
  for (std::string_view path : {"../x.md", "a/../../x.md", "a/./b.md", "a//b.md", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failure_text(get_contents(client, "o", "r", path, "main")), "validation: invalid request path");
    EXPECT_EQ(failure_text(put_contents(client, "o", "r", path, "b", "YQ==", "m", std::nullopt)),
              "validation: invalid request path");
    EXPECT_EQ(failure_text(delete_contents(client, "o", "r", path, "b", "s", "m")), "validation: invalid request path");
  }
  // An empty record shows that the refusal comes before any exchange, for reads and writes alike.
  EXPECT_TRUE(stand_in.requests().empty());
}

TEST(GithubContents, TheRecordAtARefIsKeptAsSent) {
  HostingStandIn stand_in;
  // Inside the raw string, \n is a JSON escape; in the expected record it is a real line feed. The
  // base64 text therefore keeps its line breaks and is not decoded, and the additional size key
  // does no harm.
  stand_in.on("GET", "/repos/o/r/contents/a.md?ref=main",
              hosting::respond(200, R"({"sha":"s1","content":"YWJj\nZGVm\n","encoding":"base64","size":6})"));
  // Empty content with the encoding none is a successful read, so callers have to look at the
  // encoding before they use the content.
  stand_in.on("GET", "/repos/o/r/contents/big.bin?ref=main",
              hosting::respond(200, R"({"sha":"s2","content":"","encoding":"none"})"));
  // A folder is answered with an array instead of an object. Both readers refuse it, even though
  // its element has a sha.
  stand_in.on("GET", "/repos/o/r/contents/skills?ref=main", hosting::respond(200, R"([{"sha":"s3"}])"));
  stand_in.on("GET", "/repos/o/r/contents/gone.md?ref=main", hosting::respond(404, R"({"message":"Not Found"})"));
  const GithubClient client = client_for(stand_in);
  EXPECT_EQ(get_contents_at_ref(client, "o", "r", "a.md", "main"),
            (GhContentsFileWithBody{"s1", "YWJj\nZGVm\n", "base64"}));
  EXPECT_EQ(get_contents_at_ref(client, "o", "r", "big.bin", "main"), (GhContentsFileWithBody{"s2", "", "none"}));
  EXPECT_EQ(failure_text(get_contents_at_ref(client, "o", "r", "skills", "main")), "Invalid repository response");
  EXPECT_EQ(failure_text(get_contents(client, "o", "r", "skills", "main")), "Invalid repository response");
  EXPECT_EQ(failure_text(get_contents(client, "o", "r", "gone.md", "main")),
            "Repository resource not found or not visible");
}

TEST(GithubContents, WriteBodiesLeaveOutAMissingShaAndDeletesCarryAllFiveKeys) {
  HostingStandIn stand_in;
  stand_in.on("PUT", "/repos/o/r/contents/a.md", hosting::respond(201, R"({"content":{"sha":"new1"},"commit":{}})"));
  // Neither delete answer is JSON, one being empty and the other HTML, yet both calls succeed: a
  // delete goes by the status alone.
  stand_in.on("DELETE", "/repos/o/r/contents/a.md", hosting::respond(200, ""));
  stand_in.on("DELETE", "/repos/o/r/contents/b.md", hosting::respond(200, "<html>"));
  const GithubClient client = client_for(stand_in, kIdentity);
  // Without a sha the key is left out altogether, not sent as null. The next call passes old1 and
  // gets the key at the end of the body.
  EXPECT_EQ(put_contents(client, "o", "r", "a.md", "veltrix/ann/x", "YQ==", "Add a", std::nullopt), "new1");
  EXPECT_EQ(put_contents(client, "o", "r", "a.md", "veltrix/ann/x", "Yg==", "Edit a", "old1"), "new1");
  EXPECT_EQ(failure_text(delete_contents(client, "o", "r", "a.md", "veltrix/ann/x", "new1", "Drop a")), "ok");
  EXPECT_EQ(failure_text(delete_contents(client, "o", "r", "b.md", "veltrix/ann/x", "b1", "Drop b")), "ok");

  const auto requests = stand_in.requests();
  // This must stop the test on a mismatch, since the lines below index into the list.
  ASSERT_EQ(requests.size(), 4u);
  const std::string people(kPeople);
  EXPECT_EQ(requests[0].body, "{" + people + R"(,"message":"Add a","content":"YQ==","branch":"veltrix/ann/x"})");
  EXPECT_EQ(requests[1].body,
            "{" + people + R"(,"message":"Edit a","content":"Yg==","branch":"veltrix/ann/x","sha":"old1"})");
  // A delete sends author, committer, message, branch and sha, with no content key.
  EXPECT_EQ(requests[2].body, "{" + people + R"(,"message":"Drop a","branch":"veltrix/ann/x","sha":"new1"})");
}

TEST(GithubContents, WritesWithoutAGitIdentitySendNothing) {
  HostingStandIn stand_in;
  // No identity is given to this client. The reads above work with such a client, but a write or
  // delete needs an author and committer for its body and fails as validation before sending.
  const GithubClient client = client_for(stand_in);
  EXPECT_EQ(failure_text(put_contents(client, "o", "r", "a.md", "b", "YQ==", "m", std::nullopt)),
            "validation: Configure the repository's Git author and committer");
  EXPECT_EQ(failure_text(delete_contents(client, "o", "r", "a.md", "b", "s", "m")),
            "validation: Configure the repository's Git author and committer");
  EXPECT_TRUE(stand_in.requests().empty());
}

TEST(GithubContents, ARefusedOrUnreadableWriteAnswer) {
  HostingStandIn stand_in;
  // 409 has no error kind of its own, so it surfaces as a network error with the status and the
  // server's message in the text.
  stand_in.on("PUT", "/repos/o/r/contents/a.md", hosting::respond(409, R"({"message":"sha mismatch"})"));
  // A success status is not enough for a write: the new sha must be readable from content, and
  // null there makes the answer invalid.
  stand_in.on("PUT", "/repos/o/r/contents/b.md", hosting::respond(200, R"({"content":null})"));
  const GithubClient client = client_for(stand_in, kIdentity);
  EXPECT_EQ(failure_text(put_contents(client, "o", "r", "a.md", "b", "YQ==", "m", "s")),
            "network: HTTP 409: sha mismatch");
  EXPECT_EQ(failure_text(put_contents(client, "o", "r", "b.md", "b", "YQ==", "m", "s")),
            "Invalid repository response");
}

}  // namespace
}  // namespace veltrix_lib::pr::client
