// The reverts to main over the bridge, on a signed-in clone of acme/prompts whose
// origin/main is fetched: the batch's rows, its activity entry and the catalog it
// republishes; a skill whose folder comes back, editor included; a failed restore that
// skips the deletions; an unfetched clone that touches nothing; the single revert and
// the dialog's probes; and the artifact read from the GitHub stand-in's main, with the
// write gate held while the read is under way.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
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

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

constexpr std::string_view kCommand = "contexts/team/commands/c.md";
constexpr std::string_view kAdded = "contexts/team/commands/added.md";
constexpr std::string_view kType = "contexts/team/workflow-type.json";
// This is the same file as kCommand, but addressed by artifact id: the batch takes paths, while
// load and revert_to_main take ids. The key order matters too, because one test looks for this
// exact text inside an event.
const std::string kCommandId = R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"c"})";
constexpr std::string_view kSkill = "contexts/team/skills/s/SKILL.md";
const std::string kSkillId = R"({"kind":"skill","context":{"kind":"named","slug":"team"},"slug":"s"})";
// The query is part of the target that scripts and held requests match, so this stands only for a
// read of the file on main.
const std::string kContents = "/repos/acme/prompts/contents/contexts/team/commands/c.md?ref=main";

// The name stays c even when the text goes into added.md, yet the list shows that file under the
// slug added. The slug the tests look for therefore comes from the file name and not from this
// front matter.
std::string front(const std::string& body) { return "---\nname: c\ndescription: d\n---\n" + body; }

// Builds the row of a path that succeeded, with a null error. Failed and skipped rows carry a
// text, so their test spells them out itself.
std::string row(std::string_view path, std::string_view result) {
  return R"({"path":")" + std::string(path) + R"(","result":")" + std::string(result) + R"(","error":null})";
}

// The stand-in's form of a file: base64 in lines of 60 characters.
std::string wrapped_base64(const std::string& bytes) {
  const std::string text = veltrix::base64_encode(bytes);
  std::string out;
  // The appended separator is a backslash and an n, not a real line break, because the result is
  // pasted into a JSON string literal. substr stops at the end of the text, so 130 characters give
  // pieces of 60, 60 and 10, each followed by the escape.
  for (std::size_t at = 0; at < text.size(); at += 60) out += text.substr(at, 60) + "\\n";
  return out;
}

// The tests call start themselves, unlike a fixture that starts the bridge in SetUp, so each can
// first change the clone or its refs and have the bridge open the folder in that state.
class RevertsOverTheBridge : public HostedCloneTest {
 protected:
  RevertsOverTheBridge() : HostedCloneTest("bridge-pr-revert") {
    publish({{std::string(kCommand), front("main\n")},
             {std::string(kType), R"({"id":"t","name":"Main"})"},
             {std::string(kSkill), "---\nname: s\ndescription: d\n---\nskill\n"},
             {"contexts/old/memories/CLAUDE.md", "old\n"},
             {"README.md", "readme\n"}});
    // From here the clone differs from main in three ways that the tests use: the command and the
    // workflow type have local text, so a revert writes them, and added.md does not exist on main,
    // so a revert deletes it. The skill, the old memory and the README still match main.
    write_file(clone / kCommand, front("local\n"));
    write_file(clone / kAdded, front("added\n"));
    write_file(clone / kType, R"({"id":"t","name":"Local"})");
  }

  // Takes a finished JSON array as text and inserts it as it is; callers quote each path with
  // json_text.
  HttpReply batch(const std::string& paths) { return call("pr_revert_to_main_batch", R"({"paths":)" + paths + "}"); }
  std::string pr_log() { return call("get_pr_log").body; }
  // Reads the published catalog from the profile folder of the running bridge, so it can be used
  // only after start.
  std::string catalog() { return read_file(bridge->config_folder() / "workflow-types.json"); }
};

