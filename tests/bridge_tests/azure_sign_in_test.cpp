// The Azure DevOps sign-in over the bridge, on a mounted clone whose origin is the
// loopback Azure DevOps stand-in (reached through the bridge's resolve and CA switches),
// with a fake credential manager first on PATH and a credential helper in the bridge's
// home: the attempt commands, the connection and its failure categories, and a cancel
// while git still answers. Signed in, the pull of main fetches the origin (mapped to its
// bare repository by a git wrapper) and the upstream loads read the items API.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/git/stored_credential.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "support/answer_texts.hpp"
#include "support/fetch_fixture.hpp"
#include "support/hosting/devops_sign_in.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using veltrix::testing::json_text;
using veltrix::testing::read_file;

constexpr std::string_view kToken = "s3cret-bridge-token";

std::string failed(std::string_view reason) {
  return R"({"status":"failed","reason":")" + std::string(reason) + "\"}";
}

std::string without_white_space(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  return text;
}

class AzureSignInOverTheBridge : public MountedCloneTest {
 protected:
  AzureSignInOverTheBridge() {
    clone = repos.published_clone({{"contexts/a.md", "a\n"}});
    repos.git(clone, {"remote", "set-url", "origin", clone_url()});
    veltrix::testing::write_script(gcm / "git-credential-manager", "echo 2.6.0");
    veltrix::testing::write_file(scripts.path() / "origin-path", (repos.root() / "clone-origin.git").string());
    const fs::path wrapper =
        veltrix::testing::write_fetch_wrapper(scripts.path() / "wrapper", clone_url(), scripts.path() / "origin-path");
    env.set("PATH", gcm.string() + ":" + wrapper.string() + ":" + std::getenv("PATH"));
  }

  std::string clone_url() const { return server.base(hosting::kDevOpsHost) + "/tfs/coll/proj/_git/repo"; }

  void start_signed_out() {
    std::vector<std::string> arguments;
    const veltrix::platform::http::TestNetwork network = server.network();
    for (const std::string& entry : network.resolve) arguments.insert(arguments.end(), {"--test-resolve", entry});
    arguments.insert(arguments.end(), {"--test-ca", network.ca_file.string()});
    bridge.emplace(BridgeProcess::Options{.extra_arguments = std::move(arguments)});
    ASSERT_TRUE(bridge->ready());
    select_data_folder(*bridge, clone);
    ASSERT_TRUE(bridge->ready());
    context = bridge->context();
    helper_answers("username=ann\npassword=" + std::string(kToken) + "\n");
    ASSERT_EQ(call("detect_origin").status, 200);
  }

  void helper_answers(const std::string& lines, const std::string& before = "") {
    veltrix::testing::answer_credential_in(bridge->home(), scripts.path(), lines, before);
  }
  HttpReply begin(const std::string& url, const std::string& directory, std::optional<std::string> header) {
    return bridge->command("begin_azure_sign_in",
                           R"({"expectedUrl":)" + json_text(url) + R"(,"expectedDirectory":)" + json_text(directory) + "}",
                           std::move(header));
  }
  // A new attempt's id; empty (and a failed test) when none is opened.
  std::string begin() {
    HttpReply reply = begin(clone_url(), clone.string(), context);
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (reply.status != 200 || reply.body.size() != 38) return {};
    return reply.body.substr(1, 36);
  }
  void sign_in() {
    start_signed_out();
    ASSERT_EQ(connect(begin()).body, R"({"status":"connected","user":)" + hosting::signed_in_user_json() + "}");
  }
  HttpReply connect(const std::string& id) { return call("connect_azure", R"({"attemptId":)" + json_text(id) + "}"); }
  HttpReply cancel(const std::string& id) {
    return bridge->command("cancel_azure_sign_in", R"({"attemptId":)" + json_text(id) + "}");
  }

  hosting::HostingStandIn server;
  hosting::SignInAnswers answers{server};
  veltrix::testing::TempDir scripts;
  fs::path gcm = scripts.path() / "gcm";
  veltrix::testing::ScopedEnv env;
};

