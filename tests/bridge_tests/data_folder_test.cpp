// The data folder's life over the bridge, as the first-run wizard and later starts meet
// it: a fresh profile, the first selection, the mount at the next start, a clone
// replaced under the saved path, and a mounted clone that loses its `.git`.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::json_text;
using veltrix::testing::read_file;

// Compared whole with the answers of `list` and `get_data_folder_path`, so a changed member order
// or an added space in the bridge's refusal fails the tests too.
const std::string kRecovery = R"({"kind":"repository_access","reason":"recovery"})";

// `json_text` supplies the quotes as well as the escaping, which is why none stand around it here.
std::string path_body(const fs::path& path) { return R"({"path":)" + json_text(path.string()) + "}"; }

// Each test gets its own clone and its own bridge, with nothing selected yet. `bridge` is a
// member, so it is constructed before the constructor body publishes the clone; a test selects the
// clone itself, either through the command or with `select_data_folder`.
class DataFolderOverTheBridge : public ::testing::Test {
 protected:
  DataFolderOverTheBridge() {
    clone = repos.published_clone({
        {"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n"},
        {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
    });
  }

  // The context is asked for anew on each call, not stored, so a call made after `restart()`
  // carries the one the bridge object holds then.
  HttpReply call(std::string_view name, std::string body = "{}") {
    return bridge.command(name, std::move(body), bridge.context());
  }
  fs::path selection_file() const { return bridge.config_folder() / "data-folder.json"; }
  // A log that does not exist reads as empty, so an expectation on its text fails with a plain
  // mismatch.
  std::string log_text() const {
    const fs::path log = bridge.home() / "state" / "com.veltrix.app" / "logs" / "veltrix.log";
    return fs::exists(log) ? read_file(log) : std::string();
  }
  // The whole `data_folder_boot` answer for this clone. `mounted` tells a selection that is only
  // saved from one the running bridge has mounted.
  std::string selected(bool mounted) const {
    return R"({"status":"selected","path":)" + json_text(clone.string()) + R"(,"mounted":)" +
           (mounted ? "true" : "false") + "}";
  }

  // Order matters: members are destroyed in reverse, so `bridge` goes before `repos`, which made
  // the clone it works on.
  veltrix::testing::GitRepos repos;
  fs::path clone;
  BridgeProcess bridge;
};

TEST_F(DataFolderOverTheBridge, AFreshProfileThenTheFirstSelectionThenItsMount) {
  ASSERT_TRUE(bridge.ready());
  EXPECT_EQ(call("data_folder_boot").body, R"({"status":"unselected"})");

  HttpReply set = call("set_data_folder_path", path_body(clone));
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.body, "null");
  // Kept as the reference for the rest of the test: the repeated selection and each refused one
  // must leave exactly these bytes.
  const std::string written = read_file(selection_file());
  auto document = veltrix::json::parse(written);
  ASSERT_TRUE(document && document->is_object());
  std::vector<std::string> keys;
  for (const auto& member : document->as_object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"_veltrix_store_version", "clone_identity", "clone_schema_version", "path"}));
  // Looks at the raw text, so the order on disk is pinned whatever order the parser iterates in.
  // The key list above has already shown that all four are there.
  EXPECT_TRUE(written.find("\"_veltrix_store_version\"") < written.find("\"clone_identity\"") &&
              written.find("\"clone_identity\"") < written.find("\"clone_schema_version\"") &&
              written.find("\"clone_schema_version\"") < written.find("\"path\""))
      << written;
  EXPECT_EQ(document->as_object().find("clone_schema_version")->as_u64(), 1u);
  EXPECT_EQ(document->as_object().find("path")->as_string(), clone.string());
  // Selecting saves the choice but does not mount it in the running bridge; the same question
  // gives `true` only after the restart below.
  EXPECT_EQ(call("data_folder_boot").body, selected(false));

  // Selecting the same clone again succeeds without touching the file. Equal bytes alone would not
  // show that, since a rewrite could produce them again, so the modification time is compared as
  // well.
  const auto before = fs::last_write_time(selection_file());
  EXPECT_EQ(call("set_data_folder_path", path_body(clone)).body, "null");
  EXPECT_EQ(read_file(selection_file()), written);
  EXPECT_EQ(fs::last_write_time(selection_file()), before);
  // A proper clone, so the refusal comes from the selection already saved and not from the
  // folder's content.
  const fs::path other = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}}, "other");
  HttpReply refused = call("set_data_folder_path", path_body(other));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"("The saved repository selection changed")");
  EXPECT_EQ(read_file(selection_file()), written);
  // A folder that is no clone is answered with the wizard's own check.
  const fs::path plain = repos.root() / "plain";
  // With `contexts` present but no `.git`, this folder gets past the first check and is refused at
  // the second. The other two paths stop at the first: "relative" gives "missing
  // relative/contexts".
  fs::create_directories(plain / "contexts");
  for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
           {"/nonexistent", "missing /nonexistent/contexts"},
           {"relative", "missing relative/contexts"},
           {plain.string(), "missing " + (plain / ".git").string()}}) {
    refused = call("set_data_folder_path", path_body(path));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, json_text(text));
  }
  EXPECT_EQ(read_file(selection_file()), written);

  bridge.restart();
  ASSERT_TRUE(bridge.ready());
  EXPECT_EQ(call("data_folder_boot").body, selected(true));
  HttpReply listed = call("list");
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find(R"("kind":"prompt","slug":"p")"), std::string::npos) << listed.body;
  // The fixture's own file list has no `.gitattributes`, and the test does not write one.
  EXPECT_TRUE(fs::exists(clone / ".gitattributes"));
}