TEST_F(RevertsOverTheBridge, ABatchRestoresBeforeItDeletesLogsOneEntryAndRepublishesTheCatalog) {
  start();
  sign_in();
  // An empty batch is a completed one with no rows, not an error.
  EXPECT_EQ(batch("[]").body, R"({"kind":"completed","outcomes":[]})");
  // These two checks fix the state before the revert. Without them the later checks for Main and
  // for the vanished slug could pass although nothing had changed.
  ASSERT_NE(catalog().find("Local"), std::string::npos) << catalog();
  ASSERT_NE(call("list").body.find(R"("slug":"added")"), std::string::npos);

  // The path to delete is put first on purpose. The answer lists the two written files before it,
  // which shows that the batch orders its work by kind, restores first, and not by the order of
  // the request.
  const HttpReply reverted =
      batch("[" + json_text(std::string(kAdded)) + "," + json_text(std::string(kCommand)) + "," +
            json_text(std::string(kType)) + "]");
  ASSERT_EQ(reverted.status, 200) << reverted.body;
  EXPECT_EQ(reverted.body, R"({"kind":"completed","outcomes":[)" + row(kCommand, "wrote") + "," +
                               row(kType, "wrote") + "," + row(kAdded, "deleted") + "]}");
  EXPECT_EQ(read_file(clone / kCommand), front("main\n"));
  EXPECT_FALSE(fs::exists(clone / kAdded));
  // The workspace was reloaded: the list (which reads only the workspace) and the editor
  // show what the revert wrote and deleted.
  EXPECT_EQ(call("list").body.find(R"("slug":"added")"), std::string::npos);
  // The body is JSON, so the line break after main appears as a backslash and an n, and the search
  // text has to contain those two characters.
  EXPECT_NE(call("load", R"({"id":)" + kCommandId + "}").body.find("main\\n"), std::string::npos);
  EXPECT_NE(catalog().find("Main"), std::string::npos) << catalog();
  const std::string log = pr_log();
  // The counts follow the rows above: two with the result wrote and one with deleted.
  EXPECT_NE(log.find(R"("kind":"pr_revert_batch","restored":2,"deleted":1,"failed":[])"), std::string::npos) << log;
}

TEST_F(RevertsOverTheBridge, ASkillInABatchComesBackWholeInTheFolderAndTheEditor) {
  write_file(clone / kSkill, "---\nname: s\ndescription: local description\n---\nlocal skill\n");
  // Main has no notes.md in this skill, and the batch below never names it. It has to go all the
  // same, because reverting SKILL.md brings back the whole folder and not just the one file.
  write_file(clone / "contexts/team/skills/s/notes.md", "extra\n");
  start();
  sign_in();
  // Shows that the bridge had loaded the local text, so its absence after the revert proves a
  // reload.
  ASSERT_NE(call("list").body.find("local description"), std::string::npos);
  const HttpReply reverted = batch("[" + json_text(std::string(kSkill)) + "]");
  ASSERT_EQ(reverted.status, 200) << reverted.body;
  EXPECT_EQ(read_file(clone / kSkill), "---\nname: s\ndescription: d\n---\nskill\n");
  EXPECT_FALSE(fs::exists(clone / "contexts/team/skills/s/notes.md"));
  EXPECT_EQ(call("list").body.find("local description"), std::string::npos);
  const std::string loaded = call("load", R"({"id":)" + kSkillId + "}").body;
  // This check is needed beside the next one: the text searched for there would also be found in
  // the unreverted "local skill" body.
  EXPECT_EQ(loaded.find("local skill"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("skill\\n"), std::string::npos) << loaded;
}

TEST_F(RevertsOverTheBridge, AFailedRestoreSkipsTheDeletionsAndLogsThePathsWithoutTexts) {
  fs::remove(clone / "README.md");
  // A folder with something inside now stands where the file belongs, so writing README.md fails
  // on the disk while its content on main can still be read.
  fs::create_directories(clone / "README.md/inside");
  start();
  sign_in();
  // One restore that must fail and one deletion that could have succeeded: the second is held back
  // only because of the first.
  const HttpReply reverted = batch("[\"README.md\"," + json_text(std::string(kAdded)) + "]");
  ASSERT_EQ(reverted.status, 200) << reverted.body;
  // The search ends where the error text begins, since its wording is not fixed by this test.
  EXPECT_NE(reverted.body.find(R"({"path":"README.md","result":"failed","error":")"), std::string::npos)
      << reverted.body;
  EXPECT_NE(reverted.body.find(
                R"({"path":")" + std::string(kAdded) +
                R"(","result":"skipped","error":"not deleted: a restore in the same batch failed — fix it and revert again"})"),
            std::string::npos)
      << reverted.body;
  EXPECT_TRUE(fs::exists(clone / kAdded));
  // Both the failed and the skipped path are logged as failed, with the error emptied, although
  // the answer above did give the texts to the caller.
  EXPECT_NE(pr_log().find(R"("failed":[{"path":"README.md","error":""},{"path":")" + std::string(kAdded) +
                          R"(","error":""}])"),
            std::string::npos)
      << pr_log();
}

