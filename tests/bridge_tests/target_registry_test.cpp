// The target registry over the bridge, with the bridge's own HOME: what an add stores,
// duplicates and refusals that change nothing, the rows of the list, reconfiguration,
// pausing, the pause-all switch, the audit record and removal, each as the profile's
// files and the event stream show it. No command writes into a target folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "core/uuid.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Every folder made by folder() starts with this text in its CLAUDE.md. Reading it back unchanged
// at the end of a test shows that the commands left the target alone.
const std::string kHandWritten = "# Notes kept by hand\n";

class TargetRegistryOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    // global is a real context in the clone, so its refusals come from its special role and not
    // from a missing folder.
    clone = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
                                   {"contexts/alpha/values.yaml", "slug: alpha\nvalues: []\n"},
                                   {"contexts/beta/values.yaml", "slug: beta\nvalues: []\n"}});
    start();
  }

  // Some tests check that this file and the log do not exist. That works as proof of "nothing was
  // saved" as long as no earlier command in the same test has saved anything.
  fs::path targets_file() const { return bridge->config_folder() / "sync-targets.json"; }
  fs::path log_file() const { return bridge->config_folder() / "sync-log.json"; }

  // A folder holding a hand-written CLAUDE.md.
  fs::path folder(const std::string& name) {
    const fs::path made = work.path() / name;
    fs::create_directories(made);
    write_file(made / "CLAUDE.md", kHandWritten);
    return made;
  }

  // `extra` is raw JSON placed before the closing brace, so it has to bring its own leading comma,
  // as in `,"label":"Plain"`.
  HttpReply add(const std::string& slug, const std::string& path, const std::string& extra = "") {
    return call("add_target", R"({"context":)" + json_text(slug) + R"(,"path":)" + json_text(path) + extra + "}");
  }

  // The id of a new target of `context` at `path`.
  std::string added(const std::string& slug, const fs::path& path) {
    // For folders that are not registered yet. A duplicate also answers 200, but its answer
    // carries no "id" to return.
    const HttpReply reply = add(slug, path.string());
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto value = veltrix::json::parse(reply.body);
    EXPECT_TRUE(value && value->is_object()) << reply.body;
    return value->as_object().find("id")->as_string();
  }

  // A record of the profile's "sync-targets.json": "targets" or "dismissed".
  veltrix::json::Object by_context(std::string_view record) {
    // Reads the file anew on each call and returns a copy, so a result shows the state at that
    // moment and does not follow later commands. The file must exist; a record missing from it
    // counts as empty.
    auto value = veltrix::json::parse(read_file(targets_file()));
    EXPECT_TRUE(value) << read_file(targets_file());
    const auto* found = value->as_object().find(record);
    return found ? found->as_object().find("by_context")->as_object() : veltrix::json::Object{};
  }

  // The stored targets of `slug`, each an object of the file.
  std::vector<veltrix::json::Object> stored(const std::string& slug) {
    std::vector<veltrix::json::Object> out;
    // The record is kept in a local because find() returns a pointer into it, which would dangle
    // if the object were a temporary. The targets are then copied out in file order.
    const veltrix::json::Object targets = by_context("targets");
    if (const auto* list = targets.find(slug)) {
      for (const auto& target : list->as_array()) out.push_back(target.as_object());
    }
    return out;
  }

  // An empty result does not tell a slug without an entry from one with an empty list.
  std::vector<std::string> dismissed(const std::string& slug) {
    std::vector<std::string> out;
    const veltrix::json::Object record = by_context("dismissed");
    if (const auto* list = record.find(slug)) {
      for (const auto& entry : list->as_array()) out.push_back(entry.as_string());
    }
    return out;
  }

  // Missing and non-string members both read as "". Where absence itself matters, the tests ask
  // contains() instead.
  static std::string text_of(const veltrix::json::Object& target, std::string_view key) {
    const auto* member = target.find(key);
    return member && member->is_string() ? member->as_string() : "";
  }

  // GoogleTest builds a new fixture for each test, so folder names such as "gone" can be reused
  // between tests.
  veltrix::testing::TempDir work;
};

