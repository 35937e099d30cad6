// Branch tips, ref updates, pushes and item reads against the stand-in: the exact
// requests and bodies, the checks that stop a write before it is sent, and the answers
// that fail it.
#include "azure_devops/branches.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "support/hosting/devops_stand_in.hpp"

namespace veltrix::azure_devops {
namespace {

using testing::DevOpsStandIn;
using testing::failure_text;
using testing::kRepositoryPath;
namespace hosting = veltrix::testing::hosting;

// Has the veltrix/<user>/<branch> shape that the write calls demand, so a write in these tests is
// refused only for the reason under test.
constexpr std::string_view kBranch = "veltrix/ann/fix";
// All digits, like kNewCommit and kBlob, so letter case plays no part where these ids are
// compared.
const std::string kTip = "1111111111111111111111111111111111111111";
const std::string kNewCommit = "2222222222222222222222222222222222222222";
const std::string kBlob = "3333333333333333333333333333333333333333";
// Lower-case on purpose: several tests serve the same id in upper case and expect this form back,
// which shows the folding.
const std::string kNewBlob = "abcdefabcdefabcdefabcdefabcdefabcdefabcd";
const std::string kRepo(kRepositoryPath);
// Complete request targets, used both to route an answer and to check what was sent, so query
// parameters and their order count.
const std::string kRefUpdate = kRepo + "/refs?api-version=7.0";
const std::string kPush = kRepo + "/pushes?api-version=7.0";

// A query value as the client writes it, for the characters these tests use.
std::string form(std::string_view text) {
  // "/notes/a b.md" becomes "%2Fnotes%2Fa+b.md". Any other character passes through unchanged, so
  // a test with a reserved character such as & needs another case here.
  std::string out;
  for (char c : text) out += c == '/' ? std::string("%2F") : c == ' ' ? std::string("+") : std::string(1, c);
  return out;
}

// The target of one page of a ref lookup. The first page has no token; a later one carries the
// token between $top and api-version. The token is not encoded, so tests must use plain ones.
std::string refs_page(std::string_view branch, std::string_view token = {}) {
  std::string target = kRepo + "/refs?filter=" + form("heads/" + std::string(branch)) + "&%24top=1000";
  if (!token.empty()) target += "&continuationToken=" + std::string(token);
  return target + "&api-version=7.0";
}

// Takes a repository-relative path and adds the leading slash itself. The type is "commit" for
// reads pinned to a commit id and "branch" for reads by branch name.
std::string item(std::string_view path, std::string_view version, std::string_view type) {
  return kRepo + "/items?path=" + form("/" + std::string(path)) + "&versionDescriptor.version=" + form(version) +
         "&versionDescriptor.versionType=" + std::string(type) + "&%24format=json&api-version=7.0";
}

// Takes short branch names and adds refs/heads/ to them. An empty list gives {"value":[]}, the
// answer for a page without matches. Names and ids are not escaped.
std::string refs_answer(std::initializer_list<std::pair<std::string, std::string>> refs) {
  std::string text = R"({"value":[)";
  bool first = true;
  for (const auto& [name, id] : refs) {
    // The inner parentheses build a std::string first; the separator is a plain character pointer
    // and could not be added to the raw literal directly.
    text += (first ? "" : ",") + (R"({"name":"refs/heads/)" + name + R"(","objectId":")" + id + R"("})");
    first = false;
  }
  return text + "]}";
}

// The id keeps the case it is given, so a test can serve upper case. The path is "/p" whatever
// item was asked for, so calls that succeed on this answer do not depend on it matching.
std::string blob_answer(std::string_view id) {
  return R"({"gitObjectType":"blob","objectId":")" + std::string(id) + R"(","path":"/p"})";
}

// The commit id given here is the one a put then reads its file at, and the one a rename returns.
std::string push_answer(std::string_view commit) {
  return R"({"commits":[{"commitId":")" + std::string(commit) + R"("}],"pushId":1})";
}

const std::string kRefUpdated = R"({"value":[{"success":true,"updateStatus":"succeeded"}]})";

// The tip, "none", or the failure's text.
std::string tip_text(const std::expected<std::optional<std::string>, DevOpsError>& result) {
  // Folds the three outcomes into one string for a single EXPECT_EQ. "none" cannot be confused
  // with a tip, which is forty hex digits.
  return result ? result->value_or("none") : result.error().display();
}

DevOpsGitIdentity ann() { return DevOpsGitIdentity{"Ann", "ann@example.test", "Ann", "ann@example.test"}; }

class DevOpsBranches : public ::testing::Test {
 protected:
  DevOpsStandIn ado;
  // Starts false, so calls run until a test raises it. The test keeps its own share and can set it
  // while a call on the handle is in progress.
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  DevOpsConnection connection = with_identity(ado.connection());
  DevOpsHandle handle = new_devops_handle(connection, flag);

