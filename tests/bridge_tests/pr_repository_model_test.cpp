// The hosting stand-in's repository model under the application's own pull-request
// commands: a signed-in clone of acme/prompts whose main is the model's bare repository
// (fetched through the fetch wrapper) creates a pull request, finds it in the poll with
// files whose blobs are the clone's, updates it (a rename as a Git data commit), sees a
// merge set from outside, and closes another one, whose branch then goes; a revert reads
// main as pushed.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/hosted_clone.hpp"
#include "support/fetch_fixture.hpp"
#include "support/hosting/repository_model.hpp"
#include "support/scoped_env.hpp"

namespace veltrix_bridge::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using veltrix::testing::write_file;
namespace hosting = veltrix::testing::hosting;

std::string prompt_text(const std::string& slug, const std::string& body = "Body\n") {
  return "---\nslug: " + slug + "\ntitle: T\ndescription: D\n---\n\n" + body;
}

std::string create_spec(const std::string& title, const std::string& slug, const std::string& operation) {
  return R"({"spec":{"buckets":[{"title":")" + title + R"(","description":"Why","file_changes":[{"artifact_id":)"
         R"({"kind":"prompt","slug":")" + slug + R"("},"operation":")" + operation +
         R"("}]}],"hold_for_review":false}})";
}

class RepositoryModelOverTheBridge : public HostedCloneTest {
 protected:
  RepositoryModelOverTheBridge() : HostedCloneTest("bridge-pr-model") {
    publish({{"contexts/a.md", "a\n"}, {"prompts/p.md", prompt_text("p")}});
    repos.git(clone, {"config", "user.name", "Ann"});
    repos.git(clone, {"config", "user.email", "ann@example.test"});
    const std::filesystem::path bare = repos.root() / "clone-origin.git";
    model.set_bare(bare);
    write_file(repos.root() / "origin-path", bare.string());
    const auto wrapper = veltrix::testing::write_fetch_wrapper(
        repos.root() / "wrapper", "https://github.com/acme/prompts.git", repos.root() / "origin-path");
    env.set("PATH", wrapper.string() + ":/usr/bin:/bin");
    script("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":5000}}})"));
    stand_in.on([this](const veltrix::testing::http::Request& request) { return model.answer(request); });
  }
  void SetUp() override {
    start({"--no-sync-poller"});
    sign_in();
    ASSERT_EQ(call("pr_refresh_now").status, 200);
  }

  HttpReply create(const std::string& title, const std::string& slug, const std::string& operation) {
    return call("pr_create", create_spec(title, slug, operation));
  }
  bool saw(const std::string& method, const std::string& target) const {
    for (const auto& request : stand_in.requests()) {
      if (request.method == method && request.target == target) return true;
    }
    return false;
  }
  bool saw_unscripted() const {
    for (const auto& request : stand_in.requests()) {
      if (!request.scripted) return true;
    }
    return false;
  }

  veltrix::testing::ScopedEnv env;  // before the bridge: it starts with this PATH
  hosting::RepositoryModel model{"acme", "prompts", hosting::ModelAccount{"ann", 42}};
};

