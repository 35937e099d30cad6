// The Azure DevOps sign-in over the bridge, on a mounted clone whose origin is the
// loopback Azure DevOps stand-in (reached through the bridge's resolve and CA switches),
// with a fake credential manager first on PATH and a credential helper in the bridge's
// home: the attempt commands, the connection and its failure categories, and a cancel
// while git still answers. Signed in, the pull of main fetches the origin (mapped to its
// bare repository by a git wrapper) and the upstream loads read the items API.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/git/stored_credential.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "support/answer_texts.hpp"
#include "core/base64.hpp"
#include "core/json/reader.hpp"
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

// git's name of a blob holding `bytes`.
std::string git_blob_id(const std::string& bytes) {
  const std::string object = "blob " + std::to_string(bytes.size()) + std::string(1, '\0') + bytes;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(object.data()), object.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : digest) id += std::string{kHex[byte >> 4], kHex[byte & 15]};
  return id;
}

// Azure DevOps' branches and pull requests as the writes of a publication leave them.
struct DevOpsWrites {
  std::mutex mutex;
  std::map<std::string, std::string> branches;  // "refs/heads/…" -> tip
  struct Pull {
    std::string title;
    std::string source;
    std::string status = "active";
  };
  std::vector<Pull> pulls;  // numbered from 1
  int commits = 0;
  // The commits the pushes made: their parent, and each changed path's blob (none: deleted).
  struct Pushed {
    std::string parent;
    std::map<std::string, std::optional<std::string>> blobs;
  };
  std::map<std::string, Pushed> pushed;
  // The blob of a path in a commit, as the clone's own objects hold it (the commits a
  // publication makes are the clone's).
  std::function<std::optional<std::string>(const std::string& commit, const std::string& path)> blob;

