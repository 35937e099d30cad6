// The diff editor's hosted side over the bridge, against the GitHub stand-in on a
// signed-in clone of acme/prompts: text and binary answers, the base64 the service
// wraps, a missing file told apart from an unreachable repository, the refusals that
// send no request, and a session change or a 401 while a read is under way.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/hosted_clone.hpp"
#include "core/base64.hpp"
#include "support/answer_texts.hpp"
#include "support/hosting/held_request.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace hosting = veltrix::testing::hosting;
namespace http = veltrix::testing::http;
using veltrix::testing::json_text;

// Names the same file as kOnMain below: the slugs "team" and "c" lead to
// contexts/team/commands/c.md. One script therefore answers both by_path() and artifact(), and a
// change to either constant needs the same change in the other.
const std::string kCommandId = R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"c"})";
const std::string kOnMain = "/repos/acme/prompts/contents/contexts/team/commands/c.md?ref=main";

http::Reply contents(const std::string& bytes, const std::string& encoding = "base64") {
  // The service's form: base64 broken into lines; a space in one of them too.
  std::string text = veltrix::base64_encode(bytes);
  // The doubled backslash puts a JSON escape into the body, which the parser turns into a real
  // newline. "main text\n" encodes to bWFpbiB0ZXh0Cg== and is sent as "bWFp", space, newline,
  // "biB0ZXh0Cg==". Contents of one to three bytes encode to four characters and stay whole.
  if (text.size() > 4) text.insert(4, " \\n");
  return hosting::respond(200, R"({"sha":"s","encoding":")" + encoding + R"(","content":")" + text + R"("})");
}

class UpstreamLoadsOverTheBridge : public HostedCloneTest {
 protected:
  UpstreamLoadsOverTheBridge() : HostedCloneTest("bridge-pr-upstream") {
    publish({{"contexts/team/commands/c.md", "c\n"}});
  }
  void SetUp() override {
    start();
    sign_in();
  }

  HttpReply by_path(const std::string& path) { return call("load_upstream_file_by_path", R"({"path":)" + json_text(path) + "}"); }
  // The id goes in as raw JSON, since it is an object. The answer is a bare JSON string, with no
  // field to mark binary content as by_path() has.
  HttpReply artifact(const std::string& id = kCommandId) {
    return call("load_upstream_artifact", R"({"artifactId":)" + id + "}");
  }
};

TEST_F(UpstreamLoadsOverTheBridge, TextBinaryAndTheEncodings) {
  script("GET", kOnMain, contents("main text\n"));
  EXPECT_EQ(by_path("contexts/team/commands/c.md").body, R"({"text":"main text\n","is_binary":false,"size_bytes":10})");
  EXPECT_EQ(artifact().body, R"("main text\n")");

  // The length is given because a string built from the bare literal would end at the NUL and hold
  // one byte.
  script("GET", kOnMain, contents(std::string("a\0b", 3)));
  EXPECT_EQ(by_path("contexts/team/commands/c.md").body, R"({"text":null,"is_binary":true,"size_bytes":3})");
  // E9 opens a three-byte UTF-8 sequence that never ends. By path that makes the file binary with
  // 4 bytes; the artifact read, which answers text only, puts U+FFFD (EF BF BD) in its place.
  script("GET", kOnMain, contents("caf\xE9"));
  EXPECT_EQ(by_path("contexts/team/commands/c.md").body, R"({"text":null,"is_binary":true,"size_bytes":4})");
  EXPECT_EQ(artifact().body, "\"caf\xEF\xBF\xBD\"");

  script("GET", kOnMain, contents("x", "none"));
  EXPECT_EQ(by_path("contexts/team/commands/c.md").body, R"({"kind":"invalid_response"})");
  script("GET", kOnMain, hosting::respond(429, R"({"message":"slow down"})"));
  EXPECT_EQ(by_path("contexts/team/commands/c.md").body, R"({"kind":"rate_limited"})");

  script("GET", "/repos/acme/prompts/contents/a/b.md?ref=veltrix/ann/x", contents("on the branch\n"));
  EXPECT_EQ(call("load_branch_file_by_path", R"({"branch":"veltrix/ann/x","path":"a/b.md"})").body,
            R"({"text":"on the branch\n","is_binary":false,"size_bytes":14})");
}

