// Switching the data folder over the bridge: clone A mounted, clone B prepared and
// confirmed, a confirmation cut short by a crash and recovered at the next start, a
// failed activation recovered, and A's own work untouched by all of it. B's origin is
// a GitHub URL that is never contacted; only local git queries run.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "core/uuid.hpp"
#include "support/answer_texts.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// The two clones differ only in their prompt slug, so a listing that shows "a" or "b" tells which
// clone is being served.
const std::map<std::string, std::string> kFilesA = {
    {"prompts/a.md", "---\nslug: a\ntitle: A\ndescription: D\n---\n\nBody\n"},
    {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
};
const std::map<std::string, std::string> kFilesB = {
    {"prompts/b.md", "---\nslug: b\ntitle: B\ndescription: D\n---\n\nBody\n"},
    {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
};
// A well-formed id that was never handed out. It is answered "unknown", whereas text that is no id
// at all, such as "abc", is answered "changed".
constexpr std::string_view kUnknownId = "6f1c1c8e-8d55-4c53-9a51-3c1f6a0c2b7e";

std::string path_body(const fs::path& path) { return R"({"path":)" + json_text(path.string()) + "}"; }
std::string id_body(std::string_view id) { return R"({"id":)" + json_text(std::string(id)) + "}"; }

// Clone A is the inherited clone and B is added here. The tests assign the inherited context again
// after each switch or restart, because a token from before is no longer accepted.
class RepositoryChangeOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    clone = repos.published_clone(kFilesA, "a");
    // The bridge's answers are compared as text with this path, so symbolic links are resolved
    // once here. Otherwise a linked temporary folder could give two spellings of the same place.
    other = fs::canonical(repos.published_clone(kFilesB, "b"));
    // The owner and repository name in the answer to a prepare come from this URL: "owner" and
    // "b".
    repos.git(other, {"remote", "set-url", "origin", "https://github.com/owner/b.git"});
    // Work in A that exists nowhere else: an unpushed commit, an uncommitted edit and
    // an untracked file.
    repos.commit(clone, {{"prompts/q.md", "---\nslug: q\ntitle: Q\ndescription: D\n---\n\nQ\n"}}, "unpushed");
    // Both files are written after the commit, so neither can become part of it.
    write_file(clone / "prompts/a.md", "---\nslug: a\ntitle: A\ndescription: D\n---\n\nEdited\n");
    write_file(clone / "notes.txt", "untracked\n");
    // Starting comes last, when both clones already have the content the tests rely on.
    start();
  }

  // What of A must survive every switch, byte for byte.
  std::string work_of_a() {
    // Each part catches a different loss. The status shows files that appear, vanish or get
    // staged, and HEAD shows a moved commit. The contents show a further edit to a file already
    // listed as modified, whose status line would not change.
    std::string all = repos.git(clone, {"status", "--porcelain"}) + repos.git(clone, {"rev-parse", "HEAD"});
    for (const char* file : {"prompts/a.md", "prompts/q.md", "notes.txt"}) all += read_file(clone / file);
    return all;
  }

  // The id of a change to B, prepared with the current context.
  std::string prepare() {
    HttpReply prepared = call("prepare_repository_change", path_body(other));
    EXPECT_EQ(prepared.status, 200) << prepared.body;
    auto value = veltrix::json::parse(prepared.body);
    // An unusable answer gives an empty id, so the caller's later expectations fail instead of
    // this helper reading through a null member.
    if (!value || !value->is_object() || value->as_object().find("id") == nullptr) return {};
    return value->as_object().find("id")->as_string();
  }

  std::string activated() const { return R"({"kind":"activated","path":)" + json_text(other.string()) + "}"; }
  // The flag is true while the selection file names B but its activation is unfinished, and false
  // once B is live.
  std::string selected(bool recovery_required) const {
    return R"({"kind":"selected","path":)" + json_text(other.string()) + R"(,"recovery_required":)" +
           (recovery_required ? "true" : "false") + "}";
  }
  fs::path selection_file() const { return bridge->config_folder() / "data-folder.json"; }

  fs::path other;
};