// Three kinds of folder are added, namely a plain one, a clone and a worktree, to compare the git
// members stored for them.
TEST_F(TargetRegistryOverTheBridge, AnAddStoresTheTrimmedFolderWithItsGitKind) {
  const fs::path plain = folder("plain");
  const fs::path main = folder("main");
  repos.git(main, {"init", "-q"});
  // A worktree needs a commit to check out. --detach then checks it out without creating a branch.
  repos.git(main, {"commit", "-q", "--allow-empty", "-m", "first"});
  const fs::path worktree = work.path() / "feature";
  repos.git(main, {"worktree", "add", "-q", "--detach", worktree.string()});
  // Dismissed through a link to it.
  fs::create_directory_symlink(plain, work.path() / "plain-link");
  // The dismissal is seeded by hand under the link's path, whereas the add names the folder
  // itself. The list must still end up empty, so the two have to be matched by where they lead and
  // not by their text. The file also starts without a "targets" record.
  write_file(targets_file(), R"({"_veltrix_store_version": 1, "dismissed": {"by_context": {"alpha": [)" +
                                 json_text((work.path() / "plain-link").string()) + "]}}}");
  // Waiting for the ready line makes sure the reader is subscribed before the first add. Otherwise
  // the silence checked at the end could just mean that it connected too late.
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();
  // The two leading spaces and the trailing tab and space must be gone from the stored path, which
  // is compared with plain.string() below.
  const HttpReply reply = add("alpha", "  " + plain.string() + "\t ", R"(,"label":"Plain")");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(reply.body.find(R"({"status":"added","id":")"), std::string::npos) << reply.body;
  added("alpha", main);
  added("alpha", worktree);

  const std::vector<veltrix::json::Object> targets = stored("alpha");
  ASSERT_EQ(targets.size(), 3u);
  const std::string id = text_of(targets[0], "id");
  // Reading the id back must give the same text, so it is stored in the form read_uuid returns.
  // Index 14 follows 8 digits, a dash, 4 digits and a dash, which makes it the UUID's version
  // digit; 4 marks a random one.
  EXPECT_EQ(veltrix::read_uuid(id), id);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(text_of(targets[0], "path"), plain.string());
  EXPECT_EQ(text_of(targets[0], "label"), "Plain");
  const std::string at = text_of(targets[0], "added_at");
  // A UTC time to the second, such as YYYY-MM-DDTHH:MM:SSZ, has 20 characters with the T at index
  // 10. A longer text leaves room for fractions of a second.
  EXPECT_TRUE(at.size() >= 20 && at[10] == 'T' && at.ends_with("Z")) << at;
  // Members that do not apply are left out instead of being stored as null: a plain folder has no
  // git_kind, and a clone has no git_main_repo.
  EXPECT_FALSE(targets[0].contains("git_kind"));
  EXPECT_EQ(text_of(targets[1], "git_kind"), "clone");
  EXPECT_FALSE(targets[1].contains("git_main_repo"));
  EXPECT_EQ(text_of(targets[2], "git_kind"), "worktree");
  EXPECT_EQ(text_of(targets[2], "git_main_repo"), fs::canonical(main).string());
  EXPECT_EQ(dismissed("alpha"), std::vector<std::string>{});
  EXPECT_EQ(read_file(plain / "CLAUDE.md"), kHandWritten);
  EXPECT_FALSE(events.wait_for_sync_event(300ms));
}

TEST_F(TargetRegistryOverTheBridge, AFolderRegisteredAnywhereIsADuplicateThatChangesNothing) {
  const fs::path taken = folder("taken");
  const std::string id = added("alpha", taken);
  // The label makes the "display" of the duplicate answer predictable. The call also writes a log
  // entry, so there is a log to compare afterwards.
  ASSERT_EQ(call("reconfigure_target", R"({"targetId":")" + id + R"(","newLabel":"Team"})").status, 200);
  fs::create_directory_symlink(taken, work.path() / "taken-link");
  const std::string before = read_file(targets_file());
  const std::string log_before = read_file(log_file());
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();
  // Three spellings of one folder: its own path, a link to it, and the path with "/." at the end.
  // beta asks for it, and the answer names alpha, the context that already has it.
  for (const fs::path& path : {taken, work.path() / "taken-link", taken / "."}) {
    SCOPED_TRACE(path);
    const HttpReply reply = add("beta", path.string());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"status":"duplicate","context":"alpha","display":"Team"})");
  }
  // A duplicate answers 200 like a real add, so the status alone cannot show that nothing was
  // stored. The unchanged files and the quiet stream do.
  EXPECT_EQ(read_file(targets_file()), before);
  EXPECT_EQ(read_file(log_file()), log_before);
  EXPECT_FALSE(events.wait_for_sync_event(300ms));
}