  static DevOpsConnection with_identity(DevOpsConnection made) {
    made.git_identity = ann();
    return made;
  }

  // Returns the first match only, so a test that sends the same method and target twice has to
  // index the request list. The placeholder makes a request that never went out fail the
  // comparison with a readable text.
  std::string body_of(std::string_view method, std::string_view target) const {
    for (const auto& request : ado.server.requests()) {
      if (request.method == method && request.target == target) return request.body;
    }
    return "<not sent>";
  }

  void route_tip() { ado.server.on("GET", refs_page(kBranch), hosting::respond(200, refs_answer({{std::string(kBranch), kTip}}))); }
};

TEST_F(DevOpsBranches, TheTipIsThatOfTheExactNameAndLowerCase) {
  // The longer name comes first in the answer, so taking the first entry would yield kBlob. The
  // upper-case tip must come back in lower case.
  ado.server.on("GET", refs_page(kBranch),
                hosting::respond(200, refs_answer({{"veltrix/ann/fix2", kBlob}, {std::string(kBranch), "ABCDEF0123456789ABCDEF0123456789ABCDEF01"}})));
  EXPECT_EQ(tip_text(find_devops_branch_tip(handle, kBranch)), "abcdef0123456789abcdef0123456789abcdef01");

  // Only a longer name with the same beginning exists, which counts as no branch and not as an
  // error.
  ado.server.on("GET", refs_page("veltrix/ann/gone"), hosting::respond(200, refs_answer({{"veltrix/ann/gone2", kBlob}})));
  EXPECT_EQ(tip_text(find_devops_branch_tip(handle, "veltrix/ann/gone")), "none");
  EXPECT_EQ(failure_text(find_devops_branch_tip(handle, "a..b")), "Invalid branch name");
  // Two requests for three lookups: the malformed name "a..b" is refused before anything is sent.
  EXPECT_TRUE(ado.server.saw({{"GET", refs_page(kBranch)}, {"GET", refs_page("veltrix/ann/gone")}}));
}

TEST_F(DevOpsBranches, RefPagesFollowTheTokenUntilItRepeats) {
  // The first two pages are empty but carry a token, so an empty page must not end the lookup. The
  // path is no token, then "a", then "b", where the tip is found.
  ado.server.on("GET", refs_page(kBranch), hosting::respond(200, refs_answer({}), {{"x-ms-continuationtoken", "a"}}));
  ado.server.on("GET", refs_page(kBranch, "a"), hosting::respond(200, refs_answer({}), {{"x-ms-continuationtoken", "b"}}));
  ado.server.on("GET", refs_page(kBranch, "b"), hosting::respond(200, refs_answer({{std::string(kBranch), kTip}})));
  EXPECT_EQ(tip_text(find_devops_branch_tip(handle, kBranch)), kTip);

  DevOpsStandIn repeating;
  const DevOpsConnection repeating_connection = repeating.connection();
  repeating.server.on("GET", refs_page(kBranch), hosting::respond(200, refs_answer({}), {{"x-ms-continuationtoken", "a"}}));
  // The request made with "a" is answered with "a" again. The lookup stops there with an error
  // after two requests rather than looping or reporting the branch as absent.
  repeating.server.on("GET", refs_page(kBranch, "a"), hosting::respond(200, refs_answer({}), {{"x-ms-continuationtoken", "a"}}));
  EXPECT_EQ(failure_text(find_devops_branch_tip(new_devops_handle(repeating_connection, nullptr), kBranch)),
            "Azure DevOps transport: Ref pagination did not advance");
  EXPECT_EQ(repeating.server.requests().size(), 2u);
}

// A thousand fresh connections: the slowest test of the suite.
TEST_F(DevOpsBranches, TheThousandthRefTokenEndsTheLookup) {
  DevOpsStandIn endless;
  const DevOpsConnection endless_connection = endless.connection();
  // The handler holds its own share of the counter, which therefore lives as long as the handler
  // does. It is atomic so that counting stays correct if answers are made on another thread.
  auto served = std::make_shared<std::atomic<int>>(0);
  endless.server.on([served](const auto&) {
    // Tokens run t1, t2, t3 and so on without repeating, so the repeated-token check cannot end
    // the lookup. Only the limit on pages can: answer 1000 still brings a token, and request 1001
    // is not made.
    const int n = ++*served;
    return std::optional(hosting::respond(200, refs_answer({}), {{"x-ms-continuationtoken", "t" + std::to_string(n)}}));
  });
  EXPECT_EQ(failure_text(find_devops_branch_tip(new_devops_handle(endless_connection, nullptr), kBranch)),
            "Azure DevOps transport: Ref pagination did not advance");
  EXPECT_EQ(endless.server.requests().size(), 1000u);
}

TEST_F(DevOpsBranches, CreateAndDeleteSendTheZeroIdOnTheirSide) {
  // Create and delete post to the same target and differ only in the body, which is why the bodies
  // are checked by position below.
  ado.server.on("POST", kRefUpdate, hosting::respond(200, kRefUpdated));
  route_tip();
  const std::string start = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";  // a caller's id goes as given
  ASSERT_EQ(failure_text(create_devops_branch(handle, kBranch, start)), "ok");
  ASSERT_EQ(failure_text(delete_devops_branch(handle, kBranch)), "ok");
  // Create posts without any lookup, while delete first reads the tip it must name as the old id.
  EXPECT_TRUE(ado.server.saw({{"POST", kRefUpdate}, {"GET", refs_page(kBranch)}, {"POST", kRefUpdate}}));
  const auto requests = ado.server.requests();
  // Creating means going from the zero id to the start commit. The id keeps its upper case here,
  // unlike ids read from the server.
  EXPECT_EQ(requests[0].body, R"([{"name":"refs/heads/veltrix/ann/fix","newObjectId":")" + start +
                                  R"(","oldObjectId":"0000000000000000000000000000000000000000"}])");
  // Deleting is the reverse: the old id is the tip just looked up and the new id is all zeros.
  EXPECT_EQ(requests[2].body, R"([{"name":"refs/heads/veltrix/ann/fix","newObjectId":"0000000000000000000000000000000000000000","oldObjectId":")" +
                                  kTip + R"("}])");
  // A malformed id is refused locally, so the count stays at the three requests already made.
  EXPECT_EQ(failure_text(create_devops_branch(handle, kBranch, "not an id")), "Invalid Git object ID");
  EXPECT_EQ(ado.server.requests().size(), 3u);
}