TEST_F(AzureSignInOverTheBridge, AttemptsOpenAndCloseByTheirRules) {
  start_signed_out();
  const std::string first = begin();
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef-"), std::string::npos) << first;
  const std::string second = begin();
  EXPECT_NE(second, first);
  EXPECT_EQ(connect(first).body, failed("cancelled"));
  // Without the header: answered all the same.
  EXPECT_EQ(cancel(first).body, "true");

  // A stale header is the command's own failure; so is a URL that differs in one byte,
  // and the pending attempt is withdrawn all the same.
  HttpReply stale = begin(clone_url(), clone.string(), "stale");
  EXPECT_EQ(stale.status, 400);
  EXPECT_EQ(stale.body, R"("repository_changed")");
  EXPECT_EQ(begin(clone_url() + "/", clone.string(), context).body, R"("repository_changed")");
  EXPECT_EQ(connect(second).body, failed("cancelled"));
  EXPECT_EQ(cancel(second).body, "true");
  EXPECT_EQ(cancel(second).body, "true");

  // During recovery: the refusal is a category, a missing argument still a decode failure.
  fs::rename(clone / ".git", scripts.path() / "git-away");
  EXPECT_EQ(begin(clone_url(), clone.string(), context).body, R"("repository_unavailable")");
  fs::rename(scripts.path() / "git-away", clone / ".git");
  EXPECT_EQ(begin(clone_url(), clone.string(), context).body, R"("repository_unavailable")");
  HttpReply undecoded = call("begin_azure_sign_in", R"({"expectedUrl":)" + json_text(clone_url()) + "}");
  EXPECT_EQ(undecoded.status, 400);
  EXPECT_NE(undecoded.body.find("expectedDirectory"), std::string::npos) << undecoded.body;
  EXPECT_EQ(connect(second).body, failed("repository_unavailable"));
  EXPECT_EQ(cancel("unknown").body, "true");
}

TEST_F(AzureSignInOverTheBridge, ConnectSignsInWithTheTokenGitStores) {
  start_signed_out();
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  const std::string id = begin();
  HttpReply reply = connect(id);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"status":"connected","user":)" + hosting::signed_in_user_json() + "}");
  EXPECT_TRUE(events.wait_for("\"setup_complete\""));

  bool git_token = false;
  for (const auto& entry : fs::directory_iterator(bridge->config_folder())) {
    if (!entry.path().filename().string().starts_with("repository-session")) continue;
    git_token = git_token || without_white_space(read_file(entry.path())).find(R"("git_token":true)") != std::string::npos;
  }
  EXPECT_TRUE(git_token);
  const std::string log = read_file(bridge->config_folder() / "pr-log.json");
  std::size_t rows = 0;
  for (std::size_t at = log.find("\"setup_complete\""); at != std::string::npos; at = log.find("\"setup_complete\"", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 1u) << log;
  const std::string later = begin();
  EXPECT_FALSE(later.empty());
  EXPECT_NE(later, id);

  EXPECT_EQ(events.received().find(kToken), std::string::npos);
  EXPECT_EQ(hosting::text_of_files_below(bridge->home()).find(kToken), std::string::npos);
}

TEST_F(AzureSignInOverTheBridge, FailuresAnswerTheirCategory) {
  start_signed_out();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no credential manager", [&] { fs::remove(gcm / "git-credential-manager"); }, "gcm_missing"},
      {"an account login", [&] { helper_answers("username=corp\\ann\npassword=pw\n"); }, "windows_account"},
      {"a rejected token", [&] { answers.answer(401); }, "rejected"},
      {"a repository id that is no UUID", [&] { answers.answer(200, "repo-1"); }, "network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::string id = begin();
    EXPECT_EQ(connect(id).body, failed(c.reason));
    // The failed attempt stays started until its cancel.
    EXPECT_EQ(connect(id).body, failed("busy"));
    EXPECT_EQ(begin(clone_url(), clone.string(), context).body, R"("busy")");
    EXPECT_EQ(cancel(id).body, "true");
    veltrix::testing::write_script(gcm / "git-credential-manager", "echo 2.6.0");
    helper_answers("username=ann\npassword=" + std::string(kToken) + "\n");
    answers.answer(200);
  }
}

