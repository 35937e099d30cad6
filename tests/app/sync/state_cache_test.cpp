// The state cache: the file it writes from per-target fragments is the whole-state
// writer's text, a file replaced behind it is read again, a dropped loan is forgotten,
// a commit flushes an unfinished pass's writes before the state that describes them, a
// durable point records receipts only for writes its state file does not hold, and a
// scoped one leaves the file to the journal while its receipts carry every change, and
// a target's records digest follows its records alone.
#include "app/sync/state_cache.hpp"

#include <sys/stat.h>

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/lib/app.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/target_writer/target_file.hpp"
#include "support/expected_matchers.hpp"
#include "support/same_text.hpp"
#include "support/sync_state_text.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::storage {
namespace {

namespace fs = std::filesystem;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::SyncState;
using veltrix::sync::TargetSyncState;
using veltrix::testing::read_file;
using veltrix::testing::sync_state_text;
using veltrix::testing::Succeeds;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

FileSyncSnapshot snap(std::string hash) {
  return FileSyncSnapshot{"2026-01-02T03:04:05Z", "2026-01-01T00:00:00Z", hash, "2026-01-01T00:00:01Z", hash,
                          std::nullopt};
}

// A store with members the model does not know, at the top and inside "state", and a
// context without targets.
constexpr std::string_view kSeed =
    R"({"_veltrix_store_version":1,"extra":{"kept":[1,"a\nb"]},"state":{"schema_version":5,"note":"x",)"
    R"("contexts":{"empty":{"targets":{}},"team":{"targets":{"t1":{"files":{"skills/a/SKILL.md":)"
    R"({"last_synced_at":"t","data_mtime":"t","data_hash":"h0","target_mtime":"t","target_hash":"h0"}}}}}}}})";

ino_t inode_of(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class StateCacheTest : public ::testing::Test {
 protected:
  fs::path cached_file() const { return dir / "cached" / "sync-state.json"; }
  fs::path plain_file() const { return dir / "plain" / "sync-state.json"; }
  // Commits `state` through the cache and through the whole-state writer: the two texts agree.
  void expect_cached_text_is_plain(const SyncState& state) {
    ASSERT_THAT(commit_cached_state(app, cached_file(), state), Succeeds());
    ASSERT_THAT(commit_sync_state(plain_file(), state), Succeeds());
    EXPECT_TRUE(veltrix::testing::same_text(sync_state_text(cached_file()), sync_state_text(plain_file())));
  }

  TempDir dir;
  lib::App app;
};

TEST_F(StateCacheTest, TheFileWrittenFromFragmentsIsTheWholeStateWritersText) {
  write_file(cached_file(), kSeed);
  write_file(plain_file(), kSeed);
  auto state = load_cached_state(app, cached_file());
  ASSERT_THAT(state, Succeeds());
  // Commits to different targets, one after the other; the second keeps the first's
  // fragment, a third target and a new context come and a target goes.
  const std::vector<std::function<void(SyncState&)>> edits{
      [](SyncState& s) { s.contexts["team"].targets["t1"].files["commands/c.md"] = snap("h1"); },
      [](SyncState& s) { s.contexts["team"].targets["t2"].provider_files["codex"]["agents/a.md"] = snap("h2"); },
      [](SyncState& s) {
        s.contexts["other"].targets["t3"].files["memories/AGENTS.md"] = snap("h\"3");
        s.contexts["team"].targets.erase("t1");
      },
      // A text of several pieces, with kept and new fragments on both sides of their seams.
      [](SyncState& s) {
        for (int i = 0; i < 6000; ++i) {
          s.contexts["team"].targets["t2"].files["skills/s" + std::to_string(i) + "/SKILL.md"] = snap(std::to_string(i));
        }
      },
      [](SyncState& s) {
        for (int i = 0; i < 6000; i += 7) {
          s.contexts["team"].targets["t2"].files["skills/s" + std::to_string(i) + "/SKILL.md"] = snap("again");
        }
      },
      // The first snapshot of a large target alone, told apart however its records are compared.
      [](SyncState& s) { s.contexts["team"].targets["t2"].files["skills/s0/SKILL.md"] = snap("first"); },
  };
  for (const auto& edit : edits) {
    edit(*state);
    expect_cached_text_is_plain(*state);
    if (HasFatalFailure()) return;
    auto reread = load_cached_state(app, cached_file());
    ASSERT_THAT(reread, Succeeds());
    EXPECT_EQ(*reread, *state);
  }
}

// A kept text is reused only for the very snapshot it was made of: a change in any one
// field, even one that only moves a boundary between two fields, writes it anew.
TEST_F(StateCacheTest, AChangeInAnyFieldOfAKeptSnapshotWritesItsTextAnew) {
  write_file(cached_file(), kSeed);
  write_file(plain_file(), kSeed);
  auto state = load_cached_state(app, cached_file());
  ASSERT_THAT(state, Succeeds());
  const veltrix::platform::FilesystemIdentity folder{7, {1, 2, 3}, 9};
  const auto kept = [&state]() -> FileSyncSnapshot& { return state->contexts["team"].targets["t1"].files["a.md"]; };
  kept() = FileSyncSnapshot{"ab", "c", "h", "m", "h", veltrix::sync::CopyParent{folder, std::nullopt}};
  const std::vector<std::pair<std::string, std::function<void(FileSyncSnapshot&)>>> edits{
      {"the start", [](FileSyncSnapshot&) {}},
      {"a boundary moved", [](FileSyncSnapshot& k) { k.last_synced_at = "a", k.data_mtime = "bc"; }},
      {"data hash", [](FileSyncSnapshot& k) { k.data_hash = "h2"; }},
      {"target time", [](FileSyncSnapshot& k) { k.target_mtime = "m2"; }},
      {"target hash", [](FileSyncSnapshot& k) { k.target_hash = "h2"; }},
      {"folder volume", [](FileSyncSnapshot& k) { k.parent->directory.volume = 8; }},
      {"folder id", [](FileSyncSnapshot& k) { k.parent->directory.file_id[15] = 1; }},
      {"folder birth", [](FileSyncSnapshot& k) { k.parent->directory.created = 10; }},
      {"an alias", [&](FileSyncSnapshot& k) { k.parent->claude_alias = folder; }},
      {"the alias's id", [](FileSyncSnapshot& k) { k.parent->claude_alias->file_id[0] = 4; }},
      {"no parent", [](FileSyncSnapshot& k) { k.parent.reset(); }},
  };
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    edit(kept());
    expect_cached_text_is_plain(*state);
    if (HasFatalFailure()) return;
  }
}

// A target's records count as kept only where each snapshot stands as it stood: the
// same snapshots moved to another map, under another key or beside an empty provider
// map write the target anew.
TEST_F(StateCacheTest, ASnapshotMovedWithinItsTargetWritesTheTargetAnew) {
  write_file(cached_file(), kSeed);
  write_file(plain_file(), kSeed);
  auto state = load_cached_state(app, cached_file());
  ASSERT_THAT(state, Succeeds());
  const auto target = [&state]() -> TargetSyncState& { return state->contexts["team"].targets["t1"]; };
  target().files = {{"a.md", snap("h")}, {"b.md", snap("h")}};
  const std::vector<std::pair<std::string, std::function<void(TargetSyncState&)>>> edits{
      {"the start", [](TargetSyncState&) {}},
      {"to a provider's map", [](TargetSyncState& t) { t.provider_files["codex"]["b.md"] = t.files.extract("b.md").mapped(); }},
      {"to another provider", [](TargetSyncState& t) {
         t.provider_files["gemini"] = std::move(t.provider_files["codex"]);
         t.provider_files.erase("codex");
       }},
      {"an empty provider map beside", [](TargetSyncState& t) { t.provider_files["codex"]; }},
      {"under a key one byte longer", [](TargetSyncState& t) { t.files["a.mdx"] = t.files.extract("a.md").mapped(); }},
      {"back to the native map", [](TargetSyncState& t) {
         t.files["b.md"] = t.provider_files["gemini"]["b.md"];
         t.provider_files.clear();
       }},
  };
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    edit(target());
    expect_cached_text_is_plain(*state);
    if (HasFatalFailure()) return;
    auto reread = load_cached_state(app, cached_file());
    ASSERT_THAT(reread, Succeeds());
    EXPECT_EQ(*reread, *state);
  }
}

