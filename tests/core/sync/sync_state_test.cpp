// The snapshot addressing, the views on a target, and the memory-key migration.
#include "core/sync/sync_state.hpp"

#include <gtest/gtest.h>

#include "core/sync/key_migration.hpp"

namespace veltrix::sync {
namespace {

// Gives both sides the same hash and fixed times, and no parent, so in these tests a snapshot is
// recognised by its hash alone.
FileSyncSnapshot snap(std::string hash) { return FileSyncSnapshot{"t", "t", hash, "t", hash, std::nullopt}; }

TEST(SnapshotAddressing, NamedMemoriesLiveInClaudeLink) {
  struct Case {
    std::string_view context;
    std::optional<std::string_view> provider;
    std::string_view relative;
    std::optional<std::string_view> map;  // none: `files`
  };
  // Without a provider, a named context's memory goes to the `claude_link` map, and all else here
  // goes to `files`. Naming a provider overrides that: the same memory path under "codex" lands in
  // the codex map.
  const Case cases[] = {
      {"team", std::nullopt, "memories/a/AGENTS.md", "claude_link"},
      {"team", std::nullopt, "memories/AGENTS.md", "claude_link"},
      {"global", std::nullopt, "memories/a/AGENTS.md", std::nullopt},
      {"team", std::nullopt, "memories/a/agents.md", std::nullopt},
      {"team", std::nullopt, "skills/a/SKILL.md", std::nullopt},
      {"team", "codex", "memories/a/AGENTS.md", "codex"},
  };
  for (const auto& [context, provider, relative, map] : cases) {
    SCOPED_TRACE(std::string(context) + " " + std::string(relative));
    SyncState state;
    state.put_file_snapshot(context, "t1", provider, relative, snap("h"));
    const TargetSyncState& target = state.contexts.at(std::string(context)).targets.at("t1");
    const SnapshotMap& holder = map ? target.provider_files.at(std::string(*map)) : target.files;
    EXPECT_EQ(holder.size(), 1u);
    // Counts the snapshots in `files` plus the number of provider maps. One in total means the
    // snapshot was put in a single place and no empty map was made beside it: 1 + 0 for "global",
    // 0 + 1 for "codex".
    EXPECT_EQ(target.files.size() + target.provider_files.size(), 1u);
    ASSERT_NE(state.file_snapshot(context, "t1", provider, relative), nullptr);
    // Removal hands back the snapshot it took out, and nullopt when there was none, as the next
    // test shows.
    EXPECT_EQ(state.remove_file_snapshot(context, "t1", provider, relative), snap("h"));
    EXPECT_EQ(state.file_snapshot(context, "t1", provider, relative), nullptr);
  }
}

TEST(SnapshotAddressing, ClaudeLinkNeverFallsBackAndTheLastCodexRemovalDropsItsMap) {
  SyncState state;
  // As an old file could hold it: a named memory in `files`.
  state.contexts["team"].targets["t1"].files["memories/a/AGENTS.md"] = snap("old");
  // Look-up and removal go only to `claude_link` for this path, so the entry in `files` is neither
  // found nor taken out. It takes move_memory_snapshots_to_claude_link to bring such an entry
  // over.
  EXPECT_EQ(state.file_snapshot("team", "t1", std::nullopt, "memories/a/AGENTS.md"), nullptr);
  EXPECT_EQ(state.remove_file_snapshot("team", "t1", std::nullopt, "memories/a/AGENTS.md"), std::nullopt);
  state.put_file_snapshot("team", "t1", "codex", "agents/a.md", snap("a"));
  state.put_file_snapshot("team", "t1", "codex", "agents/b.md", snap("b"));
  state.remove_file_snapshot("team", "t1", "codex", "agents/a.md");
  // agents/b.md is still in the map, so the map stays; only the removal that empties it drops it.
  EXPECT_TRUE(state.contexts["team"].targets["t1"].provider_files.contains("codex"));
  state.remove_file_snapshot("team", "t1", "codex", "agents/b.md");
  EXPECT_FALSE(state.contexts["team"].targets["t1"].provider_files.contains("codex"));
  EXPECT_EQ(state.file_snapshot("nobody", "t1", std::nullopt, "agents/a.md"), nullptr);
}

TEST(TargetViews, SnapshotsSourcesAndProviders) {
  SyncState state;
  state.put_file_snapshot("team", "t1", std::nullopt, "a", snap("a"));
  state.put_file_snapshot("team", "t1", std::nullopt, "c", snap("c"));
  state.put_file_snapshot("team", "t1", "claude_link", "b", snap("b"));
  state.put_file_snapshot("team", "t1", "codex", "0", snap("codex"));
  // Written straight into the map because put_file_snapshot would send this path to `claude_link`,
  // as the next line does. The same key now lies in both maps with different hashes.
  state.contexts["team"].targets["t1"].files["memories/x/AGENTS.md"] = snap("files");
  state.put_file_snapshot("team", "t1", std::nullopt, "memories/x/AGENTS.md", snap("link"));
  const TargetSyncState& target = state.contexts["team"].targets["t1"];
  std::vector<std::string> order;
  for (const auto& [key, snapshot] : target.iter_snapshots()) order.push_back(*key);
  // All of `files` in key order, then all of `claude_link`, without merging: that is why "b"
  // follows "c" and the memory key appears twice. The codex key "0" would sort first but is left
  // out.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "memories/x/AGENTS.md", "b", "memories/x/AGENTS.md"}));
  const TargetSyncState sources = state.iter_sources("team", "t1");
  // Five snapshots were iterated, but the memory key counts once here, which leaves a, b, c and
  // the memory. For that key the `claude_link` snapshot wins over the one in `files`.
  EXPECT_EQ(sources.files.size(), 4u);
  EXPECT_EQ(sources.files.at("memories/x/AGENTS.md"), snap("link"));
  EXPECT_TRUE(sources.provider_files.empty());
  // The provider's map comes back as the `files` of a target of its own, so callers can treat it
  // like any other target. A provider without a map gives an empty target.
  EXPECT_EQ(target.for_provider("codex").files, (SnapshotMap{{"0", snap("codex")}}));
  EXPECT_EQ(target.for_provider("antigravity"), TargetSyncState{});
  EXPECT_EQ(state.iter_sources("team", "nobody"), TargetSyncState{});
}

TEST(TargetOperations, TouchOnlyTheirTarget) {
  SyncState state;
  FileSyncSnapshot hung = snap("h");
  hung.parent = CopyParent{platform::FilesystemIdentity{1, {}, 2}, std::nullopt};
  for (std::string_view target : {"t1", "t2"}) {
    state.put_file_snapshot("team", target, std::nullopt, "a", hung);
    state.put_file_snapshot("team", target, "codex", "a", hung);
  }
  state.clear_copy_parents("team", "t1");
  // Parents are cleared in `files` and in the provider maps alike, while t2 keeps its own.
  EXPECT_EQ(state.file_snapshot("team", "t1", std::nullopt, "a")->parent, std::nullopt);
  EXPECT_EQ(state.file_snapshot("team", "t1", "codex", "a")->parent, std::nullopt);
  EXPECT_EQ(state.file_snapshot("team", "t2", "codex", "a")->parent, hung.parent);
  // The comparison covers the whole state, so a call for an unknown target or context that left an
  // empty entry behind would fail it.
  const SyncState before = state;
  state.remove_target("team", "nobody");
  state.clear_copy_parents("nobody", "t1");
  EXPECT_EQ(state, before);
  state.remove_target("team", "t1");
  state.remove_target("team", "t2");
  // Checked first because the operator[] on the next line would create a missing context and hide
  // its loss. A context outlives its last target.
  ASSERT_TRUE(state.contexts.contains("team"));
  EXPECT_TRUE(state.contexts["team"].targets.empty());
}

TEST(MemoryKeyMigration, RenamesInEveryMapAndMovesOnlyForOldVersions) {
  struct Case {
    const char* name;
    SnapshotMap files;
    SnapshotMap expected;
  };
  const Case cases[] = {
      {"renamed", {{"memories/a/CLAUDE.md", snap("1")}}, {{"memories/a/AGENTS.md", snap("1")}}},
      {"root", {{"memories/CLAUDE.md", snap("1")}}, {{"memories/AGENTS.md", snap("1")}}},
      {"current wins",
       {{"memories/a/CLAUDE.md", snap("old")}, {"memories/a/AGENTS.md", snap("new")}},
       {{"memories/a/AGENTS.md", snap("new")}}},
      {"kept",
       {{"memories/xCLAUDE.md", snap("1")}, {"memories/a/claude.md", snap("2")}},
       {{"memories/xCLAUDE.md", snap("1")}, {"memories/a/claude.md", snap("2")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotMap map = c.files;
    // The result tells whether anything was renamed. The expectation is read off the case's name,
    // so renaming the "kept" case changes what is checked.
    EXPECT_EQ(key_migration::migrate_memory_keys(map), std::string_view(c.name) != "kept");
    EXPECT_EQ(map, c.expected);
  }

  SyncState state;
  state.contexts["team"].targets["t1"].files["memories/a/CLAUDE.md"] = snap("files");
  state.contexts["team"].targets["t1"].provider_files["codex"]["memories/b/CLAUDE.md"] = snap("codex");
  state.contexts["team"].targets["t1"].provider_files["claude_link"]["memories/c/CLAUDE.md"] = snap("link");
  // The key that the entry in `files` will have once it is renamed, already taken in
  // `claude_link`, so that the move has a clash to settle.
  state.contexts["team"].targets["t1"].provider_files["claude_link"]["memories/a/AGENTS.md"] = snap("stale");
  state.contexts["global"].targets["g"].files["memories/CLAUDE.md"] = snap("global");
  EXPECT_TRUE(key_migration::migrate_state_memory_keys(state));
  // A reference and not a copy, so the checks after the move see the maps as the move left them.
  const auto& renamed = state.contexts["team"].targets["t1"];
  EXPECT_TRUE(renamed.files.contains("memories/a/AGENTS.md"));
  EXPECT_TRUE(renamed.provider_files.at("codex").contains("memories/b/AGENTS.md"));
  EXPECT_TRUE(renamed.provider_files.at("claude_link").contains("memories/c/AGENTS.md"));
  EXPECT_TRUE(key_migration::move_memory_snapshots_to_claude_link(state));
  EXPECT_TRUE(renamed.files.empty());
  // In the move the entry from `files` replaces the one in `claude_link`, the reverse of a rename
  // within one map, where the entry already under the current name wins.
  EXPECT_EQ(renamed.provider_files.at("claude_link").at("memories/a/AGENTS.md"), snap("files"));
  // A global memory is renamed but stays in `files`, where snapshots of the global context are
  // looked up.
  EXPECT_TRUE(state.contexts["global"].targets["g"].files.contains("memories/AGENTS.md"));
  const SyncState once = state;
  // A second run finds nothing to do and says so, so repeating either step on a migrated state
  // changes nothing.
  EXPECT_FALSE(key_migration::migrate_state_memory_keys(state));
  EXPECT_FALSE(key_migration::move_memory_snapshots_to_claude_link(state));
  EXPECT_EQ(state, once);
}

TEST(SnapshotsMatch, OnTheirTwoHashesAlone) {
  FileSyncSnapshot a = snap("h");
  FileSyncSnapshot b = a;
  b.last_synced_at = "other";
  b.parent = CopyParent{};
  EXPECT_TRUE(snapshots_match(&a, &b));
  EXPECT_TRUE(snapshots_match(nullptr, nullptr));
  EXPECT_FALSE(snapshots_match(&a, nullptr));
  // data_hash is still equal at this point; one differing hash is enough to break the match.
  b.target_hash = "x";
  EXPECT_FALSE(snapshots_match(&a, &b));
}

}  // namespace
}  // namespace veltrix::sync
