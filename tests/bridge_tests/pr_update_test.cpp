// Updates of an open pull request over the bridge against the GitHub stand-in, on a
// signed-in clone of acme/prompts whose refresh cached ann's pull request 1 on
// veltrix/ann/x: the commits in their order and form with their bookkeeping, the
// refusals before any write, and the inspection after a failed one.
#include <algorithm>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/hosted_clone.hpp"
#include "bridge_tests/pr_publishing_stand_in.hpp"
#include "support/hosting/held_request.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using ::testing::HasSubstr;
using ::testing::Not;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

constexpr std::string_view kBranch = "veltrix/ann/x";
const std::string kRepo = "/repos/acme/prompts";

// A valid prompt file of `slug` with `body`.
std::string prompt_text(const std::string& slug, const std::string& body = "") {
  // The body follows the closing front matter after one blank line. With an empty body the text
  // equals what the fixture publishes and scripts for the branch, so a test has to pass a body for
  // its edit to be a real change.
  return "---\nslug: " + slug + "\ntitle: T\ndescription: D\n---\n\n" + body;
}

// Builds one element of file_changes; callers join several with commas. A rename has no operation
// of its own and is sent as a delete of the old slug plus a create of the new one.
std::string change(const std::string& slug, const std::string& operation) {
  return R"({"artifact_id":{"kind":"prompt","slug":")" + slug + R"("},"operation":")" + operation + R"("})";
}

class UpdateOverTheBridge : public HostedCloneTest {
 protected:
  UpdateOverTheBridge() : HostedCloneTest("bridge-pr-update") {
    // Each prompt has its part: p is edited, old is renamed and gone is either renamed or deleted.
    // The docs context is there for its origins file.
    publish({{"contexts/a.md", "a\n"},
             {"contexts/docs.md", "d\n"},
             {"contexts/docs/origins.yaml", "match_origins:\n  - https://github.com/team/repo\n"},
             {"prompts/p.md", prompt_text("p")},
             {"prompts/old.md", prompt_text("old")},
             {"prompts/gone.md", prompt_text("gone")}});
    repos.git(clone, {"config", "user.name", "Ann"});
    repos.git(clone, {"config", "user.email", "ann@example.test"});
    // The list feeds the refresh that caches the pull request, while the single pull further down
    // is read again by each update. Tests that change only the latter get a live state that
    // differs from the cached one.
    script("GET", kRepo + "/pulls?state=open&per_page=100", hosting::respond(200, "[" + pull_json(1, "veltrix/ann/x") + "]"));
    script("GET", kRepo + "/pulls/1/files?per_page=100", hosting::respond(200, "[]"));
    script("GET", kRepo + "/pulls/1", hosting::respond(200, pull_json(1, "veltrix/ann/x")));
    script("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":5000}}})"));
    // Main's file, as the branch still holds it.
    script("GET", contents("prompts/p.md"),
           hosting::respond(200, R"({"sha":"bp","encoding":"base64","content":")" +
                                     veltrix::base64_encode(prompt_text("p")) + R"("})"));
  }
  // An update works on a cached pull request, so the refresh has to succeed before each test. The
  // sync poller is switched off because its requests could land among those the tests list and
  // count.
  void SetUp() override {
    start({"--no-sync-poller"});
    sign_in();
    const HttpReply refreshed = call("pr_refresh_now");
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    ASSERT_THAT(refreshed.body, HasSubstr(R"("number":1)"));
  }

  // The ref query sets a read apart from a write of the same file, as the PUT goes to the path
  // without it. The slashes of the branch name stay unescaped, as in the requests made.
  static std::string contents(const std::string& path) { return kRepo + "/contents/" + path + "?ref=veltrix/ann/x"; }

  // extra goes in after the closing bracket of file_changes but still inside spec, so it has to
  // start with its own comma.
  HttpReply update(const std::string& changes, const std::string& extra = "") {
    return call("pr_update", R"({"spec":{"pr_number":1,"file_changes":[)" + changes + "]" + extra + "}}");
  }
  // The requests since `from`, as method and target.
  std::vector<std::pair<std::string, std::string>> since(std::size_t from) const {
    // from is the number of requests recorded before the step under test, which makes it the index
    // of the first new one and leaves out those of SetUp.
    std::vector<std::pair<std::string, std::string>> seen;
    const auto requests = stand_in.requests();
    for (std::size_t i = from; i < requests.size(); ++i) seen.emplace_back(requests[i].method, requests[i].target);
    return seen;
  }
  // The target is matched by prefix, so passing the whole repository path asks whether any request
  // of that method was sent there, and a longer path narrows it to one kind of write.
  std::vector<hosting::RecordedRequest> bodies_of(std::size_t from, const std::string& method,
                                                  const std::string& prefix) const {
    std::vector<hosting::RecordedRequest> found;
    const auto requests = stand_in.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      if (requests[i].method == method && requests[i].target.starts_with(prefix)) found.push_back(requests[i]);
    }
    return found;
  }
  // The PR state file's text, whatever the file of the bound clone is called.
  std::string pr_state() const {
    // Gives an empty text when no such file exists, for instance before the first save.
    for (const auto& entry : fs::directory_iterator(bridge->config_folder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("pr-attribution") && name.ends_with(".json")) return read_file(entry.path());
    }
    return {};
  }
  // Only an object counts as a record. If the key is absent or its value is null, the publication
  // has been settled and cleared.
  bool has_record() const { return std::regex_search(pr_state(), std::regex(R"("publication":\s*\{)")); }

  // Follows the tip of the branch as commits arrive. In these tests it becomes c1 and c2 after
  // file writes and r1 after the first rename commit, and the parents checked below rely on those
  // names.
  MovingBranch branch{stand_in, std::string(kBranch)};
};

