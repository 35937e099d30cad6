// Azure DevOps end to end over the bridge, signed in (`AzureSessionTest`): the pull of
// main fetches the origin and merges it, the upstream loads read the items API, and a
// pull request is created, updated and closed against a stand-in that keeps the writes.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge_tests/azure_session.hpp"
#include "core/base64.hpp"
#include "core/json/reader.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using veltrix::testing::json_text;
using veltrix::testing::read_file;

constexpr std::string_view kToken = kAzureToken;
using AzureOverTheBridge = AzureSessionTest;

TEST_F(AzureOverTheBridge, ThePullOfMainFetchesTheOriginAndMergesIt) {
  sign_in();
  // The colleague works from the bare origin and pushes straight to main, which puts the origin
  // one commit ahead of the clone.
  const fs::path colleague = repos.clone(repos.root() / "clone-origin.git", "colleague");
  repos.commit(colleague, {{"contexts/b.md", "b\n"}}, "upstream");
  repos.git(colleague, {"push", "--quiet", "origin", "HEAD:main"});
  const HttpReply checked = call("pr_check_for_updates");
  ASSERT_EQ(checked.status, 200) << checked.body;
  // One commit, the colleague's push, which the clone does not have yet.
  EXPECT_NE(checked.body.find(R"("commit_count":1)"), std::string::npos) << checked.body;
  const HttpReply pulled = call("pr_pull_main", R"({"spec":{"decisions":[]}})");
  ASSERT_EQ(pulled.status, 200) << pulled.body;
  EXPECT_EQ(pulled.body, R"({"kind":"synced","merged_prs":[]})");
  EXPECT_EQ(read_file(clone / "contexts/b.md"), "b\n");
  // Equal ids mean the clone's branch moved forward to the colleague's commit; a merge commit
  // would have had an id of its own.
  EXPECT_EQ(repos.git(clone, {"rev-parse", "HEAD"}), repos.git(colleague, {"rev-parse", "HEAD"}));
  EXPECT_EQ(hosting::text_of_files_below(bridge->home()).find(kToken), std::string::npos);
}

