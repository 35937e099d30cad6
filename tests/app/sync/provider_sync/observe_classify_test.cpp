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

// The tests write files, links and a FIFO under a temporary target, then compare what
// observe_provider_copies and observe_pass_targets find with what was written. The first is told
// which keys to read, the second takes them from each item's plan and recorded snapshots; in both,
// a key without an entry means that no copy was seen. Such observations, here made by hand, are
// what classify_provider_copies weighs against a plan. Contents are compared as file_hash_for_sync
// hashes throughout, so both sides must go through that function.
PlannedCopy planned(const std::string& place, const std::string& content) {
  return PlannedCopy{place, content, veltrix::file_hash_for_sync(content)};
}

class Observation : public testing::ProviderFixture {
 protected:
  // The plan names two copies but writes neither; each test puts on disk only the files it wants
  // found.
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
  // Written with CRLF although the plan has LF; the hash expected below is that of the LF text, so
  // line endings do not make a copy differ.
  testing::write_file(target / ".codex/agents/reviewer.toml", "name = \"reviewer\"\r\n");
  testing::write_file(target / "api/AGENTS.md", "# API\n");
  // The plan has no place for this key, so the place must follow from the key itself:
  // `memories/old/AGENTS.md` leads to `old/AGENTS.md`.
  testing::write_file(target / "old/AGENTS.md", "# Old\n");  // a recorded key no longer planned
  // Four keys are asked for and three come back: `commands/none.md` has no file, and that is a
  // missing entry, not an error.
  const ObservationMap copies = observe({"agents/reviewer.md", "memories/api/AGENTS.md", "memories/old/AGENTS.md",
                                         "commands/none.md"});
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies.at("agents/reviewer.md").hash, veltrix::file_hash_for_sync("name = \"reviewer\"\n"));
  EXPECT_EQ(copies.at("memories/old/AGENTS.md").hash, veltrix::file_hash_for_sync("# Old\n"));
  // The time of writing cannot be foretold, so the test asks only that one is given.
  EXPECT_FALSE(copies.at("memories/api/AGENTS.md").modified.empty());

  // Only the keys asked for are read.
  EXPECT_EQ(observe({"memories/api/AGENTS.md"}).size(), 1u);
}

TEST_F(Observation, ACopyBehindALinkIsNotObserved) {
  const fs::path outside = dir / "outside";
  testing::write_file(outside / "agents/reviewer.toml", "name = \"reviewer\"\n");
  // Here the link is a folder on the way, and the file behind it is a regular one.
  fs::create_directory_symlink(outside, target / ".codex");
  testing::write_file(outside / "AGENTS.md", "# API\n");
  fs::create_directories(target / "api");
  // Here the folder is real and the last part is the link. The content equals the planned one, so
  // a read that followed the link would pass for a copy in sync.
  fs::create_symlink(outside / "AGENTS.md", target / "api/AGENTS.md");
  EXPECT_TRUE(observe({"agents/reviewer.md", "memories/api/AGENTS.md"}).empty());
}

