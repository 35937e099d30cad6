// "Sync now" and the save-time push over the bridge, with the bridge's own HOME as the
// global auto-target: a data clone with a skill and its asset, a command, an agent and a
// memory in a named context and in "global", a project repository added as a target,
// and what `sync_target`, `save` + `sync_push_artifact`, `sync_status` and
// `list_synced_files` then do to the folders, the event stream and the activity log.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::StartsWith;
// The start of every answer of a run that did its work.
constexpr const char* kSynced = R"({"summary":"Synced )";
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Builds the smallest source with a valid frontmatter: front("rev") gives "---\nname:
// rev\ndescription: d\n---\nBody\n". Tests compare copies with this text byte for byte, so a
// change here changes both the saved source and the expected copy.
std::string front(std::string_view name, std::string_view body = "Body\n") {
  return "---\nname: " + std::string(name) + "\ndescription: d\n---\n" + std::string(body);
}

// These ids are JSON text, not C++ strings to be escaped: they are spliced unquoted into request
// bodies and into expected events. Their member order (kind, context, slug) has to match what the
// stream sends, because those events are searched and compared as raw text.
const std::string kTeamSkill = R"({"kind":"skill","context":{"kind":"named","slug":"team"},"slug":"rev"})";
const std::string kTeamCommand = R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"commit"})";
const std::string kTeamAgent = R"({"kind":"agent","context":{"kind":"named","slug":"team"},"slug":"planner"})";
const std::string kTeamMemory = R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":"api"})";
const std::string kGlobalMemory = R"({"kind":"memory","context":{"kind":"global"},"subpath":""})";
// Stands in the home's CLAUDE.md before any sync, so the first test can tell a replaced file from
// its backup.
const std::string kHandWritten = "# my own notes\n";

// Gives each test a mounted clone, a running bridge whose home serves as the "global-auto" target,
// and an empty git project that is not yet a target. Tests accept the ownership notice and add the
// project themselves, because some of them check what happens before those steps.
class SyncTargetOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    // Each kind of artifact is there once in "team" and once in "global", so a missing copy points
    // to one source. The skill in "team" has a second file, which shows that a skill travels as a
    // folder.
    clone = repos.published_clone({
        {"contexts/team/skills/rev/SKILL.md", front("rev")},
        {"contexts/team/skills/rev/docs/guide.md", "# guide\n"},
        {"contexts/team/commands/commit.md", front("commit")},
        {"contexts/team/agents/planner.md", front("planner")},
        {"contexts/team/memories/api/AGENTS.md", "# api rules\n"},
        {"contexts/global/skills/s/SKILL.md", front("s")},
        {"contexts/global/commands/g.md", front("g")},
        {"contexts/global/agents/helper.md", front("helper")},
        {"contexts/global/memories/AGENTS.md", "# everyone\n"},
        {"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n"},
    });
    // The poller would sync the same targets at its own moments; only the commands run here.
    bridge.emplace(BridgeProcess::Options{.extra_arguments = {"--no-sync-poller"}});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
    // bridge that did not start.
    ASSERT_TRUE(bridge->ready());
    context = bridge->context();
    ASSERT_EQ(call("set_data_folder_path", R"({"path":)" + json_text(clone.string()) + "}").body, "null");
    ASSERT_EQ(call("remount_workspace", R"({"repoRoot":)" + json_text(clone.string()) + "}").body, "null");
    // The context is read again after the remount, just as the tests do after every restart of the
    // bridge.
    context = bridge->context();
    project = work.path() / "project";
    fs::create_directories(project);
    // The project must be a git repository, as the first test asks git whether the written copies
    // show up as changes.
    repos.git(project, {"init", "-q"});
    write_file(bridge->home() / ".claude/CLAUDE.md", kHandWritten);
  }

  // Returns the body whatever the HTTP status is. A run that did its work answers a JSON object
  // with a summary, while a refusal answers a JSON string, which is why refusals are compared with
  // json_text(...).
  std::string sync(const std::string& id) { return call("sync_target", R"({"targetId":)" + json_text(id) + "}").body; }

  // Adds whatever folder the `project` member names at that moment, always to the context "team",
  // and returns the new target's id. A test that needs a second target points `project` elsewhere
  // first. The checks are EXPECT and not ASSERT because GoogleTest's ASSERT macros work only in
  // functions that return void.
  std::string add_project(bool paused = false) {
    const HttpReply reply =
        call("add_target", R"({"context":"team","path":)" + json_text(project.string()) + "}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto value = veltrix::json::parse(reply.body);
    EXPECT_TRUE(value && value->is_object()) << reply.body;
    const std::string id = value->as_object().find("id")->as_string();
    if (paused) {
      EXPECT_EQ(call("pause_target", R"({"targetId":)" + json_text(id) + "}").body, "null");
    }
    return id;
  }

  // The sync events the stream carried, each as the text it was sent in.
  static std::vector<std::string> sync_events(const std::string& received) {
    // Matches the envelope up to its context. The event itself is a second "payload" nested inside
    // the first one: {"channel":...,"payload":{"context":...,"payload":EVENT}}.
    const std::string marker = R"("channel":"repository-sync-event","payload":{"context":)";
    std::vector<std::string> out;
    std::size_t at = 0;
    // Walks the server-sent stream one "data: " line at a time; the 6 is the length of that
    // prefix. Lines of other channels are skipped.
    while ((at = received.find("data: ", at)) != std::string::npos) {
      const std::size_t end = received.find('\n', at);
      const std::string line = received.substr(at + 6, end - at - 6);
      at = end;
      if (line.find(marker) == std::string::npos) continue;
      // The search starts behind the marker, so it finds the inner payload and not the outer one.
      // 11 is the length of `,"payload":`, and the 2 taken off the end are the closing braces of
      // the outer payload and of the envelope, which leaves the event's own text untouched.
      const std::size_t start = line.find(R"(,"payload":)", line.find(marker) + marker.size()) + 11;
      out.push_back(line.substr(start, line.size() - start - 2));
    }
    return out;
  }
  // Members in byte order, as a parsed value writes them.
  static std::string normal(const std::string& text) {
    // Lets texts with different member order be compared: an event sent as kind, target_id,
    // artifact_id, provider comes back as artifact_id, kind, provider, target_id. Text that does
    // not parse fails the test and is returned as it came.
    auto value = veltrix::json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? veltrix::json::write_compact(*value) : text;
  }
  // Gives the activity log's events in the order the log lists them, each written from its parsed
  // value. They can therefore equal a streamed event only after that one went through normal().
  std::vector<std::string> logged_events() {
    auto value = veltrix::json::parse(call("get_sync_log").body);
    std::vector<std::string> out;
    for (const auto& entry : value->as_array()) {
      out.push_back(veltrix::json::write_compact(*entry.as_object().find("event")));
    }
    return out;
  }
  // Counts the texts that hold the needle, not its occurrences: an event with two matches counts
  // once, and a single text passed as {status} gives 0 or 1.
  static std::size_t count(const std::vector<std::string>& events, std::string_view needle) {
    return static_cast<std::size_t>(
        std::ranges::count_if(events, [&](const std::string& e) { return e.find(needle) != std::string::npos; }));
  }

  // Holds the target folders, apart from the clone and from the bridge's home. The push test puts
  // its second project here too.
  veltrix::testing::TempDir work;
  fs::path project;
};