TEST_F(UpdateOverTheBridge, TwoFileChangesAndARenameAreThreeCommits) {
  write_file(clone / "prompts/p.md", prompt_text("p", "edited\n"));
  write_file(clone / "prompts/n.md", prompt_text("n"));
  ASSERT_EQ(call("rename", R"({"id":{"kind":"prompt","slug":"old"},"newSlug":"moved"})").status, 200);
  // The branch does not hold n.md yet, which makes its PUT a creation without a sha.
  script("GET", contents("prompts/n.md"), hosting::respond(404, R"({"message":"Not Found"})"));
  // Taken after the renames and just before the update, so that only the update's own requests are
  // compared.
  const std::size_t from = stand_in.requests().size();

  // Four changes but three commits: p and n get one each, and the delete of old with the create of
  // moved is recognised as one rename.
  const HttpReply updated = update(change("p", "update") + "," + change("n", "create") + "," + change("old", "delete") +
                                   "," + change("moved", "create"));
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_THAT(updated.body, HasSubstr(R"({"kind":"updated","pr":{"number":1,)"));
  EXPECT_THAT(updated.body, HasSubstr(R"("state":"open")"));
  // The sequence is the contract. The pull, user, repository and remaining rate are read before
  // anything is written; then each file is read right before its PUT. The branch is read again
  // ahead of the rename, because the two PUTs have moved its tip, and the ref is patched last,
  // once the blob, tree and commit exist.
  EXPECT_THAT(since(from), ::testing::ElementsAre(
                               std::pair{"GET", kRepo + "/pulls/1"}, std::pair{"GET", std::string("/user")},
                               std::pair{"GET", kRepo}, std::pair{"GET", std::string("/rate_limit")},
                               std::pair{"GET", kRepo + "/branches/veltrix/ann/x"},
                               std::pair{"GET", contents("prompts/p.md")},
                               std::pair{"PUT", kRepo + "/contents/prompts/p.md"},
                               std::pair{"GET", contents("prompts/n.md")},
                               std::pair{"PUT", kRepo + "/contents/prompts/n.md"},
                               std::pair{"GET", kRepo + "/branches/veltrix/ann/x"},
                               std::pair{"POST", kRepo + "/git/blobs"}, std::pair{"GET", kRepo + "/git/commits/c2"},
                               std::pair{"POST", kRepo + "/git/trees"}, std::pair{"POST", kRepo + "/git/commits"},
                               std::pair{"PATCH", kRepo + "/git/refs/heads/veltrix/ann/x"}));
  const auto puts = bodies_of(from, "PUT", kRepo + "/contents/");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_THAT(puts[0].body, HasSubstr(R"("message":"Update prompt: p")"));
  // The sha is the one the scripted read of p.md returned, and it names the blob being replaced.
  // n.md was answered with 404, so its PUT carries none.
  EXPECT_THAT(puts[0].body, HasSubstr(R"("sha":"bp")"));
  EXPECT_THAT(puts[1].body, HasSubstr(R"("message":"Create prompt: n")"));
  EXPECT_THAT(puts[1].body, Not(HasSubstr(R"("sha":)")));
  const auto commits = bodies_of(from, "POST", kRepo + "/git/commits");
  ASSERT_EQ(commits.size(), 1u);
  // The parent is the tip after both PUTs. A rename commit built on the earlier tip would leave
  // those two commits out of its history.
  EXPECT_THAT(commits[0].body, HasSubstr(R"("parents":["c2"])"));
  EXPECT_EQ(branch.tip(), "r1");

  // Two file commits plus one rename commit make 3.
  EXPECT_TRUE(events->wait_for(R"({"kind":"pr_updated","pr_number":1,"commit_count":3})"));
  const std::string state = pr_state();
  for (const char* path : {"prompts/p.md", "prompts/n.md", "prompts/moved.md"}) {
    // The pattern cannot run past a closing brace, so the pending_pr it finds belongs to this
    // path's own entry and not to a later one.
    EXPECT_TRUE(std::regex_search(state, std::regex("\"" + std::string(path) + R"(":\s*\{[^}]*"pending_pr":\s*1)")))
        << path << " in " << state;
  }
  // The rename leaves no entry under the old path; only moved.md is tracked.
  EXPECT_THAT(state, Not(HasSubstr("prompts/old.md")));
  EXPECT_FALSE(has_record());
}

TEST_F(UpdateOverTheBridge, ACustomMessageIsOnEveryFileCommitButNotOnTheRenames) {
  write_file(clone / "prompts/p.md", prompt_text("p", "edited\n"));
  ASSERT_EQ(call("rename", R"({"id":{"kind":"prompt","slug":"old"},"newSlug":"moved"})").status, 200);
  ASSERT_EQ(call("rename", R"({"id":{"kind":"prompt","slug":"gone"},"newSlug":"kept"})").status, 200);
  const std::size_t from = stand_in.requests().size();
  // One edit and two renames. The message is given with spaces around it to show that it is passed
  // on as typed.
  const HttpReply updated = update(change("p", "update") + "," + change("old", "delete") + "," + change("moved", "create") +
                                       "," + change("gone", "delete") + "," + change("kept", "create"),
                                   R"(,"commit_message":"  Tidy up  ")");
  ASSERT_EQ(updated.status, 200) << updated.body;
  const auto puts = bodies_of(from, "PUT", kRepo + "/contents/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_THAT(puts[0].body, HasSubstr(R"("message":"  Tidy up  ")"));
  const auto commits = bodies_of(from, "POST", kRepo + "/git/commits");
  ASSERT_EQ(commits.size(), 2u);
  // Each rename is a commit of its own, built on the one before: the single PUT made c1, the first
  // rename takes it as parent and becomes r1, and the second takes r1.
  EXPECT_THAT(commits[0].body, HasSubstr(R"("parents":["c1"])"));
  EXPECT_THAT(commits[1].body, HasSubstr(R"("parents":["r1"])"));
  // The rename commits keep their own message even when the user gives one.
  for (const auto& commit : commits) EXPECT_THAT(commit.body, Not(HasSubstr("Tidy up")));
  // One file commit and two rename commits, so again 3.
  EXPECT_TRUE(events->wait_for(R"({"kind":"pr_updated","pr_number":1,"commit_count":3})"));
}

TEST_F(UpdateOverTheBridge, AnEmptyPlanStoresAndClearsItsRecordAndCountsNothing) {
  const std::size_t from = stand_in.requests().size();
  // No file changes are given, and asking for the registry adds no commit here either. The update
  // still succeeds and reports a count of 0, so callers must not take the event as proof of a new
  // commit.
  const HttpReply updated = update("", R"(,"include_registry":true)");
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_THAT(updated.body, HasSubstr(R"("files":[])"));
  EXPECT_TRUE(events->wait_for(R"({"kind":"pr_updated","pr_number":1,"commit_count":0})"));
  EXPECT_TRUE(bodies_of(from, "PUT", kRepo).empty());
  EXPECT_FALSE(has_record());
}

TEST_F(UpdateOverTheBridge, ADeleteAlreadyAbsentOnTheBranchSendsNothingAndLosesItsEntry) {
  fs::remove(clone / "prompts/gone.md");
  // The branch has already lost the file, so the wanted result is in place. Sending a delete would
  // fail, and treating the 404 as an error would block the update.
  script("GET", contents("prompts/gone.md"), hosting::respond(404, R"({"message":"Not Found"})"));
  const std::size_t from = stand_in.requests().size();
  const HttpReply updated = update(change("gone", "delete"));
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_TRUE(bodies_of(from, "DELETE", kRepo).empty());
  EXPECT_TRUE(events->wait_for(R"({"kind":"pr_updated","pr_number":1,"commit_count":0})"));
  // The bookkeeping is still brought up to date, even though nothing was committed.
  EXPECT_THAT(pr_state(), Not(HasSubstr("prompts/gone.md")));
}

TEST_F(UpdateOverTheBridge, AFailingThirdPutAnswersThePartialReviewAndKeepsTheRecord) {
  for (const char* slug : {"p", "n", "m"}) write_file(clone / ("prompts/" + std::string(slug) + ".md"), prompt_text(slug, "x\n"));
  for (const char* path : {"prompts/n.md", "prompts/m.md"}) {
    script("GET", contents(path), hosting::respond(404, R"({"message":"Not Found"})"));
  }
  // Only the last of the three PUTs fails. By then the commits for p and n are on the branch and
  // cannot be taken back, so the outcome is partial and not a plain failure.
  script("PUT", kRepo + "/contents/prompts/m.md", hosting::respond(500, R"({"message":"boom"})"));
  const HttpReply updated = update(change("p", "update") + "," + change("n", "create") + "," + change("m", "create"));
  // The status is 200 although the update did not finish: the outcome is carried by the kind, and
  // the page has to look at that.
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_THAT(updated.body, HasSubstr(R"({"kind":"publication_review","review":{"status":"partial","operation":"update")"));

  // The record stays because it is what a later inspection starts from to find out which commits
  // arrived.
  EXPECT_TRUE(has_record());
  // When this passes it takes the full two seconds, since the absence of an event can only be
  // shown by waiting.
  EXPECT_FALSE(events->wait_for(R"("kind":"pr_updated")", std::chrono::seconds(2)));
}

TEST_F(UpdateOverTheBridge, AFailedStateSaveAfterTheCommitsAnswersTheInspection) {
  write_file(clone / "prompts/p.md", prompt_text("p", "edited\n"));
  // The branch model would normally answer writes to this path itself; it has to step aside for
  // the held request below.
  branch.pass_on(kRepo + "/contents/prompts/p.md");
  // The target has no ref query, so the read of the file goes through at once and only the PUT is
  // held.
  hosting::HeldRequest put(stand_in, kRepo + "/contents/prompts/p.md",
                           hosting::respond(200, R"({"content":{"sha":"b1"},"commit":{"sha":"c1"}})"));
  std::future<HttpReply> updated = std::async(std::launch::async, [&] { return update(change("p", "update")); });
  // The update is now stopped between its preparation and the end of its commit. The state file
  // was still usable before that point and can be broken for the save that follows.
  ASSERT_TRUE(put.arrived());
  // No state file can be saved where it was, nor read: the record's inspection cannot settle.
  for (const auto& entry : fs::directory_iterator(bridge->config_folder())) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("pr-attribution") || !name.ends_with(".json")) continue;
    // A folder takes the name of the file, so both writing and reading that path fail from now on.
    fs::remove(entry.path());
    fs::create_directory(entry.path());
  }
  put.release();
  const HttpReply answer = updated.get();
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The commit itself succeeded, so the answer has to tell a failed save apart from a failed
  // update; reporting an error would invite sending the same commit again.
  EXPECT_THAT(answer.body, HasSubstr(R"({"kind":"publication_review","review":{"status":"storage_failed")"));
  EXPECT_FALSE(events->wait_for(R"("kind":"pr_updated")", std::chrono::seconds(2)));
}

TEST_F(UpdateOverTheBridge, APullClosedOnTheServiceIsCompletedAndNothingIsWritten) {
  write_file(clone / "prompts/p.md", prompt_text("p", "edited\n"));
  // The two rounds are merged and closed without merging. The first value is inserted as raw JSON,
  // so the date carries its own quotes and null does not; the second is what the answer's merged
  // flag must then be.
  for (const auto& [merged_at, merged] : {std::pair{R"("2026-02-01T00:00:00Z")", "true"}, std::pair{"null", "false"}}) {
    script("GET", kRepo + "/pulls/1", hosting::respond(200, pull_json(1, "veltrix/ann/x", "closed", merged_at)));
    const std::size_t from = stand_in.requests().size();
  
    // The cached copy still says open, so this answer can only come from reading the pull again at
    // the start of the update.
    EXPECT_EQ(update(change("p", "update")).body,
              R"({"kind":"completed","pr_number":1,"merged":)" + std::string(merged) + "}");
    EXPECT_TRUE(bodies_of(from, "PUT", kRepo).empty());
    EXPECT_FALSE(has_record());
  }
}

TEST_F(UpdateOverTheBridge, RefusalsBeforeAnyWrite) {
  write_file(clone / "prompts/p.md", prompt_text("p", "edited\n"));
  const std::size_t from = stand_in.requests().size();
  // Zero can never be a pull request number, so it is refused before a single request goes out,
  // but the failure is still announced as an event below.
  EXPECT_EQ(call("pr_update", R"({"spec":{"pr_number":0,"file_changes":[]}})").body, R"("validation")");
  EXPECT_EQ(stand_in.requests().size(), from);
  EXPECT_TRUE(events->wait_for(R"("kind":"pr_push_failed","pr_number":0)"));

  // The live head differs from the cached branch.
  script("GET", kRepo + "/pulls/1", hosting::respond(200, pull_json(1, "veltrix/ann/other")));
  // Writing to either branch would be a guess, so a changed head stops the update. The original
  // answer is restored right after, as the following steps need the heads to agree.
  EXPECT_EQ(update(change("p", "update")).body, R"("validation")");
  script("GET", kRepo + "/pulls/1", hosting::respond(200, pull_json(1, "veltrix/ann/x")));

  // Two file changes need 4 requests each and a rename 6: 14.
  ASSERT_EQ(call("rename", R"({"id":{"kind":"prompt","slug":"old"},"newSlug":"moved"})").status, 200);
  write_file(clone / "prompts/n.md", prompt_text("n"));
  script("GET", contents("prompts/n.md"), hosting::respond(404, R"({"message":"Not Found"})"));
  const std::string changes = change("p", "update") + "," + change("n", "create") + "," + change("old", "delete") +
                              "," + change("moved", "create");
  // 10 remaining is below the 14 needed, so the whole update is refused up front and not broken
  // off halfway with some commits made.
  script("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":10}}})"));
  EXPECT_EQ(update(changes).body, R"("rate_limit")");
  // Counted from the start of the test, so this covers every refusal so far and not just the last
  // one.
  EXPECT_TRUE(bodies_of(from, "PUT", kRepo).empty());
  EXPECT_FALSE(has_record());
  // Exactly the needed number is enough: 14 remaining for 14 requests goes through.
  script("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":14}}})"));
  EXPECT_THAT(update(changes).body, HasSubstr(R"({"kind":"updated")"));
}

TEST_F(UpdateOverTheBridge, AContextsOriginsFileIsPushedWithItsOwnMessageAndRow) {
  write_file(clone / "contexts/docs/origins.yaml", "match_origins:\n  - https://github.com/team/web\n");
  // The reply has a sha and no content: the file exists on the branch, so this is an update and
  // not a creation.
  script("GET", contents("contexts/docs/origins.yaml"), hosting::respond(200, R"({"sha":"bo"})"));
  const std::size_t from = stand_in.requests().size();
  // The origins file is named by its context in a field of its own, not among the file changes,
  // which stay empty.
  const HttpReply updated = update("", R"(,"include_origins":["docs"])");
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_THAT(updated.body, HasSubstr(R"("origins":[{"context":"docs",)"));
  const auto puts = bodies_of(from, "PUT", kRepo + "/contents/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_THAT(puts[0].body, HasSubstr(R"("message":"Update origins: docs")"));

  // The name would lead out of the contexts folder, so it is refused by validation and never
  // becomes a path.
  EXPECT_EQ(update("", R"(,"include_origins":["../x"])").body, R"("validation")");
}

}  // namespace
}  // namespace veltrix_bridge::testing
