// What a target holds of the provider copies, read beneath its root through no link
// and never opening a FIFO, and the classification of a plan against it.
#include "app/sync/provider_sync/classify.hpp"
#include "app/sync/provider_sync/observe.hpp"

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/content_hash.hpp"
#include "platform/file_descriptor.hpp"
#include "provider_fixture.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

using testing::agent_text;
using veltrix::sync::FileDivergence;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::SnapshotMap;
namespace fs = std::filesystem;

PlannedCopy planned(const std::string& place, const std::string& content) {
  return PlannedCopy{place, content, veltrix::file_hash_for_sync(content)};
}

class Observation : public testing::ProviderFixture {
 protected:
  Observation() {
    plan.planned.emplace("agents/reviewer.md", planned(".codex/agents/reviewer.toml", "name = \"reviewer\"\n"));
    plan.planned.emplace("memories/api/AGENTS.md", planned("api/AGENTS.md", "# API\n"));
  }
  ObservationMap observe(const KeySet& keys) {
    return observe_provider_copies(Provider::codex, plan, "acme", target, keys);
  }
  ProviderPlan plan;
};

TEST_F(Observation, ReadsPlannedAndRecordedCopiesAtTheirPlaces) {
  testing::write_file(target / ".codex/agents/reviewer.toml", "name = \"reviewer\"\r\n");
  testing::write_file(target / "api/AGENTS.md", "# API\n");
  testing::write_file(target / "old/AGENTS.md", "# Old\n");  // a recorded key no longer planned
  const ObservationMap copies = observe({"agents/reviewer.md", "memories/api/AGENTS.md", "memories/old/AGENTS.md",
                                         "commands/none.md"});
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies.at("agents/reviewer.md").hash, veltrix::file_hash_for_sync("name = \"reviewer\"\n"));
  EXPECT_EQ(copies.at("memories/old/AGENTS.md").hash, veltrix::file_hash_for_sync("# Old\n"));
  EXPECT_FALSE(copies.at("memories/api/AGENTS.md").modified.empty());

  // Only the keys asked for are read.
  EXPECT_EQ(observe({"memories/api/AGENTS.md"}).size(), 1u);
}

TEST_F(Observation, ACopyBehindALinkIsNotObserved) {
  const fs::path outside = dir / "outside";
  testing::write_file(outside / "agents/reviewer.toml", "name = \"reviewer\"\n");
  fs::create_directory_symlink(outside, target / ".codex");
  testing::write_file(outside / "AGENTS.md", "# API\n");
  fs::create_directories(target / "api");
  fs::create_symlink(outside / "AGENTS.md", target / "api/AGENTS.md");
  EXPECT_TRUE(observe({"agents/reviewer.md", "memories/api/AGENTS.md"}).empty());
}