// A digest of a target's records is the same for the same records whether the cache
// makes it from what it keeps of the file (after a write, or a first read) or hashes
// records the file does not hold yet, and only that target's records move it.
TEST_F(StateCacheTest, ARecordsDigestFollowsItsTargetsRecordsWhereverTheyAreHeld) {
  const auto digest = [&](lib::App& in, std::string_view id = "t1") {
    return cached_records_digest(in, cached_file(), "team", std::span<const std::string_view>(&id, 1));
  };
  SyncState state = SyncState::empty();
  state.contexts["team"].targets["t1"].files["a.md"] = snap("h1");
  state.contexts["team"].targets["t2"].files["b.md"] = snap("h2");
  ASSERT_THAT(commit_cached_state(app, cached_file(), state), Succeeds());
  const auto written = digest(app);
  ASSERT_THAT(written, Succeeds());
  EXPECT_NE(digest(app, "t9"), written);
  {
    lib::App fresh;
    EXPECT_EQ(digest(fresh), written);
  }

  state.contexts["team"].targets["t2"].files["b.md"] = snap("h3");
  ASSERT_THAT(commit_cached_state(app, cached_file(), state), Succeeds());
  EXPECT_EQ(digest(app), written);

  // Handed back and not written yet: what the cache holds, not what the file does.
  auto lent = lend_cached_state(app, cached_file());
  ASSERT_THAT(lent, Succeeds());
  SyncState changed = lent->state;
  changed.contexts["team"].targets["t1"].files["a.md"] = snap("h4");
  ASSERT_THAT(lent->loan.hand_back(changed, nullptr), Succeeds());
  const auto held = digest(app);
  ASSERT_THAT(held, Succeeds());
  EXPECT_NE(held, written);
  ASSERT_THAT(commit_cached_state(app, cached_file(), changed), Succeeds());
  EXPECT_EQ(digest(app), held);
  {
    lib::App fresh;
    EXPECT_EQ(digest(fresh), held);
  }
}