// Follows artifacts from the clone to every layout, first through a full sync of both targets and
// then through single saves. Files, streamed events and the log are checked against each other, so
// the order of the steps matters: the later parts count on what the first sync left behind.
TEST_F(SyncTargetOverTheBridge, SyncNowLaysOutEveryLayoutAndASaveReachesTheCopiesAtOnce) {
  // Opened before the first sync, because the streamed events are later compared with the whole
  // activity log, and one missed event would make the two lists differ.
  EventStreamReader stream(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(stream.wait_for(": ready")) << stream.received();
  // Without this acceptance a run still answers "Synced", but writes no files and sends no events.
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const std::string id = add_project();
  EXPECT_THAT(sync(id), StartsWith(kSynced));
  EXPECT_THAT(sync("global-auto"), StartsWith(kSynced));

  // The same sources land in several layouts. The Codex agent becomes a .toml file and so cannot
  // equal its Markdown source, which is why this list checks that files exist and the text checks
  // below pick single files.
  for (const char* file : {".claude/skills/rev/SKILL.md", ".claude/skills/rev/docs/guide.md",
                           ".claude/commands/commit.md", ".claude/agents/planner.md", ".agents/skills/rev/SKILL.md",
                           ".agents/skills/rev/docs/guide.md", ".codex/agents/planner.toml",
                           ".agents/agents/planner.md"}) {
    EXPECT_TRUE(fs::is_regular_file(project / file)) << file;
  }
  // A memory's text is written once, to AGENTS.md; the CLAUDE.md beside it just imports that file.
  EXPECT_EQ(read_file(project / "api/AGENTS.md"), "# api rules\n");
  EXPECT_EQ(read_file(project / "api/CLAUDE.md"), "@AGENTS.md\n");
  EXPECT_EQ(read_file(project / ".claude/skills/rev/docs/guide.md"), "# guide\n");
  // Nothing was ever committed here, and this option lists untracked files one by one. An empty
  // status therefore means that git ignores every copy the sync wrote.
  EXPECT_EQ(repos.git(project, {"status", "--porcelain", "--untracked-files=all"}), "");

  const fs::path home = bridge->home();
  for (const char* file : {".claude/skills/s/SKILL.md", ".claude/commands/g.md", ".claude/agents/helper.md",
                           ".codex/AGENTS.md", ".gemini/AGENTS.md", ".agents/skills/s/SKILL.md",
                           ".codex/agents/helper.toml", ".gemini/config/skills/s/SKILL.md",
                           ".gemini/config/agents/helper.md"}) {
    EXPECT_TRUE(fs::is_regular_file(home / file)) << file;
  }
  EXPECT_EQ(read_file(home / ".claude/CLAUDE.md"), "# everyone\n");
  // The global memory took the place of a file the user had written, whose text must survive
  // beside it under the backup name.
  EXPECT_EQ(read_file(home / ".claude/CLAUDE.md.veltrix-backup"), kHandWritten);

  // Each run ends with its own cycle_completed; the second may still be on its way.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits at most ten seconds and asserts nothing itself: if an event is missing, the exact count
  // of cycle_completed further down fails.
  while (count(sync_events(stream.received()), R"("kind":"cycle_completed")") < 2 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> sent = sync_events(stream.received());
  for (const std::string& target : {id, std::string("global-auto")}) {
    EXPECT_EQ(count(sent, R"({"kind":"initial_sync_completed","target_id":)" + json_text(target)), 1u) << target;
  }
  EXPECT_EQ(count(sent, "push_failed"), 0u);
  // One line per artifact and layout: the project's and the home's Claude, Codex and
  // Antigravity artifacts.
  EXPECT_GE(count(sent, R"("kind":"pushed")"), 10u);
  // The needle runs to the closing brace with "provider":null, so it matches the native copy's
  // event and not those of the provider copies of the same artifact.
  for (const std::string& artifact : {kTeamSkill, kTeamCommand, kTeamAgent, kTeamMemory}) {
    EXPECT_EQ(count(sent, R"({"kind":"pushed","target_id":)" + json_text(id) + R"(,"artifact_id":)" + artifact +
                              R"(,"provider":null})"),
              1u)
        << artifact;  // a skill's files give one line
  }
  EXPECT_EQ(count(sent, R"("kind":"cycle_completed")"), 2u);
  // The log does not keep cycle_completed, so those events are dropped before the comparison. What
  // is left must agree with the log in content and in order.
  std::erase_if(sent, [](const std::string& e) { return e.find("cycle_completed") != std::string::npos; });
  for (std::string& event : sent) event = normal(event);
  EXPECT_EQ(logged_events(), sent);

  // Saves push the native copies at once, each with its event.
  const std::size_t before = sync_events(stream.received()).size();
  // The order matters twice: the checks below pick texts by index (0 to 2 are the project's, 4 is
  // the home's), and the expected events follow the order of the pushes.
  const struct {
    std::string id;
    std::string file;
    std::string text;
  } edits[] = {
      {kTeamSkill, "contexts/team/skills/rev/SKILL.md", front("rev", "New skill body\n")},
      {kTeamCommand, "contexts/team/commands/commit.md", front("commit", "New command body\n")},
      {kTeamAgent, "contexts/team/agents/planner.md", front("planner", "New agent body\n")},
      {kTeamMemory, "contexts/team/memories/api/AGENTS.md", "# api rules, edited\n"},
      {kGlobalMemory, "contexts/global/memories/AGENTS.md", "# everyone, edited\n"},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.file);
    // The save changes just the source in the clone; the push that follows carries it to the
    // copies. The push answers "null" with no report, so its effect has to be read from the files
    // and the events.
    save(edit.id, edit.text);
    EXPECT_EQ(call("sync_push_artifact", R"({"id":)" + edit.id + "}").body, "null");
  }
  EXPECT_EQ(read_file(project / ".claude/skills/rev/SKILL.md"), edits[0].text);
  EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), edits[1].text);
  EXPECT_EQ(read_file(project / ".claude/agents/planner.md"), edits[2].text);
  // An edit of the team memory leaves this file as it was, since it holds nothing but the import
  // line.
  EXPECT_EQ(read_file(project / "api/CLAUDE.md"), "@AGENTS.md\n");
  EXPECT_EQ(read_file(home / ".claude/CLAUDE.md"), edits[4].text);
  // The first sync pushed the global memory as well, so only an event after the saves
  // tells that its push arrived.
  const std::string global_push =
      R"({"kind":"pushed","target_id":"global-auto","artifact_id":)" + kGlobalMemory + R"(,"provider":null})";
  std::vector<std::string> pushed;
  for (const auto push_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);;
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    // Reads the whole stream anew each round and drops the events counted before the saves. The
    // deadline is tested after the read, so the last state is still compared when time runs out.
    pushed = sync_events(stream.received());
    pushed.erase(pushed.begin(), pushed.begin() + static_cast<std::ptrdiff_t>(before));
    if (std::ranges::find(pushed, global_push) != pushed.end() || std::chrono::steady_clock::now() >= push_deadline) break;
  }
  const std::vector<std::string> expected = {
      R"({"kind":"pushed","target_id":)" + json_text(id) + R"(,"artifact_id":)" + kTeamSkill + R"(,"provider":null})",
      R"({"kind":"pushed","target_id":)" + json_text(id) + R"(,"artifact_id":)" + kTeamCommand + R"(,"provider":null})",
      R"({"kind":"pushed","target_id":)" + json_text(id) + R"(,"artifact_id":)" + kTeamAgent + R"(,"provider":null})",
      global_push,
  };
  // Exact, order included: five saves give four events. The team memory has none, as its CLAUDE.md
  // did not change.
  EXPECT_EQ(pushed, expected);
  const std::vector<std::string> log = logged_events();
  ASSERT_GE(log.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Compares the end of the log, since the first sync's entries come before it. With 20 entries
    // and 4 expected events, i = 0 looks at entry 16 and i = 3 at entry 19.
    EXPECT_EQ(log[log.size() - expected.size() + i], normal(expected[i]));
  }

  // The status: one row per (target, artifact), the context filter, the synced files.
  const std::string status = call("sync_status", R"({"context":"team"})").body;
  EXPECT_EQ(status.find("global-auto"), std::string::npos) << status;
  EXPECT_EQ(count({status}, "rev"), 1u) << status;
  const std::string files = call("list_synced_files", R"({"context":"global"})").body;
  auto listed = veltrix::json::parse(files);
  ASSERT_TRUE(listed && listed->is_array()) << files;
  std::vector<std::string> paths;
  for (const auto& path : listed->as_array()) paths.push_back(path.as_string());
  EXPECT_TRUE(std::ranges::is_sorted(paths));
  // The exact list of the home's .claude copies. The files under .codex, .gemini and .agents were
  // written by the same run but are not listed, and neither is the backup. CLAUDE.md comes first
  // because capitals sort before small letters in byte order.
  EXPECT_EQ(paths, (std::vector<std::string>{(home / ".claude/CLAUDE.md").string(),
                                             (home / ".claude/agents/helper.md").string(),
                                             (home / ".claude/commands/g.md").string(),
                                             (home / ".claude/skills/s/SKILL.md").string()}));
}

