// `pr_create` over the bridge, on a clone whose origin is https://github.com/o/r.git
// (fetches go to a local bare repository through the fetch fixture's git wrapper),
// signed in with `setup_pat` against the GitHub stand-in and, where attribution matters,
// refreshed once: the exact requests of a one-bucket creation and what it records; the
// refusals, none writing to the service; the failures, answered as categories only; a
// second bucket whose pull request fails; and a record that cannot be saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/hosted_clone.hpp"
#include "support/answer_texts.hpp"
#include "support/fetch_fixture.hpp"
#include "support/hosting/held_request.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using veltrix::testing::occurrences;
namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using namespace std::chrono_literals;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using Requests = std::vector<std::pair<std::string, std::string>>;

// Serves both as a whole categories.yaml and as the body of a prompt, so either kind of file can
// be put into an unresolved merge state.
constexpr std::string_view kMarkers = "<<<<<<< main\nx\n=======\ny\n>>>>>>> mine\n";
// Used to recognise branch lookups and, in the first test, to cut the branch name out of a request
// target.
constexpr std::string_view kBranches = "/repos/o/r/branches/";

// The front matter stays the same apart from the slug, so passing another body makes an edit or a
// conflict without touching the metadata.
std::string prompt_text(std::string_view slug, std::string_view body = "Body\n") {
  return "---\nslug: " + std::string(slug) + "\ntitle: T\ndescription: D\n---\n\n" + std::string(body);
}

// Both arguments are inserted unescaped, so they must hold nothing that JSON would need escaped.
std::string change(std::string_view slug, std::string_view operation) {
  return R"({"artifact_id":{"kind":"prompt","slug":")" + std::string(slug) + R"("},"operation":")" +
         std::string(operation) + R"("})";
}

// One bucket of the create request; `extra` adds include flags.
std::string bucket(std::string_view title, const std::vector<std::string>& changes, std::string_view extra = "") {
  // The comma goes in front of each element but the first, so two changes give "a,b" and none
  // gives an empty array. The changes are already JSON text, while the title is quoted here. As
  // `extra` follows the closing bracket directly, it must start with its own comma.
  std::string list;
  for (const std::string& c : changes) list += (list.empty() ? "" : ",") + c;
  return R"({"title":)" + veltrix::testing::json_text(title) + R"(,"description":"Why","file_changes":[)" + list + "]" +
         std::string(extra) + "}";
}

// Takes finished bucket texts in order, which is also the order in which a test expects their pull
// requests to be numbered.
std::string spec(const std::vector<std::string>& buckets) {
  std::string list;
  for (const std::string& b : buckets) list += (list.empty() ? "" : ",") + b;
  return R"({"spec":{"buckets":[)" + list + R"(],"hold_for_review":false}})";
}

std::string pull_json(int number, const std::string& branch) {
  return R"({"number":)" + std::to_string(number) +
         R"(,"title":"T","body":"Why","html_url":"https://github.test/o/r/pull/)" + std::to_string(number) +
         R"(","created_at":"2026-03-01T00:00:00Z","head":{"ref":")" + branch + R"("}})";
}

