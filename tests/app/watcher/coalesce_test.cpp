// The coalescing step over synthetic times: maturity after 100 ms of quiet, the kind a
// path settles on, the path order of one round, bursts and their release, side-file
// kinds, and the wait deadline.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/watcher/coalesce.hpp"
#include "app/watcher/notify.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::watcher::coalesce {
namespace {

using namespace std::chrono_literals;
using event::ArtifactChangeKind;

// Drives the coalescing step on made-up times: changes enter through notify::record_pending_path
// and leave coalesce_watcher_events as events. run() replays a timeline of changes against a list
// of round times and renders each event as text with its round's time in front, so one string
// comparison checks moment, order and shape together. The table covers ordinary settling, the
// stream test a burst that is held open, and the last test compares next_deadline with the moments
// at which the step really has something to give.
constexpr auto C = ArtifactChangeKind::Created;
constexpr auto M = ArtifactChangeKind::Modified;
constexpr auto D = ArtifactChangeKind::Deleted;

// Times are offsets from this fixed point, so no result depends on the real clock. It lies 1000 s
// past the clock's epoch, so a default-constructed time_point never equals a test time.
const Clock::time_point t0 = Clock::time_point() + 1000s;

struct Change {
  // Offset from t0. A list must be in ascending order, because run() stops feeding at the first
  // change that is later than the round.
  std::chrono::milliseconds at;
  std::string path;
  // A table row without a kind means Modified.
  ArtifactChangeKind kind = M;
};

// Feeds the changes through the intake and runs a round at every `rounds` time; the
// events of all rounds, each as "<ms>: <json>".
std::vector<std::string> run(const std::vector<Change>& changes, const std::vector<std::chrono::milliseconds>& rounds,
                             CoalesceState* keep = nullptr) {
  CoalesceState local;
  CoalesceState& state = keep ? *keep : local;
  std::vector<std::string> sent;
  std::size_t next = 0;
  for (auto round : rounds) {
    // A change at exactly the round's time goes in before the round runs. In the first case the
    // write at 60 ms is known to round 60, so round 159 sees 99 ms of quiet and stays silent, and
    // round 160 sends.
    while (next < changes.size() && changes[next].at <= round) {
      notify::record_pending_path(state, {changes[next].path, t0 + changes[next].at, changes[next].kind});
      ++next;
    }
    // One round may give no event or several; several from one round carry the same time prefix.
    for (const auto& e : coalesce_watcher_events(state, t0 + round)) {
      sent.push_back(std::to_string(round.count()) + ": " + veltrix::record::to_json_text(e));
    }
  }
  return sent;
}

// The artifact is spliced in as finished JSON, such as the result of prompt(), while the kind is a
// bare word that gets its quotes here.
std::string single(std::string_view artifact, std::string_view kind) {
  return R"({"kind":"single","change":{"artifact":)" + std::string(artifact) + R"(,"kind":")" + std::string(kind) +
         "\"}}";
}
std::string prompt(std::string_view slug) { return R"({"kind":"prompt","slug":")" + std::string(slug) + "\"}"; }

// The end is included: every(50ms, 300ms) gives seven rounds, 0 to 300. The step limits how
// exactly a release shows: something due at 140 ms appears at 150 with 50 ms steps, which is why
// the registry case uses 20 ms.
std::vector<std::chrono::milliseconds> every(std::chrono::milliseconds step, std::chrono::milliseconds until) {
  std::vector<std::chrono::milliseconds> rounds;
  for (auto at = 0ms; at <= until; at += step) rounds.push_back(at);
  return rounds;
}