// Shows that a paused target is still written by an explicit "Sync now", then takes the run
// through its other answers: notice not accepted, nothing to do, unknown id, a copy that fails,
// and a folder that is gone. The cycle counts build on each other, so a run added in between
// shifts the later ones.
TEST_F(SyncTargetOverTheBridge, APausedTargetIsSyncedOnlyByTheRunAndItsGatesAnswer) {
  const std::string id = add_project(true);
  EventStreamReader stream(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(stream.wait_for(": ready")) << stream.received();

  // Before the notice nothing is written or reported.
  EXPECT_THAT(sync(id), StartsWith(kSynced));
  EXPECT_FALSE(fs::exists(project / ".claude"));
  // Absence can only be shown by waiting: half a second passes without a sync event, and the call
  // is expected to give false.
  EXPECT_FALSE(stream.wait_for("repository-sync-event", 500ms));
  ASSERT_EQ(call("accept_ownership_notice").status, 200);

  // Each run ends with its own cycle_completed, which the stream may deliver just after
  // the run's answer: the count is read once the runs so far are all in.
  const auto cycles_once = [&](std::size_t runs) {
    // Up to 200 rounds of 50 ms, ten seconds in all. The count is taken again afterwards, so both
    // a missing and a surplus event show in the caller's comparison.
    for (int i = 0; i < 200 && count(sync_events(stream.received()), "cycle_completed") < runs; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return count(sync_events(stream.received()), "cycle_completed");
  };
  EXPECT_THAT(sync(id), StartsWith(kSynced));
  EXPECT_TRUE(fs::is_regular_file(project / ".claude/commands/commit.md"));
  ASSERT_EQ(cycles_once(1), 1u) << stream.received();
  const std::vector<std::string> first = logged_events();
  EXPECT_EQ(count(first, "initial_sync_completed"), 1u);
  // The list stays empty for a paused target, although the run has just written its copies.
  EXPECT_EQ(call("list_synced_files", R"({"context":"team"})").body, "[]");

  // A second run finds everything in step.
  EXPECT_THAT(sync(id), StartsWith(kSynced));
  EXPECT_EQ(cycles_once(2), 2u);
  // The second run adds nothing to the log; its cycle_completed is seen on the stream alone.
  EXPECT_EQ(logged_events(), first);

  EXPECT_EQ(sync("nope"), json_text("unknown target id `nope`"));

  // A folder at a provider copy's place.
  fs::remove(project / ".codex/agents/planner.toml");
  // A folder is used because a file cannot be renamed over a folder whatever rights the user has,
  // while a read-only file would not stop a test that runs as root.
  fs::create_directories(project / ".codex/agents/planner.toml");
  // The closing quote in the needle pins the end of the summary, so a further part after the
  // failed copy would not match.
  EXPECT_THAT(sync(id), ::testing::HasSubstr(" in place, 1 copy failed\""));
  EXPECT_EQ(cycles_once(3), 3u);

  fs::remove_all(project);
  EXPECT_EQ(sync(id), json_text("the target folder no longer exists on disk — remove the target or reconfigure its "
                                "path"));
}

// Covers the single-artifact push where it must hold back: kinds without copies, bad or unknown
// ids, drafts and "Pause all". It ends with two targets of which one cannot be written. Both
// targets get a full sync first, so each later check starts from copies with known text.
TEST_F(SyncTargetOverTheBridge, APushHonoursKindsDraftsPauseAllAndFailsOneTargetAlone) {
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const std::string id = add_project();
  const fs::path first = project;
  // add_project() reads this member, so it is moved to the second folder for one call and then set
  // back. From there on `project` means the first target, and the second is reached through
  // work.path().
  project = work.path() / "second";
  fs::create_directories(project);
  const std::string other = add_project();
  project = first;
  ASSERT_THAT(sync(id), StartsWith(kSynced));
  ASSERT_THAT(sync(other), StartsWith(kSynced));
  ASSERT_THAT(sync("global-auto"), StartsWith(kSynced));
  // Opened after the first syncs on purpose: each of them reports its own push of the planner
  // agent, which would spoil the counts of exactly one below.
  EventStreamReader stream(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(stream.wait_for(": ready")) << stream.received();

  EXPECT_EQ(call("sync_push_artifact", R"({"id":{"kind":"prompt","slug":"p"}})").body, "null");
  // The path is refused as built, with its "..", before the question whether such a memory exists
  // comes up.
  EXPECT_EQ(call("sync_push_artifact", R"({"id":{"kind":"memory","context":{"kind":"named","slug":"team"},)"
                                       R"("subpath":"../x"}})")
                .body,
            json_text("artifact path escapes the data folder: contexts/team/memories/../x/AGENTS.md"));
  // An id nothing was saved under is refused, of every kind.
  for (const auto& [unknown, path] : {
           // Each pair gives an id and the file it stands for, which the answer must name. The
           // second has a known slug in an unknown context, so the context counts as well.
           std::pair{R"({"kind":"skill","context":{"kind":"named","slug":"team"},"slug":"ghost"})",
                     "contexts/team/skills/ghost/SKILL.md"},
           std::pair{R"({"kind":"agent","context":{"kind":"named","slug":"nowhere"},"slug":"planner"})",
                     "contexts/nowhere/agents/planner.md"},
           std::pair{R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":"docs"})",
                     "contexts/team/memories/docs/AGENTS.md"},
           std::pair{R"({"kind":"prompt","slug":"ghost"})", "prompts/ghost.md"},
       }) {
    SCOPED_TRACE(unknown);
    const HttpReply reply = call("sync_push_artifact", std::string(R"({"id":)") + unknown + "}");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, json_text(std::string("artifact not found: ") + path));
  }

  // A draft writes nothing.
  const std::string drafted = "---\nname: commit\ndescription: d\ndraft: true\n---\nDraft body\n";
  save(kTeamCommand, drafted);
  // A draft is no error: the push answers "null" as usual, and the copy keeps the text of the last
  // version that was not a draft.
  EXPECT_EQ(call("sync_push_artifact", R"({"id":)" + kTeamCommand + "}").body, "null");
  EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), front("commit"));

  // Under "Pause all" nothing is written, and "Sync now" says why it does not run.
  ASSERT_EQ(call("pause_all").body, "null");
  EXPECT_EQ(sync(id), json_text("Sync is paused for every target; resume it to sync this target"));
  // This edit reaches the clone but no copy. It is still the saved text after the resume, so the
  // push further down delivers "Paused edit" to the second target.
  save(kTeamAgent, front("planner", "Paused edit\n"));
  EXPECT_EQ(call("sync_push_artifact", R"({"id":)" + kTeamAgent + "}").body, "null");
  EXPECT_EQ(read_file(project / ".claude/agents/planner.md"), front("planner"));
  ASSERT_EQ(call("resume_all").body, "null");

  // A folder at one target's copy place fails that target alone; the status turns failed.
  const std::string status_before = call("sync_status", R"({"context":"team"})").body;
  // Makes sure no row is failed yet, so that the failed state found at the end comes from the
  // blocked copy.
  EXPECT_NE(status_before.find(R"("state":"synced")"), std::string::npos) << status_before;
  EXPECT_EQ(status_before.find(R"("state":"failed")"), std::string::npos) << status_before;
  fs::remove(project / ".claude/agents/planner.md");
  fs::create_directories(project / ".claude/agents/planner.md");
  EXPECT_EQ(call("sync_push_artifact", R"({"id":)" + kTeamAgent + "}").body, "null");
  // Waits for the target that succeeds; the failure of the first target has to be in the stream by
  // then as well, because both are counted from one reading.
  ASSERT_TRUE(stream.wait_for(R"({"kind":"pushed","target_id":)" + json_text(other))) << stream.received();
  const std::vector<std::string> sent = sync_events(stream.received());
  EXPECT_EQ(count(sent, R"({"kind":"push_failed","target_id":)" + json_text(id) + R"(,"artifact_id":)" + kTeamAgent),
            1u);
  EXPECT_EQ(count(sent, R"({"kind":"pushed","target_id":)" + json_text(other) + R"(,"artifact_id":)" + kTeamAgent),
            1u);
  EXPECT_EQ(read_file(work.path() / "second/.claude/agents/planner.md"), front("planner", "Paused edit\n"));
  const std::string status = call("sync_status", R"({"context":"team"})").body;
  // The copy that failed to be replaced is still the one written before.
  EXPECT_NE(status.find(R"({"target_id":)" + json_text(id) + R"(,"artifact_id":)" + kTeamAgent +
                        R"(,"state":"failed","copy_in_place":true})"),
            std::string::npos)
      << status;
}