  std::string pull_json(std::size_t number) const {
    const Pull& pull = pulls[number - 1];
    return R"({"pullRequestId":)" + std::to_string(number) + R"(,"title":)" + json_text(pull.title) + R"(,"status":")" +
           pull.status + R"(","sourceRefName":")" + pull.source +
           R"(","targetRefName":"refs/heads/main","creationDate":"2026-01-01T00:00:00Z","createdBy":{"id":")" +
           std::string(hosting::kSignInAccount) + R"(","displayName":"Ann"},"repository":{"id":")" +
           std::string(hosting::kSignInRepositoryId) + R"("}})";
  }

  std::optional<veltrix::testing::http::Reply> answer(const veltrix::testing::http::Request& request) {
    const std::string repository = "/tfs/coll/proj/_apis/git/repositories/";
    if (!request.path.starts_with(repository)) return std::nullopt;
    std::lock_guard lock(mutex);
    const std::string rest = request.path.substr(request.path.find('/', repository.size()));
    auto body = veltrix::json::parse(request.body);
    if (rest == "/refs" && request.method == "GET") {
      const auto found = branches.find("refs/" + request.query_value("filter").value_or(""));
      if (found == branches.end()) return hosting::respond(200, R"({"value":[]})");
      return hosting::respond(200, R"({"value":[{"name":")" + found->first + R"(","objectId":")" + found->second + R"("}]})");
    }
    if (rest == "/refs" && request.method == "POST" && body && body->is_array()) {
      std::string value;
      for (const auto& update : body->as_array()) {
        const std::string name = update.as_object().find("name")->as_string();
        const std::string tip = update.as_object().find("newObjectId")->as_string();
        if (tip == std::string(40, '0')) branches.erase(name); else branches[name] = tip;
        value += std::string(value.empty() ? "" : ",") + R"({"success":true,"updateStatus":"succeeded","name":")" + name +
                 R"(","newObjectId":")" + tip + R"("})";
      }
      return hosting::respond(200, R"({"value":[)" + value + "]}");
    }
    if (rest == "/items" && request.method == "GET") {
      std::string version = request.query_value("versionDescriptor.version").value_or("");
      if (request.query_value("versionDescriptor.versionType") == "branch") version = branches["refs/heads/" + version];
      std::string path = request.query_value("path").value_or("/");
      std::optional<std::string> id;
      bool decided = false;
      for (auto at = pushed.find(version); at != pushed.end() && !decided; at = pushed.find(version)) {
        if (const auto changed = at->second.blobs.find(path.substr(1)); changed != at->second.blobs.end()) {
          id = changed->second;
          decided = true;
        }
        version = at->second.parent;
      }
      if (!decided) id = blob(version, path.substr(1));
      if (!id) return hosting::respond(404, R"({"message":"not found"})");
      return hosting::respond(200, R"({"objectId":")" + *id + R"(","gitObjectType":"blob","path":")" + path + "\"}");
    }
    if (rest == "/pushes" && request.method == "POST" && body && body->is_object()) {
      const std::string name = body->as_object().find("refUpdates")->as_array().front().as_object().find("name")->as_string();
      const std::string tip = std::string(39, 'c') + std::to_string(++commits % 10);
      Pushed commit{branches[name], {}};
      for (const auto& change : body->as_object().find("commits")->as_array().front().as_object().find("changes")->as_array()) {
        const auto& fields = change.as_object();
        const std::string path = fields.find("item")->as_object().find("path")->as_string().substr(1);
        const auto* content = fields.find("newContent");
        if (content == nullptr || fields.find("changeType")->as_string() == "delete") {
          commit.blobs[path] = std::nullopt;
          continue;
        }
        commit.blobs[path] = git_blob_id(veltrix::base64_decode(content->as_object().find("content")->as_string()).value_or(""));
      }
      pushed[tip] = std::move(commit);
      branches[name] = tip;
      return hosting::respond(201, R"({"pushId":)" + std::to_string(commits) + R"(,"commits":[{"commitId":")" + tip +
                                       R"("}],"refUpdates":[{"name":")" + name + R"(","newObjectId":")" + tip + R"("}]})");
    }
    if (rest == "/pullrequests" && request.method == "POST" && body && body->is_object()) {
      pulls.push_back(Pull{body->as_object().find("title")->as_string(),
                           body->as_object().find("sourceRefName")->as_string()});
      return hosting::respond(201, pull_json(pulls.size()));
    }
    if (rest == "/pullrequests" && request.method == "GET") {
      const auto source = request.query_value("searchCriteria.sourceRefName");
      const bool all = request.query_value("searchCriteria.status") == "all";
      std::string value;
      for (std::size_t i = 0; i < pulls.size() && request.query_value("$skip").value_or("0") == "0"; ++i) {
        if ((source && *source != pulls[i].source) || (!all && pulls[i].status != "active")) continue;
        value += (value.empty() ? "" : ",") + pull_json(i + 1);
      }
      return hosting::respond(200, R"({"value":[)" + value + "]}");
    }
    const std::string pull_prefix = "/pullrequests/";
    if (rest.starts_with(pull_prefix)) {
      const std::string tail = rest.substr(pull_prefix.size());
      const std::size_t number = std::stoul(tail);
      if (number == 0 || number > pulls.size()) return hosting::respond(404, R"({"message":"no such pull request"})");
      const std::string part = tail.substr(tail.find_first_not_of("0123456789") == std::string::npos
                                               ? tail.size()
                                               : tail.find_first_not_of("0123456789"));
      if (part.empty() && request.method == "GET") return hosting::respond(200, pull_json(number));
      if (part.empty() && request.method == "PATCH" && body && body->is_object()) {
        if (const auto* status = body->as_object().find("status")) pulls[number - 1].status = status->as_string();
        return hosting::respond(200, pull_json(number));
      }
      if (part == "/iterations") return hosting::respond(200, R"({"value":[{"id":1}]})");
      if (part == "/iterations/1/changes") return hosting::respond(200, R"({"changeEntries":[]})");
    }
    return std::nullopt;
  }
};