TEST(Coalesce, HowPendingPathsSettle) {
  struct Case {
    std::string name;
    std::vector<Change> changes;
    std::vector<std::chrono::milliseconds> rounds;
    std::vector<std::string> sent;
  };
  // Expected times come from the last write plus 100 ms: deleted at 0 and created at 20 gives 120.
  // A burst adds 500 ms of quiet after the round that opened it, so 0 + 100 + 500 = 600. In the
  // component-order case "a" goes before "a-b", although as plain bytes "a-b/" would sort before
  // "a/", since '-' is smaller than '/'.
  const Case cases[] = {
      {"one save matures 100 ms after its last write",
       {{0ms, "prompts/x.md"}, {60ms, "prompts/x.md"}},
       {60ms, 159ms, 160ms, 400ms},
       {"160: " + single(prompt("x"), "modified")}},
      {"created and written twice", {{0ms, "prompts/x.md", C}, {30ms, "prompts/x.md"}, {60ms, "prompts/x.md"}},
       every(10ms, 300ms), {"160: " + single(prompt("x"), "modified")}},
      {"deleted then created again", {{0ms, "prompts/x.md", D}, {20ms, "prompts/x.md", C}}, every(10ms, 300ms),
       {"120: " + single(prompt("x"), "modified")}},
      {"deleted alone", {{0ms, "prompts/x.md", D}}, every(10ms, 300ms), {"100: " + single(prompt("x"), "deleted")}},
      {"created alone", {{0ms, "prompts/x.md", C}}, every(50ms, 300ms), {"100: " + single(prompt("x"), "created")}},
      {"three in one round go in component order",
       {{0ms, "contexts/a-b/skills/s/SKILL.md"}, {0ms, "prompts/z.md"}, {0ms, "contexts/a/skills/s/SKILL.md"}},
       {100ms},
       {"100: " + single(R"({"kind":"skill","context":{"kind":"named","slug":"a"},"slug":"s"})", "modified"),
        "100: " + single(R"({"kind":"skill","context":{"kind":"named","slug":"a-b"},"slug":"s"})", "modified"),
        "100: " + single(prompt("z"), "modified")}},
      {"five in one round are one bulk 500 ms later",
       {{0ms, "prompts/a.md"}, {0ms, "prompts/b.md"}, {0ms, "prompts/c.md"}, {0ms, "prompts/d.md"},
        {0ms, "prompts/e.md", D}},
       every(50ms, 1000ms),
       {R"(600: {"kind":"bulk","changes":[{"artifact":)" + prompt("a") + R"(,"kind":"modified"},{"artifact":)" +
        prompt("b") + R"(,"kind":"modified"},{"artifact":)" + prompt("c") + R"(,"kind":"modified"},{"artifact":)" +
        prompt("d") + R"(,"kind":"modified"},{"artifact":)" + prompt("e") + R"(,"kind":"deleted"}]})"}},
      {"side files first, each once, slugs in byte order",
       {{0ms, "prompts/p.md"}, {0ms, "contexts/b/workflow-type.json"}, {0ms, "categories.yaml"},
        {0ms, "contexts/b/origins.yaml"}, {0ms, "contexts/a/workflow-type.json"}, {0ms, "workflow-type-denylist.yaml"},
        {0ms, "memory-meta.yaml"}, {0ms, "contexts/a/origins.yaml"}},
       {100ms},
       {R"(100: {"kind":"categories_registry"})", R"(100: {"kind":"memory_meta"})",
        R"(100: {"kind":"workflow_denylist"})", R"(100: {"kind":"workflow_type","context":"a"})",
        R"(100: {"kind":"workflow_type","context":"b"})", R"(100: {"kind":"context_origins","context":"a"})",
        R"(100: {"kind":"context_origins","context":"b"})", "100: " + single(prompt("p"), "modified")}},
      {"the registry changed three times in a second",
       {{0ms, "categories.yaml"}, {40ms, "categories.yaml"}, {400ms, "categories.yaml"}},
       every(20ms, 1000ms),
       {R"(140: {"kind":"categories_registry"})", R"(500: {"kind":"categories_registry"})"}},
      {"files that are neither side files nor artifacts",
       {{0ms, "contexts/a/deeper/workflow-type.json"}, {0ms, "README.md"}, {0ms, "contexts/workflow-type.json"},
        {0ms, "nested/categories.yaml"}},
       every(50ms, 300ms),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No state is passed in, so every case starts from an empty one and cannot inherit a burst
    // from the case before.
    EXPECT_EQ(run(c.changes, c.rounds), c.sent);
  }
}

TEST(Coalesce, ASteadyStreamKeepsABurstOpenUntilTwoSecondsThenSinglesAgain) {
  std::vector<Change> changes;
  // Five paths that mature together at 100 ms open the burst.
  for (char name = 'a'; name <= 'e'; ++name) changes.push_back({0ms, "prompts/" + std::string(1, name) + ".md"});
  // Path s<i> is written at i * 300 ms and matures 100 ms later, so the gaps stay below the 500 ms
  // of quiet that would close the burst early.
  for (int i = 1; i <= 12; ++i) changes.push_back({i * 300ms, "prompts/s" + std::to_string(i) + ".md"});
  const auto sent = run(changes, every(10ms, 4500ms));
  // Must stop the test here: sent[0] and begin() + 1 below need at least one event.
  ASSERT_FALSE(sent.empty());
  // Burst began at 100 ms; every change 300 ms apart keeps it open, so it goes at 2.1 s.
  EXPECT_TRUE(sent[0].starts_with("2100: {\"kind\":\"bulk\"")) << sent[0];
  // s6 is written at 1800 and matures at 1900, inside the burst. s7 is written at 2100, the very
  // round of the release, and has had no quiet yet, so it stays out.
  EXPECT_NE(sent[0].find(prompt("s6")), std::string::npos) << sent[0];
  EXPECT_EQ(sent[0].find(prompt("s7")), std::string::npos) << sent[0];
  const std::vector<std::string> after(sent.begin() + 1, sent.end());
  std::vector<std::string> singles;
  // With the burst gone, each late path is sent alone when it matures: s7 at 2200, s12 at 3700.
  // The rounds run on to 4500, so a stray event after the last one would show up too.
  for (int i = 7; i <= 12; ++i) {
    singles.push_back(std::to_string(i * 300 + 100) + ": " + single(prompt("s" + std::to_string(i)), "modified"));
  }
  EXPECT_EQ(after, singles);
}

TEST(Coalesce, TheWaitDeadline) {
  CoalesceState state;
  // Nothing pending and no burst: there is no moment to wait for.
  EXPECT_EQ(next_deadline(state), std::nullopt);
  notify::record_pending_path(state, {"prompts/a.md", t0, M});
  notify::record_pending_path(state, {"prompts/b.md", t0 + 30ms, M});
  // The earliest maturity counts: a.md at 100 ms, not b.md at 130 ms.
  EXPECT_EQ(next_deadline(state), t0 + 100ms);
  EXPECT_EQ(take_matured_paths(state, t0 + 99ms), std::vector<std::string>{});
  // Exactly 100 ms of quiet is enough, so b.md, written at 30, is in at 130.
  EXPECT_EQ(take_matured_paths(state, t0 + 130ms), (std::vector<std::string>{"prompts/a.md", "prompts/b.md"}));
  // Taking the matured paths only reads them; they leave the pending set in the full round that
  // follows.
  EXPECT_EQ(state.pending.size(), 2u);
  (void)coalesce_watcher_events(state, t0 + 130ms);
  EXPECT_EQ(next_deadline(state), std::nullopt);

  // A burst without pending paths waits for its release.
  for (char name = 'a'; name <= 'd'; ++name) {
    notify::record_pending_path(state, {"prompts/" + std::string(1, name) + ".md", t0 + 1s, M});
  }
  // Four paths in one round are already held back as a burst, where three in the table above went
  // out singly.
  EXPECT_TRUE(coalesce_watcher_events(state, t0 + 1100ms).empty());
  // The burst opened at 1100 ms and needs 500 ms of quiet. No path is pending any more, so this
  // deadline can come only from the burst itself.
  EXPECT_EQ(next_deadline(state), t0 + 1600ms);
  EXPECT_EQ(coalesce_watcher_events(state, t0 + 1600ms).size(), 1u);
  EXPECT_EQ(next_deadline(state), std::nullopt);
}

}  // namespace
}  // namespace veltrix_lib::watcher::coalesce