// One of each shape a team's corpus holds that the sync refuses: every other copy is
// written, the run answers a partial result naming them, the import test lists the same
// files, and their events and log entries carry the finding's text, not transient.
TEST_F(SyncTargetOverTheBridge, RefusedSourcesAreNamedAlikeEverywhereAndEveryOtherCopyIsWritten) {
  const fs::path team = clone / "contexts/team";
  // The rows stand in the order the answers must have: agents before commands, then by slug.
  // Results are compared index by index, so a new row has to go in its sorted place. `finding` is
  // a part of the expected reason, not the whole text.
  const struct {
    std::string file;
    std::string text;
    std::string kind;
    std::string slug;
    std::string finding;
  } refused[] = {
      {"agents/lister.md", "---\nname: lister\ndescription: d\ntools:\n  - Read\n  - Write\n---\nBody\n", "agent",
       "lister", "invalid type"},
      {"agents/pink.md", "---\nname: pink\ndescription: d\ncolor: magenta\n---\nBody\n", "agent", "pink", "color"},
      {"commands/bare.md", "Just run it\n", "command", "bare", "frontmatter fence"},
      {"commands/nodesc.md", "---\nargument-hint: x\n---\nRun\n", "command", "nodesc", "missing field `description`"},
      {"commands/tagged.md", "---\ndescription: d\ntags: [a, b, c]\n---\nRun\n", "command", "tagged", "tags are allowed (found 3)"},
  };
  // Written straight into the clone's folders and not through save, so the sync meets them as
  // files that are simply there.
  for (const auto& source : refused) write_file(team / source.file, source.text);
  // Builds the id with kind first, while parsed values are written in byte order; comparisons
  // therefore pass it through normal().
  const auto id_of = [](const auto& source) {
    return R"({"kind":")" + source.kind + R"(","context":{"kind":"named","slug":"team"},"slug":")" + source.slug + "\"}";
  };
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const std::string id = add_project();

  const std::string answer = sync(id);
  auto report = veltrix::json::parse(answer);
  ASSERT_TRUE(report && report->is_object()) << answer;
  // The summary must repeat the report's own numbers, so the expected text is built from them. The
  // cast to int is needed because std::to_string on a double would give "8.000000" for 8.
  EXPECT_EQ(report->as_object().find("summary")->as_string(),
            "Synced " + project.string() + ": " +
                std::to_string(static_cast<int>(report->as_object().find("copies_written")->number_as_f64())) +
                " copies written, " +
                std::to_string(static_cast<int>(report->as_object().find("copies_in_place")->number_as_f64())) +
                " in place, 5 sources not deployable");
  const auto& rows = report->as_object().find("not_deployable")->as_array();
  ASSERT_EQ(rows.size(), std::size(refused)) << answer;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(refused[i].file);
    EXPECT_EQ(normal(veltrix::json::write_compact(*rows[i].as_object().find("artifact_id"))), normal(id_of(refused[i])));
    EXPECT_NE(rows[i].as_object().find("reason")->as_string().find(refused[i].finding), std::string::npos) << answer;
    EXPECT_FALSE(fs::exists(project / ".claude" / refused[i].file));
  }
  for (const char* file : {".claude/skills/rev/SKILL.md", ".claude/commands/commit.md", ".claude/agents/planner.md",
                           ".agents/skills/rev/SKILL.md", ".codex/agents/planner.toml"}) {
    EXPECT_TRUE(fs::is_regular_file(project / file)) << file;
  }

  // The import test answers the same files.
  const std::string listed = call("list_invalid_imports").body;
  auto invalid = veltrix::json::parse(listed);
  ASSERT_TRUE(invalid && invalid->is_array()) << listed;
  std::vector<std::string> listed_ids;
  for (const auto& row : invalid->as_array()) {
    listed_ids.push_back(veltrix::json::write_compact(*row.as_object().find("artifact_id")));
  }
  std::vector<std::string> refused_ids;
  for (const auto& source : refused) refused_ids.push_back(normal(id_of(source)));
  // The call takes no context, so equality also shows that nothing else in the clone is reported
  // as invalid.
  EXPECT_EQ(listed_ids, refused_ids) << listed;

  // The log keeps each refusal with the finding's text, never as a passing failure.
  std::size_t failures = 0;
  for (const std::string& event : logged_events()) {
    if (event.find(R"("kind":"push_failed")") == std::string::npos) continue;
    ++failures;
    EXPECT_NE(event.find(R"("transient":false)"), std::string::npos) << event;
    EXPECT_NE(event.find(R"("not_deployable":true)"), std::string::npos) << event;
  }
  // One entry per source, not per layout: a refused agent would have gone to several layouts, yet
  // it is logged once.
  EXPECT_EQ(failures, std::size(refused));
  const std::string status = call("sync_status", R"({"context":"team"})").body;
  EXPECT_NE(status.find(R"("state":"not_deployable")"), std::string::npos) << status;
  EXPECT_EQ(status.find(R"("state":"failed")"), std::string::npos) << status;
}

