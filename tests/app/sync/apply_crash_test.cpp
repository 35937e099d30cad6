// Passes killed at random points: every copy stays one version whole, every receipt the
// state has not consumed names its copy's bytes, hand-written files survive under their
// name or as a backup, and the next load and pass settle everything.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/target_layout.hpp"
#include "app/fs/self_writes.hpp"
#include "app/saved_state/store.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/state_file.hpp"
#include "core/content_hash.hpp"
#include "support/killed_child.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::apply {
namespace {

namespace fs = std::filesystem;
using veltrix::sync::FileDivergence;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// With the agent and the memory, the eighteen skills give each pass twenty entries to work
// through.
constexpr int kSkills = 18;
// This text and the agent's below differ from everything the sync writes, so finding one again
// proves that the user's own file survived.
const std::string kHandMemory = "# notes I wrote myself\n";
const std::string kHandAgent = "---\nname: a\ndescription: mine\n---\nHand-written agent\n";

std::string skill_key(int i) { return "skills/s" + std::to_string(i) + "/SKILL.md"; }

// The filler repeats the version letter 200 * (i + 1) times: 200 for skill 0, 3600 for skill 17. A
// and B have the same length for one skill, so a check by size could not tell them apart, while a
// cut or mixed copy equals neither text.
std::string skill_text(int i, char version) {
  return "---\nname: s" + std::to_string(i) + "\ndescription: d\n---\nversion " + version + "\n" +
         std::string(static_cast<std::size_t>(200 * (i + 1)), version) + "\n";
}

std::string agent_text(char version) {
  return std::string("---\nname: a\ndescription: d\n---\nagent version ") + version + "\n";
}

// A folder in the temporary folder. A kill is no power loss: what survives it is the page
// cache's, the same on every file system. Not /dev/shm, though memory would make a pass
// shorter: the sync writes nothing below /dev.
class CrashFolder {
 public:
  CrashFolder() {
    // `mkdtemp` replaces the six X's in place, so they must stay at the end and `pattern` must be
    // a writable string. If it fails, `path_` stays empty.
    std::string pattern = fs::temp_directory_path() /
                          "veltrix-crash-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~CrashFolder() {
    // The `error_code` form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  fs::path operator/(std::string_view name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class CrashedPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The constructor can't stop a test, so its failure is caught here. With an empty path,
    // `folder_ / "data"` would be the relative path `data`, and the writes below would land in the
    // working directory.
    ASSERT_FALSE(folder_.path().empty());
    for (const char version : {'A', 'B'}) {
      const fs::path context = data(version) / "contexts/acme";
      for (int i = 0; i < kSkills; ++i) write_file(context / skill_key(i), skill_text(i, version));
      write_file(context / "agents/a.md", agent_text(version));
      write_file(context / "memories/AGENTS.md", "# acme\n");
    }
    fs::create_directories(root());
    fs::create_directories(state_file().parent_path());
    // The memory's copy is a pointer to this file, and it is written only beside a regular
    // AGENTS.md.
    write_file(root() / "AGENTS.md", "# acme\n");
    // Both hand-written files stand exactly where the pass puts its own copies, so the first pass
    // meets them and has to keep their text.
    write_file(root() / "CLAUDE.md", kHandMemory);
    write_file(root() / ".claude/agents/a.md", kHandAgent);
    // The classes are given by hand and never rescanned: every pass tries to push all entries,
    // whatever the one before it left.
    for (int i = 0; i < kSkills; ++i) entries_.emplace_back(skill_key(i), FileDivergence::OutboundOnly);
    entries_.emplace_back("agents/a.md", FileDivergence::OutboundOnly);
    entries_.emplace_back("memories/AGENTS.md", FileDivergence::OutboundOnly);
  }

  fs::path data(char version) const { return folder_ / "data" / std::string(1, version); }
  fs::path root() const { return folder_ / "project"; }
  fs::path state_file() const { return folder_ / "profile/sync-state.json"; }

  // One pass as the poller runs it: load, apply, the batch commit, the state commit.
  bool pass(char version) {
    // The state is loaded afresh for each pass, so it starts from what is on disk, even after a
    // kill.
    auto state = storage::load_sync_state(state_file());
    if (!state) return false;
    EffectContext effects{storage::pending_effects_path(state_file()), {}, {}, {}, {}};
    std::vector<ipc::dto::sync_events::SyncEvent> events;
    std::vector<DeleteCandidate> candidates;
    const std::vector<std::string> worktrees;
    const TargetDiff diff{entries_, "t1", root(), "acme", data(version), worktrees, nullptr};
    // What happens to a single entry comes out in `events`, which ends with this call. A true
    // result says that the load and both commits went through; the copies themselves are checked
    // by the test.
    apply_target_diff(diff, DiffOutputs{*state, events, candidates, self_writes_, effects});
    // The batch goes before the state. A kill between the two leaves receipts that the state has
    // not consumed, which is the case `check_after_kill` looks for.
    if (!commit_write_batch(effects)) return false;
    return storage::commit_sync_state(state_file(), *state).has_value();
  }

  // The copy's place and the two texts it may hold.
  struct Copy {
    fs::path path;
    std::vector<std::string> versions;
  };
  // B's text stands last in `versions`, and the final check relies on that through
  // `versions.back()`. The memory has one text for both versions, since its copy is the pointer
  // and not the source's words.
  std::map<std::string, Copy> copies() const {
    std::map<std::string, Copy> out;
    for (int i = 0; i < kSkills; ++i) {
      out[skill_key(i)] = {root() / ".claude" / skill_key(i), {skill_text(i, 'A'), skill_text(i, 'B')}};
    }
    out["agents/a.md"] = {root() / ".claude/agents/a.md", {agent_text('A'), agent_text('B')}};
    out["memories/AGENTS.md"] = {root() / "CLAUDE.md", {std::string(kAgentsPointerText)}};
    return out;
  }

