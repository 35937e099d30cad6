// The sync poller inside the bridge, with no on-demand sync: accepting the ownership
// notice, adding a project target and editing a copy by hand each wake it, and the
// cycle they start lays out, or restores, the copies long before the 30-second period,
// its events arriving on `/events` before the cycle's `cycle_completed`. A saved and
// pushed skill or agent reaches its other layouts, and a draft leaves them, the same way.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

std::string front(const std::string& name) { return "---\nname: " + name + "\ndescription: d\n---\nBody\n"; }

// The file's text, or "" while it is missing.
std::string read_file_or_empty(const fs::path& path) { return fs::exists(path) ? read_file(path) : std::string(); }

class SyncPollerOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    clone = repos.published_clone({
        {"contexts/acme/skills/review/SKILL.md", front("review")},
        {"contexts/acme/commands/commit.md", front("commit")},
        {"contexts/acme/agents/planner.md", front("planner")},
        {"contexts/acme/memories/AGENTS.md", "# acme\n"},
        {"contexts/global/memories/AGENTS.md", "# everyone\n"},
    });
    start();
  }

  // Waits up to 10 s, well below the poller's period, for `done`.
  static bool soon(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // Adds `project` as a target of acme; its id, or empty (with the failure) when refused.
  std::string added_target_id(const fs::path& project) {
    const HttpReply added = call("add_target", R"({"context":"acme","path":)" + json_text(project.string()) + "}");
    EXPECT_EQ(added.status, 200) << added.body;
    auto value = veltrix::json::parse(added.body);
    if (added.status != 200 || !value || !value->is_object() || value->as_object().find("id") == nullptr) {
      ADD_FAILURE() << added.body;
      return {};
    }
    return value->as_object().find("id")->as_string();
  }
  // Whether `event` came, and a `cycle_completed` after it, among the frames from `from`.
  static bool followed_by_cycle_end(const std::string& received, std::size_t from, const std::string& event) {
    const auto at = received.find(event, from);
    return at != std::string::npos && received.find(R"("kind":"cycle_completed")", at) != std::string::npos;
  }
};

TEST_F(SyncPollerOverTheBridge, TheCyclesAWakeUpStartsLayOutAnAddedProjectAndRestoreAnOutsideEdit) {
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();
  const fs::path home_memory = bridge->home() / ".claude" / "CLAUDE.md";
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  ASSERT_TRUE(soon([&] { return fs::exists(home_memory); })) << events.received();
  EXPECT_EQ(read_file(home_memory), "# everyone\n");

  const fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project");
  const std::size_t before_add = events.received().size();
  const std::string id = added_target_id(project);
  ASSERT_FALSE(id.empty());
  const std::string pushed = R"("kind":"pushed","target_id":")" + id + "\"";
  ASSERT_TRUE(soon([&] { return followed_by_cycle_end(events.received(), before_add, pushed); }))
      << events.received();
  for (const char* path : {".claude/skills/review/SKILL.md", ".claude/commands/commit.md", ".claude/agents/planner.md",
                           ".agents/skills/review/SKILL.md", ".codex/agents/planner.toml", "AGENTS.md", "CLAUDE.md"}) {
    EXPECT_TRUE(fs::exists(project / path)) << path;
  }
  EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), front("commit"));

  // The watcher's wake-up: the copy is restored by the next cycle, not after 30 s. The
  // edit comes once the cycle's own write has left the register of self-writes (2 s).
  std::this_thread::sleep_for(3s);
  const std::size_t before_edit = events.received().size();
  write_file(project / ".claude/commands/commit.md", "edited by hand\n");
  ASSERT_TRUE(soon([&] {
    return fs::exists(project / ".claude/commands/commit.md") &&
           read_file(project / ".claude/commands/commit.md") == front("commit") &&
           followed_by_cycle_end(events.received(), before_edit, pushed);
  })) << events.received();

  // Saved and pushed, the skill's and the agent's copies of the other layouts follow in
  // the cycle the push woke; the push itself writes only the Claude layout.
  const std::string skill = R"({"kind":"skill","context":{"kind":"named","slug":"acme"},"slug":"review"})";
  const std::string agent = R"({"kind":"agent","context":{"kind":"named","slug":"acme"},"slug":"planner"})";
  const std::string skill_text = "---\nname: review\ndescription: d\n---\nReviewed body\n";
  const std::size_t before_push = events.received().size();
  save(skill, skill_text);
  ASSERT_EQ(call("sync_push_artifact", R"({"id":)" + skill + "}").body, "null");
  save(agent, "---\nname: planner\ndescription: d\n---\nPlanned body\n");
  ASSERT_EQ(call("sync_push_artifact", R"({"id":)" + agent + "}").body, "null");
  ASSERT_TRUE(soon([&] {
    return read_file(project / ".agents/skills/review/SKILL.md") == skill_text &&
           read_file(project / ".codex/agents/planner.toml").find("Planned body") != std::string::npos &&
           followed_by_cycle_end(events.received(), before_push, pushed);
  })) << events.received();

  // A skill saved as a draft and pushed leaves both layouts in the cycle it woke.
  const std::size_t before_draft = events.received().size();
  save(skill, "---\nname: review\ndescription: d\ndraft: true\n---\nDraft body\n");
  ASSERT_EQ(call("sync_push_artifact", R"({"id":)" + skill + "}").body, "null");
  const std::string undeployed = R"("kind":"undeployed_draft","target_id":")" + id + "\"";
  ASSERT_TRUE(soon([&] {
    return !fs::exists(project / ".claude/skills/review") && !fs::exists(project / ".agents/skills/review") &&
           followed_by_cycle_end(events.received(), before_draft, undeployed);
  })) << events.received();

  const HttpReply log = call("get_sync_log", R"({"context":"acme"})");
  ASSERT_EQ(log.status, 200);
  EXPECT_NE(log.body.find(pushed), std::string::npos) << log.body;
  EXPECT_NE(log.body.find(undeployed), std::string::npos) << log.body;
  EXPECT_EQ(log.body.find("cycle_completed"), std::string::npos) << log.body;
}

