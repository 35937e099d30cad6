// The hosting stand-in's repository model under the application's own pull-request
// commands: a signed-in clone of acme/prompts whose main is the model's bare repository
// (fetched through the fetch wrapper) creates a pull request, finds it in the poll with
// files whose blobs are the clone's, updates it (a rename as a Git data commit), sees a
// merge set from outside, and closes another one, whose branch then goes; a revert reads
// main as pushed.
#include <filesystem>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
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

// The artifact ids of `answer` (a list of ids) as compact JSON, each once.
std::set<std::string> id_texts(const std::string& answer) {
  std::set<std::string> ids;
  auto value = veltrix::json::parse(answer);
  if (!value || !value->is_array()) return ids;
  for (const auto& id : value->as_array()) ids.insert(veltrix::json::write_compact(id));
  return ids;
}

// The artifact ids of every file of the user's pull requests in a `pr_list_mine` answer.
std::set<std::string> ids_in_prs(const std::string& answer) {
  std::set<std::string> ids;
  auto value = veltrix::json::parse(answer);
  if (!value || !value->is_array()) return ids;
  for (const auto& pull : value->as_array()) {
    const auto* files = pull.as_object().find("files");
    if (files == nullptr) continue;
    for (const auto& file : files->as_array()) {
      ids.insert(veltrix::json::write_compact(*file.as_object().find("artifact_id")));
    }
  }
  return ids;
}

class RepositoryModelOverTheBridge : public HostedCloneTest {
 protected:
  RepositoryModelOverTheBridge() : HostedCloneTest("bridge-pr-model") {
    publish({{"contexts/a.md", "a\n"},
             {"prompts/p.md", prompt_text("p")},
             {"contexts/team/commands/c.md", "---\ndescription: d\n---\ncommand\n"},
             {"contexts/team/skills/s/SKILL.md", "---\nname: s\ndescription: d\n---\nskill\n"},
             {"contexts/team/skills/s/docs/a.md", "asset\n"}});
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

// A pull request that deletes a command, edits one asset of a skill and renames a prompt
// holds each of those paths, both halves of the rename too: the next edit is the only
// change outside a pull request, and a create of it alone goes through.
TEST_F(RepositoryModelOverTheBridge, EveryPathOfAPullRequestCountsAsInItSoOnlyTheNextEditIsUnpublished) {
  const std::string command = R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"c"})";
  const std::string skill = R"({"kind":"skill","context":{"kind":"named","slug":"team"},"slug":"s"})";
  std::filesystem::remove(clone / "contexts/team/commands/c.md");
  write_file(clone / "contexts/team/skills/s/docs/a.md", "edited asset\n");
  ASSERT_EQ(call("rename", R"({"id":{"kind":"prompt","slug":"p"},"newSlug":"moved"})").status, 200);
  const std::string changes = R"([{"artifact_id":)" + command + R"(,"operation":"delete"},{"artifact_id":)" + skill +
                              R"(,"operation":"update"},{"artifact_id":{"kind":"prompt","slug":"p"},"operation":"delete"},)"
                              R"({"artifact_id":{"kind":"prompt","slug":"moved"},"operation":"create"}])";
  const HttpReply created = call("pr_create", R"({"spec":{"buckets":[{"title":"Tidy","description":"Why","file_changes":)" +
                                                  changes + R"(}],"hold_for_review":false}})");
  ASSERT_THAT(created.body, HasSubstr(R"({"kind":"created","prs":[{"number":1,)")) << created.body;
  write_file(clone / "prompts/fresh.md", prompt_text("fresh"));
  ASSERT_EQ(call("pr_refresh_now").status, 200);

  const HttpReply publishable = call("list_publishable_ids");
  ASSERT_EQ(publishable.status, 200) << publishable.body;
  const std::set<std::string> in_prs = ids_in_prs(call("pr_list_mine").body);
  std::set<std::string> unpublished;
  for (const std::string& id : id_texts(publishable.body)) {
    if (!in_prs.contains(id)) unpublished.insert(id);
  }
  EXPECT_EQ(unpublished, (std::set<std::string>{R"({"kind":"prompt","slug":"fresh"})"})) << publishable.body;
  // The skill's own summary names the pull request that holds only its asset.
  EXPECT_THAT(call("list").body, HasSubstr(R"("slug":"s")"));
  EXPECT_THAT(call("list").body, ::testing::ContainsRegex(R"re("slug":"s"[^}]*\}?[^{]*"pr_state":\{"pending_pr":1)re"));
  // The deletion was recorded by the create: the poll has nothing to reattach.
  EXPECT_THAT(events->received(), Not(HasSubstr("pr_reopened")));

  const HttpReply second = create("Add fresh", "fresh", "create");
  EXPECT_THAT(second.body, HasSubstr(R"({"kind":"created","prs":[{"number":2,)")) << second.body;
}

}  // namespace
}  // namespace veltrix_bridge::testing