TEST_F(RepositoryChangeOverTheBridge, PrepareConfirmAndTheQueriesAfterwards) {
  HttpReply prepared = call("prepare_repository_change", path_body(other));
  ASSERT_EQ(prepared.status, 200) << prepared.body;
  const std::string id = veltrix::json::parse(prepared.body)->as_object().find("id")->as_string();
  // The parser must return the id unchanged, so it is already in its normal form. Index 14 is the
  // first digit of the third group, after 8 digits, a dash, 4 digits and another dash, and holds
  // the UUID version.
  EXPECT_EQ(veltrix::read_uuid(id), id);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(prepared.body, R"({"id":)" + json_text(id) + R"(,"path":)" + json_text(other.string()) +
                               R"(,"origin":{"azure_url":null,"owner":"owner","repo":"b","default_branch":"main"})"
                               R"(,"target_count":1})");

  // Candidates that cannot become the data folder.
  const fs::path gitlab = repos.published_clone(kFilesB, "gitlab");
  repos.git(gitlab, {"remote", "set-url", "origin", "https://gitlab.com/owner/gitlab.git"});
  const fs::path develop = repos.published_clone(kFilesB, "develop");
  repos.git(develop, {"remote", "set-url", "origin", "https://github.com/owner/develop.git"});
  // Git records the remote's default branch in this reference. Pointing it at develop changes that
  // default locally, without the branch having to exist.
  repos.git(develop, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
  // This folder has the outward marks of a clone, a contexts folder and a .git folder, but it lies
  // inside another clone's work tree.
  const fs::path nested = repos.published_clone(kFilesB, "nested") / "inner";
  fs::create_directories(nested / "contexts");
  fs::create_directories(nested / ".git");
  // The first candidate is A itself, so the folder already in use is refused as well.
  for (const fs::path& candidate : {clone, nested, gitlab, develop}) {
    SCOPED_TRACE(candidate);
    HttpReply refused = call("prepare_repository_change", path_body(candidate));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"("invalid_candidate")");
  }

  // The refused candidates have not displaced the earlier change: its id is still known and
  // waiting for confirmation.
  EXPECT_EQ(call("repository_change_outcome", id_body(id)).body, R"({"kind":"not_committed"})");
  EXPECT_EQ(call("repository_change_outcome", id_body("abc")).body, R"("changed")");
  EXPECT_EQ(call("repository_change_outcome", id_body(kUnknownId)).body, R"({"kind":"unknown"})");

  // A save admitted before the confirmation lands in A.
  const std::string saved_text = "---\nslug: s\ntitle: S\ndescription: D\n---\n\nS\n";
  HttpReply saved = call("save", R"({"id":{"kind":"prompt","slug":"s"},"text":)" + json_text(saved_text) + "}");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(read_file(clone / "prompts/s.md"), saved_text);
  // Taken after the save, because the new s.md is an untracked file and shows up in the status.
  const std::string work = work_of_a();
  const std::string old_context = context;

  EXPECT_EQ(call("confirm_repository_change", id_body(id)).body, activated());

  auto document = veltrix::json::parse(read_file(selection_file()));
  ASSERT_TRUE(document && document->is_object());
  const auto& saved_selection = document->as_object();
  EXPECT_EQ(saved_selection.find("clone_schema_version")->as_u64(), 2u);
  EXPECT_EQ(saved_selection.find("path")->as_string(), other.string());
  const auto& journal = saved_selection.find("replacement")->as_object();
  EXPECT_EQ(journal.find("status")->as_string(), "active");
  EXPECT_EQ(journal.find("destination")->as_object().find("path")->as_string(), other.string());
  // The stars compare the two JSON values, not the pointers that find returns. The identity in the
  // journal must equal the one stored beside the path.
  EXPECT_EQ(*journal.find("destination")->as_object().find("identity"), *saved_selection.find("clone_identity"));
  // The journal's own members, four spaces in, in key order.
  const std::string text = read_file(selection_file());
  // Searching from here skips members of the same name earlier in the file. The line break and
  // exactly four spaces in the pattern then rule out deeper members, such as the destination's own
  // path.
  std::size_t at = text.find("\"replacement\"");
  for (std::string_view key : {"destination", "id", "origin_url", "previous", "status", "version"}) {
    const std::size_t found = text.find("\n    \"" + std::string(key) + "\"", at);
    ASSERT_NE(found, std::string::npos) << key;
    EXPECT_GT(found, at) << key;
    at = found;
  }

  context = bridge->context();
  HttpReply listed = call("list");
  EXPECT_NE(listed.body.find(R"("slug":"b")"), std::string::npos) << listed.body;
  // The prompt saved before the confirmation stayed in A and was not carried over to B.
  EXPECT_EQ(listed.body.find(R"("slug":"s")"), std::string::npos) << listed.body;
  // An id can be confirmed only once, yet its outcome can still be asked for afterwards, even
  // under the new context.
  EXPECT_EQ(call("confirm_repository_change", id_body(id)).body, R"("changed")");
  EXPECT_EQ(call("repository_change_outcome", id_body(id)).body, selected(false));
  EXPECT_EQ(call("pending_repository_change").body, "null");

  // A page that still holds A's context can write into neither clone.
  HttpReply stale = bridge->command(
      "save", R"({"id":{"kind":"prompt","slug":"late"},"text":)" + json_text(saved_text) + "}", old_context);
  EXPECT_EQ(stale.body, R"({"kind":"repository_access","reason":"stale"})");
  EXPECT_FALSE(fs::exists(clone / "prompts/late.md"));
  EXPECT_FALSE(fs::exists(other / "prompts/late.md"));
  EXPECT_EQ(work_of_a(), work);
}