TEST_F(Observation, AFifoAtACopysPlaceIsNeverOpened) {
  fs::create_directories(target / ".codex/agents");
  const fs::path fifo = target / ".codex/agents/reviewer.toml";
  // Opening a FIFO for reading normally waits for a writer, so a pass that opened this one could
  // hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without IN_NONBLOCK the read at the end would wait forever in the good case, where no event
  // has come.
  veltrix::platform::FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.is_open());
  // The watch has to stand before the observation, since inotify reports only what happens after
  // it is added.
  ASSERT_GE(::inotify_add_watch(watch.get(), fifo.c_str(), IN_OPEN | IN_ACCESS), 0);

  EXPECT_TRUE(observe({"agents/reviewer.md"}).empty());
  char buffer[4096];
  // -1 with EAGAIN means an empty queue, so nobody opened or read the FIFO; another errno would
  // mean that the read itself failed and proved nothing.
  EXPECT_EQ(::read(watch.get(), buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(Observation, APassObservesEachTargetsPlannedAndRecordedKeys) {
  const fs::path second = dir / "second";
  testing::write_file(target / "api/AGENTS.md", "# API\n");
  testing::write_file(second / "old/AGENTS.md", "# Old\n");
  const SnapshotMap none;
  // Only the key of the snapshot matters here; its fields stay at their defaults.
  const SnapshotMap recorded{{"memories/old/AGENTS.md", FileSyncSnapshot{}}};
  const ProviderPlan empty;
  // The items hold pointers, so the paths, plans and maps must outlive the call. Results come back
  // at the same index as their items.
  const std::vector<ObservationItem> items{{&target, &plan, &none}, {&second, &empty, &recorded}};
  const std::vector<ObservationMap> observed = observe_pass_targets(Provider::codex, items, "acme");
  ASSERT_EQ(observed.size(), 2u);
  // The plan also names the reviewer agent, but that file was not written, so one entry remains.
  EXPECT_EQ(observed[0].size(), 1u);
  EXPECT_TRUE(observed[0].contains("memories/api/AGENTS.md"));
  EXPECT_EQ(observed[1].size(), 1u);
  EXPECT_TRUE(observed[1].contains("memories/old/AGENTS.md"));
}

// Enough places over enough folders to be read on several threads, each folder opened
// once, and a few places alone: what is found is still only the regular files reached
// through no link.
TEST_F(Observation, PlacesInSharedFoldersFindOnlyRegularFilesReachedThroughNoLink) {
  // The links lead to a folder inside the target, which a resolver that follows links
  // would still accept.
  const fs::path real = target / "real";
  // These files are regular and readable; only the links on the way to them rule them out, so
  // "linked" text in a result means that a link was followed.
  for (const char* name : {"y.md", "y2.md", "sub/a.md", "sub/b.md"}) testing::write_file(real / name, "linked\n");
  // A relative link is resolved from the folder it lies in: this one leads to `real`, and
  // `../../real` in `deep/mid` leads to the same folder.
  fs::create_directory_symlink("real", target / "linked");
  fs::create_directories(target / "deep/mid");
  fs::create_directory_symlink("../../real", target / "deep/mid/link");
  // A regular file where the places `file/z.md` and `file/z2.md` need a folder.
  testing::write_file(target / "file", "not a folder\n");
  testing::write_file(target / "top.md", "top\n");
  testing::write_file(target / "dot/d.md", "dot\n");
  testing::write_file(dir / "escape.md", "escape\n");
  testing::write_file(target / "pair/p.md", "p\n");
  testing::write_file(target / "pair/q.md", "q\n");

  std::map<std::string, std::string> found;  // key -> content, of the copies that count
  ProviderPlan few;
  const auto place = [&](ProviderPlan& into, const std::string& key, const std::string& path) {
    into.planned.emplace(key, planned(path, "planned\n"));
  };
  // Several folders hold two places, so a folder refused for one place must be refused for its
  // neighbour as well. `../escape.md` climbs out of the root and must not be found, while the
  // harmless `./` in front of `dot/d.md` must not hide that file.
  for (const auto& [key, path] : std::vector<std::pair<std::string, std::string>>{
           {"linked", "linked/y.md"},
           {"linked2", "linked/y2.md"},
           {"linked_sub", "linked/sub/a.md"},
           {"linked_sub2", "linked/sub/b.md"},
           {"deeper", "deep/mid/link/y.md"},
           {"deeper2", "deep/mid/link/y2.md"},
           {"file", "file/z.md"},
           {"file2", "file/z2.md"},
           {"escape", "../escape.md"},
           {"top", "top.md"},
           {"dot", "./dot/d.md"},
           {"pair_p", "pair/p.md"},
           {"pair_q", "pair/q.md"},
       }) {
    place(few, key, path);
  }
  for (const char* key : {"top", "dot", "pair_p", "pair_q"}) found.emplace(key, "");
  found.at("top") = "top\n";
  found.at("dot") = "dot\n";
  found.at("pair_p") = "p\n";
  found.at("pair_q") = "q\n";

  // The large plan starts from the small one, so the odd places are also tried among many others.
  ProviderPlan many = few;
  std::map<std::string, std::string> found_many = found;
  // Each round adds three places and at most two files. Of 80 rounds 53 write the skill and 40 the
  // agent, so with the four from before 97 copies are expected.
  for (int i = 0; i < 80; ++i) {
    const std::string n = std::to_string(i);
    place(many, "skills/f" + n + "/SKILL.md", "deep/f" + n + "/SKILL.md");
    if (i % 3 != 0) {
      testing::write_file(target / ("deep/f" + n + "/SKILL.md"), "skill " + n + "\n");
      found_many.emplace("skills/f" + n + "/SKILL.md", "skill " + n + "\n");
    }
    place(many, "agents/a" + n + ".md", "flat/a" + n + ".toml");
    if (i % 2 == 0) {
      testing::write_file(target / ("flat/a" + n + ".toml"), "agent\n");
      found_many.emplace("agents/a" + n + ".md", "agent\n");
    }
    // Neither `gone` nor `gone/below` is ever created, so 80 places share a missing folder.
    place(many, "commands/gone" + n + ".md", "gone/below/c" + n + ".md");
  }
  // Round 1 wrote `deep/f1/SKILL.md`, so a real copy and a link lie side by side in one opened
  // folder; only the first may be found.
  fs::create_symlink(target / "top.md", target / "deep/f1/leaf.md");
  place(many, "leaf", "deep/f1/leaf.md");
  // A folder with a file's name, again beside a real copy, must be passed over.
  fs::create_directories(target / "deep/f2/folder.md");
  place(many, "folder", "deep/f2/folder.md");

  for (const auto& [chosen, wanted] : {std::pair{&few, &found}, std::pair{&many, &found_many}}) {
    KeySet keys;
    for (const auto& [key, copy] : chosen->planned) keys.insert(key);
    const SnapshotMap none;
    const std::vector<ObservationItem> items{{&target, chosen, &none}};
    std::map<std::string, std::string> hashes;
    for (const auto& [key, text] : *wanted) hashes.emplace(key, veltrix::file_hash_for_sync(text));
    // With nothing recorded, the second function must arrive at the same keys as the explicit set,
    // so both are held to the same result.
    for (const ObservationMap& copies : {observe_provider_copies(Provider::codex, *chosen, "acme", target, keys),
                                         observe_pass_targets(Provider::codex, items, "acme").front()}) {
      std::map<std::string, std::string> seen;
      for (const auto& [key, copy] : copies) seen.emplace(key, copy.hash);
      EXPECT_EQ(seen, hashes) << chosen->planned.size() << " places";
    }
  }
}

TEST(Classification, ComparesPlannedContentWithTheCopyOnly) {
  ProviderPlan plan;
  plan.planned.emplace("a", planned("a", "same\n"));
  plan.planned.emplace("b", planned("b", "new\n"));
  plan.planned.emplace("c", planned("c", "absent\n"));
  plan.skipped.emplace_back("s", "invalid");
  // `a` was recorded with a hash that fits neither side and is still Synced below: the snapshot
  // has no say where a key is planned. `d` is recorded but not planned.
  const SnapshotMap snapshots{{"a", FileSyncSnapshot{"", "", "older", "", "older", std::nullopt}},
                              {"d", FileSyncSnapshot{}},
                              {"s", FileSyncSnapshot{}}};
  // The extra line ending in `a` does not change its hash. `c` has no entry, and a missing copy is
  // classed like the outdated one in `b`.
  const ObservationMap observed{{"a", {veltrix::file_hash_for_sync("same\r\n\n"), "t"}},
                                {"b", {veltrix::file_hash_for_sync("old\n"), "t"}},
                                {"s", {"whatever", "t"}}};
  // This has to come before the classification. With its snapshot left in, `s` would be recorded
  // but not planned, just like `d`, and would come out as OutboundDelete although its source was
  // only skipped.
  const SnapshotMap kept = exclude_skipped_snapshots(plan, snapshots);
  EXPECT_FALSE(kept.contains("s"));

  const ProviderClassification all = classify_provider_copies(plan, kept, observed);
  using Entry = repository_guard::PlanEntry;
  EXPECT_EQ(all.entries, (std::vector<Entry>{{"a", FileDivergence::Synced},
                                             {"b", FileDivergence::OutboundOnly},
                                             {"c", FileDivergence::OutboundOnly},
                                             {"d", FileDivergence::OutboundDelete}}));
  // The observations pass through whole, even that of `s`, which gets no entry.
  EXPECT_EQ(all.observations, observed);

  // The batch narrows the entries to its own keys; without that argument every key is classified.
  const KeySet batch{"b", "d"};
  EXPECT_EQ(classify_provider_copies(plan, kept, observed, &batch).entries,
            (std::vector<Entry>{{"b", FileDivergence::OutboundOnly}, {"d", FileDivergence::OutboundDelete}}));
}

}  // namespace
}  // namespace veltrix_lib::sync::provider_sync