TEST_F(DevOpsBranches, DeletingAMissingBranchSendsNoUpdate) {
  // The server answers 200 with no refs, yet the caller sees the same not-found error as for a
  // real 404, and no update is posted.
  ado.server.on("GET", refs_page(kBranch), hosting::respond(200, refs_answer({})));
  EXPECT_EQ(failure_text(delete_devops_branch(handle, kBranch)), "Azure DevOps resource not found (404)");
  EXPECT_TRUE(ado.server.saw({{"GET", refs_page(kBranch)}}));
}

TEST_F(DevOpsBranches, OnlyASuccessOfTrueUpdatesARef) {
  struct Case {
    std::string answer;
    std::string outcome;
  };
  // Each answer arrives with HTTP 200, so the verdict must come from the body. Stale and
  // force-push statuses mean the branch moved, policy and permission statuses mean denied, and any
  // other or absent status is a plain rejection. The string "true" is not the boolean and fails
  // too. An empty or missing value array is a malformed answer, not a refusal.
  for (const auto& [answer, outcome] : {
           Case{R"({"value":[{"success":false,"updateStatus":"staleOldObjectId"}]})",
                "The remote branch changed; refresh before retrying"},
           Case{R"({"value":[{"success":false,"updateStatus":"forcePushRequired"}]})",
                "The remote branch changed; refresh before retrying"},
           Case{R"({"value":[{"success":false,"updateStatus":"rejectedByPolicy"}]})",
                "Azure DevOps denied permission for this operation"},
           Case{R"({"value":[{"success":false,"updateStatus":"writePermissionRequired"}]})",
                "Azure DevOps denied permission for this operation"},
           Case{R"({"value":[{"success":false,"updateStatus":"createBranchPermissionRequired"}]})",
                "Azure DevOps denied permission for this operation"},
           Case{R"({"value":[{"success":false,"updateStatus":"lockedByOther"}]})", "Azure DevOps rejected the ref update"},
           Case{R"({"value":[{"success":false}]})", "Azure DevOps rejected the ref update"},
           Case{R"({"value":[{"success":"true","updateStatus":"succeeded"}]})", "Azure DevOps rejected the ref update"},
           Case{R"({"value":[]})", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
           Case{R"({"count":1})", "Azure DevOps transport: Unexpected Azure DevOps response shape"},
       }) {
    SCOPED_TRACE(answer);
    DevOpsStandIn server;
    const DevOpsConnection own = server.connection();
    // Create is the handy call here because it sends nothing before the POST, so one route is
    // enough.
    server.server.on("POST", kRefUpdate, hosting::respond(200, answer));
    EXPECT_EQ(failure_text(create_devops_branch(new_devops_handle(own, nullptr), kBranch, kNewCommit)), outcome);
  }
}

TEST_F(DevOpsBranches, WritesOutsideTheUsersBranchesSendNothing) {
  using Write = std::function<std::string(std::string_view branch)>;
  // The other arguments are acceptable in each call, so the branch name alone can cause the
  // refusal. A new write operation belongs in this list.
  const std::vector<Write> writes = {
      [&](std::string_view b) { return failure_text(create_devops_branch(handle, b, kNewCommit)); },
      [&](std::string_view b) { return failure_text(delete_devops_branch(handle, b)); },
      [&](std::string_view b) { return failure_text(put_devops_file(handle, b, "a.md", "x", std::nullopt, "m")); },
      [&](std::string_view b) { return failure_text(delete_devops_file(handle, b, "a.md", kBlob, "m")); },
      [&](std::string_view b) { return failure_text(rename_devops_file(handle, b, kTip, "a.md", "b.md", "x", "m")); },
  };
  struct Case {
    std::string_view branch;
    std::string_view outcome;
  };
  // "veltrix/ann" lacks the third part and "other/ann/fix" has the wrong first one. The last case
  // has the right beginning but is not a valid branch name, and that is the error reported.
  for (const auto& [branch, outcome] : {Case{"main", "Only veltrix/<user>/<branch> may be changed"},
                                        Case{"veltrix/ann", "Only veltrix/<user>/<branch> may be changed"},
                                        Case{"other/ann/fix", "Only veltrix/<user>/<branch> may be changed"},
                                        Case{"veltrix/ann/../main", "Invalid branch name"}}) {
    SCOPED_TRACE(branch);
    for (const Write& write : writes) EXPECT_EQ(write(branch), outcome);
  }
  // The branch is allowed here; equal paths alone stop the rename.
  EXPECT_EQ(failure_text(rename_devops_file(handle, kBranch, kTip, "a.md", "a.md", "x", "m")), "Rename paths must differ");
  // Covers the whole test: five writes on four branches plus the rename, with not one request
  // sent.
  EXPECT_TRUE(ado.server.requests().empty());
}

TEST_F(DevOpsBranches, APutCostsFourRequestsAndPushesBase64) {
  route_tip();
  // Passing nullopt as the expected blob means the file must not exist yet, so 404 is the answer
  // that lets the put go on. The read is pinned to the tip commit, not the branch name, so it sees
  // the same state the push builds on.
  ado.server.on("GET", item("notes/a b.md", kTip, "commit"), hosting::respond(404, ""));
  ado.server.on("POST", kPush, hosting::respond(201, push_answer(kNewCommit)));
  // The push answer names only a commit, so the put reads the file back at that commit to learn
  // its blob id, and returns it in lower case.
  ado.server.on("GET", item("notes/a b.md", kNewCommit, "commit"), hosting::respond(200, blob_answer("ABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD")));
  EXPECT_EQ(put_devops_file(handle, kBranch, "notes/a b.md", "hello", std::nullopt, "Add a"), kNewBlob);
  EXPECT_TRUE(ado.server.saw({{"GET", refs_page(kBranch)},
                              {"GET", item("notes/a b.md", kTip, "commit")},
                              {"POST", kPush},
                              {"GET", item("notes/a b.md", kNewCommit, "commit")}}));
  // The whole body is compared as text, so key order counts. "hello" becomes aGVsbG8=, the path
  // keeps its plain space unlike in the query, and oldObjectId is the tip from the first request,
  // so the push is tied to the state that was checked.
  EXPECT_EQ(body_of("POST", kPush),
            R"({"commits":[{"author":{"email":"ann@example.test","name":"Ann"},"changes":[{"changeType":"add",)"
            R"("item":{"path":"/notes/a b.md"},"newContent":{"content":"aGVsbG8=","contentType":"base64encoded"}}],)"
            R"("comment":"Add a","committer":{"email":"ann@example.test","name":"Ann"}}],)"
            R"("refUpdates":[{"name":"refs/heads/veltrix/ann/fix","oldObjectId":")" + kTip + R"("}]})");
}

TEST_F(DevOpsBranches, APutMeetsTheBlobItExpects) {
  struct Case {
    std::optional<std::string> expected;
    std::string server_blob;  // empty: the path is absent
    std::string outcome;
  };
  const std::string upper = "ABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD";
  // In order: a file where none was expected, a different blob, a missing file, an upper-case
  // expectation, and a match. The server's id is lowered before the comparison but the caller's is
  // not, so upper against upper fails while lower against upper passes.
  for (const auto& [expected, server_blob, outcome] : {
           Case{std::nullopt, kBlob, "The remote branch changed; refresh before retrying"},
           Case{kNewCommit, kBlob, "The remote branch changed; refresh before retrying"},
           Case{kBlob, "", "The remote branch changed; refresh before retrying"},
           Case{upper, upper, "The remote branch changed; refresh before retrying"},
           Case{kNewBlob, upper, "ok"},
       }) {
    SCOPED_TRACE(server_blob + " / " + expected.value_or("none"));
    DevOpsStandIn server;
    const DevOpsConnection own = with_identity(server.connection());
    server.server.on("GET", refs_page(kBranch), hosting::respond(200, refs_answer({{std::string(kBranch), kTip}})));
    server.server.on("GET", item("a.md", kTip, "commit"),
                     server_blob.empty() ? hosting::respond(404, "") : hosting::respond(200, blob_answer(server_blob)));
    server.server.on("POST", kPush, hosting::respond(201, push_answer(kNewCommit)));
    server.server.on("GET", item("a.md", kNewCommit, "commit"), hosting::respond(200, blob_answer(kNewBlob)));
    // The view points into the case's own string, which outlives the call.
    const auto put = put_devops_file(new_devops_handle(own, nullptr), kBranch, "a.md", "x",
                                     expected ? std::optional<std::string_view>(*expected) : std::nullopt, "m");
    EXPECT_EQ(failure_text(put), outcome);
    const auto requests = server.server.requests();
    // A mismatch stops after the tip and item reads; a match adds the push and the read-back.
    // Asserting the count first also keeps the index below in range.
    ASSERT_EQ(requests.size(), outcome == "ok" ? 4u : 2u);
    if (outcome == "ok") {
      // The file already exists, so the change is an edit and not an add.
      EXPECT_NE(requests[2].body.find(R"("changeType":"edit")"), std::string::npos);
    }
  }
}

TEST_F(DevOpsBranches, APushWantsAWholeIdentityAndSendsItUntrimmed) {
  struct Case {
    std::optional<DevOpsGitIdentity> identity;
    bool sent;
  };
  // One field is blanked at a time, once for the committer and once for the author, so a single
  // blank field must be enough to refuse the push.
  DevOpsGitIdentity blank_email = ann();
  blank_email.committer_email = "   ";
  DevOpsGitIdentity blank_name = ann();
  // A no-break space and a tab: blank must cover more than ASCII spaces.
  blank_name.author_name = "\u00a0\t";
  DevOpsGitIdentity padded = ann();
  padded.author_name = " Ann ";
  for (const auto& [identity, sent] : {Case{std::nullopt, false}, Case{blank_email, false}, Case{blank_name, false},
                                       Case{padded, true}}) {
    SCOPED_TRACE(identity ? identity->author_name + "/" + identity->committer_email : "none");
    DevOpsStandIn server;
    DevOpsConnection own = server.connection();
    // Set before the handle is made from this connection, and replaced whole, so the nullopt case
    // has no identity at all.
    own.git_identity = identity;
    server.server.on("GET", refs_page(kBranch), hosting::respond(200, refs_answer({{std::string(kBranch), kTip}})));
    server.server.on("GET", item("a.md", kTip, "commit"), hosting::respond(200, blob_answer(kBlob)));
    server.server.on("POST", kPush, hosting::respond(201, push_answer(kNewCommit)));
    const auto deleted = delete_devops_file(new_devops_handle(own, nullptr), kBranch, "a.md", kBlob, "m");
    EXPECT_EQ(failure_text(deleted),
              sent ? "ok" : "Configure the data repository's Git author and committer before publishing");
    const auto requests = server.server.requests();
    // The identity is looked at only when the push is due: without a usable one the tip and item
    // reads have already happened, and the third request is missing.
    ASSERT_EQ(requests.size(), sent ? 3u : 2u);
    if (sent) {
      // Trimming serves only to decide whether a name is blank; the padded name is sent as
      // configured.
      EXPECT_NE(requests[2].body.find(R"("author":{"email":"ann@example.test","name":" Ann "})"), std::string::npos);
    }
  }
}

TEST_F(DevOpsBranches, ADeleteCostsThreeRequests) {
  route_tip();
  // The served blob equals the one the caller expects, which is what allows the delete to proceed.
  ado.server.on("GET", item("a.md", kTip, "commit"), hosting::respond(200, blob_answer(kBlob)));
  ado.server.on("POST", kPush, hosting::respond(201, push_answer(kNewCommit)));
  EXPECT_EQ(failure_text(delete_devops_file(handle, kBranch, "a.md", kBlob, "Remove a")), "ok");
  // One request fewer than a put, since no new blob id has to be read back after the push.
  EXPECT_TRUE(ado.server.saw({{"GET", refs_page(kBranch)}, {"GET", item("a.md", kTip, "commit")}, {"POST", kPush}}));
  // A delete change carries only the path, with no newContent.
  EXPECT_NE(body_of("POST", kPush).find(R"("changes":[{"changeType":"delete","item":{"path":"/a.md"}}])"),
            std::string::npos);
}

TEST_F(DevOpsBranches, ARenamePushesTheDeleteBeforeTheAdd) {
  // No tip route is set up: a rename takes the tip from its caller and reads both paths at that
  // commit.
  ado.server.on("GET", item("a/old.md", kTip, "commit"), hosting::respond(200, blob_answer(kBlob)));
  ado.server.on("GET", item("a/new.md", kTip, "commit"), hosting::respond(404, ""));
  ado.server.on("POST", kPush, hosting::respond(201, push_answer(kNewCommit)));
  // Returns the new commit's id, where a put returns the blob's.
  EXPECT_EQ(rename_devops_file(handle, kBranch, kTip, "a/old.md", "a/new.md", "hi", "Rename"), kNewCommit);
  EXPECT_TRUE(ado.server.saw({{"GET", item("a/old.md", kTip, "commit")},
                              {"GET", item("a/new.md", kTip, "commit")},
                              {"POST", kPush}}));
  // Both changes travel in one commit, the delete first, and the text "hi" is sent as aGk=.
  EXPECT_NE(body_of("POST", kPush)
                .find(R"("changes":[{"changeType":"delete","item":{"path":"/a/old.md"}},{"changeType":"add",)"
                      R"("item":{"path":"/a/new.md"},"newContent":{"content":"aGk=","contentType":"base64encoded"}}])"),
            std::string::npos);
  // The caller's tip becomes the old id of the ref update.
  EXPECT_NE(body_of("POST", kPush).find(R"("oldObjectId":")" + kTip), std::string::npos);
}

TEST_F(DevOpsBranches, ARenameNeedsTheOldFileAndAFreeNewPath) {
  struct Case {
    int old_status;
    int new_status;
    std::string outcome;
  };
  // With 200 for both, the new path is already taken and this counts as a changed branch. With 404
  // for both, the old file is missing, and that is the error reported even though the new path is
  // free.
  for (const auto& [old_status, new_status, outcome] :
       {Case{200, 200, "The remote branch changed; refresh before retrying"},
        Case{404, 404, "Azure DevOps resource not found (404)"}}) {
    SCOPED_TRACE(old_status);
    DevOpsStandIn server;
    const DevOpsConnection own = with_identity(server.connection());
    // The blob body is sent even with a 404, so the status has to decide and not the body.
    server.server.on("GET", item("old.md", kTip, "commit"), hosting::respond(old_status, blob_answer(kBlob)));
    server.server.on("GET", item("new.md", kTip, "commit"), hosting::respond(new_status, blob_answer(kBlob)));
    EXPECT_EQ(failure_text(rename_devops_file(new_devops_handle(own, nullptr), kBranch, kTip, "old.md", "new.md", "x", "m")),
              outcome);
    // Whatever was read, no push may follow.
    for (const auto& request : server.server.requests()) EXPECT_EQ(request.method, "GET");
  }
}

TEST_F(DevOpsBranches, AnItemMustBeAFile) {
  // A tree, an object without a type, and an array all arrive with status 200. The type must be
  // present and say blob; anything else is reported as a directory.
  for (std::string_view answer : {R"({"gitObjectType":"tree","objectId":"3333333333333333333333333333333333333333"})",
                                  R"({"objectId":"3333333333333333333333333333333333333333"})", R"([])"}) {
    SCOPED_TRACE(answer);
    DevOpsStandIn server;
    const DevOpsConnection own = server.connection();
    server.server.on("GET", item("notes", "main", "branch"), hosting::respond(200, std::string(answer)));
    EXPECT_EQ(failure_text(get_devops_item(new_devops_handle(own, nullptr), "notes", "main", VersionType::branch)),
              "Expected a file, not a directory");
  }
}

TEST_F(DevOpsBranches, APathIsCheckedWhenItsFirstItemRequestIsDue) {
  route_tip();
  // The branch is valid, so its tip is looked up before the path is examined. The first call fails
  // on a ".." part, the second on a leading slash.
  EXPECT_EQ(failure_text(put_devops_file(handle, kBranch, "a/../b.md", "x", std::nullopt, "m")),
            "Invalid repository-relative path");
  EXPECT_EQ(failure_text(delete_devops_file(handle, kBranch, "/etc/passwd", kBlob, "m")),
            "Invalid repository-relative path");
  // One tip lookup per call, and no item request for either bad path.
  EXPECT_TRUE(ado.server.saw({{"GET", refs_page(kBranch)}, {"GET", refs_page(kBranch)}}));
}

TEST_F(DevOpsBranches, AFileAtABranchIsReadRawOnce) {
  // Uses the lower-case id although the item answer gives it in upper case, so it must be folded
  // before the blob is requested.
  const std::string blob = kRepo + "/blobs/" + kNewBlob + "?%24format=octetStream&api-version=7.0";
  ado.server.on("GET", item("a.md", kBranch, "branch"), hosting::respond(200, blob_answer("ABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD")));
  // The explicit length of 11 keeps the bytes after the embedded NUL; without it the string would
  // end after the nine characters of "{not json". The content is neither JSON nor valid UTF-8 and
  // must come back untouched.
  ado.server.on("GET", blob, hosting::respond(200, std::string("{not json\0\xff", 11)));
  auto file = read_devops_file_at_branch(handle, "a.md", kBranch);
  ASSERT_EQ(failure_text(file), "ok");
  EXPECT_EQ(file->blob_id, kNewBlob);
  EXPECT_EQ(file->bytes, std::string("{not json\0\xff", 11));
  EXPECT_TRUE(ado.server.saw({{"GET", item("a.md", kBranch, "branch")}, {"GET", blob}}));

  DevOpsStandIn missing;
  const DevOpsConnection missing_connection = missing.connection();
  // The item is found but its blob is not, so a 404 on the second request must fail the read as
  // well.
  missing.server.on("GET", item("a.md", "main", "branch"), hosting::respond(200, blob_answer(kNewBlob)));
  missing.server.on("GET", blob, hosting::respond(404, ""));
  EXPECT_EQ(failure_text(read_devops_file_at_branch(new_devops_handle(missing_connection, nullptr), "a.md", "main")),
            "Azure DevOps resource not found (404)");
}

TEST_F(DevOpsBranches, AFlagRaisedDuringTheTipLookupStopsTheWrite) {
  // Answers whatever is asked, so a request sent after the flag went up would be recorded and show
  // in the list below.
  ado.server.on([this](const auto&) {
    flag->store(true);  // the caller stops waiting while the server answers
    // The answer itself is a good one with the right tip, so only the flag can make the put fail.
    return std::optional(hosting::respond(200, refs_answer({{std::string(kBranch), kTip}})));
  });
  EXPECT_EQ(failure_text(put_devops_file(handle, kBranch, "a.md", "x", std::nullopt, "m")),
            "The repository request was cancelled");
  EXPECT_TRUE(ado.server.saw({{"GET", refs_page(kBranch)}}));
}

}  // namespace
}  // namespace veltrix::azure_devops