// A skill's executable script keeps its bits in the Claude, Codex and Antigravity
// layouts, and a change of the mode alone reaches the copies.
TEST_F(SyncTargetOverTheBridge, AnExecutableScriptStaysExecutableInEveryLayout) {
  const fs::path script = clone / "contexts/global/skills/s/scripts/run.sh";
  write_file(script, "#!/bin/sh\necho hi\n");
  // Replaces the whole mode, so the result does not depend on the umask the file was created
  // under.
  fs::permissions(script, fs::perms(0755), fs::perm_options::replace);
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const fs::path home = bridge->home();
  const fs::path copies[] = {home / ".claude/skills/s/scripts/run.sh", home / ".agents/skills/s/scripts/run.sh",
                             home / ".gemini/config/skills/s/scripts/run.sh"};
  // Keeps the nine permission bits. The checks mask them further with 0111, so they say nothing
  // about the read and write bits of a copy.
  const auto mode = [](const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()) & 0777u; };
  ASSERT_THAT(sync("global-auto"), StartsWith(kSynced));
  for (const fs::path& copy : copies) EXPECT_EQ(mode(copy) & 0111u, 0111u) << copy;

  // The script's bytes stay the same from here on, so a run that compared contents alone would
  // find nothing to do and leave the copies executable.
  fs::permissions(script, fs::perms(0644), fs::perm_options::replace);
  ASSERT_THAT(sync("global-auto"), StartsWith(kSynced));
  for (const fs::path& copy : copies) EXPECT_EQ(mode(copy) & 0111u, 0u) << copy;
  fs::permissions(script, fs::perms(0750), fs::perm_options::replace);
  ASSERT_THAT(sync("global-auto"), StartsWith(kSynced));
  // 0750 & 0111 is 0110: owner and group may execute, others may not. The copies must follow each
  // execute bit, not just whether the script is executable at all.
  for (const fs::path& copy : copies) EXPECT_EQ(mode(copy) & 0111u, 0110u) << copy;
  EXPECT_EQ(read_file(copies[0]), "#!/bin/sh\necho hi\n");
}