// An edit of a source made outside the application, in the data folder, wakes the poller
// through the watcher: it reaches the target within 2 s with the period at its 30 s
// default, and a burst of 50 edits costs a few cycles, not one each.
TEST_F(SyncPollerOverTheBridge, AnOutsideEditOfASourceReachesTheTargetsAtOnce) {
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project");
  const HttpReply added = call("add_target", R"({"context":"acme","path":)" + json_text(project.string()) + "}");
  ASSERT_EQ(added.status, 200) << added.body;
  const fs::path copy = project / ".claude/commands/commit.md";
  ASSERT_TRUE(soon([&] { return fs::exists(copy); })) << events.received();
  // Past the register of the first layout's own writes.
  std::this_thread::sleep_for(3s);

  const fs::path source = clone / "contexts/acme/commands/commit.md";
  const std::string edited = "---\nname: commit\ndescription: d\n---\nEdited outside\n";
  const auto started = std::chrono::steady_clock::now();
  write_file(source, edited);
  ASSERT_TRUE(soon([&] { return fs::exists(copy) && read_file(copy) == edited; })) << events.received();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

  const auto cycles = [&] {
    std::size_t n = 0;
    const std::string received = events.received();
    for (std::size_t at = 0; (at = received.find(R"("kind":"cycle_completed")", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  std::this_thread::sleep_for(500ms);
  const std::size_t before = cycles();
  std::string last;
  for (int i = 0; i < 50; ++i) {
    last = "---\nname: commit\ndescription: d\n---\nBurst " + std::to_string(i) + "\n";
    write_file(source, last);
  }
  ASSERT_TRUE(soon([&] { return read_file(copy) == last; })) << events.received();
  std::this_thread::sleep_for(1s);
  EXPECT_LE(cycles() - before, 5u) << events.received();
}

// With the poller running, "Sync now" sent right after adding a target joins the target's
// first sync instead of writing its copies again, and so does a second "Sync now" sent
// beside the first: every copy is written once, and each answer counts the copies that
// sync wrote.
class SyncNowRightAfterAdding : public SyncPollerOverTheBridge, public ::testing::WithParamInterface<int> {};

TEST_P(SyncNowRightAfterAdding, WritesEachCopyOnceAndEveryRequestAnswers) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 150; ++i) {
    files["contexts/acme/commands/c" + std::to_string(i) + ".md"] = front("c" + std::to_string(i));
    files["contexts/acme/agents/a" + std::to_string(i) + ".md"] = front("a" + std::to_string(i));
  }
  files["contexts/acme/memories/AGENTS.md"] = "# acme\n";
  files["contexts/acme/commands/bare.md"] = "Just run it\n";  // refused: every answer names it
  clone = repos.published_clone(files, "many");
  start();
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project");
  const std::size_t before_add = events.received().size();
  const std::string id = added_target_id(project);
  ASSERT_FALSE(id.empty());
  std::vector<HttpReply> replies(static_cast<std::size_t>(GetParam()));
  {
    std::vector<std::jthread> senders;
    for (HttpReply& reply : replies) {
      senders.emplace_back([&] { reply = call("sync_target", R"({"targetId":)" + json_text(id) + "}"); });
    }
  }
  std::vector<double> written;
  for (const HttpReply& synced : replies) {
    ASSERT_EQ(synced.status, 200) << synced.body;
    auto answer = veltrix::json::parse(synced.body);
    ASSERT_TRUE(answer && answer->is_object()) << synced.body;
    written.push_back(answer->as_object().find("copies_written")->number_as_f64());
    const auto& refused = answer->as_object().find("not_deployable")->as_array();
    ASSERT_EQ(refused.size(), 1u) << synced.body;
    EXPECT_NE(refused[0].as_object().find("reason")->as_string().find("frontmatter fence"), std::string::npos)
        << synced.body;
    EXPECT_NE(answer->as_object().find("summary")->as_string().find(", 1 source not deployable"), std::string::npos)
        << synced.body;
  }

  // The cycle the run wakes ends the burst; a copy written twice would show as a second line.
  ASSERT_TRUE(soon([&] { return fs::exists(project / ".codex/agents/a149.toml"); })) << events.received();
  std::this_thread::sleep_for(2s);
  const std::string received = events.received().substr(before_add);
  std::map<std::string, int> lines;
  std::size_t pushed = 0;
  const std::string marker = R"({"kind":"pushed","target_id":")" + id + "\"";
  for (std::size_t at = 0; (at = received.find(marker, at)) != std::string::npos; ++at) {
    const std::size_t end = received.find('}', received.find(R"("provider":)", at));
    ++lines[received.substr(at, end - at)];
    ++pushed;
  }
  EXPECT_GE(pushed, 450u);  // 150 commands, 150 agents in three layouts
  for (const auto& [line, count] : lines) EXPECT_EQ(count, 1) << line;
  // The first sync outlasts the round trip of the next request by far, so they all met it.
  for (const double each : written) EXPECT_EQ(each, static_cast<double>(pushed));
}

INSTANTIATE_TEST_SUITE_P(Requests, SyncNowRightAfterAdding, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& requests) { return requests.param == 1 ? "One" : "TwoAtOnce"; });