// The constructor scripts a service on which a creation succeeds, and each test then changes just
// the answer or file it is about. Scripting the same method and target again replaces the earlier
// answer, which is how a test breaks one step and later repairs it.
class CreateOverTheBridge : public HostedCloneTest {
 protected:
  // Prompts p and s exist upstream so that tests can rename them.
  CreateOverTheBridge()
      : HostedCloneTest("bridge-pr-create"),
        fetch({{"contexts/a.md", "a\n"},
               {"prompts/p.md", prompt_text("p")},
               {"prompts/s.md", prompt_text("s")},
               {"categories.yaml", "categories: []\n"}}) {
    clone = fetch.clone();
    // The identity is set in the clone's own configuration, so a test can unset it there to
    // provoke `identity_required`.
    fetch.repos().git(clone, {"config", "user.name", "Ann"});
    fetch.repos().git(clone, {"config", "user.email", "ann@example.com"});
    // The output of rev-parse ends in a newline; taking the 40 characters of the hash keeps it out
    // of the JSON answer built from this value below.
    main_tip = fetch.repos().git(clone, {"rev-parse", "origin/main"}).substr(0, 40);
    // The wrapper's folder comes first, so its git is found before the system's. Removing the
    // wrapper makes the lookup fall through to /usr/bin or /bin.
    env.set("PATH", fetch.bin().string() + ":/usr/bin:/bin");
    // The login returned here is the one that appears in new branch names, as in
    // veltrix/ann/add-new-….
    script("GET", "/user",
           hosting::respond(200, R"({"login":"ann","id":42,"avatar_url":"u"})", {{"X-OAuth-Scopes", "repo"}}));
    script("GET", "/repos/o/r", hosting::respond(200, R"({"id":77,"default_branch":"main","private":true})"));
    script("GET", "/repos/o/r/pulls?state=open&per_page=100", hosting::respond(200, "[]"));
    script("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":5000}}})"));
    // The service reports the same tip for main as the clone's origin/main, so the two agree until
    // a test changes one of them.
    script("GET", "/repos/o/r/branches/main", hosting::respond(200, R"({"commit":{"sha":")" + main_tip + R"("}})"));
    script("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
    // Every new branch name is free unless a test says otherwise; each pull request gets
    // the next number from 12 on and names its own head.
    stand_in.on([this](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
      // The lookup of main does not match this prefix, so it falls through to the scripted answer.
      if (request.method == "GET" && request.target.starts_with(std::string(kBranches) + "veltrix/")) {
        // A found branch means the name is in use, a 404 that it is free.
        return taken_branches ? hosting::respond(200, R"({"commit":{"sha":"x"}})")
                              : hosting::respond(404, R"({"message":"Branch not found"})");
      }
      if (request.method == "POST" && request.target == "/repos/o/r/pulls") {
        // The raw string needs the `re` delimiter because the pattern itself contains a
        // parenthesis followed by a quote. The match points into request.body, which outlives its
        // use in this handler.
        const std::smatch head = [&] {
          std::smatch m;
          std::regex_search(request.body, m, std::regex(R"re("head":"([^"]+)")re"));
          return m;
        }();
        // A number is used up even when the request then fails: with failing_pull at 13, the first
        // pull request gets 12 and the second takes 13 and is answered with 500.
        const int number = next_pull++;
        if (number == failing_pull) return hosting::respond(500, R"({"message":"boom"})");
        return hosting::respond(201, pull_json(number, head.size() > 1 ? head[1].str() : ""));
      }
      if (request.method == "PUT" && request.target.starts_with("/repos/o/r/contents/") && answer_contents) {
        return hosting::respond(201, R"({"content":{"sha":"n1"}})");
      }
      return std::nullopt;
    });
  }

  // Started on the stand-in, signed in, and, with `refreshed`, one complete poll.
  void ready(bool refreshed = true, std::vector<std::string> extra = {}) {
    // The bridge must be running before it can be signed in, and signed in before it can poll.
    start(std::move(extra));
    sign_in();
    // Without a complete poll a creation is refused with `attribution_refresh_required`. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    if (refreshed) {
      ASSERT_EQ(call("pr_refresh_now").status, 200);
    }
  }

  HttpReply create(const std::vector<std::string>& buckets) { return call("pr_create", spec(buckets)); }
  // Rewrites the same file on every call, so it can be repeated within a test after each refusal.
  HttpReply create_new() {
    write_file(clone / "prompts/new.md", prompt_text("new"));
    return create({bucket("Add new", {change("new", "create")})});
  }

  // The requests since `from`.
  Requests since(std::size_t from) {
    // `from` is a request count taken earlier, used as an index: with 5 requests then and 7 now,
    // the result is the last two. If nothing was sent meanwhile, it is empty.
    Requests out;
    const auto all = stand_in.requests();
    for (std::size_t i = from; i < all.size(); ++i) out.emplace_back(all[i].method, all[i].target);
    return out;
  }
  // Any method other than GET counts as a write, so this also catches a new ref, a file or a pull
  // request created by mistake.
  bool wrote_since(std::size_t from) {
    for (const auto& [method, target] : since(from)) {
      if (method != "GET") return true;
    }
    return false;
  }
  std::string pr_log() { return call("get_pr_log").body; }
  // The PR state file in use: the one bound to the clone's attribution scope.
  fs::path state_file() {
    // The bridge must have been started, since its folder is searched. Without a scoped file the
    // unscoped name is returned, which need not exist; state_text() turns that into an empty
    // string.
    for (const auto& entry : fs::directory_iterator(bridge->config_folder())) {
      if (entry.path().filename().string().starts_with("pr-attribution-")) return entry.path();
    }
    return bridge->config_folder() / "pr-state.json";
  }
  std::string state_text() { return fs::exists(state_file()) ? read_file(state_file()) : ""; }

  veltrix::testing::ScopedEnv env;  // first: outlives the bridge
  veltrix::testing::FetchFixture fetch;
  std::string main_tip;
  std::atomic<bool> taken_branches{false};
  std::atomic<int> next_pull{12};
  // Zero lets every pull request succeed, because the numbers start at 12.
  std::atomic<int> failing_pull{0};
  std::atomic<bool> answer_contents{true};  // false: a later route answers the file writes
};

TEST_F(CreateOverTheBridge, OneBucketSendsExactlyItsRequestsRecordsThePullAndWakesThePoller) {
  // Signed in but not refreshed, because here the poller itself has to do the first poll.
  ready(false, {"--pr-poller"});
  // One complete poll by the poller itself, then quiet until its next period.
  ASSERT_EQ(call("pr_refresh").status, 200);
  ASSERT_TRUE(events->wait_for(R"("kind":"pr_refresh_complete")", 30s));
  // Requests of the poll must not mix with those of the creation. Each new request resets the
  // counter, so the loop ends only after about 4 seconds (some 40 checks, 100 ms apart) without
  // one.
  std::size_t asked = stand_in.requests().size();
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(100ms);
    if (stand_in.requests().size() != asked) asked = stand_in.requests().size(), i = 0;
  }
  // The count before the creation; a higher one at the end shows that the poller was woken again.
  const std::size_t refreshing = occurrences(events->received(), R"("kind":"pr_refreshing")");

  const HttpReply created = create_new();
  ASSERT_EQ(created.status, 200) << created.body;
  const Requests sent = since(asked);
  // Guards the index and the range below. More than eight requests are allowed, since the woken
  // poller may already have added its own.
  ASSERT_GE(sent.size(), 8u);
  // The name ends in digits that cannot be known in advance, so it is read from the fourth
  // request, the check that the name is free, and then expected in the full list.
  const std::string branch = sent[3].second.substr(kBranches.size());
  EXPECT_TRUE(std::regex_match(branch, std::regex("veltrix/ann/add-new-[0-9a-f]{8}"))) << branch;
  // The order matters: identity, repository, quota, free name and tip of main are all read before
  // the first write, and the pull request comes last, once its branch holds the file.
  EXPECT_EQ(Requests(sent.begin(), sent.begin() + 8), (Requests{{"GET", "/user"},
                                                                {"GET", "/repos/o/r"},
                                                                {"GET", "/rate_limit"},
                                                                {"GET", std::string(kBranches) + branch},
                                                                {"GET", "/repos/o/r/branches/main"},
                                                                {"POST", "/repos/o/r/git/refs"},
                                                                {"PUT", "/repos/o/r/contents/prompts/new.md"},
                                                                {"POST", "/repos/o/r/pulls"}}));
  EXPECT_TRUE(created.body.starts_with(R"({"kind":"created","prs":[{"number":12,)")) << created.body;
  EXPECT_TRUE(created.body.ends_with(R"(],"hold_failed":[]})")) << created.body;
  EXPECT_EQ(occurrences(pr_log(), R"("kind":"pr_created")"), 1u) << pr_log();
  const std::string state = state_text();
  // `[^}]*` cannot cross a closing brace, so the number must stand in the entry of this very path.
  EXPECT_TRUE(std::regex_search(state, std::regex(R"("prompts/new.md":\s*\{[^}]*"pending_pr":\s*12)"))) << state;
  // The record of the running publication is cleared once the pull request is recorded; one left
  // behind would be reviewed by the next creation.
  EXPECT_TRUE(std::regex_search(state, std::regex(R"("publication":\s*null)"))) << state;
  // Waits at most 10 seconds and stops as soon as the count rises.
  for (int i = 0; i < 100 && occurrences(events->received(), R"("kind":"pr_refreshing")") == refreshing; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(occurrences(events->received(), R"("kind":"pr_refreshing")"), refreshing);
}

TEST_F(CreateOverTheBridge, AFailingFetchDoesNotStopIt) {
  ready();
  fs::remove(fetch.bin() / "git");  // git itself now fetches from github.com, which the test config forbids
  // A fetch that cannot run is no refusal, unlike one that succeeds and brings upstream changes,
  // which the next test sees answered with `behind_main`.
  const HttpReply created = create_new();
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_TRUE(created.body.starts_with(R"({"kind":"created")")) << created.body;
}

// Each cause is set up, checked and undone before the next, so that every answer has one cause
// only.
TEST_F(CreateOverTheBridge, RefusalsWriteNothingToTheService) {
  ready(false);
  write_file(clone / "prompts/new.md", prompt_text("new"));
  const std::size_t before_poll = stand_in.requests().size();
  EXPECT_EQ(create_new().body, R"({"kind":"attribution_refresh_required"})");
  EXPECT_FALSE(wrote_since(before_poll));
  ASSERT_EQ(call("pr_refresh_now").status, 200);
  // The baseline for all refusals that follow; the last line of the test checks them together.
  const std::size_t asked = stand_in.requests().size();

  // The registry with conflict markers while every artifact is clean.
  write_file(clone / "categories.yaml", std::string(kMarkers));
  // The flag brings the registry into the bucket, and the answer names it alone, not the new
  // prompt beside it.
  EXPECT_EQ(create({bucket("Reg", {change("new", "create")}, R"(,"include_registry":true)")}).body,
            R"({"kind":"push_blocked","files":["categories.yaml"]})")
      << call("get_repository_session_snapshot").body;
  write_file(clone / "categories.yaml", "categories: []\n");

  // A live rename whose new file has conflict markers: its new path is refused.
  const HttpReply renamed = call("rename", R"({"id":{"kind":"prompt","slug":"p"},"newSlug":"q"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  write_file(clone / "prompts/q.md", prompt_text("q", kMarkers));
  EXPECT_EQ(create({bucket("Move", {change("p", "delete"), change("q", "create")})}).body,
            R"({"kind":"push_blocked","files":["prompts/q.md"]})");
  write_file(clone / "prompts/q.md", prompt_text("q"));

  // No git identity.
  fetch.repos().git(clone, {"config", "--unset", "user.name"});
  fetch.repos().git(clone, {"config", "--unset", "user.email"});
  const HttpReply anonymous = create_new();
  // The generation is not predictable, so the body is checked in two parts: this fixed start, then
  // digits and the closing quote and braces.
  const std::string context_start = R"({"kind":"identity_required","context":{"directory":)" +
                                    veltrix::testing::json_text(clone.string()) + R"(,"generation":")";
  EXPECT_TRUE(anonymous.body.starts_with(context_start)) << anonymous.body;
  // The minimum keeps substr from throwing when the body is shorter than the expected start; the
  // remainder is then empty and the match fails as an ordinary expectation.
  EXPECT_TRUE(std::regex_match(anonymous.body.substr(std::min(context_start.size(), anonymous.body.size())),
                               std::regex(R"([0-9]+"\}\})")))
      << anonymous.body;
  fetch.repos().git(clone, {"config", "user.name", "Ann"});
  fetch.repos().git(clone, {"config", "user.email", "ann@example.com"});

  // origin/main changed a file since HEAD.
  fetch.advance_origin({{"prompts/p.md", prompt_text("p", "Upstream\n")}});
  // The answer names the file that moved upstream, although the bucket only creates
  // prompts/new.md.
  EXPECT_EQ(create_new().body, R"({"kind":"behind_main","files":["prompts/p.md"]})");
  EXPECT_FALSE(wrote_since(asked));
}

TEST_F(CreateOverTheBridge, AnotherWriteRunningIsAlreadyRunningWithNoLogEntry) {
  ready();
  write_file(clone / "prompts/new.md", prompt_text("new"));
  // The constructor's handler now passes file writes on, so the held route registered next
  // receives them.
  answer_contents = false;
  hosting::HeldRequest held(stand_in, "/repos/o/r/contents/prompts/new.md",
                            hosting::respond(201, R"({"content":{"sha":"n1"}})"));
  // Runs on its own thread because the call cannot return until the held request is released.
  std::future<HttpReply> first =
      std::async(std::launch::async, [&] { return create({bucket("Add new", {change("new", "create")})}); });
  // Once the file write has arrived, the first creation is known to be in progress and stays
  // there, so the log cannot change on its account during the comparison.
  ASSERT_TRUE(held.arrived());
  const std::string log_before = pr_log();
  EXPECT_EQ(create({bucket("Again", {change("new", "create")})}).body, R"({"kind":"already_running"})");
  EXPECT_EQ(pr_log(), log_before);
  held.release();
  EXPECT_EQ(first.get().status, 200);
}

TEST_F(CreateOverTheBridge, ALeftOverRecordIsInspectedWhateverTheNewSpecificationHolds) {
  ready();
  const fs::path file = state_file();
  const std::string state = read_file(file);
  const std::string version = R"("_veltrix_store_version": 1,)";
  // The insertion position is computed from this find, so a changed spelling of the version entry
  // must stop the test here.
  ASSERT_NE(state.find(version), std::string::npos) << state;
  std::string recorded = state;
  // The record goes straight after the version entry's comma and brings its own trailing comma,
  // which keeps the object well formed.
  recorded.insert(state.find(version) + version.size(),
                  R"( "publication": {"before_tip": null, "branch": "veltrix/ann/earlier-0badcafe", "files": [],)"
                  R"( "id": "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a", "operation": "close", "pr_number": 7,)"
                  R"( "version": 1},)");
  write_file(file, recorded);
  const std::size_t asked = stand_in.requests().size();
  // The record is about closing pull request 7 and names no files, while the request creates a
  // prompt. The review still describes the record, so it is looked at before the new
  // specification.
  const HttpReply reviewed = create_new();
  EXPECT_TRUE(reviewed.body.starts_with(R"({"kind":"publication_review","review":{"status":")")) << reviewed.body;
  EXPECT_NE(reviewed.body.find(R"("branch":"veltrix/ann/earlier-0badcafe","pr_number":7)"), std::string::npos)
      << reviewed.body;
  EXPECT_FALSE(wrote_since(asked));
}

TEST_F(CreateOverTheBridge, APathTrackedByAnotherPullIsAttributedElsewhere) {
  ready();
  // This leaves prompts/new.md tracked by pull request 12, the number the refusal below must name.
  ASSERT_TRUE(create_new().body.starts_with(R"({"kind":"created","prs":[{"number":12,)"));
  const std::size_t asked = stand_in.requests().size();
  write_file(clone / "prompts/new.md", prompt_text("new", "Edited\n"));
  EXPECT_EQ(create({bucket("Edit", {change("new", "update")})}).body,
            R"({"kind":"attributed_elsewhere","files":[{"relative_path":"prompts/new.md","pr_number":12}]})");
  EXPECT_FALSE(wrote_since(asked));
}

TEST_F(CreateOverTheBridge, FailuresAnswerTheirCategoryAlone) {
  ready();
  // 30 file operations and 2 renames need 132 requests.
  std::vector<std::string> changes;
  for (int i = 0; i < 30; ++i) {
    const std::string slug = "n" + std::to_string(i);
    write_file(clone / ("prompts/" + slug + ".md"), prompt_text(slug));
    changes.push_back(change(slug, "create"));
  }
  // Each rename is sent as a delete of the old slug and a create of the new one, so the bucket
  // ends up with 34 changes.
  for (auto [from, to] : {std::pair{"p", "p2"}, std::pair{"s", "s2"}}) {
    const HttpReply renamed =
        call("rename", R"({"id":{"kind":"prompt","slug":")" + std::string(from) + R"("},"newSlug":")" + to + R"("})");
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    changes.push_back(change(from, "delete"));
    changes.push_back(change(to, "create"));
  }
  // The 100 requests left are fewer than the 132 needed, so the creation stops before its first
  // write rather than running out halfway.
  script("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":100}}})"));
  const std::size_t asked = stand_in.requests().size();
  EXPECT_EQ(create({bucket("Many", changes)}).body, R"("rate_limit")");
  EXPECT_FALSE(wrote_since(asked));
  // Restored so that the next failures have their own cause.
  script("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":5000}}})"));

  script("GET", "/repos/o/r/branches/main", hosting::respond(404, R"({"message":"Branch not found"})"));
  EXPECT_EQ(create_new().body, R"("validation")");
  script("GET", "/repos/o/r/branches/main", hosting::respond(200, R"({"commit":{"sha":")" + main_tip + R"("}})"));
  // Every candidate name is now reported as taken, so no free branch can be found.
  taken_branches = true;
  EXPECT_EQ(create_new().body, R"("validation")");
  taken_branches = false;
  EXPECT_FALSE(wrote_since(asked));
  // Failures logged so far: one each, none carrying its text.
  EXPECT_EQ(occurrences(pr_log(), R"("kind":"pr_push_failed","pr_number":0,"error":"","transient":false)"), 3u)
      << pr_log();

  // Comes last, since a refused token also invalidates the sign-in: it logs that once, besides the
  // fourth failure.
  script("GET", "/user", hosting::respond(401, R"({"message":"Bad credentials"})"));
  EXPECT_EQ(create_new().body, R"("rejected")");
  const std::string log = pr_log();
  EXPECT_EQ(occurrences(log, R"("kind":"auth_invalidated")"), 1u) << log;
  EXPECT_EQ(occurrences(log, R"("kind":"pr_push_failed","pr_number":0,"error":"","transient":false)"), 4u) << log;
}