// A run compares the records it loaded with those it commits by this digest alone, so
// every change a comparison of the states sees must change it, an empty entry too.
TEST(StateDigest, EveryChangeOfAStateChangesItsDigestAndACopyKeepsIt) {
  SyncState base = SyncState::empty();
  TargetSyncState& records = base.contexts["team"].targets["t1"];
  records.files["a.md"] = snap("h1");
  records.provider_files["codex"]["b.md"] = snap("h2");
  const auto changed = [&](const std::function<void(SyncState&)>& change) {
    SyncState out = base;
    change(out);
    return out;
  };
  const auto in_file = [](SyncState& state) -> FileSyncSnapshot& {
    return state.contexts["team"].targets["t1"].files["a.md"];
  };
  const struct {
    const char* what;
    SyncState state;
  } cases[] = {
      {"another version", changed([](SyncState& s) { s.schema_version = 5; })},
      {"an empty context entry", changed([](SyncState& s) { s.contexts["other"]; })},
      {"an empty target entry", changed([](SyncState& s) { s.contexts["team"].targets["t2"]; })},
      {"no target left in the context", changed([](SyncState& s) { s.contexts["team"].targets.clear(); })},
      {"no context", changed([](SyncState& s) { s.contexts.clear(); })},
      {"an empty provider map", changed([](SyncState& s) { s.contexts["team"].targets["t1"].provider_files["x"]; })},
      {"a record moved to a provider map", changed([&](SyncState& s) {
         TargetSyncState& t = s.contexts["team"].targets["t1"];
         t.provider_files["claude_link"]["a.md"] = t.files["a.md"];
         t.files.erase("a.md");
       })},
      {"a record under another key", changed([&](SyncState& s) {
         TargetSyncState& t = s.contexts["team"].targets["t1"];
         t.files["a2.md"] = t.files["a.md"];
         t.files.erase("a.md");
       })},
      {"the target under another id", changed([](SyncState& s) {
         auto& targets = s.contexts["team"].targets;
         targets["t0"] = targets["t1"];
         targets.erase("t1");
       })},
      {"the sync time", changed([&](SyncState& s) { in_file(s).last_synced_at = in_file(s).last_synced_at.str() + "x"; })},
      {"the data time", changed([&](SyncState& s) { in_file(s).data_mtime = ""; })},
      {"the data hash", changed([&](SyncState& s) { in_file(s).data_hash = "h9"; })},
      {"the copy's time", changed([&](SyncState& s) { in_file(s).target_mtime = in_file(s).target_mtime.str() + "x"; })},
      {"the copy's hash", changed([&](SyncState& s) { in_file(s).target_hash = "h9"; })},
      {"a parent", changed([&](SyncState& s) { in_file(s).parent = veltrix::sync::CopyParent{}; })},
      {"two fields' bytes shifted", changed([&](SyncState& s) {
         in_file(s).data_mtime = in_file(s).data_mtime.str() + "1";
         in_file(s).data_hash = in_file(s).data_hash.str().substr(1);
       })},
  };
  const std::string digest = state_digest(base);
  EXPECT_EQ(state_digest(SyncState(base)), digest);
  for (const auto& c : cases) {
    ASSERT_NE(c.state, base) << c.what;
    EXPECT_NE(state_digest(c.state), digest) << c.what;
  }
}