TEST_F(AzureSignInOverTheBridge, ACancelWhileGitAnswersEndsTheCompletion) {
  start_signed_out();
  const fs::path asked = scripts.path() / "asked";
  const fs::path release = scripts.path() / "release";
  helper_answers("username=ann\npassword=" + std::string(kToken) + "\n",
                 "touch '" + asked.string() + "'; while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done");
  const std::string id = begin();
  std::future<HttpReply> connecting = std::async(std::launch::async, [&] { return connect(id); });
  for (int i = 0; i < 400 && !fs::exists(asked); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(fs::exists(asked));
  EXPECT_EQ(connect(id).body, failed("busy"));
  EXPECT_EQ(cancel(id).body, "true");
  veltrix::testing::write_file(release, "");
  EXPECT_EQ(connecting.get().body, failed("cancelled"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AzureSignInOverTheBridge, ThePullOfMainFetchesTheOriginAndMergesIt) {
  sign_in();
  const fs::path colleague = repos.clone(repos.root() / "clone-origin.git", "colleague");
  repos.commit(colleague, {{"contexts/b.md", "b\n"}}, "upstream");
  repos.git(colleague, {"push", "--quiet", "origin", "HEAD:main"});
  const HttpReply checked = call("pr_check_for_updates");
  ASSERT_EQ(checked.status, 200) << checked.body;
  EXPECT_NE(checked.body.find(R"("commit_count":1)"), std::string::npos) << checked.body;
  const HttpReply pulled = call("pr_pull_main", R"({"spec":{"decisions":[]}})");
  ASSERT_EQ(pulled.status, 200) << pulled.body;
  EXPECT_EQ(pulled.body, R"({"kind":"synced","merged_prs":[]})");
  EXPECT_EQ(read_file(clone / "contexts/b.md"), "b\n");
  EXPECT_EQ(repos.git(clone, {"rev-parse", "HEAD"}), repos.git(colleague, {"rev-parse", "HEAD"}));
  EXPECT_EQ(hosting::text_of_files_below(bridge->home()).find(kToken), std::string::npos);
}

TEST_F(AzureSignInOverTheBridge, UpstreamLoadsReadTheItemAndItsBlobOnMain) {
  // The item of a path on main names its blob; the blob's bytes are the file.
  std::map<std::string, std::string> blobs{{"contexts/a.md", "main text\n"}, {"contexts/bin.dat", std::string("a\0b", 3)}};
  server.on([&blobs](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    const std::string repository = "/tfs/coll/proj/_apis/git/repositories/";
    if (!request.path.starts_with(repository)) return std::nullopt;
    if (request.path.ends_with("/items")) {
      const std::string path = request.query_value("path").value_or("");
      if (request.query_value("versionDescriptor.version") != "main") return hosting::respond(404, "{}");
      const auto found = blobs.find(path.substr(path.starts_with('/') ? 1 : 0));
      if (found == blobs.end()) return hosting::respond(404, R"({"message":"not found"})");
      const std::string id = found->first == "contexts/a.md" ? std::string(40, 'a') : std::string(40, 'b');
      return hosting::respond(200, R"({"objectId":")" + id + R"(","gitObjectType":"blob","path":"/)" + found->first + "\"}");
    }
    for (const auto& [path, bytes] : blobs) {
      const std::string id = path == "contexts/a.md" ? std::string(40, 'a') : std::string(40, 'b');
      if (request.path.ends_with("/blobs/" + id)) return hosting::respond(200, bytes);
    }
    return std::nullopt;
  });
  sign_in();
  auto by_path = [&](const std::string& path) {
    return call("load_upstream_file_by_path", R"({"path":)" + json_text(path) + "}");
  };
  EXPECT_EQ(by_path("contexts/a.md").body, R"({"text":"main text\n","is_binary":false,"size_bytes":10})");
  EXPECT_EQ(by_path("contexts/bin.dat").body, R"({"text":null,"is_binary":true,"size_bytes":3})");
  const std::size_t asked = server.requests().size();
  EXPECT_EQ(by_path("../x.md").body, R"({"kind":"invalid_response"})");
  EXPECT_EQ(server.requests().size(), asked);
  EXPECT_EQ(hosting::text_of_files_below(bridge->home()).find(kToken), std::string::npos);
}

TEST_F(AzureSignInOverTheBridge, AnOwnPullRequestIsRefreshedThenAbandonedAndItsBranchDeleted) {
  const std::string repository = "/tfs/coll/proj/_apis/git/repositories/";
  const std::string branch = "veltrix/" + std::string(hosting::kSignInAccount) + "/x";
  const std::string tip(40, '1');
  auto pull = [&](std::string_view status) {
    return R"({"pullRequestId":4,"title":"T","status":")" + std::string(status) + R"(","sourceRefName":"refs/heads/)" +
           branch + R"(","targetRefName":"refs/heads/main","creationDate":"2026-01-01T00:00:00Z","createdBy":{"id":")" +
           std::string(hosting::kSignInAccount) + R"(","displayName":"Ann"},"repository":{"id":")" +
           std::string(hosting::kSignInRepositoryId) + R"("}})";
  };
  auto status = std::make_shared<std::string>("active");
  server.on([=](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (!request.path.starts_with(repository)) return std::nullopt;
    const std::string rest = request.path.substr(request.path.find('/', repository.size()));
    if (rest == "/pullrequests" && request.method == "GET") {
      const bool active = *status == "active" && request.query_value("$skip").value_or("0") == "0";
      return hosting::respond(200, std::string(R"({"value":[)") + (active ? pull(*status) : "") + "]}");
    }
    if (rest == "/pullrequests/4" && request.method == "GET") return hosting::respond(200, pull(*status));
    if (rest == "/pullrequests/4" && request.method == "PATCH") {
      *status = "abandoned";
      return hosting::respond(200, pull(*status));
    }
    if (rest == "/pullrequests/4/iterations") return hosting::respond(200, R"({"value":[{"id":1}]})");
    if (rest == "/pullrequests/4/iterations/1/changes") return hosting::respond(200, R"({"changeEntries":[]})");
    if (rest == "/refs" && request.method == "GET") {
      return hosting::respond(200, R"({"value":[{"name":"refs/heads/)" + branch + R"(","objectId":")" + tip + R"("}]})");
    }
    if (rest == "/refs" && request.method == "POST") return hosting::respond(200, R"({"value":[{"success":true}]})");
    return std::nullopt;
  });
  sign_in();
  const HttpReply refreshed = call("pr_refresh_now");
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  EXPECT_NE(refreshed.body.find(R"("number":4)"), std::string::npos) << refreshed.body;

  const HttpReply closed = call("pr_close", R"({"prNumber":4})");
  EXPECT_NE(closed.body.find(R"("status":"applied")"), std::string::npos) << closed.body;
  std::vector<std::string> unanswered;
  bool abandoned = false;
  bool deleted = false;
  for (const auto& request : server.requests()) {
    if (!request.scripted) unanswered.push_back(request.method + " " + request.target);
    abandoned = abandoned || (request.method == "PATCH" && request.body == R"({"status":"abandoned"})");
    deleted = deleted || (request.method == "POST" && request.body.find(R"("newObjectId":")" + std::string(40, '0')) !=
                                                          std::string::npos);
  }
  EXPECT_EQ(unanswered, std::vector<std::string>{});
  EXPECT_TRUE(abandoned);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(call("pr_list_mine").body.find(R"("number":4)"), std::string::npos);
  EXPECT_EQ(hosting::text_of_files_below(bridge->home()).find(kToken), std::string::npos);
}

}  // namespace
}  // namespace veltrix_bridge::testing