TEST_F(DataFolderOverTheBridge, ACloneRenamedIntoTheSavedPathIsNotMounted) {
  ASSERT_TRUE(bridge.ready());
  select_data_folder(bridge, clone);
  ASSERT_TRUE(bridge.ready());
  EXPECT_EQ(call("data_folder_boot").body, selected(true));

  // Renamed, not made again: a new folder could reuse the old inode.
  const fs::path second = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}}, "second");
  // Stopped before the swap, so the change is met at a start and not under a running bridge.
  // Afterwards the saved path string is still right, but the folder behind it is another one,
  // which the path alone could not reveal.
  bridge.stop();
  fs::rename(clone, repos.root() / "first");
  fs::rename(second, clone);
  bridge.restart();
  ASSERT_TRUE(bridge.ready());
  EXPECT_EQ(call("data_folder_boot").body, R"({"status":"recovery_required","reason":"clone_changed"})");
  EXPECT_EQ(call("list").body, kRecovery);
  EXPECT_EQ(call("get_data_folder_path").body, kRecovery);
  // Stopped again so that the log is read when the bridge no longer writes to it.
  bridge.stop();
  EXPECT_NE(log_text().find("[warning] [veltrix_lib] saved data folder selection could not be loaded: "
                            "The saved data clone was replaced\n"),
            std::string::npos)
      << log_text();
}

TEST_F(DataFolderOverTheBridge, AMountedCloneWithoutItsGitIsNotPresent) {
  ASSERT_TRUE(bridge.ready());
  select_data_folder(bridge, clone);
  ASSERT_TRUE(bridge.ready());
  EXPECT_EQ(call("data_folder_present").body, "true");
  // Only `.git` moves; the folder and its `contexts` stay, so the path still existing is not
  // enough to count as present.
  fs::rename(clone / ".git", repos.root() / "git-away");
  EXPECT_EQ(call("data_folder_present").body, "false");
  EXPECT_EQ(call("data_folder_boot").body, R"({"status":"recovery_required","reason":"clone_unavailable"})");
  fs::rename(repos.root() / "git-away", clone / ".git");
  // Putting `.git` back does not revive the mount: presence stays false and `list` still refuses.
  // `data_folder_boot` does accept the selection again, but reports it as not mounted.
  EXPECT_EQ(call("data_folder_present").body, "false");
  EXPECT_EQ(call("list").body, kRecovery);
  EXPECT_EQ(call("data_folder_boot").body, selected(false));
}

TEST_F(DataFolderOverTheBridge, TheWizardValidatesAPickedClone) {
  ASSERT_TRUE(bridge.ready());
  // A remote with a credential in its URL: the answer below must give the address without the user
  // part.
  repos.git(clone, {"remote", "set-url", "origin", "https://ghp_secret@github.com/acme/prompts.git"});
  EXPECT_EQ(call("validate_data_folder", path_body(clone)).body,
            R"({"status":"ok","repo_url":"https://github.com/acme/prompts.git"})");
  EXPECT_EQ(call("data_folder_candidate_present", path_body(clone)).body, "true");
  // The clone's only context folder is `global`, which does not count as a named one.
  EXPECT_EQ(call("list_named_contexts", R"({"repoRoot":)" + json_text(clone.string()) + "}").body, "[]");
  EXPECT_EQ(bridge.command("triage_inbox").body, R"("")");

  // Cut at the NUL, each of these would name the clone itself.
  const std::string cut = json_text(clone.string() + std::string(1, '\0') + "/elsewhere");
  // The clone's plain path is accepted by `validate_data_folder` and
  // `data_folder_candidate_present` above, so a 400 here shows that the bytes after the NUL were
  // noticed. The NUL is built with `std::string(1, '\0')` because a literal "\0" would append
  // nothing.
  for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
           {"data_folder_candidate_present", R"({"path":)" + cut + "}"},
           {"list_named_contexts", R"({"repoRoot":)" + cut + "}"},
           {"read_folder_origin", R"({"path":)" + cut + "}"},
           {"validate_data_folder", R"({"path":)" + cut + "}"},
       }) {
    SCOPED_TRACE(command);
    const HttpReply refused = call(command, body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, json_text("a path holds a NUL byte"));
  }
}

}  // namespace
}  // namespace veltrix_bridge::testing