TEST_F(Observation, AFifoAtACopysPlaceIsNeverOpened) {
  fs::create_directories(target / ".codex/agents");
  const fs::path fifo = target / ".codex/agents/reviewer.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  veltrix::platform::FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.is_open());
  ASSERT_GE(::inotify_add_watch(watch.get(), fifo.c_str(), IN_OPEN | IN_ACCESS), 0);

  EXPECT_TRUE(observe({"agents/reviewer.md"}).empty());
  char buffer[4096];
  EXPECT_EQ(::read(watch.get(), buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(Observation, APassObservesEachTargetsPlannedAndRecordedKeys) {
  const fs::path second = dir / "second";
  testing::write_file(target / "api/AGENTS.md", "# API\n");
  testing::write_file(second / "old/AGENTS.md", "# Old\n");
  const SnapshotMap none;
  const SnapshotMap recorded{{"memories/old/AGENTS.md", FileSyncSnapshot{}}};
  const ProviderPlan empty;
  const std::vector<ObservationItem> items{{&target, &plan, &none}, {&second, &empty, &recorded}};
  const std::vector<ObservationMap> observed = observe_pass_targets(Provider::codex, items, "acme");
  ASSERT_EQ(observed.size(), 2u);
  EXPECT_EQ(observed[0].size(), 1u);
  EXPECT_TRUE(observed[0].contains("memories/api/AGENTS.md"));
  EXPECT_EQ(observed[1].size(), 1u);
  EXPECT_TRUE(observed[1].contains("memories/old/AGENTS.md"));
}

// Enough places over enough folders to be read on several threads, each folder opened
// once: what is found is still only the regular files reached through no link.
TEST_F(Observation, ManyPlacesInSharedFoldersFindOnlyRegularFilesReachedThroughNoLink) {
  const fs::path outside = dir / "outside";
  testing::write_file(outside / "y.md", "outside\n");
  std::map<std::string, std::string> found;  // key -> content of the copies that count
  ProviderPlan many;
  const auto place = [&](const std::string& key, const std::string& path) {
    many.planned.emplace(key, planned(path, "planned\n"));
  };
  for (int i = 0; i < 80; ++i) {
    const std::string key = "skills/f" + std::to_string(i) + "/SKILL.md";
    const std::string path = "deep/f" + std::to_string(i) + "/SKILL.md";
    place(key, path);
    if (i % 3 != 0) {
      testing::write_file(target / path, "skill " + std::to_string(i) + "\n");
      found.emplace(key, "skill " + std::to_string(i) + "\n");
    }
    place("agents/a" + std::to_string(i) + ".md", "flat/a" + std::to_string(i) + ".toml");
    if (i % 2 == 0) {
      testing::write_file(target / ("flat/a" + std::to_string(i) + ".toml"), "agent\n");
      found.emplace("agents/a" + std::to_string(i) + ".md", "agent\n");
    }
    place("commands/gone" + std::to_string(i) + ".md", "gone/below/c" + std::to_string(i) + ".md");
  }
  testing::write_file(target / "top.md", "top\n");
  place("top", "top.md");
  found.emplace("top", "top\n");
  testing::write_file(target / "dot/d.md", "dot\n");
  place("dot", "./dot/d.md");
  found.emplace("dot", "dot\n");
  testing::write_file(dir / "escape.md", "escape\n");
  place("escape", "../escape.md");
  fs::create_directory_symlink(outside, target / "linked");
  place("linked", "linked/y.md");
  fs::create_directories(target / "deep/mid");
  fs::create_directory_symlink(outside, target / "deep/mid/link");
  place("deeper", "deep/mid/link/y.md");
  testing::write_file(target / "file", "not a folder\n");
  place("file", "file/z.md");
  fs::create_symlink(target / "top.md", target / "deep/f1/leaf.md");
  place("leaf", "deep/f1/leaf.md");
  fs::create_directories(target / "deep/f2/folder.md");
  place("folder", "deep/f2/folder.md");

  KeySet keys;
  for (const auto& [key, copy] : many.planned) keys.insert(key);
  const SnapshotMap none;
  const std::vector<ObservationItem> items{{&target, &many, &none}};
  for (const ObservationMap& copies : {observe_provider_copies(Provider::codex, many, "acme", target, keys),
                                       observe_pass_targets(Provider::codex, items, "acme").front()}) {
    std::map<std::string, std::string> hashes;
    for (const auto& [key, copy] : copies) hashes.emplace(key, copy.hash);
    std::map<std::string, std::string> wanted;
    for (const auto& [key, text] : found) wanted.emplace(key, veltrix::file_hash_for_sync(text));
    EXPECT_EQ(hashes, wanted);
  }
}

TEST(Classification, ComparesPlannedContentWithTheCopyOnly) {
  ProviderPlan plan;
  plan.planned.emplace("a", planned("a", "same\n"));
  plan.planned.emplace("b", planned("b", "new\n"));
  plan.planned.emplace("c", planned("c", "absent\n"));
  plan.skipped.emplace_back("s", "invalid");
  const SnapshotMap snapshots{{"a", FileSyncSnapshot{"", "", "older", "", "older", std::nullopt}},
                              {"d", FileSyncSnapshot{}},
                              {"s", FileSyncSnapshot{}}};
  const ObservationMap observed{{"a", {veltrix::file_hash_for_sync("same\r\n\n"), "t"}},
                                {"b", {veltrix::file_hash_for_sync("old\n"), "t"}},
                                {"s", {"whatever", "t"}}};
  const SnapshotMap kept = exclude_skipped_snapshots(plan, snapshots);
  EXPECT_FALSE(kept.contains("s"));

  const ProviderClassification all = classify_provider_copies(plan, kept, observed);
  using Entry = repository_guard::PlanEntry;
  EXPECT_EQ(all.entries, (std::vector<Entry>{{"a", FileDivergence::Synced},
                                             {"b", FileDivergence::OutboundOnly},
                                             {"c", FileDivergence::OutboundOnly},
                                             {"d", FileDivergence::OutboundDelete}}));
  EXPECT_EQ(all.observations, observed);

  const KeySet batch{"b", "d"};
  EXPECT_EQ(classify_provider_copies(plan, kept, observed, &batch).entries,
            (std::vector<Entry>{{"b", FileDivergence::OutboundOnly}, {"d", FileDivergence::OutboundDelete}}));
}

}  // namespace
}  // namespace veltrix_lib::sync::provider_sync