TEST_F(AzureOverTheBridge, UpstreamLoadsReadTheItemAndItsBlobOnMain) {
  // The item of a path on main names its blob; the blob's bytes are the file.
  std::map<std::string, std::string> blobs{{"contexts/a.md", "main text\n"},
                                           {"contexts/bin.dat", std::string("a\0b", 3)}};
  // Serves the two steps of a load: the item lookup gives an object id, and the blob request with
  // that id gives the bytes. Paths outside the repositories API are left alone.
  server.on([&blobs](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    const std::string repository = "/tfs/coll/proj/_apis/git/repositories/";
    if (!request.path.starts_with(repository)) return std::nullopt;
    if (request.path.ends_with("/items")) {
      const std::string path = request.query_value("path").value_or("");
      // Anything but main is not found, so a load that asked for another version would fail here.
      if (request.query_value("versionDescriptor.version") != "main") return hosting::respond(404, "{}");
      // The API's paths start with a slash and the map's keys do not: "/contexts/a.md" is looked
      // up as "contexts/a.md".
      const auto found = blobs.find(path.substr(path.starts_with('/') ? 1 : 0));
      if (found == blobs.end()) return hosting::respond(404, R"({"message":"not found"})");
      // Made-up ids of 40 characters, all `a` or all `b`. The blob route below derives them again
      // in the same way, so the two must agree.
      const std::string id = found->first == "contexts/a.md" ? std::string(40, 'a') : std::string(40, 'b');
      return hosting::respond(200,
                              R"({"objectId":")" + id + R"(","gitObjectType":"blob","path":"/)" + found->first + "\"}");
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
  // Nine characters and the newline make the 10 bytes.
  EXPECT_EQ(by_path("contexts/a.md").body, R"({"text":"main text\n","is_binary":false,"size_bytes":10})");
  // The NUL between `a` and `b` makes the file binary: no text is returned, but the size still
  // counts all 3 bytes.
  EXPECT_EQ(by_path("contexts/bin.dat").body, R"({"text":null,"is_binary":true,"size_bytes":3})");
  // Taken before the refused path, to show that "../x.md" is turned down without a request
  // reaching the server.
  const std::size_t asked = server.requests().size();
  EXPECT_EQ(by_path("../x.md").body, R"({"kind":"invalid_response"})");
  EXPECT_EQ(server.requests().size(), asked);
  EXPECT_EQ(hosting::text_of_files_below(bridge->home()).find(kToken), std::string::npos);
}

// git's name of a blob holding `bytes`.
std::string git_blob_id(const std::string& bytes) {
  // git hashes a header before the content: "b\n" is hashed as "blob 2", a NUL, then the two
  // bytes. The NUL is built as a string of length one because a "\0" literal would append nothing.
  const std::string object = "blob " + std::to_string(bytes.size()) + std::string(1, '\0') + bytes;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(object.data()), object.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  // Two lower-case digits a byte, high half first: 0x3f gives "3f", and the 20 bytes give 40
  // characters.
  for (unsigned char byte : digest) id += std::string{kHex[byte >> 4], kHex[byte & 15]};
  return id;
}

// Azure DevOps' branches and pull requests as the writes of a publication leave them.
struct DevOpsWrites {
  // `answer` holds it from the route lookup to the reply, so a request sees the earlier writes
  // whole.
  std::mutex mutex;
  std::map<std::string, std::string> branches;  // "refs/heads/…" -> tip
  struct Pull {
    std::string title;
    std::string source;
    std::string status = "active";
  };
  std::vector<Pull> pulls;  // numbered from 1
  // Counts the pushes; it also supplies the push id and the last digit of each made-up commit id.
  int commits = 0;
  // The commits the pushes made: their parent, and each changed path's blob (none: deleted).
  struct Pushed {
    std::string parent;
    std::map<std::string, std::optional<std::string>> blobs;
  };
  // Keyed by the made-up commit id. Following `parent` from one entry to the next ends at a commit
  // that is not in the map, which is where the clone's objects take over.
  std::map<std::string, Pushed> pushed;
  // The blob of a path in a commit, as the clone's own objects hold it (the commits a
  // publication makes are the clone's).
  std::function<std::optional<std::string>(const std::string& commit, const std::string& path)> blob;

  // `number` counts from 1 and must not exceed `pulls.size()`; the callers see to that. Only the
  // title is escaped, as the other values are put in as they are. The creator is the sign-in
  // account, so the pull request belongs to the signed-in user.
  std::string pull_json(std::size_t number) const {
    const Pull& pull = pulls[number - 1];
    return R"({"pullRequestId":)" + std::to_string(number) + R"(,"title":)" + json_text(pull.title) + R"(,"status":")" +
           pull.status + R"(","sourceRefName":")" + pull.source +
           R"(","targetRefName":"refs/heads/main","creationDate":"2026-01-01T00:00:00Z","createdBy":{"id":")" +
           std::string(hosting::kSignInAccount) + R"(","displayName":"Ann"},"repository":{"id":")" +
           std::string(hosting::kSignInRepositoryId) + R"("}})";
  }

  // Plays the server's side of a publication: each write changes the maps above, and later reads
  // are answered from them. A request that fits no route gets no reply from here.
  std::optional<veltrix::testing::http::Reply> answer(const veltrix::testing::http::Request& request) {
    const std::string repository = "/tfs/coll/proj/_apis/git/repositories/";
    if (!request.path.starts_with(repository)) return std::nullopt;
    std::lock_guard lock(mutex);
    // Cuts off the repository's name or id, so that ".../repositories/<id>/refs" is matched as
    // "/refs".
    const std::string rest = request.path.substr(request.path.find('/', repository.size()));
    // A request without a JSON body leaves nothing usable here, so each route that reads `body`
    // tests it first.
    auto body = veltrix::json::parse(request.body);
    if (rest == "/refs" && request.method == "GET") {
      // The filter comes without the leading "refs/": "heads/main" looks up "refs/heads/main". An
      // unknown branch is an empty list, not an error.
      const auto found = branches.find("refs/" + request.query_value("filter").value_or(""));
      if (found == branches.end()) return hosting::respond(200, R"({"value":[]})");
      return hosting::respond(
          200, R"({"value":[{"name":")" + found->first + R"(","objectId":")" + found->second + R"("}]})");
    }
    if (rest == "/refs" && request.method == "POST" && body && body->is_array()) {
      std::string value;
      for (const auto& update : body->as_array()) {
        const std::string name = update.as_object().find("name")->as_string();
        const std::string tip = update.as_object().find("newObjectId")->as_string();
        // A new id of 40 zeros deletes the branch, as in git's own ref updates; any other id
        // creates or moves it.
        if (tip == std::string(40, '0')) branches.erase(name); else branches[name] = tip;
        value += std::string(value.empty() ? "" : ",") + R"({"success":true,"updateStatus":"succeeded","name":")" +
                 name + R"(","newObjectId":")" + tip + R"("})";
      }
      return hosting::respond(200, R"({"value":[)" + value + "]}");
    }
    if (rest == "/items" && request.method == "GET") {
      std::string version = request.query_value("versionDescriptor.version").value_or("");
      // A branch name is turned into its tip, so the walk below deals with commit ids only.
      if (request.query_value("versionDescriptor.versionType") == "branch") version = branches["refs/heads/" + version];
      std::string path = request.query_value("path").value_or("/");
      std::optional<std::string> id;
      bool decided = false;
      // Walks back through the pushed commits until one of them changed the path; the newest
      // change wins. After the first push, "prompts/new.md" is settled at that commit, while
      // "contexts/a.md" goes on to its parent, main's tip.
      for (auto at = pushed.find(version); at != pushed.end() && !decided; at = pushed.find(version)) {
        if (const auto changed = at->second.blobs.find(path.substr(1)); changed != at->second.blobs.end()) {
          id = changed->second;
          // Kept apart from `id` because a deletion settles the path too: `id` is then empty, and
          // the answer must be 404 rather than the clone's older blob.
          decided = true;
        }
        version = at->second.parent;
      }
      // By now `version` is the first commit that no push made, so its content comes from the
      // clone.
      if (!decided) id = blob(version, path.substr(1));
      if (!id) return hosting::respond(404, R"({"message":"not found"})");
      return hosting::respond(200, R"({"objectId":")" + *id + R"(","gitObjectType":"blob","path":")" + path + "\"}");
    }
    if (rest == "/pushes" && request.method == "POST" && body && body->is_object()) {
      // One branch and one commit are read from a push, the first of each list.
      const std::string name =
          body->as_object().find("refUpdates")->as_array().front().as_object().find("name")->as_string();
      // 39 times `c` and the last digit of the count: the first push ends in 1, the second in 2.
      // The ids differ for the first ten pushes.
      const std::string tip = std::string(39, 'c') + std::to_string(++commits % 10);
      // The branch's tip before the push becomes the parent, so it has to be read before the
      // branch is moved below.
      Pushed commit{branches[name], {}};
      for (const auto& change :
           body->as_object().find("commits")->as_array().front().as_object().find("changes")->as_array()) {
        const auto& fields = change.as_object();
        // Without the leading slash, to match the keys that the item lookup uses.
        const std::string path = fields.find("item")->as_object().find("path")->as_string().substr(1);
        const auto* content = fields.find("newContent");
        // A change without new content is recorded as a deletion. The entry stays in the map with
        // no blob, which hides the path's older versions.
        if (content == nullptr || fields.find("changeType")->as_string() == "delete") {
          commit.blobs[path] = std::nullopt;
          continue;
        }
        // The content is decoded from base64 and then named as git would name it, so the id can be
        // compared with that of the clone's file.
        commit.blobs[path] =
            git_blob_id(veltrix::base64_decode(content->as_object().find("content")->as_string()).value_or(""));
      }
      pushed[tip] = std::move(commit);
      branches[name] = tip;
      return hosting::respond(201, R"({"pushId":)" + std::to_string(commits) + R"(,"commits":[{"commitId":")" + tip +
                                       R"("}],"refUpdates":[{"name":")" + name + R"(","newObjectId":")" + tip +
                                       R"("}]})");
    }
    if (rest == "/pullrequests" && request.method == "POST" && body && body->is_object()) {
      // The status keeps its default, "active". The new pull request is the last in the list, so
      // its number is the list's new size.
      pulls.push_back(Pull{body->as_object().find("title")->as_string(),
                           body->as_object().find("sourceRefName")->as_string()});
      return hosting::respond(201, pull_json(pulls.size()));
    }
    if (rest == "/pullrequests" && request.method == "GET") {
      const auto source = request.query_value("searchCriteria.sourceRefName");
      const bool all = request.query_value("searchCriteria.status") == "all";
      std::string value;
      // Everything fits on the first page: any `$skip` other than 0 gets an empty list, which ends
      // the paging.
      for (std::size_t i = 0; i < pulls.size() && request.query_value("$skip").value_or("0") == "0"; ++i) {
        // The source branch filters only when it is given, and closed pull requests appear only
        // when all statuses are asked for.
        if ((source && *source != pulls[i].source) || (!all && pulls[i].status != "active")) continue;
        value += (value.empty() ? "" : ",") + pull_json(i + 1);
      }
      return hosting::respond(200, R"({"value":[)" + value + "]}");
    }
    const std::string pull_prefix = "/pullrequests/";
    if (rest.starts_with(pull_prefix)) {
      const std::string tail = rest.substr(pull_prefix.size());
      // Reads just the leading digits: "1/iterations" gives number 1 and leaves "/iterations" as
      // the part, while "1" leaves an empty part.
      const std::size_t number = std::stoul(tail);
      if (number == 0 || number > pulls.size()) return hosting::respond(404, R"({"message":"no such pull request"})");
      const std::string part = tail.substr(tail.find_first_not_of("0123456789") == std::string::npos
                                               ? tail.size()
                                               : tail.find_first_not_of("0123456789"));
      if (part.empty() && request.method == "GET") return hosting::respond(200, pull_json(number));
      if (part.empty() && request.method == "PATCH" && body && body->is_object()) {
        // Only the status is taken over, which is how closing a pull request becomes visible to
        // later reads.
        if (const auto* status = body->as_object().find("status")) pulls[number - 1].status = status->as_string();
        return hosting::respond(200, pull_json(number));
      }
      // A fixed answer, one iteration without changes, whatever was pushed.
      if (part == "/iterations") return hosting::respond(200, R"({"value":[{"id":1}]})");
      if (part == "/iterations/1/changes") return hosting::respond(200, R"({"changeEntries":[]})");
    }
    return std::nullopt;
  }
};