// A `.claude` link that leads into the system's folders or the clone, and a target
// stored under /proc: Sync now writes nothing there and answers why.
TEST_F(SyncTargetOverTheBridge, NothingIsWrittenWhereALinkOrAStoredPathLeadsOutOfBoundsAndTheAnswerSaysWhy) {
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const std::string id = add_project();
  // "/proc/self" means whichever process resolves it. The bridge follows the link, so the place to
  // watch is the bridge's working directory, found through its pid, and not the test's own.
  const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(bridge->pid()) + "/cwd");
  const std::string clone_status = repos.git(clone, {"status", "--porcelain", "--untracked-files=all"});
  const std::string system = "a folder of /proc, /sys or /dev cannot be a sync target";
  const std::string in_clone = "the data folder and the folders inside it cannot be sync targets";
  // What a run would make at the top of a folder: the layouts' own folders.
  const auto made = [](const fs::path& folder) {
    std::vector<std::string> out;
    // symlink_status does not follow links, so a dangling link left under one of these names
    // counts as made too.
    for (const char* name : {"agents", "commands", "skills", "CLAUDE.md"}) {
      if (fs::exists(fs::symlink_status(folder / name))) out.emplace_back(name);
    }
    return out;
  };
  // `link` is what .claude points to, and `landing` is the folder where writes through it would
  // arrive. They differ for /proc/self/cwd, which has to be resolved for the bridge's process.
  const struct {
    fs::path link;
    fs::path landing;
    std::string why;
  } cases[] = {
      {"/proc/self/cwd", cwd, system},
      {"/dev/shm", "/dev/shm", system},
      {clone / "contexts/global", clone / "contexts/global", in_clone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.string());
    // Removes the link itself and not the folder it leads to; in the first round there is nothing
    // to remove, which is no error.
    fs::remove(project / ".claude");
    fs::create_directory_symlink(c.link, project / ".claude");
    // Compared before and after, because a landing folder may hold such names already:
    // contexts/global has agents, commands and skills from the start. Changes inside those are
    // caught by the clone's git status after the loop.
    const std::vector<std::string> before = made(c.landing);
    const std::string answer = sync(id);
    EXPECT_THAT(answer, ::testing::HasSubstr(c.why));
    EXPECT_THAT(answer, ::testing::HasSubstr((project / ".claude").string()));
    EXPECT_EQ(made(c.landing), before);
    // Just .claude leads out of bounds, yet the other layouts are not written either: the run is
    // refused as a whole.
    EXPECT_FALSE(fs::exists(project / ".codex"));
    EXPECT_FALSE(fs::exists(project / ".agents"));
  }
  EXPECT_EQ(repos.git(clone, {"status", "--porcelain", "--untracked-files=all"}), clone_status);

  // Stored before the rule, the target is paused at start, and Sync now refuses it too.
  fs::remove(project / ".claude");
  const std::vector<std::string> before = made(cwd);
  // Puts the target into the store by hand, past the checks of add_target. The restart that
  // follows makes the bridge read the file.
  write_file(bridge->config_folder() / "sync-targets.json",
             R"({"_veltrix_store_version":1,"targets":{"by_context":{"team":[{"id":"proc","path":"/proc/self/cwd",)"
             R"("label":null,"added_at":"2026-01-01T00:00:00Z"}]}}})");
  bridge->restart();
  context = bridge->context();
  EXPECT_THAT(sync("proc"), ::testing::HasSubstr(system));
  EXPECT_EQ(made(cwd), before);
  // The restarted bridge has a new pid, so its working directory is looked up again and checked
  // beside the old one.
  EXPECT_EQ(made(fs::read_symlink("/proc/" + std::to_string(bridge->pid()) + "/cwd")), before);
}