TEST_F(RepositoryModelOverTheBridge, ACreatedPullIsPolledUpdatedMergedAndAnotherClosed) {
  write_file(clone / "prompts/new.md", prompt_text("new"));
  const HttpReply created = create("Add new", "new", "create");
  ASSERT_EQ(created.status, 200) << created.body;
  ASSERT_THAT(created.body, HasSubstr(R"({"kind":"created","prs":[{"number":1,)"));

  HttpReply polled = call("pr_refresh_now");
  ASSERT_EQ(polled.status, 200) << polled.body;
  EXPECT_THAT(polled.body, HasSubstr(R"("relative_path":"prompts/new.md")"));
  EXPECT_THAT(polled.body, HasSubstr(R"("has_pending_update":false)"));
  EXPECT_THAT(polled.body, HasSubstr(R"("html_url":"https://github.com/acme/prompts/pull/1")"));

  // An edit is pending until the update commits it to the branch.
  write_file(clone / "prompts/new.md", prompt_text("new", "Edited\n"));
  EXPECT_THAT(call("pr_list_mine").body, HasSubstr(R"("has_pending_update":true)"));
  const std::size_t at = created.body.find(R"("branch":")") + 10;
  const std::string head = created.body.substr(at, created.body.find('"', at) - at);
  const auto made = model.branch_messages(head);
  ASSERT_TRUE(made.has_value()) << head;
  const HttpReply updated = call("pr_update", R"({"spec":{"pr_number":1,"file_changes":[)"
                                              R"({"artifact_id":{"kind":"prompt","slug":"new"},"operation":"update"}],)"
                                              R"("commit_message":"Fix typo"}})");
  ASSERT_THAT(updated.body, HasSubstr(R"({"kind":"updated")")) << updated.body;
  // The update's one commit carries the message given, on top of the branch's commits.
  const auto after = model.branch_messages(head);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->size(), made->size() + 1);
  EXPECT_EQ(after->front(), "Fix typo");
  EXPECT_FALSE(model.branch_messages("no-such-branch").has_value());
  polled = call("pr_refresh_now");
  EXPECT_THAT(polled.body, HasSubstr(R"("has_pending_update":false)")) << polled.body;

  // A rename travels as one Git data commit on the branch.
  const HttpReply renamed = call("rename", R"({"id":{"kind":"prompt","slug":"p"},"newSlug":"moved"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  const HttpReply moved = call("pr_update",
                               R"({"spec":{"pr_number":1,"file_changes":[)"
                               R"({"artifact_id":{"kind":"prompt","slug":"p"},"operation":"delete"},)"
                               R"({"artifact_id":{"kind":"prompt","slug":"moved"},"operation":"create"}]}})");
  ASSERT_THAT(moved.body, HasSubstr(R"({"kind":"updated")")) << moved.body;
  EXPECT_TRUE(saw("POST", "/repos/acme/prompts/git/commits"));
  polled = call("pr_refresh_now");
  EXPECT_THAT(polled.body, HasSubstr(R"("relative_path":"prompts/moved.md")")) << polled.body;
  EXPECT_THAT(polled.body, HasSubstr(R"("relative_path":"prompts/new.md")")) << polled.body;

  // A second pull request, closed by the application: its branch goes with it.
  write_file(clone / "prompts/second.md", prompt_text("second"));
  const HttpReply second = create("Add second", "second", "create");
  ASSERT_THAT(second.body, HasSubstr(R"({"kind":"created","prs":[{"number":2,)")) << second.body;
  ASSERT_EQ(call("pr_refresh_now").status, 200);
  const HttpReply closed = call("pr_close", R"({"prNumber":2})");
  ASSERT_THAT(closed.body, HasSubstr(R"("status":"applied")")) << closed.body;

  // Merged from outside, while the clone has not pulled main yet.
  const std::optional<std::string> merged_at = "2026-03-01T10:00:00Z";
  ASSERT_TRUE(model.change_pull(1, hosting::PullChange{.merged_at = merged_at}));
  polled = call("pr_refresh_now");
  ASSERT_EQ(polled.status, 200) << polled.body;
  EXPECT_THAT(polled.body, HasSubstr(R"("number":1,"title":"Add new","body":"Why","state":"merged_pending_pull")"))
      << polled.body;
  EXPECT_THAT(polled.body, Not(HasSubstr(R"("number":2,)"))) << polled.body;
  EXPECT_TRUE(events->wait_for(R"("kind":"pr_merged")")) << events->received();
  EXPECT_FALSE(saw_unscripted());
  std::string deleted;
  for (const auto& request : stand_in.requests()) {
    if (request.method == "DELETE" && request.target.starts_with("/repos/acme/prompts/git/refs/heads/")) {
      deleted = request.target.substr(std::string("/repos/acme/prompts/git/refs/heads/").size());
    }
  }
  ASSERT_THAT(deleted, ::testing::StartsWith("veltrix/ann/add-second-"));
  veltrix::testing::http::Request branch;
  branch.method = "GET";
  branch.path = "/repos/acme/prompts/branches/" + deleted;
  const auto answer = model.answer(branch);
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::get<veltrix::testing::http::Response>(*answer).status, 404);
}

TEST_F(RepositoryModelOverTheBridge, ARevertReadsMainAsTheBareRepositoryHasItNow) {
  // A colleague's push shows on the hosted main at once.
  const auto upstream = repos.clone(repos.root() / "clone-origin.git", "upstream");
  repos.commit(upstream, {{"prompts/p.md", prompt_text("p", "Upstream\n")}}, "upstream");
  repos.git(upstream, {"push", "--quiet", "origin", "main"});
  write_file(clone / "prompts/p.md", prompt_text("p", "Local\n"));
  const HttpReply reverted = call("revert_to_main", R"({"artifactId":{"kind":"prompt","slug":"p"}})");
  ASSERT_EQ(reverted.body, "null");
  EXPECT_EQ(veltrix::testing::read_file(clone / "prompts/p.md"), prompt_text("p", "Upstream\n"));
  EXPECT_FALSE(saw_unscripted());
}

}  // namespace
}  // namespace veltrix_bridge::testing
