// Targets of one context on one folder: which one a cycle keeps, and the notices, once
// per episode, for real folders reached through a symbolic link.
#include "app/sync/target_dedup.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/runtime.hpp"
#include "app/sync/sync_events_fixture.hpp"

namespace veltrix_lib::sync::target_dedup {
namespace {

namespace fs = std::filesystem;
using polling::PollTarget;
using polling::WorkMap;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each expected pair is (kept, dropped) at the moment of one comparison. In "three", B (March)
// loses to A (February), then the older C (January) displaces A, giving {A,B} and {C,A}: A is
// first the kept one and then the dropped one, so a pair does not name the final winner.
TEST(FindDuplicateTargets, TheOlderOrTheUndatedOrTheEarlierIsKept) {
  const auto at = [](const char* text) { return std::optional<std::string>(text); };
  struct Case {
    std::string name;
    std::vector<DedupItem> items;
    Pairs pairs;
  };
  // Equal times fall back to list order, an item without a time beats a dated one, and "/f" and
  // "/F" count as two folders because the paths are compared by case.
  const Case cases[] = {
      {"later dropped",
       {{"a", "/f", at("2024-01-01T00:00:00Z")}, {"b", "/f", at("2024-02-01T00:00:00Z")}},
       {{"a", "b"}}},
      {"earlier second",
       {{"a", "/f", at("2024-02-01T00:00:00Z")}, {"b", "/f", at("2024-01-01T00:00:00Z")}},
       {{"b", "a"}}},
      {"same time", {{"a", "/f", at("x")}, {"b", "/f", at("x")}}, {{"a", "b"}}},
      {"undated kept", {{"a", "/f", at("2024-01-01T00:00:00Z")}, {"b", "/f", std::nullopt}}, {{"b", "a"}}},
      {"other folder", {{"a", "/f", at("x")}, {"b", "/F", at("x")}}, {}},
      {"three",
       {{"A", "/f", at("2024-02-01T00:00:00Z")},
        {"B", "/f", at("2024-03-01T00:00:00Z")},
        {"C", "/f", at("2024-01-01T00:00:00Z")}},
       {{"A", "B"}, {"C", "A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_duplicate_targets(c.items), c.pairs);
  }
}

class Dedup : public testing::SyncEventsTest {
 protected:
  // The links give one folder three spellings, so a comparison of the written paths alone would
  // find no duplicate. The runtime must be managed here, since the tests dereference the
  // application's state for it.
  void SetUp() override {
    manage_runtime();
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    fs::create_directory_symlink(dir / "real", dir / "again");
  }
  PollTarget target(std::string id, const fs::path& path, std::string added_at) {
    return {std::move(id), path, {}, std::move(added_at)};
  }
  // A context missing from the map makes at() throw, so a pass that dropped a whole context fails
  // the test instead of looking like an empty list.
  std::vector<std::string> ids(const WorkMap& work, const std::string& context) {
    std::vector<std::string> out;
    for (const PollTarget& t : work.at(context)) out.push_back(t.id);
    return out;
  }
  // The text is compared whole, so member order counts. The path is the canonical one, whichever
  // link the dropped target was added through.
  std::string deduped(const std::string& kept, const std::string& dropped) {
    return R"({"kind":"target_deduped","kept_target_id":")" + kept + R"(","dropped_target_id":")" + dropped +
           R"(","canonical_path":)" + "\"" + fs::canonical(dir / "real").string() + "\"}";
  }
  std::vector<std::string> payloads() {
    std::vector<std::string> out;
    for (const std::string& json : sent()) {
      // The 10 skips the characters of "payload": itself. The cut stops one short of the end to
      // leave out the envelope's closing brace, which holds only while the payload is the last
      // member.
      const auto at = json.find(R"("payload":)") + 10;
      out.push_back(json.substr(at, json.size() - at - 1));
    }
    return out;
  }
};

TEST_F(Dedup, TheLaterIsLeftOutOfEveryCycleAndReportedOncePerEpisode) {
  // Built anew for each cycle because dedup_targets removes entries from the map it is given.
  // "beta" reaches the same folder through another link and must stay: duplicates count only
  // within one context.
  const auto work_of = [&] {
    return WorkMap{{"acme",
                    {target("old", dir / "real", "2024-01-01T00:00:00Z"),
                     target("new", dir / "link", "2024-02-01T00:00:00Z")}},
                   {"beta", {target("other", dir / "again", "2024-03-01T00:00:00Z")}}};
  };
  WorkMap work = work_of();
  dedup_targets(app(), *app().state<ManagedSyncRuntime>(), work);
  EXPECT_EQ(ids(work, "acme"), std::vector<std::string>{"old"});
  EXPECT_EQ(ids(work, "beta"), std::vector<std::string>{"other"});
  EXPECT_EQ(payloads(), std::vector<std::string>{deduped("old", "new")});

  // The second cycle starts with the duplicate present again: it is dropped again, but the event
  // count stays at one.
  work = work_of();
  dedup_targets(app(), *app().state<ManagedSyncRuntime>(), work);
  EXPECT_EQ(ids(work, "acme"), std::vector<std::string>{"old"});
  EXPECT_EQ(sent().size(), 1u);

  // Gone for one cycle, the duplicate is a new episode when it comes back.
  work = WorkMap{{"acme", {target("old", dir / "real", "2024-01-01T00:00:00Z")}}};
  // This cycle sees no duplicate, which ends the episode; without it the next call would send
  // nothing. The payloads below are cumulative, hence two equal entries.
  dedup_targets(app(), *app().state<ManagedSyncRuntime>(), work);
  work = work_of();
  dedup_targets(app(), *app().state<ManagedSyncRuntime>(), work);
  EXPECT_EQ(payloads(), (std::vector<std::string>{deduped("old", "new"), deduped("old", "new")}));
}

// Listed in the order A, B, C, so the kept target changes midway: A drops B, then C drops A. Both
// events are sent although A itself does not stay.
TEST_F(Dedup, ThreeOnOneFolderGiveTwoEventsAndOnlyTheOldestSyncs) {
  WorkMap work{{"acme",
                {target("A", dir / "real", "2024-02-01T00:00:00Z"), target("B", dir / "link", "2024-03-01T00:00:00Z"),
                 target("C", dir / "again", "2024-01-01T00:00:00Z")}}};
  dedup_targets(app(), *app().state<ManagedSyncRuntime>(), work);
  EXPECT_EQ(ids(work, "acme"), std::vector<std::string>{"C"});
  EXPECT_EQ(payloads(), (std::vector<std::string>{deduped("A", "B"), deduped("C", "A")}));
}

TEST_F(Dedup, APoisonedRuntimeSendsNothingButStillDrops) {
  WorkMap work{{"acme",
                {target("old", dir / "real", "2024-01-01T00:00:00Z"),
                 target("new", dir / "link", "2024-02-01T00:00:00Z")}}};
  // Dropping must not depend on a usable runtime, or two targets would go on to write the same
  // folder; only the notice is given up.
  veltrix_lib::testing::poison(*app().state<ManagedSyncRuntime>());
  dedup_targets(app(), *app().state<ManagedSyncRuntime>(), work);
  EXPECT_EQ(ids(work, "acme"), std::vector<std::string>{"old"});
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace veltrix_lib::sync::target_dedup