// Written whole under a staging name and moved in, as the companion tool does.
void drop_request(const fs::path& inbox, const std::string& name, const std::string& text) {
  fs::create_directories(inbox);
  write_file(inbox / (name + ".staging"), text);
  fs::rename(inbox / (name + ".staging"), inbox / (name + ".json"));
}

TEST_F(SyncPollerOverTheBridge, TheRunningPollerAnswersTheCompanionToolsRegisterAndReleaseRequests) {
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();
  const fs::path worktree = repos.published_clone({{"README.md", "readme\n"}}, "worktree");
  drop_request(bridge->config_folder() / "target-requests", "r1",
               R"({"version":1,"id":"r1","kind":"register_target","context":"acme","path":)" +
                   json_text(worktree.string()) + R"(,"requested_at":"x"})");
  const fs::path answer = bridge->config_folder() / "target-requests" / "r1.done.json";
  ASSERT_TRUE(soon([&] { return fs::exists(answer); })) << events.received();
  EXPECT_NE(read_file(answer).find(R"("status": "registered")"), std::string::npos) << read_file(answer);
  EXPECT_TRUE(events.wait_for(R"("kind":"target_registered")")) << events.received();
  const HttpReply listed = call("list_targets", R"({"context":"acme"})");
  ASSERT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find(json_text(worktree.string())), std::string::npos) << listed.body;

  drop_request(bridge->config_folder() / "release-requests", "q1",
               R"({"version":1,"id":"q1","worktree_path":)" + json_text(worktree.string()) +
                   R"(,"requested_by":"someone","requested_at":"x"})");
  const fs::path released = bridge->config_folder() / "release-requests" / "q1.done.json";
  ASSERT_TRUE(soon([&] { return fs::exists(released); })) << events.received();
  EXPECT_NE(read_file(released).find(R"("status": "released")"), std::string::npos) << read_file(released);
  EXPECT_TRUE(events.wait_for(R"("kind":"target_released")")) << events.received();
  EXPECT_EQ(call("list_targets", R"({"context":"acme"})").body, "[]");
}