  // Whether `text` is whole under `name` in `folder` or in one of its backups.
  static bool kept(const fs::path& folder, const std::string& name, const std::string& text) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      // The name itself counts because the file may not have been replaced yet. Otherwise a backup
      // must hold the whole text, whatever follows `.veltrix-backup` in its name.
      if ((file == name || file.starts_with(name + ".veltrix-backup")) && read_file(entry.path()) == text) return true;
    }
    return false;
  }

  void check_after_kill(int round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto all = copies();
    for (const auto& [key, copy] : all) {
      if (!fs::exists(copy.path)) continue;
      const std::string now = read_file(copy.path);
      // A hand-written text is whole too: it is what stands at the place until a pass replaces it.
      const bool whole = now == kHandMemory || now == kHandAgent ||
                         std::find(copy.versions.begin(), copy.versions.end(), now) != copy.versions.end();
      EXPECT_TRUE(whole) << key << " holds " << now.size() << " bytes";
    }
    auto store = saved_state::read_saved_state_object_or_message(state_file());
    ASSERT_TRUE(store) << store.error();
    auto consumed = storage::decode_consumed_effects(*store);
    ASSERT_TRUE(consumed) << consumed.error();
    auto receipts = storage::read_pending_effects(storage::pending_effects_path(state_file()));
    ASSERT_TRUE(receipts) << receipts.error();
    // Receipts come in order and a later one overwrites an earlier one for the same key. If A and
    // then B were pushed to `skills/s0/SKILL.md` since the last consumed receipt, the copy can
    // match B's hash alone.
    std::map<std::string, std::string> last_after;
    for (const storage::Receipt& receipt : *receipts) {
      if (consumed->contains(receipt.token)) continue;
      ASSERT_TRUE(all.contains(receipt.source_relative)) << receipt.source_relative;
      ASSERT_TRUE(receipt.after);
      last_after[receipt.source_relative] = receipt.after->target_hash;
      // This adds up over all rounds and is reported, not asserted, as random kills need not hit
      // that gap.
      ++unconsumed_seen_;
    }
    for (const auto& [key, hash] : last_after) {
      EXPECT_EQ(veltrix::file_hash_for_sync(read_file(all.at(key).path)), hash) << key;
    }
    EXPECT_TRUE(kept(root(), "CLAUDE.md", kHandMemory));
    EXPECT_TRUE(kept(root() / ".claude/agents", "a.md", kHandAgent));
  }

  CrashFolder folder_;
  int unconsumed_seen_ = 0;
  std::vector<std::pair<std::string, FileDivergence>> entries_;
  veltrix_lib::fs::self_writes::RecentSelfWrites self_writes_;
};

TEST_F(CrashedPasses, EveryKillLeavesWholeCopiesAndTheNextPassSettles) {
  // The seed differs on each run, so the kill points do too.
  std::mt19937 random(std::random_device{}());
  // The kills spread over about two passes' length, from the child's first load on.
  const auto started = std::chrono::steady_clock::now();
  // These two whole passes give the time scale for the kills and leave B in place.
  ASSERT_TRUE(pass('A'));
  ASSERT_TRUE(pass('B'));
  const auto two_passes = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  // The range never shrinks below 2,000 µs: passes taking 1,500 µs together give 0 to 2,000, and
  // 9,000 µs gives 0 to 9,000.
  std::uniform_int_distribution<long> pause_us(0, std::max<long>(2'000, two_passes.count()));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < until) {
    // Alternating the versions makes each pass in the child differ from its last, so there are
    // always new bytes to write when the kill comes.
    ASSERT_TRUE(veltrix::testing::run_until_killed([&](unsigned i) { return pass(i % 2 == 0 ? 'A' : 'B'); },
                                                   std::chrono::microseconds(pause_us(random))))
        << "a pass failed instead of being killed";
    check_after_kill(rounds);
    // A failed ASSERT in the helper returns from the helper alone. Without this line the loop
    // would go on and the next pass would overwrite the state that failed.
    if (HasFailure()) return;
    ++rounds;
  }
  EXPECT_GE(rounds, 3);
  RecordProperty("rounds", rounds);
  RecordProperty("unconsumed_receipts_seen", unconsumed_seen_);

  // One undisturbed pass after the last kill has to bring everything to B.
  ASSERT_TRUE(pass('B'));
  auto state = storage::load_sync_state(state_file());
  ASSERT_TRUE(state) << state.error();
  for (const auto& [key, copy] : copies()) {
    SCOPED_TRACE(key);
    const std::string now = read_file(copy.path);
    EXPECT_EQ(now, copy.versions.back());
    const auto* snapshot = state->file_snapshot("acme", "t1", std::nullopt, key);
    ASSERT_NE(snapshot, nullptr);
    // The state must agree with the bytes on disk, not just with what the pass meant to write.
    EXPECT_EQ(snapshot->target_hash, veltrix::file_hash_for_sync(now));
  }
  auto receipts = storage::read_pending_effects(storage::pending_effects_path(state_file()));
  ASSERT_TRUE(receipts) << receipts.error();
  // Receipts left by the killed passes have to be gone as well as this pass's own.
  EXPECT_TRUE(receipts->empty());
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    // A kill in the middle of a write can leave a temporary file behind, so the whole tree is
    // searched for the marker.
    EXPECT_EQ(entry.path().filename().string().find(".vx-tmp-"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(kept(root(), "CLAUDE.md", kHandMemory));
  EXPECT_TRUE(kept(root() / ".claude/agents", "a.md", kHandAgent));
}

}  // namespace
}  // namespace veltrix_lib::sync::apply