TEST_F(TargetRegistryOverTheBridge, RefusalsComeOutTextForTextAndChangeNothing) {
  const fs::path valid = folder("valid");
  write_file(work.path() / "file", "");
  // The folder has to exist, or the last case would be refused as "No such file or directory"
  // before its own rule applied.
  fs::create_directories(bridge->home() / ".claude");
  const std::string global_folder =
      "this folder is the global <home>/.claude target \u2014 it is already auto-synced by the built-in global "
      "context";
  struct Case {
    std::string context;
    std::string path;
    std::string text;
  };
  // The case with context "x" and an empty path has two errors and expects the one about the
  // context, which fixes the order of the checks: context first, then path. The slugs with "../"
  // are refused with the same words as any unknown name.
  for (const Case& c : {
           Case{"global", valid.string(),
                "the `global` context auto-targets <home>/.claude/ \u2014 add_target is rejected"},
           Case{"x", "", "context `x` does not exist"},
           Case{"../x", valid.string(), "context `../x` does not exist"},
           Case{"../alpha", valid.string(), "context `../alpha` does not exist"},
           Case{"alpha", " \t", "target path is empty"},
           Case{"alpha", "relative/folder", "target path is unreachable: not an absolute path"},
           Case{"alpha", valid.string() + std::string(1, '\0') + "x", "target path is unreachable: Invalid argument"},
           Case{"alpha", (work.path() / "missing").string(), "target path is unreachable: No such file or directory"},
           Case{"alpha", (work.path() / "file").string(), "target path is not a directory"},
           Case{"alpha", (bridge->home() / ".claude").string(), global_folder},
       }) {
    SCOPED_TRACE(c.context + " " + c.path);
    const HttpReply reply = add(c.context, c.path);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, json_text(c.text));
  }
  // No add succeeded in this test, so the mere existence of either file would mean that a refusal
  // had saved something.
  EXPECT_FALSE(fs::exists(targets_file()));
  EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(TargetRegistryOverTheBridge, TheDataCloneItsFoldersWhatHoldsItAndTheRootAreNoTargets) {
  const std::string inside = "the data folder and the folders inside it cannot be sync targets: the sync would "
                             "write into the clone";
  const std::string holds = "a folder that holds the data folder cannot be a sync target";
  fs::create_directories(clone / "contexts/alpha/memories");
  // The link lies outside the clone and leads into it. It is refused like the folder behind it, so
  // the check must look at the resolved location and not at the text of the path.
  fs::create_symlink(clone / "contexts", work.path() / "linked");
  struct Case {
    fs::path path;
    std::string text;
  };
  // "/" also holds the data folder but expects its own text, so the rule for the root has to win
  // over the one for parent folders.
  for (const Case& c : {Case{clone, inside}, Case{clone / "contexts", inside},
                        Case{clone / "contexts/alpha/memories", inside}, Case{work.path() / "linked", inside},
                        Case{clone.parent_path(), holds}, Case{"/", "the root folder `/` cannot be a sync target"}}) {
    SCOPED_TRACE(c.path.string());
    const HttpReply reply = add("alpha", c.path.string());
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, json_text(c.text));
  }
  EXPECT_FALSE(fs::exists(targets_file()));

  // Moving an existing target must pass the same check as an add. The refused move leaves alpha
  // with one target at its old path.
  const std::string id = added("alpha", folder("project"));
  const HttpReply moved =
      call("reconfigure_target", R"({"targetId":")" + id + R"(","newPath":)" + json_text(clone.string()) + "}");
  EXPECT_EQ(moved.status, 400);
  EXPECT_EQ(moved.body, json_text(inside));
  ASSERT_EQ(stored("alpha").size(), 1u);
  EXPECT_EQ(text_of(stored("alpha").front(), "path"), (work.path() / "project").string());
}

TEST_F(TargetRegistryOverTheBridge, TheListShowsTheBuiltInRowLinksAndMissingFolders) {
  // The row is compared as raw text, so the order of its members counts and a new member breaks
  // the test. It is listed although nothing has been stored.
  const std::string global_row = R"([{"id":"global-auto","context":"global","path":)" +
                                 json_text((bridge->home() / ".claude").string()) +
                                 R"(,"label":null,"added_at":"auto","paused":false,"read_only":true,)"
                                 R"("canonical_path":null,"is_reparse_point":false,"root_missing":false,)"
                                 R"("repository_error":null,"repository_published":[],"repository_leftovers":[]}])";
  EXPECT_EQ(call("list_targets", R"({"context":"global"})").body, global_row);
  // The built-in row belongs to the global context alone; a context without targets lists nothing.
  EXPECT_EQ(call("list_targets", R"({"context":"alpha"})").body, "[]");

  const fs::path real = folder("real");
  fs::create_directory_symlink(real, work.path() / "link");
  const fs::path gone = folder("gone");
  // Rows come back in the order of the adds, so the link is row 0 and the vanished folder is row
  // 1.
  added("alpha", work.path() / "link");
  added("alpha", gone);
  // The folder can go missing only after the add, since an add refuses a path that does not exist.
  fs::remove_all(gone);
  auto rows = veltrix::json::parse(call("list_targets", R"({"context":"alpha"})").body);
  ASSERT_TRUE(rows && rows->is_array());
  ASSERT_EQ(rows->as_array().size(), 2u);
  const auto& link = rows->as_array()[0].as_object();
  EXPECT_TRUE(link.find("is_reparse_point")->as_bool());
  EXPECT_EQ(link.find("canonical_path")->as_string(), fs::canonical(real).string());
  EXPECT_FALSE(link.find("root_missing")->as_bool());
  EXPECT_EQ(link.find("read_only")->as_bool(), false);
  // A target whose folder is gone stays in the list, flagged by root_missing. It has no canonical
  // path because nothing is left to resolve.
  const auto& missing = rows->as_array()[1].as_object();
  EXPECT_TRUE(missing.find("root_missing")->as_bool());
  EXPECT_TRUE(missing.find("canonical_path")->is_null());
}