TEST_F(RevertsOverTheBridge, WithoutOriginMainNothingIsTouched) {
  // Removes only the remote-tracking ref of the clone. The commits and the working files stay, so
  // the clone looks like one that has never fetched main.
  repos.git(clone, {"update-ref", "-d", "refs/remotes/origin/main"});
  start();
  sign_in();
  EXPECT_EQ(call("pr_origin_main_resolves").body, "false");
  EXPECT_EQ(call("pr_legacy_memories_on_main").body, "[]");
  // added.md is the telling choice here. It is missing from main and would normally be deleted,
  // but when main cannot be resolved, absence proves nothing and the file must stay.
  EXPECT_EQ(batch("[" + json_text(std::string(kAdded)) + "]").body, R"({"kind":"origin_main_unresolved"})");
  // The single revert reports the same condition differently: status 400 with a plain message,
  // where the batch answers an object with a kind.
  const HttpReply single = call("pr_revert_file_to_main", R"({"path":)" + json_text(std::string(kAdded)) + "}");
  EXPECT_EQ(single.status, 400);
  EXPECT_EQ(single.body, R"("origin/main is not available — fetch main first")");
  EXPECT_TRUE(fs::exists(clone / kAdded));
}

TEST_F(RevertsOverTheBridge, TheSingleRevertAndTheProbesNeedNoSession) {
  start();
  sign_in();
  // Signing in first and then out keeps the same clone open and takes away only the session.
  ASSERT_EQ(call("logout_github").status, 200);
  // The batch is the one revert here that insists on a session; the probes and the single revert
  // below work from the local clone.
  EXPECT_EQ(batch("[" + json_text(std::string(kAdded)) + "]").body, R"("The Veltrix session is signed out")");
  EXPECT_TRUE(fs::exists(clone / kAdded));
  EXPECT_EQ(call("pr_origin_main_resolves").body, "true");
  // The entry comes from the CLAUDE.md that the constructor published under contexts/old/memories.
  // The empty subpath stands for the memory folder itself.
  EXPECT_EQ(call("pr_legacy_memories_on_main").body,
            R"([{"kind":"memory","context":{"kind":"named","slug":"old"},"subpath":""}])");

  // The one file main lacks goes, from the disk and from the workspace's list.
  ASSERT_NE(call("list").body.find(R"("slug":"added")"), std::string::npos);
  EXPECT_EQ(call("pr_revert_file_to_main", R"({"path":)" + json_text(std::string(kAdded)) + "}").body, "null");
  EXPECT_FALSE(fs::exists(clone / kAdded));
  EXPECT_EQ(call("list").body.find(R"("slug":"added")"), std::string::npos);

  fs::remove(clone / "README.md");
  // The opposite case to added.md: main has the file and the disk does not, so the same command
  // writes it instead of deleting.
  EXPECT_EQ(call("pr_revert_file_to_main", R"({"path":"README.md"})").body, "null");
  EXPECT_EQ(read_file(clone / "README.md"), "readme\n");
  // In the JSON each double backslash is one character, so the path sent uses backslashes as
  // separators. It is refused as written and not converted to slashes.
  EXPECT_EQ(call("pr_revert_file_to_main", R"({"path":"contexts\\team\\x.md"})").body,
            R"("invalid path: contexts\\team\\x.md")");
  EXPECT_EQ(call("pr_revert_file_to_main", R"({"path":"contexts/old/memories/CLAUDE.md"})").body,
            R"("main still carries this memory as CLAUDE.md; it cannot be reverted until main has its AGENTS.md")");
}