// A project whose `.claude` link leads to the bridge's working folder through /proc, to
// /dev/shm or into the clone: the cycles write no copy there, and each refused copy's
// failure says why.
TEST_F(SyncPollerOverTheBridge, TheCyclesWriteNothingWhereAClaudeLinkLeadsOutOfBounds) {
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(bridge->pid()) + "/cwd");
  const std::string clone_status = repos.git(clone, {"status", "--porcelain", "--untracked-files=all"});
  const auto made = [](const fs::path& folder) {
    std::vector<std::string> out;
    for (const char* name : {"agents", "commands", "skills"}) {
      if (fs::exists(fs::symlink_status(folder / name))) out.emplace_back(name);
    }
    return out;
  };
  const struct {
    std::string name;
    fs::path link;
    fs::path landing;
    std::string why;
  } cases[] = {
      {"cwd", "/proc/self/cwd", cwd, "a folder of /proc, /sys or /dev cannot be a sync target"},
      {"shm", "/dev/shm", "/dev/shm", "a folder of /proc, /sys or /dev cannot be a sync target"},
      {"clone", clone / "contexts/global", clone / "contexts/global",
       "the data folder and the folders inside it cannot be sync targets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project-" + c.name);
    fs::create_directory_symlink(c.link, project / ".claude");
    const std::vector<std::string> before = made(c.landing);
    const std::size_t from = events.received().size();
    const std::string id = added_target_id(project);
    ASSERT_FALSE(id.empty());
    // The refusal names the link and the rule it breaks.
    const std::string refused = R"("kind":"push_failed","target_id":")" + id + "\"";
    ASSERT_TRUE(soon([&] { return followed_by_cycle_end(events.received(), from, refused); })) << events.received();
    const std::string sent = events.received().substr(events.received().find(refused, from));
    EXPECT_NE(sent.find((project / ".claude").string() + " leads elsewhere: " + c.why), std::string::npos) << sent;
    EXPECT_EQ(made(c.landing), before);
    // The layouts of their own folders are the target's: they are written.
    EXPECT_TRUE(fs::exists(project / ".codex/agents/planner.toml"));
  }
  EXPECT_EQ(repos.git(clone, {"status", "--porcelain", "--untracked-files=all"}), clone_status);
}

// A target removed, or moved to another folder, while its first sync is under way: the
// copies that run wrote into the old folder are taken back, and the old folder gets no
// copy after; a moved target's new folder gets its copies.
TEST_F(SyncPollerOverTheBridge, ARemovalOrAMoveDuringTheFirstSyncLeavesNoCopyInTheOldFolder) {
  const fs::path marker = bridge->home() / "first-run-held";
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  // Regular files beside the repository's own.
  const auto copies = [](const fs::path& folder) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().filename() == ".git") {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && it->path().filename() != "README.md") out.push_back(it->path().string());
    }
    return out;
  };
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "removed");
    bridge->restart({.hold_first_run = marker});
    context = bridge->context();
    const fs::path old_folder = repos.published_clone({{"README.md", "readme\n"}}, moved ? "old-moved" : "old");
    const fs::path new_folder = repos.published_clone({{"README.md", "readme\n"}}, moved ? "new-moved" : "new");
    const std::string id = added_target_id(old_folder);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(soon([&] { return fs::exists(marker); }));
    // The run is under way: its provider layouts are written.
    EXPECT_TRUE(fs::exists(old_folder / ".codex/agents/planner.toml"));
    if (moved) {
      const HttpReply reply = call("reconfigure_target", R"({"targetId":)" + json_text(id) + R"(,"newPath":)" +
                                                             json_text(new_folder.string()) + "}");
      ASSERT_EQ(reply.status, 200) << reply.body;
    } else {
      ASSERT_EQ(call("remove_target", R"({"targetId":)" + json_text(id) + "}").body, "null");
    }
    fs::remove(marker);
    ASSERT_TRUE(soon([&] { return copies(old_folder).empty(); })) << ::testing::PrintToString(copies(old_folder));
    if (moved) {
      ASSERT_TRUE(soon([&] { return fs::exists(new_folder / ".claude/commands/commit.md"); }));
      EXPECT_TRUE(fs::exists(new_folder / ".codex/agents/planner.toml"));
    }
    // Nothing comes back with the cycle that follows.
    EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
    ASSERT_TRUE(events.wait_for(": ready")) << events.received();
    ASSERT_EQ(call("sync_push_artifact", R"({"id":{"kind":"command","context":{"kind":"named","slug":"acme"},)"
                                         R"("slug":"commit"}})").body,
              "null");
    ASSERT_TRUE(events.wait_for(R"("kind":"cycle_completed")")) << events.received();
    EXPECT_TRUE(copies(old_folder).empty()) << ::testing::PrintToString(copies(old_folder));
  }
}