TEST_F(TargetRegistryOverTheBridge, AReconfigurationSavesLogsAndMovesWithItsChecks) {
  const fs::path first = folder("first");
  const fs::path other = folder("other");
  const std::string id = added("alpha", first);
  added("beta", other);
  // The same text is expected in the event stream and inside the log entry, so both must write the
  // members in this order.
  const std::string reconfigured = R"({"kind":"target_reconfigured","target_id":")" + id + R"("})";
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();  // subscribed before the event

  // Neither a path nor a label is given, and the call still logs and sends an event.
  HttpReply reply = call("reconfigure_target", R"({"targetId":")" + id + R"("})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_TRUE(events.wait_for(reconfigured)) << events.received();
  EXPECT_NE(call("get_sync_log").body.find(R"("context":"alpha","event":)" + reconfigured), std::string::npos);

  // The trailing slash names the same folder. The new spelling is stored as given, the target does
  // not collide with itself, and nothing is dismissed because no folder was left behind.
  const std::string respelled = first.string() + "/";
  reply = call("reconfigure_target", R"({"targetId":")" + id + R"(","newPath":)" + json_text(respelled) + "}");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(text_of(stored("alpha")[0], "path"), respelled);
  EXPECT_EQ(dismissed("alpha"), std::vector<std::string>{});

  // An add of a taken folder answers 200 with "duplicate", but a move onto one is an error with
  // status 400.
  reply = call("reconfigure_target", R"({"targetId":")" + id + R"(","newPath":)" + json_text(other.string()) + "}");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, json_text("this folder is already a sync target of the `beta` context \u2014 it resolves to "
                                  "the same location as " +
                                  other.string()));

  // The first folder was no repository and this one is, so the git kind has to be worked out again
  // for the move.
  const fs::path moved = folder("moved");
  repos.git(moved, {"init", "-q"});
  reply = call("reconfigure_target", R"({"targetId":")" + id + R"(","newPath":)" + json_text(moved.string()) +
                                         R"(,"newLabel":"Moved"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(reply.body.find(R"("label":"Moved")"), std::string::npos) << reply.body;
  // The id survives the move. The folder left behind is dismissed under its canonical path,
  // although the target last stored it with a trailing slash.
  const veltrix::json::Object target = stored("alpha")[0];
  EXPECT_EQ(text_of(target, "git_kind"), "clone");
  EXPECT_EQ(text_of(target, "id"), id);
  EXPECT_EQ(dismissed("alpha"), std::vector<std::string>{fs::canonical(first).string()});
  EXPECT_EQ(call("reconfigure_target", R"({"targetId":"global-auto"})").body,
            json_text("the built-in global auto-target is read-only"));
  EXPECT_EQ(call("reconfigure_target", R"({"targetId":"nope"})").body, json_text("unknown target id `nope`"));
  for (const fs::path& path : {first, other, moved}) EXPECT_EQ(read_file(path / "CLAUDE.md"), kHandWritten);
}

TEST_F(TargetRegistryOverTheBridge, PausingSavesAndLogsEachTimeUnderTheTargetsContext) {
  const std::string id = added("alpha", folder("a"));
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();
  // Both commands refuse the built-in target and an unknown id with the same words.
  for (const std::string_view name : {"pause_target", "resume_target"}) {
    EXPECT_EQ(call(name, R"({"targetId":"global-auto"})").body,
              json_text("the built-in global auto-target cannot be paused"));
    EXPECT_EQ(call(name, R"({"targetId":"nope"})").body, json_text("unknown target id `nope`"));
  }
  const std::string body = R"({"targetId":")" + id + R"("})";
  // Pausing a paused target is no error. The flag simply stays true, but the second call is logged
  // as well, which is why two entries are counted below.
  ASSERT_EQ(call("pause_target", body).body, "null");
  ASSERT_EQ(call("pause_target", body).body, "null");
  EXPECT_TRUE(stored("alpha")[0].find("paused")->as_bool());
  ASSERT_EQ(call("resume_target", body).body, "null");
  EXPECT_FALSE(stored("alpha")[0].find("paused")->as_bool());

  // Starting the text at "context" ties the event to the context it is logged under. The request
  // names just the target id, so the bridge has to find alpha itself.
  const std::string paused = R"("context":"alpha","event":{"kind":"target_paused","target_id":")" + id + R"("})";
  const std::string resumed = R"("context":"alpha","event":{"kind":"target_resumed","target_id":")" + id + R"("})";
  const HttpReply entries = call("get_sync_log", R"({"context":"alpha"})");
  std::size_t pauses = 0;
  // The search resumes one character after each hit, so it moves past that entry and ends at npos
  // after the last one.
  for (std::size_t at = entries.body.find(paused); at != std::string::npos; at = entries.body.find(paused, at + 1)) {
    ++pauses;
  }
  EXPECT_EQ(pauses, 2u) << entries.body;
  EXPECT_NE(entries.body.find(resumed), std::string::npos) << entries.body;
  EXPECT_TRUE(events.wait_for(R"({"kind":"target_resumed","target_id":")" + id + R"("})")) << events.received();
}

TEST_F(TargetRegistryOverTheBridge, PauseAllAndTheAuditRecordOnlyLog) {
  ASSERT_EQ(call("pause_all").body, "null");
  ASSERT_EQ(call("resume_all").body, "null");
  // The id belongs to no target and is accepted all the same: this command records what it is told
  // and does not look the target up.
  ASSERT_EQ(call("record_target_auto_added", R"({"targetId":"t-unknown","context":"beta"})").body, "null");
  const HttpReply entries = call("get_sync_log");
  const std::size_t on = entries.body.find(R"("context":null,"event":{"kind":"global_pause_changed","paused":true})");
  const std::size_t off =
      entries.body.find(R"("context":null,"event":{"kind":"global_pause_changed","paused":false})");
  const std::size_t audit = entries.body.find(
      R"("context":"beta","event":{"kind":"target_auto_added","target_id":"t-unknown","context":"beta"})");
  // npos is the largest value of its type, so a text that was not found cannot be smaller than the
  // next position. The two comparisons and the final npos check together prove that all three
  // entries exist, oldest first.
  EXPECT_TRUE(on < off && off < audit && audit != std::string::npos) << entries.body;
  // The pause-all switch leaves no trace in the targets file.
  EXPECT_FALSE(fs::exists(targets_file()));
}

TEST_F(TargetRegistryOverTheBridge, ARemovalDropsTheTargetAndDismissesWhileTheContextExists) {
  const fs::path kept_folder = folder("kept");
  const fs::path gone_folder = folder("gone");
  const std::string kept = added("alpha", kept_folder);
  const std::string gone = added("beta", gone_folder);
  EXPECT_EQ(call("remove_target", R"({"targetId":"global-auto"})").body,
            json_text("the built-in global auto-target is read-only"));

  ASSERT_EQ(call("remove_target", R"({"targetId":")" + kept + R"("})").body, "null");
  // kept was alpha's last target, so the whole key goes away and no empty list stays behind.
  EXPECT_FALSE(by_context("targets").contains("alpha"));
  EXPECT_EQ(dismissed("alpha"), std::vector<std::string>{fs::canonical(kept_folder).string()});
  // The first removal has already dropped the id, so repeating it is an error and not a silent
  // success.
  EXPECT_EQ(call("remove_target", R"({"targetId":")" + kept + R"("})").body,
            json_text("unknown target id `" + kept + "`"));

  // The context disappears while its target is still registered. The removal must work regardless,
  // but it records no dismissal, as there is no context left to hold one.
  fs::remove_all(clone / "contexts" / "beta");
  ASSERT_EQ(call("remove_target", R"({"targetId":")" + gone + R"("})").body, "null");
  EXPECT_FALSE(by_context("targets").contains("beta"));
  EXPECT_EQ(dismissed("beta"), std::vector<std::string>{});
  for (const fs::path& path : {kept_folder, gone_folder}) EXPECT_EQ(read_file(path / "CLAUDE.md"), kHandWritten);
}

}  // namespace
}  // namespace veltrix_bridge::testing