TEST_F(RepositoryChangeOverTheBridge, ATargetAddedSincePrepareOrARestartRefusesTheConfirm) {
  const std::string id = prepare();
  // Read after the prepare, so the comparisons below cover just the refused confirmations.
  const std::string before = read_file(selection_file());
  write_file(bridge->config_folder() / "sync-targets.json",
             R"({"_veltrix_store_version":1,"targets":{"by_context":{"alpha":[{"id":"t1","path":"/tmp/t1",)"
             R"("label":null,"added_at":"2026-01-01T00:00:00Z"}]}}})");
  EXPECT_EQ(call("confirm_repository_change", id_body(id)).body, R"("changed")");
  EXPECT_EQ(read_file(selection_file()), before);

  // The second prepare already sees the added target, which leaves the restart as the reason for
  // the next refusal. The "unknown" outcome shows that a prepared change does not outlive the
  // process.
  const std::string again = prepare();
  bridge->restart();
  context = bridge->context();
  EXPECT_EQ(call("confirm_repository_change", id_body(again)).body, R"("changed")");
  EXPECT_EQ(call("repository_change_outcome", id_body(again)).body, R"({"kind":"unknown"})");
  EXPECT_EQ(read_file(selection_file()), before);
}

TEST_F(RepositoryChangeOverTheBridge, AConfirmationCutShortIsRecoveredAtTheNextStart) {
  const std::string work = work_of_a();
  const fs::path marker = bridge->home() / "paused-before-commit";
  // The restart comes before the prepare, since an id prepared earlier would be lost with the old
  // process.
  bridge->restart({.pause_before_commit = marker});
  context = bridge->context();
  const std::string id = prepare();
  // The confirmation never answers: the bridge is killed at its pause.
  std::thread confirmation([&] { call("confirm_repository_change", id_body(id)); });
  // The marker file appears when the bridge reaches its pause. The wait ends after 600 rounds of
  // 50 ms, about 30 seconds.
  for (int i = 0; i < 600 && !fs::exists(marker); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(marker));
  // The crash has to precede the join: the thread is blocked in a call that ends only when the
  // bridge goes away.
  bridge->crash();
  confirmation.join();

  // The empty options drop the pause, so the recovery below can run to its end.
  bridge->restart({});
  context = bridge->context();
  // The selection file already names B after the crash, but B is not mounted until the recovery
  // has run.
  EXPECT_EQ(call("data_folder_boot").body,
            R"({"status":"selected","path":)" + json_text(other.string()) + R"(,"mounted":false})");
  EXPECT_EQ(call("pending_repository_change").body, json_text(other.string()));
  EXPECT_EQ(call("repository_change_outcome", id_body(id)).body, selected(true));
  EXPECT_EQ(call("recover_repository_change").body, activated());

  context = bridge->context();
  auto document = veltrix::json::parse(read_file(selection_file()));
  EXPECT_EQ(document->as_object().find("replacement")->as_object().find("status")->as_string(), "active");
  EXPECT_NE(call("list").body.find(R"("slug":"b")"), std::string::npos);
  EXPECT_EQ(work_of_a(), work);
}

TEST_F(RepositoryChangeOverTheBridge, AFailedActivationIsRecovered) {
  const std::string work = work_of_a();
  // The previous catalog cannot be withdrawn: a folder stands where the file would.
  const fs::path catalog = bridge->config_folder() / "workflow-types.json";
  // The file goes first so that a folder can take its name. The file put inside keeps that folder
  // from being empty, and a plain remove fails on a folder with content.
  fs::remove(catalog);
  write_file(catalog / "kept", "x");
  const std::string id = prepare();
  EXPECT_EQ(call("confirm_repository_change", id_body(id)).body,
            R"({"kind":"recovery_required","path":)" + json_text(other.string()) + "}");
  EXPECT_EQ(work_of_a(), work);

  // A is still the workspace, while the file names B: the boot needs recovery.
  context = bridge->context();
  // Unlike after the crash, the process is still running with A mounted, so the boot reports a
  // changed selection instead of an unmounted B.
  EXPECT_EQ(call("data_folder_boot").body, R"({"status":"recovery_required","reason":"selection_changed"})");
  EXPECT_EQ(call("repository_change_outcome", id_body(id)).body, selected(true));

  // With the obstacle gone, recovery completes the same change without a new prepare, and the
  // outcome for its id turns from recovery required to settled.
  fs::remove_all(catalog);
  EXPECT_EQ(call("recover_repository_change").body, activated());
  context = bridge->context();
  EXPECT_EQ(call("data_folder_boot").body,
            R"({"status":"selected","path":)" + json_text(other.string()) + R"(,"mounted":true})");
  EXPECT_EQ(call("repository_change_outcome", id_body(id)).body, selected(false));
  EXPECT_EQ(work_of_a(), work);
}

}  // namespace
}  // namespace veltrix_bridge::testing