TEST_F(RevertsOverTheBridge, AnArtifactComesBackFromTheHostedMainWhileOtherWritesWait) {
  // The read waits until the test lets it go, so the gate can be seen held.
  std::future<HttpReply> first;  // outlives the held request
  // Declared after the future, so it is destroyed before it. The destructor of a future from
  // std::async blocks until its call returns, and with the opposite order an early exit from the
  // test could wait on a reply that is still held.
  hosting::HeldRequest held(stand_in, kContents,
                            hosting::respond(200, R"({"sha":"s","encoding":"base64","content":")" +
                                                      wrapped_base64(front("hosted\n")) + R"("})"));
  start();
  sign_in();
  // The async policy is required: a deferred call would not start before get, and the request
  // awaited below would never arrive.
  first = std::async(std::launch::async,
                     [&] { return call("revert_to_main", R"({"artifactId":)" + kCommandId + "}"); });
  // From this point the first revert is known to be inside its read, so the refusals below do not
  // depend on timing.
  ASSERT_TRUE(held.arrived());
  // Both commands meet the same gate but answer in their own forms, a plain error text here and an
  // object with a kind for the batch.
  EXPECT_EQ(call("revert_to_main", R"({"artifactId":)" + kCommandId + "}").body,
            R"("A repository operation is already running")");
  EXPECT_EQ(batch("[" + json_text(std::string(kAdded)) + "]").body, R"({"kind":"already_running"})");
  held.release();
  EXPECT_EQ(first.get().body, "null");
  // The published commit says main and only the held reply says hosted, so this text proves the
  // content came from the service and not from the local origin/main.
  EXPECT_EQ(read_file(clone / kCommand), front("hosted\n"));
  // The write kept the watcher quiet; the reload is what lets the editor read it.
  EXPECT_NE(call("load", R"({"id":)" + kCommandId + "}").body.find("hosted\\n"), std::string::npos);
  EXPECT_TRUE(events->wait_for(R"("kind":"pr_conflict_resolved","artifact_id":)" + kCommandId));
  EXPECT_NE(pr_log().find("pr_conflict_resolved"), std::string::npos);
}

TEST_F(RevertsOverTheBridge, ARefusedReadLeavesTheFileAlone) {
  start();
  sign_in();
  const auto revert = [&] { return call("revert_to_main", R"({"artifactId":)" + kCommandId + "}"); };
  // The reply is a 200 with an empty content. Accepting it would overwrite the command with
  // nothing, so an encoding other than base64 has to be refused.
  script("GET", kContents, hosting::respond(200, R"({"sha":"s","encoding":"none","content":""})"));
  EXPECT_EQ(revert().body, R"("Invalid repository response")");
  script("GET", kContents, hosting::respond(404, R"({"message":"Not Found"})"));
  EXPECT_EQ(revert().body, R"("Repository resource not found or not visible")");
  EXPECT_EQ(read_file(clone / kCommand), front("local\n"));

  // The slug ".." gives the file name "..", then ".md", hence the three dots in the message. The
  // unchanged request count shows that the path is refused before anything is sent.
  const std::size_t asked = stand_in.requests().size();
  EXPECT_EQ(call("revert_to_main", R"({"artifactId":{"kind":"command","context":{"kind":"named","slug":"team"},)"
                                   R"("slug":".."}})")
                .body,
            R"("artifact path escapes the data folder: contexts/team/commands/...md")");
  EXPECT_EQ(stand_in.requests().size(), asked);

  // Besides failing the command, a 401 is announced to the user interface as an invalidated
  // sign-in. The reply keeps only the auth prefix and none of the server's own message.
  script("GET", kContents, hosting::respond(401, R"({"message":"Bad credentials from the server"})"));
  const HttpReply refused = revert();
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.body.starts_with(R"("auth: )")) << refused.body;
  EXPECT_EQ(refused.body.find("Bad credentials"), std::string::npos) << refused.body;
  EXPECT_TRUE(events->wait_for(R"("kind":"auth_invalidated")"));
  EXPECT_EQ(read_file(clone / kCommand), front("local\n"));
}

TEST(RevertProbesWithoutADataFolder, AnswerFalseAndNothing) {
  // A bare process with no clone bound. Both probes answer their empty value, so a caller needs no
  // separate error path for this state.
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  EXPECT_EQ(bridge.command("pr_origin_main_resolves", "{}", bridge.context()).body, "false");
  EXPECT_EQ(bridge.command("pr_legacy_memories_on_main", "{}", bridge.context()).body, "[]");
}

}  // namespace
}  // namespace veltrix_bridge::testing