TEST_F(AzureOverTheBridge, APullRequestIsCreatedUpdatedAndClosed) {
  // Shared with the server's handler, which keeps its own reference: the server belongs to the
  // fixture and outlives the test's body.
  auto writes = std::make_shared<DevOpsWrites>();
  writes->branches["refs/heads/main"] = repos.git(clone, {"rev-parse", "HEAD"}).substr(0, 40);
  writes->blob = [this](const std::string& commit, const std::string& path) -> std::optional<std::string> {
    try {
      // "commit:path" names the blob of that path. git fails when either is missing, which arrives
      // here as an exception and becomes "not found".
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
  // The front matter stays the same throughout, so between the two versions only the body differs.
  const std::string prompt = "---\nslug: new\ntitle: T\ndescription: D\n---\n\n";

  // Created: the branch at main's tip, one push of the file, the pull request.
  veltrix::testing::write_file(clone / "prompts/new.md", prompt + "Body\n");
  const HttpReply created =
      call("pr_create",
           R"({"spec":{"buckets":[{"title":"Add new","description":"Why","file_changes":[)"
           R"({"artifact_id":{"kind":"prompt","slug":"new"},"operation":"create"}]}],"hold_for_review":false}})");
  ASSERT_NE(created.body.find(R"({"kind":"created","prs":[{"number":1,"title":"Add new")"), std::string::npos)
      << created.body;
  ASSERT_EQ(writes->pulls.size(), 1u);
  // The bridge chose the branch's name; it is kept to check the second push and the deletion.
  const std::string branch = writes->pulls[0].source;
  const std::size_t pushes_after_create = static_cast<std::size_t>(writes->commits);
  EXPECT_EQ(pushes_after_create, 1u);
  EXPECT_NE(call("pr_refresh_now").body.find(R"("relative_path":"prompts/new.md")"), std::string::npos);

  // Updated: a second push on the same branch, the file's blob there the clone's.
  veltrix::testing::write_file(clone / "prompts/new.md", prompt + "Edited\n");
  // Editing the file after it was published is enough for the pull request to be shown with an
  // update to send.
  EXPECT_NE(call("pr_list_mine").body.find(R"("has_pending_update":true)"), std::string::npos);
  const HttpReply updated =
      call("pr_update", R"({"spec":{"pr_number":1,"file_changes":[)"
                        R"({"artifact_id":{"kind":"prompt","slug":"new"},"operation":"update"}]}})");
  EXPECT_NE(updated.body.find(R"({"kind":"updated")"), std::string::npos) << updated.body;
  EXPECT_EQ(writes->commits, 2);
  // Goes from the branch to its tip and from there to the file's blob: the second push must have
  // landed on the first one's branch with exactly the edited text.
  EXPECT_EQ(writes->pushed[writes->branches[branch]].blobs["prompts/new.md"], git_blob_id(prompt + "Edited\n"));
  // With the edit pushed, the branch and the clone hold the same blob, so no update is pending any
  // more.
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
  // After a full round of writes the token must still not appear in the files below the bridge's
  // home.
  EXPECT_EQ(hosting::text_of_files_below(bridge->home()).find(kToken), std::string::npos);
}


}  // namespace
}  // namespace veltrix_bridge::testing