// With the period at its 30 s default, each outside change reaches the target's copies
// within 2 s: a source written, created, renamed, deleted or given another mode, a hand
// edit of a copy in each layout, restored, and a pull that deletes a source (a delete
// still waits for its second sighting, which follows at once).
TEST_F(SyncPollerOverTheBridge, EveryOutsideChangeReachesTheTargetWithinTwoSeconds) {
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();
  ASSERT_EQ(call("accept_ownership_notice").status, 200);
  const fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project");
  ASSERT_FALSE(added_target_id(project).empty());
  const fs::path sources = clone / "contexts/acme";
  // Another clone of the team's repository, whose push the pull brings.
  std::string origin = repos.git(clone, {"remote", "get-url", "origin"});
  origin.erase(origin.find_last_not_of('\n') + 1);
  if (origin.starts_with("file://")) origin.erase(0, 7);
  const fs::path upstream = repos.clone(origin, "upstream");
  const auto mode = [](const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()) & 0111u; };
  const struct {
    std::string name;
    std::function<void()> change;
    std::function<bool()> reached;
  } cases[] = {
      {"write", [&] { write_file(sources / "commands/commit.md", front("commit") + "Written\n"); },
       [&] { return read_file_or_empty(project / ".claude/commands/commit.md") == front("commit") + "Written\n"; }},
      {"create", [&] { write_file(sources / "commands/fresh.md", front("fresh")); },
       [&] { return fs::exists(project / ".claude/commands/fresh.md"); }},
      {"rename", [&] { fs::rename(sources / "commands/fresh.md", sources / "commands/renamed.md"); },
       [&] { return fs::exists(project / ".claude/commands/renamed.md"); }},
      {"delete alone", [&] { fs::remove(sources / "commands/renamed.md"); },
       [&] { return !fs::exists(project / ".claude/commands/renamed.md"); }},
      {"chmod", [&] { fs::permissions(sources / "skills/review/SKILL.md", fs::perms(0755), fs::perm_options::replace); },
       [&] {
         return mode(project / ".claude/skills/review/SKILL.md") == 0111u &&
                mode(project / ".agents/skills/review/SKILL.md") == 0111u;
       }},
      {"hand edit of a Claude copy", [&] { write_file(project / ".claude/agents/planner.md", "by hand\n"); },
       [&] { return read_file_or_empty(project / ".claude/agents/planner.md") == front("planner"); }},
      {"hand edit of a Codex copy", [&] { write_file(project / ".codex/agents/planner.toml", "by hand\n"); },
       [&] { return read_file_or_empty(project / ".codex/agents/planner.toml").find("Body") != std::string::npos; }},
      {"hand edit of an Antigravity copy",
       [&] { write_file(project / ".agents/skills/review/SKILL.md", "by hand\n"); },
       [&] { return read_file_or_empty(project / ".agents/skills/review/SKILL.md") == front("review"); }},
      {"pull with a delete",
       [&] {
         repos.git(upstream, {"rm", "-q", "contexts/acme/agents/planner.md"});
         repos.git(upstream, {"commit", "-q", "-m", "drop the planner"});
         repos.git(upstream, {"push", "-q", "origin", "HEAD:main"});
         repos.git(clone, {"pull", "-q", "--ff-only", "origin", "main"});
       },
       [&] {
         return !fs::exists(project / ".claude/agents/planner.md") && !fs::exists(project / ".codex/agents/planner.toml");
       }},
  };
  ASSERT_TRUE(soon([&] { return fs::exists(project / ".codex/agents/planner.toml"); })) << events.received();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Past the register of the sync's own writes.
    std::this_thread::sleep_for(2500ms);
    const auto started = std::chrono::steady_clock::now();
    c.change();
    ASSERT_TRUE(soon(c.reached)) << events.received();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
}

}  // namespace
}  // namespace veltrix_bridge::testing