TEST_F(StateCacheTest, AFileReplacedBehindTheCacheIsReadAgain) {
  SyncState first = SyncState::empty();
  first.contexts["team"].targets["t1"].files["skills/a/SKILL.md"] = snap("h1");
  ASSERT_THAT(commit_cached_state(app, cached_file(), first), Succeeds());
  ASSERT_THAT(load_cached_state(app, cached_file()), Succeeds());

  // Another writer replaces the file with one of the same size: a new inode.
  SyncState second = first;
  second.contexts["team"].targets["t1"].files["skills/a/SKILL.md"] = snap("h2");
  const ino_t before = inode_of(cached_file());
  ASSERT_THAT(commit_sync_state(cached_file(), second), Succeeds());
  ASSERT_NE(inode_of(cached_file()), before);
  EXPECT_EQ(load_cached_state(app, cached_file()), second);

  // The next commit through the cache writes what the whole-state writer writes.
  SyncState third = second;
  third.contexts["team"].targets["t2"].files["commands/c.md"] = snap("h3");
  ASSERT_THAT(commit_cached_state(app, cached_file(), third), Succeeds());
  ASSERT_THAT(commit_sync_state(plain_file(), third), Succeeds());
  EXPECT_EQ(sync_state_text(cached_file()), sync_state_text(plain_file()));
}