TEST_F(CreateOverTheBridge, RefusedAdmissionsAnswerTheirCategoryWithNothingLogged) {
  ready();
  write_file(clone / "prompts/new.md", prompt_text("new"));
  // Read from disk, so that the comparison does not depend on the bridge still answering once .git
  // is gone. A missing log counts as empty.
  const fs::path log = bridge->config_folder() / "pr-log.json";
  const std::string before = fs::exists(log) ? read_file(log) : "";
  // The context is passed explicitly here, and one that does not match the mounted repository is
  // refused.
  const HttpReply stale =
      bridge->command("pr_create", spec({bucket("New", {change("new", "create")})}), "stale-context");
  EXPECT_EQ(stale.body, R"("repository_changed")");
  fs::remove_all(clone / ".git");
  EXPECT_EQ(create({bucket("New", {change("new", "create")})}).body, R"("repository_unavailable")");
  EXPECT_EQ(fs::exists(log) ? read_file(log) : "", before);
}

TEST_F(CreateOverTheBridge, ARemountWaitingForTheGateMakesACreateBusy) {
  ready();
  write_file(clone / "prompts/new.md", prompt_text("new"));
  answer_contents = false;
  hosting::HeldRequest held(stand_in, "/repos/o/r/contents/prompts/new.md",
                            hosting::respond(201, R"({"content":{"sha":"n1"}})"));
  std::future<HttpReply> first =
      std::async(std::launch::async, [&] { return create({bucket("Add new", {change("new", "create")})}); });
  ASSERT_TRUE(held.arrived());
  // The remount waits for the running create; from its request on, the gate admits nobody.
  std::future<HttpReply> remount = std::async(std::launch::async, [&] {
    return call("remount_workspace", R"({"repoRoot":)" + veltrix::testing::json_text(clone.string()) + "}");
  });
  // Nothing announces that the remount is waiting, so a harmless listing is tried for up to 5
  // seconds (200 times 25 ms) until it is refused as busy. Creating earlier could meet the running
  // write instead and answer `already_running`.
  bool queued = false;
  for (int i = 0; i < 200 && !queued; ++i) {
    queued = call("pr_list_mine").body == veltrix::testing::repository_refusal("busy");
    if (!queued) std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(queued);
  const fs::path log = bridge->config_folder() / "pr-log.json";
  const std::string before = fs::exists(log) ? read_file(log) : "";
  // The same second creation as in the `already_running` test, but the gate refuses it first, so
  // the answer is a category and not a result object.
  EXPECT_EQ(create({bucket("Again", {change("new", "create")})}).body, R"("busy")");
  EXPECT_EQ(fs::exists(log) ? read_file(log) : "", before);
  // Releasing lets the first creation finish, and only then can the remount proceed; both must
  // succeed.
  held.release();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(remount.get().status, 200);
}

TEST_F(CreateOverTheBridge, ASecondBucketWhosePullFailsIsReviewedWhileTheFirstStays) {
  ready();
  write_file(clone / "prompts/a1.md", prompt_text("a1"));
  write_file(clone / "prompts/b1.md", prompt_text("b1"));
  // The first bucket gets 12 and the second 13, so only the second fails.
  failing_pull = 13;
  // Equal titles give equal readable parts in both branch names, so only the random ending can
  // keep them apart.
  const HttpReply reviewed =
      create({bucket("Same", {change("a1", "create")}), bucket("Same", {change("b1", "create")})});
  ASSERT_EQ(reviewed.status, 200) << reviewed.body;
  const auto all = stand_in.requests();
  std::vector<std::string> branches;
  for (const auto& request : all) {
    std::smatch m;
    if (request.method == "POST" && request.target == "/repos/o/r/git/refs" &&
        std::regex_search(request.body, m, std::regex(R"re("ref":"refs/heads/([^"]+)")re"))) {
      branches.push_back(m[1].str());
    }
  }
  // Both branches were created before the failure, and the indexing below relies on there being
  // two.
  ASSERT_EQ(branches.size(), 2u);
  EXPECT_NE(branches[0], branches[1]);
  EXPECT_TRUE(reviewed.body.starts_with(R"({"kind":"publication_review","review":{)")) << reviewed.body;
  // The review is about the second branch; the closing quote rules out a longer name that merely
  // starts the same.
  EXPECT_NE(reviewed.body.find(R"("branch":")" + branches[1] + "\""), std::string::npos) << reviewed.body;
  const std::string log = pr_log();
  EXPECT_EQ(occurrences(log, R"("kind":"pr_created")"), 1u) << log;
  // A pull request that fails after its branch was written is answered as a review, not logged as
  // a failed push.
  EXPECT_EQ(occurrences(log, R"("kind":"pr_push_failed")"), 0u) << log;
  EXPECT_NE(call("pr_list_mine").body.find(R"("number":12,)"), std::string::npos);
}

TEST_F(CreateOverTheBridge, ARecordThatCannotBeSavedCreatesNothing) {
  ready();
  // An immutable state file: it reads as before, but nothing can replace it.
  const fs::path file = state_file();
  // Setting the flag needs a file system that supports it and sufficient privileges, so the test
  // is skipped where the command fails.
  if (std::system(("chattr +i '" + file.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "the file system cannot make the state file immutable";
  }
  const std::size_t asked = stand_in.requests().size();
  const HttpReply reviewed = create_new();
  // Cleared before the answer is checked, as an immutable file could not be deleted with the
  // test's folder.
  EXPECT_EQ(std::system(("chattr -i '" + file.string() + "'").c_str()), 0);
  // Every detail is null because the record could not be saved, and it has to be saved before the
  // first write to the service.
  EXPECT_EQ(reviewed.body,
            R"({"kind":"publication_review","review":{"status":"storage_failed","operation":null,"branch":null,)"
            R"("pr_number":null,"url":null,"files":[]}})");
  EXPECT_FALSE(wrote_since(asked));
  EXPECT_EQ(occurrences(pr_log(), R"("kind":"pr_push_failed")"), 0u);
}

}  // namespace
}  // namespace veltrix_bridge::testing