// Every answer of Sync now tells the target's whole state with a refused source among
// its context's: the first call, a second one with nothing to do, one after a restart,
// the home target's, and one with a copy that cannot be written.
TEST_F(SyncTargetOverTheBridge, EveryAnswerTellsTheCopiesTheRefusalsAndTheFailures) {
  // One invalid command in each context, so the project and the home target should both report
  // exactly one refusal.
  write_file(clone / "contexts/team/commands/bare.md", "Just run it\n");
  write_file(clone / "contexts/global/commands/bare.md", "Just run it\n");
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const std::string id = add_project();
  struct Answer {
    std::string summary;
    double written = 0;
    double in_place = 0;
    std::vector<std::string> refused;  // "<slug>: <reason>"
    std::vector<std::string> failed;
  };
  // Runs a sync and flattens its report for the checks below. An answer that is no object fails
  // the test and gives an empty Answer, so the checks after it fail too instead of reading a
  // missing value.
  const auto answer = [&](const std::string& target) {
    const std::string body = sync(target);
    auto value = veltrix::json::parse(body);
    EXPECT_TRUE(value && value->is_object()) << body;
    Answer out;
    if (!value || !value->is_object()) return out;
    const auto& report = value->as_object();
    out.summary = report.find("summary")->as_string();
    out.written = report.find("copies_written")->number_as_f64();
    out.in_place = report.find("copies_in_place")->number_as_f64();
    for (const auto& row : report.find("not_deployable")->as_array()) {
      out.refused.push_back(row.as_object().find("artifact_id")->as_object().find("slug")->as_string() + ": " +
                            row.as_object().find("reason")->as_string());
    }
    for (const auto& row : report.find("failed")->as_array()) out.failed.push_back(row.as_object().find("reason")->as_string());
    return out;
  };
  const std::string never = "bare: The source is invalid and was never deployed here: ";
  // The prefix ties the refusal to the slug "bare" and to a source that has no earlier copy here;
  // the second search makes sure that the actual finding is told as well.
  const auto names_refusal = [&](const Answer& a) {
    return a.refused.size() == 1 && a.refused[0].starts_with(never) &&
           a.refused[0].find("frontmatter fence") != std::string::npos;
  };
  const std::string shown = project.string();
  // Rebuilds the expected summary. The singular is for exactly one: 0 gives "0 copies written", 1
  // gives "1 copy written", 2 gives "2 copies written". `rest` brings its own leading comma.
  const auto summary = [](const std::string& target, double written, double in_place, std::string_view rest) {
    const auto n = static_cast<long long>(written);
    return "Synced " + target + ": " + std::to_string(n) + (n == 1 ? " copy" : " copies") + " written, " +
           std::to_string(static_cast<long long>(in_place)) + " in place" + std::string(rest);
  };

  const Answer first = answer(id);
  EXPECT_GT(first.written, 0);
  // Copies in place include those just written: the second run writes 0 and still reports the same
  // number in place as the first.
  EXPECT_GE(first.in_place, first.written);
  EXPECT_TRUE(names_refusal(first)) << ::testing::PrintToString(first.refused);
  EXPECT_EQ(first.summary, summary(shown, first.written, first.in_place, ", 1 source not deployable"));

  const Answer second = answer(id);
  EXPECT_EQ(second.written, 0);
  EXPECT_EQ(second.in_place, first.in_place);
  EXPECT_TRUE(names_refusal(second)) << ::testing::PrintToString(second.refused);
  EXPECT_EQ(second.summary, summary(shown, 0, first.in_place, ", 1 source not deployable"));

  bridge->restart();
  context = bridge->context();
  const Answer restarted = answer(id);
  // Nothing is written again after the restart, so what the bridge knows about its copies outlives
  // the process, and the refusal is still told.
  EXPECT_EQ(restarted.written, 0);
  EXPECT_EQ(restarted.in_place, first.in_place);
  EXPECT_TRUE(names_refusal(restarted)) << ::testing::PrintToString(restarted.refused);

  const Answer home = answer("global-auto");
  EXPECT_GT(home.written, 0);
  EXPECT_TRUE(names_refusal(home)) << ::testing::PrintToString(home.refused);
  EXPECT_EQ(home.summary, summary(bridge->home().string(), home.written, home.in_place, ", 1 source not deployable"));
  EXPECT_EQ(answer("global-auto").written, 0);

  // A folder at a provider copy's place: the copy fails, with its reason, beside the rest.
  fs::remove(project / ".codex/agents/planner.toml");
  fs::create_directories(project / ".codex/agents/planner.toml");
  const Answer failing = answer(id);
  EXPECT_TRUE(names_refusal(failing)) << ::testing::PrintToString(failing.refused);
  // Fatal, because the next line reads the first element.
  ASSERT_EQ(failing.failed.size(), 1u) << failing.summary;
  EXPECT_FALSE(failing.failed[0].empty());
  EXPECT_EQ(failing.summary, summary(shown, failing.written, failing.in_place,
                                     ", 1 source not deployable, 1 copy failed"));
}

}  // namespace
}  // namespace veltrix_bridge::testing