// A part of the state holds the named targets of one context and nothing else, read alike
// from the cache and, while the state is lent, from the file; a target's part put back
// replaces that target's records alone (or removes them), as the whole-state writer
// would write the result.
TEST_F(StateCacheTest, APartHoldsItsTargetsAloneAndGoesBackInPlaceOfThem) {
  SyncState whole = SyncState::empty();
  whole.contexts["team"].targets["t1"].files["skills/a/SKILL.md"] = snap("h1");
  whole.contexts["team"].targets["t2"].files["commands/c.md"] = snap("h2");
  whole.contexts["team"].targets["t3"].provider_files["codex"]["agents/b.md"] = snap("h3");
  whole.contexts["other"].targets["t1"].files["skills/a/SKILL.md"] = snap("h4");
  ASSERT_THAT(commit_cached_state(app, cached_file(), whole), Succeeds());

  SyncState expected = SyncState::empty();
  expected.contexts["team"].targets["t1"] = whole.contexts["team"].targets["t1"];
  expected.contexts["team"].targets["t3"] = whole.contexts["team"].targets["t3"];
  const std::vector<std::string_view> ids{"t1", "t3", "gone"};
  EXPECT_EQ(load_cached_targets_state(app, cached_file(), "team", ids), expected);
  {
    auto lent = lend_cached_state(app, cached_file());
    ASSERT_THAT(lent, Succeeds());
    EXPECT_EQ(load_cached_targets_state(app, cached_file(), "team", ids), expected);
    ASSERT_THAT(lent->loan.hand_back(std::move(lent->state), nullptr), Succeeds());
  }
  EXPECT_EQ(load_cached_targets_state(app, cached_file(), "nobody", ids), SyncState::empty());

  struct Case {
    std::string_view name;
    std::function<void(SyncState&)> change;
  };
  const std::vector<Case> cases{
      {"changed", [](SyncState& part) { part.contexts["team"].targets["t2"].files["commands/c.md"] = snap("h5"); }},
      {"removed", [](SyncState& part) { part.contexts["team"].targets.erase("t2"); }},
  };
  for (const Case& change : cases) {
    SCOPED_TRACE(change.name);
    ASSERT_THAT(commit_cached_state(app, cached_file(), whole), Succeeds());
    auto part = load_cached_target_state(app, cached_file(), "team", "t2");
    ASSERT_THAT(part, Succeeds());
    SyncState next = whole;
    change.change(*part);
    change.change(next);
    ASSERT_THAT(commit_cached_target_state(app, cached_file(), "team", "t2", std::move(*part)), Succeeds());
    EXPECT_EQ(load_cached_state(app, cached_file()), next);
    ASSERT_THAT(commit_sync_state(plain_file(), next), Succeeds());
    EXPECT_TRUE(veltrix::testing::same_text(sync_state_text(cached_file()), sync_state_text(plain_file())));
  }
}

// A part of the native layout's records holds a target's `files` and "claude_link" map
// alone; put back, it replaces those and leaves the target's other providers' records as
// they were, whether the cache still describes the file or the file changed beside it.
TEST_F(StateCacheTest, ANativePartGoesBackBesideTheTargetsOtherProvidersRecords) {
  using veltrix::sync::TargetRecords;
  SyncState whole = SyncState::empty();
  TargetSyncState& t2 = whole.contexts["team"].targets["t2"];
  t2.files["commands/c.md"] = snap("h1");
  t2.provider_files["claude_link"]["memories/m/AGENTS.md"] = snap("h2");
  t2.provider_files["codex"]["agents/b.md"] = snap("h3");
  t2.provider_files["antigravity"]["agents/b.md"] = snap("h4");
  whole.contexts["team"].targets["t3"].files["commands/c.md"] = snap("h5");
  whole.contexts["team"].targets["t4"].files["commands/d.md"] = snap("h6");

  ASSERT_THAT(commit_cached_state(app, cached_file(), whole), Succeeds());
  SyncState expected = SyncState::empty();
  TargetSyncState& native = expected.contexts["team"].targets["t2"];
  native.files = t2.files;
  native.provider_files["claude_link"] = t2.provider_files["claude_link"];
  EXPECT_EQ(load_cached_target_state(app, cached_file(), "team", "t2", TargetRecords::native_layout), expected);

  struct Case {
    std::string_view name;
    std::string_view target;
    std::function<void(TargetSyncState&)> change;  // applied to the part's and the whole's entry alike
    bool leaves = false;                           // the part loses the target's entry
  };
  const std::vector<Case> cases{
      {"a native record changed", "t2", [](TargetSyncState& t) { t.files["commands/c.md"] = snap("h7"); }},
      {"the memories' map gone", "t2", [](TargetSyncState& t) { t.provider_files.erase("claude_link"); }},
      {"a memory added", "t3",
       [](TargetSyncState& t) { t.provider_files["claude_link"]["memories/m/AGENTS.md"] = snap("h8"); }},
      {"every native record gone", "t2",
       [](TargetSyncState& t) {
         t.files.clear();
         t.provider_files.erase("claude_link");
       },
       true},
      {"a target of native records alone gone", "t4", [](TargetSyncState& t) { t = {}; }, true},
  };
  for (const bool file_changed_beside : {false, true}) {
    for (const Case& change : cases) {
      SCOPED_TRACE(std::string(change.name) + (file_changed_beside ? ", the file changed beside the cache" : ""));
      ASSERT_THAT(commit_cached_state(app, cached_file(), whole), Succeeds());
      auto part = load_cached_target_state(app, cached_file(), "team", change.target, TargetRecords::native_layout);
      ASSERT_THAT(part, Succeeds());
      SyncState next = whole;
      change.change(part->contexts["team"].targets[std::string(change.target)]);
      change.change(next.contexts["team"].targets[std::string(change.target)]);
      if (change.leaves) {
        part->contexts["team"].targets.erase(std::string(change.target));
        auto& left = next.contexts["team"].targets;
        if (left[std::string(change.target)].provider_files.empty()) left.erase(std::string(change.target));
      }
      if (file_changed_beside) {
        ASSERT_THAT(commit_sync_state(cached_file(), whole), Succeeds());
      }
      ASSERT_THAT(commit_cached_target_state(app, cached_file(), "team", change.target, std::move(*part),
                                             TargetRecords::native_layout),
                  Succeeds());
      EXPECT_EQ(load_cached_state(app, cached_file()), next);
      ASSERT_THAT(commit_sync_state(plain_file(), next), Succeeds());
      EXPECT_TRUE(veltrix::testing::same_text(sync_state_text(cached_file()), sync_state_text(plain_file())));
    }
  }
}