TEST_F(AzureSignInOverTheBridge, APullRequestIsCreatedUpdatedAndClosed) {
  auto writes = std::make_shared<DevOpsWrites>();
  writes->branches["refs/heads/main"] = repos.git(clone, {"rev-parse", "HEAD"}).substr(0, 40);
  writes->blob = [this](const std::string& commit, const std::string& path) -> std::optional<std::string> {
    try {
      return repos.git(clone, {"rev-parse", "--verify", "--quiet", commit + ":" + path}).substr(0, 40);
    } catch (const std::runtime_error&) {
      return std::nullopt;  // no such commit or path
    }
  };
  server.on([writes](const veltrix::testing::http::Request& request) { return writes->answer(request); });
  repos.git(clone, {"config", "user.name", "Ann"});
  repos.git(clone, {"config", "user.email", "ann@example.test"});
  sign_in();
  ASSERT_EQ(call("pr_refresh_now").status, 200);
  const std::string prompt = "---\nslug: new\ntitle: T\ndescription: D\n---\n\n";

  // Created: the branch at main's tip, one push of the file, the pull request.
  veltrix::testing::write_file(clone / "prompts/new.md", prompt + "Body\n");
  const HttpReply created = call(
      "pr_create", R"({"spec":{"buckets":[{"title":"Add new","description":"Why","file_changes":[)"
                   R"({"artifact_id":{"kind":"prompt","slug":"new"},"operation":"create"}]}],"hold_for_review":false}})");
  ASSERT_NE(created.body.find(R"({"kind":"created","prs":[{"number":1,"title":"Add new")"), std::string::npos)
      << created.body;
  ASSERT_EQ(writes->pulls.size(), 1u);
  const std::string branch = writes->pulls[0].source;
  const std::size_t pushes_after_create = static_cast<std::size_t>(writes->commits);
  EXPECT_EQ(pushes_after_create, 1u);
  EXPECT_NE(call("pr_refresh_now").body.find(R"("relative_path":"prompts/new.md")"), std::string::npos);

  // Updated: a second push on the same branch, the file's blob there the clone's.
  veltrix::testing::write_file(clone / "prompts/new.md", prompt + "Edited\n");
  EXPECT_NE(call("pr_list_mine").body.find(R"("has_pending_update":true)"), std::string::npos);
  const HttpReply updated = call("pr_update", R"({"spec":{"pr_number":1,"file_changes":[)"
                                              R"({"artifact_id":{"kind":"prompt","slug":"new"},"operation":"update"}]}})");
  EXPECT_NE(updated.body.find(R"({"kind":"updated")"), std::string::npos) << updated.body;
  EXPECT_EQ(writes->commits, 2);
  EXPECT_EQ(writes->pushed[writes->branches[branch]].blobs["prompts/new.md"], git_blob_id(prompt + "Edited\n"));
  EXPECT_NE(call("pr_refresh_now").body.find(R"("has_pending_update":false)"), std::string::npos);

  // Closed: abandoned, and its branch deleted.
  const HttpReply closed = call("pr_close", R"({"prNumber":1})");
  EXPECT_NE(closed.body.find(R"("status":"applied")"), std::string::npos) << closed.body;
  EXPECT_EQ(writes->pulls[0].status, "abandoned");
  EXPECT_FALSE(writes->branches.contains(branch));
  EXPECT_EQ(call("pr_list_mine").body.find(R"("number":1)"), std::string::npos);

  std::vector<std::string> unanswered;
  for (const auto& request : server.requests()) {
    if (!request.scripted) unanswered.push_back(request.method + " " + request.target);
  }
  EXPECT_EQ(unanswered, std::vector<std::string>{});
  EXPECT_EQ(hosting::text_of_files_below(bridge->home()).find(kToken), std::string::npos);
}

}  // namespace
}  // namespace veltrix_bridge::testing