TEST_F(UpstreamLoadsOverTheBridge, AMissingFileIsEmptyOnlyWhileTheRepositoryIsReachable) {
  script("GET", kOnMain, hosting::respond(404, R"({"message":"Not Found"})"));
  EXPECT_EQ(by_path("contexts/team/commands/c.md").body, R"({"text":"","is_binary":false,"size_bytes":0})");
  EXPECT_EQ(artifact().body, R"("")");
  // The 404 for the file still stands, and now the repository answers 404 too. The error reported
  // is the repository's, as the 403 scripted next shows.
  script("GET", "/repos/acme/prompts", hosting::respond(404, R"({"message":"Not Found"})"));
  EXPECT_EQ(by_path("contexts/team/commands/c.md").body, R"({"kind":"not_found"})");
  script("GET", "/repos/acme/prompts", hosting::respond(403, R"({"message":"no"})"));
  EXPECT_EQ(artifact().body, R"({"kind":"forbidden"})");
}

TEST_F(UpstreamLoadsOverTheBridge, RefusalsSendNoRequest) {
  // Counted after set-up, so requests sent while starting and signing in do not matter.
  const std::size_t asked = stand_in.requests().size();
  // These are spliced in raw, not through by_path(): the last one is already a JSON escape for a
  // single backslash, and json_text would escape it again.
  for (const std::string path : {"../x.md", "a//b", "a\\\\b"}) {
    EXPECT_EQ(call("load_upstream_file_by_path", R"({"path":")" + path + R"("})").body, R"({"kind":"invalid_response"})")
        << path;
  }
  EXPECT_EQ(call("load_branch_file_by_path", R"({"branch":"a..b","path":"a.md"})").body, R"({"kind":"invalid_response"})");
  EXPECT_EQ(artifact(R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":"../x"})").body,
            R"({"kind":"invalid_response"})");
  EXPECT_EQ(bridge->command("load_upstream_file_by_path", R"({"path":"a.md"})", "stale/0").body,
            R"({"kind":"repository_changed"})");
  EXPECT_EQ(stand_in.requests().size(), asked);
}

TEST_F(UpstreamLoadsOverTheBridge, ASignOutWhileTheReadWaitsEndsIt) {
  // Locals are destroyed in reverse order. If an ASSERT returns early, the held request goes
  // first, and only then does the future's destructor block until the read thread ends.
  std::future<HttpReply> load;  // outlives the held read
  hosting::HeldRequest held(stand_in, kOnMain, contents("late\n"));
  load = std::async(std::launch::async, [&] { return by_path("contexts/team/commands/c.md"); });
  ASSERT_TRUE(held.arrived());
  ASSERT_EQ(call("logout_github").status, 200);
  // The held answer has not been released at this point, so the sign-out itself has to end the
  // read.
  EXPECT_EQ(load.get().body, R"({"kind":"repository_changed"})");
}

TEST_F(UpstreamLoadsOverTheBridge, A401InvalidatesOnlyTheSessionThatMadeTheRead) {
  script("GET", kOnMain, hosting::respond(401, R"({"message":"Bad credentials"})"));
  EXPECT_EQ(by_path("contexts/team/commands/c.md").body, R"({"kind":"rejected"})");
  EXPECT_TRUE(events->wait_for(R"("kind":"auth_invalidated")"));
}

TEST_F(UpstreamLoadsOverTheBridge, A401AfterANewSignInLeavesTheNewSessionAlone) {
  std::future<HttpReply> load;
  hosting::HeldRequest held(stand_in, kOnMain, hosting::respond(401, R"({"message":"Bad credentials"})"));
  load = std::async(std::launch::async, [&] { return by_path("contexts/team/commands/c.md"); });
  ASSERT_TRUE(held.arrived());
  // Replaces the session while the first one's read is still held, so the 401 released next
  // belongs to a session that is no longer current.
  sign_in();
  held.release();
  EXPECT_EQ(load.get().body, R"({"kind":"repository_changed"})");
  // An event that must not come can only be waited out. Without the pause the check could pass
  // before a wrong one had arrived.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(events->received().find(R"("kind":"auth_invalidated")"), std::string::npos) << events->received();
}

}  // namespace
}  // namespace veltrix_bridge::testing