TEST_F(StateCacheTest, AHandedBackStateWritesNothingUntilItIsMadeDurable) {
  write_file(cached_file(), kSeed);
  const std::string seed(kSeed);
  auto lent = lend_cached_state(app, cached_file());
  ASSERT_THAT(lent, Succeeds());
  lent->state.contexts["team"].targets["t1"].files["commands/c.md"] = snap("h1");
  const SyncState handed = lent->state;
  apply::EffectContext effects;
  ASSERT_THAT(lent->loan.hand_back(std::move(lent->state), &effects), Succeeds());
  EXPECT_EQ(read_file(cached_file()), seed);
  EXPECT_EQ(load_cached_state(app, cached_file()), handed);

  auto wrote = make_cached_state_durable(app, cached_file(), effects, [] { return std::expected<void, std::string>(); });
  ASSERT_THAT(wrote, Succeeds());
  EXPECT_TRUE(*wrote);
  write_file(plain_file(), kSeed);
  ASSERT_THAT(commit_sync_state(plain_file(), handed), Succeeds());
  EXPECT_EQ(sync_state_text(cached_file()), sync_state_text(plain_file()));

  // Nothing changed since: the durable point writes nothing.
  const ino_t written = inode_of(cached_file());
  wrote = make_cached_state_durable(app, cached_file(), effects, [] { return std::expected<void, std::string>(); });
  ASSERT_THAT(wrote, Succeeds());
  EXPECT_FALSE(*wrote);
  EXPECT_EQ(inode_of(cached_file()), written);
}

TEST_F(StateCacheTest, AFailedCheckAtTheDurablePointWritesNothingAndForgetsTheState) {
  write_file(cached_file(), kSeed);
  auto lent = lend_cached_state(app, cached_file());
  ASSERT_THAT(lent, Succeeds());
  const SyncState on_disk = lent->state;
  lent->state.contexts["team"].targets["t1"].files["commands/c.md"] = snap("h1");
  apply::EffectContext effects;
  ASSERT_THAT(lent->loan.hand_back(std::move(lent->state), &effects), Succeeds());
  EXPECT_EQ(make_cached_state_durable(app, cached_file(), effects,
                                      [] { return std::expected<void, std::string>(std::unexpected("replaced")); }),
            std::unexpected(std::string("replaced")));
  EXPECT_EQ(read_file(cached_file()), std::string(kSeed));
  EXPECT_EQ(load_cached_state(app, cached_file()), on_disk);
}

TEST_F(StateCacheTest, ALoanDroppedUnreturnedIsForgotten) {
  write_file(cached_file(), kSeed);
  auto on_disk = load_cached_state(app, cached_file());
  ASSERT_THAT(on_disk, Succeeds());
  {
    auto lent = lend_cached_state(app, cached_file());
    ASSERT_THAT(lent, Succeeds());
    lent->state.contexts["team"].targets["t9"].files["x.md"] = snap("h9");
  }
  EXPECT_EQ(load_cached_state(app, cached_file()), *on_disk);
}

TEST_F(StateCacheTest, ACommitFlushesAnUnfinishedPassesWritesFirst) {
  write_file(cached_file(), kSeed);
  auto lent = lend_cached_state(app, cached_file());
  ASSERT_THAT(lent, Succeeds());
  lent->state.contexts["team"].targets["t1"].files["commands/c.md"] = snap("h1");
  SyncState handed = lent->state;
  apply::EffectContext effects;
  effects.journal = dir / "cached" / "sync-pending-effects.json";
  effects.batch.push_back(storage::waiting_receipt(
      {"team", "commands/c.md", veltrix::sync::Provider::claude, "t1", std::nullopt, snap("h1")}));
  ASSERT_THAT(lent->loan.hand_back(std::move(lent->state), &effects), Succeeds());
  EXPECT_FALSE(effects.batch.empty());

  // Another caller's commit makes the pass's snapshot durable: its receipt is recorded
  // first, then consumed by the state that holds it.
  handed.contexts["team"].targets["t2"].files["skills/b/SKILL.md"] = snap("h2");
  ASSERT_THAT(commit_cached_state(app, cached_file(), handed), Succeeds());
  EXPECT_TRUE(effects.batch.empty());
  auto pending = read_pending_effects(effects.journal);
  ASSERT_THAT(pending, Succeeds());
  EXPECT_TRUE(pending->empty());
  // The seed was of version 5; the commit stored it at the current version.
  handed.schema_version = veltrix::sync::kSyncStateVersion;
  EXPECT_EQ(load_sync_state(cached_file()), handed);
}

// A hold scoped to its targets: its durable point records the receipts in the journal
// and leaves the file while they carry every change (a crash then folds them back), and
// writes the file, journal folded, once a change has no receipt.
TEST_F(StateCacheTest, AScopedDurablePointLeavesTheFileToTheJournalOnlyWhileItsReceiptsCarryEveryChange) {
  const fs::path journal = dir / "cached" / "sync-pending-effects.json";
  const StateScope scope{"team", {"t1"}};
  const auto ok = [] { return std::expected<void, std::string>(); };
  const auto crashed = [&] {
    const fs::path folder = dir / "crashed";
    fs::remove_all(folder);
    veltrix::testing::copy_sync_state(cached_file(), folder);
    if (fs::exists(journal)) fs::copy_file(journal, folder / "sync-pending-effects.json");
    return load_sync_state(folder / "sync-state.json");
  };
  write_file(cached_file(), kSeed);

  apply::EffectContext effects;
  effects.journal = journal;
  auto lent = lend_cached_state(app, cached_file(), &scope);
  ASSERT_THAT(lent, Succeeds());
  lent->state.contexts["team"].targets["t1"].files["commands/c.md"] = snap("h1");
  effects.batch.push_back(
      waiting_receipt({"team", "commands/c.md", veltrix::sync::Provider::claude, "t1", std::nullopt, snap("h1")}));
  const SyncState first = lent->state;
  ASSERT_THAT(lent->loan.hand_back(std::move(lent->state), &effects, &scope), Succeeds());
  auto wrote = make_cached_state_durable(app, cached_file(), effects, ok);
  ASSERT_THAT(wrote, Succeeds());
  EXPECT_FALSE(*wrote);
  EXPECT_EQ(read_file(cached_file()), std::string(kSeed));
  EXPECT_THAT(read_pending_effects(journal), veltrix::testing::SucceedsWith(::testing::SizeIs(1)));
  EXPECT_EQ(load_cached_state(app, cached_file()), first);
  EXPECT_EQ(crashed(), first);

  // A snapshot put with no receipt: the file is written and the journal folded.
  lent = lend_cached_state(app, cached_file(), &scope);
  ASSERT_THAT(lent, Succeeds());
  lent->state.contexts["team"].targets["t1"].files["commands/d.md"] = snap("h2");
  SyncState second = lent->state;
  ASSERT_THAT(lent->loan.hand_back(std::move(lent->state), &effects, &scope), Succeeds());
  wrote = make_cached_state_durable(app, cached_file(), effects, ok);
  ASSERT_THAT(wrote, Succeeds());
  EXPECT_TRUE(*wrote);
  EXPECT_THAT(read_pending_effects(journal), veltrix::testing::SucceedsWith(::testing::IsEmpty()));
  second.schema_version = veltrix::sync::kSyncStateVersion;
  EXPECT_EQ(load_sync_state(cached_file()), second);
}

// The pass's durable point writes the state that holds its writes and records no
// receipt; when that state is not written (a failed check), or does not hold a write,
// the receipts are recorded and the next load folds them.
TEST_F(StateCacheTest, ADurablePointRecordsReceiptsOnlyForWritesItsStateFileDoesNotHold) {
  const fs::path journal = dir / "cached" / "sync-pending-effects.json";
  int records = 0;
  target_writer::target_file::testing::on_step = [&](const std::string& step) { records += step == "record receipts" ? 1 : 0; };
  // One hold: `placed` put in the state at `key`, and a write of `written` there in the batch.
  const auto hold = [&](const std::string& key, std::optional<std::string> placed, const std::string& written,
                        apply::EffectContext& effects) {
    auto lent = lend_cached_state(app, cached_file());
    ASSERT_THAT(lent, Succeeds());
    if (placed) lent->state.contexts["team"].targets["t1"].files[key] = snap(*placed);
    effects.journal = journal;
    effects.batch.push_back(
        waiting_receipt({"team", key, veltrix::sync::Provider::claude, "t1", std::nullopt, snap(written)}));
    ASSERT_THAT(lent->loan.hand_back(std::move(lent->state), &effects), Succeeds());
  };
  const auto ok = [] { return std::expected<void, std::string>(); };
  write_file(cached_file(), kSeed);

  {
    apply::EffectContext effects;
    hold("commands/c.md", "h1", "h1", effects);
    EXPECT_THAT(make_cached_state_durable(app, cached_file(), effects, ok), Succeeds());
    EXPECT_EQ(records, 0);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(effects.batch.empty());
    EXPECT_EQ(load_sync_state(cached_file())->file_snapshot("team", "t1", std::nullopt, "commands/c.md")->data_hash,
              "h1");
  }
  {
    apply::EffectContext effects;
    hold("commands/d.md", "h2", "h2", effects);
    EXPECT_EQ(make_cached_state_durable(app, cached_file(), effects,
                                        [] { return std::expected<void, std::string>(std::unexpected("replaced")); }),
              std::unexpected(std::string("replaced")));
    EXPECT_EQ(records, 1);
    EXPECT_EQ(read_pending_effects(journal)->size(), 1u);
    auto loaded = load_cached_state(app, cached_file());
    ASSERT_THAT(loaded, Succeeds());
    EXPECT_EQ(loaded->file_snapshot("team", "t1", std::nullopt, "commands/d.md")->data_hash, "h2");
  }
  {
    // The state moved on past the write (another snapshot at its key): the receipt is
    // kept, and the state written keeps the later snapshot.
    apply::EffectContext effects;
    hold("commands/e.md", "later", "h3", effects);
    EXPECT_THAT(make_cached_state_durable(app, cached_file(), effects, ok), Succeeds());
    EXPECT_EQ(records, 2);
    EXPECT_EQ(load_sync_state(cached_file())->file_snapshot("team", "t1", std::nullopt, "commands/e.md")->data_hash,
              "later");
  }
  target_writer::target_file::testing::on_step = {};
}

}  // namespace
}  // namespace veltrix_lib::sync::storage
