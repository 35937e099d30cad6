// The verified copy write and removal on real folders: what a write leaves and queues,
// the refusals that keep everything outside the target untouched, backups of files
// nobody owns, the order of renames, flushes and journal writes, and removals.
#include "app/sync/apply.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/selection.hpp"
#include "app/fs/identity.hpp"
#include "app/fs/self_writes.hpp"
#include "app/sync/pending_effects.hpp"
#include "app/sync/registry_checks.hpp"
#include "app/sync/target_writer/target_file.hpp"
#include "core/content_hash.hpp"
#include "support/killed_child.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::apply {
namespace {

namespace fs = std::filesystem;
namespace identity = veltrix_lib::fs::identity;
namespace target_file = target_writer::target_file;
using veltrix::sync::FileSyncSnapshot;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Every entry below `root`, links and FIFOs by kind, files by content; links are not
// followed, so the map tells what a write did to the tree itself.
std::map<std::string, std::string> tree(const fs::path& root) {
  // A missing or unreadable root gives an empty map, not an exception, because the walk is built
  // and advanced with an error code. An empty result therefore means either an empty folder or one
  // that could not be opened.
  std::map<std::string, std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string key = fs::relative(it->path(), root).string();
    const fs::file_status status = it->symlink_status();
    // The order of the tests matters. The link test comes first and looks at the entry's own
    // status, so a link to a folder is told as a link. FIFOs must be caught before the last
    // branch, since opening one for reading blocks until a writer appears and would hang the test.
    if (fs::is_symlink(status)) {
      out[key] = "link:" + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      out[key] = "dir";
    } else if (fs::is_fifo(status)) {
      out[key] = "fifo";
    } else {
      out[key] = read_file(it->path());
    }
  }
  return out;
}

// Searches at any depth below `dir` for names that carry the writer's temporary marker and gives
// their full paths. A missing folder gives an empty list, so a test that expects none should also
// check that its folder or its copies are there when that matters.
std::vector<std::string> temp_siblings(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".vx-tmp-") != std::string::npos) names.push_back(entry.path().string());
  }
  return names;
}

// The fixture keeps three places apart: the folder that holds the target root, a folder standing
// for everything outside the target, and the profile folder with the journal. As the journal lies
// in the third one, a listing of the root or the outside folder shows only what the writes and the
// test itself put there.
class TargetWrites : public ::testing::Test {
 protected:
  // The hooks are globals of the writer, and several tests store lambdas in them that refer to
  // their own locals. Left set, a hook would run in the next test with references to variables
  // that are gone. One test also calls this by hand between its cases.
  void TearDown() override {
    target_file::testing::before_read_back = nullptr;
    target_file::testing::after_rename = nullptr;
    target_file::testing::on_step = nullptr;
  }
  // The root is a child of the temporary folder, not the folder itself, so a test can rename it,
  // delete it or put a link in its place while its parent stays where it is.
  fs::path root() const { return target_ / "project"; }
  void SetUp() override { fs::create_directory(root()); }
  // Each call gives a new context with an empty batch and nothing pinned, but with the same
  // journal path. Receipts therefore add up across the contexts of one test: a copy made with
  // `write_committed` already has its receipt in the journal when a later context reads it.
  EffectContext context() const { return EffectContext{profile_ / "sync-pending-effects.json", {}, {}, {}, {}}; }
  // The context name is "acme" in each request. The source keeps its default unless a test passes
  // one, so it need not match the place; tests that read receipts back by source pass a fitting
  // one.
  TargetWrite request(const fs::path& relative, std::string_view provider = "claude",
                      std::string_view source = "skills/x/SKILL.md") const {
    return TargetWrite{root(), relative, "acme", source, provider, false};
  }
  // Writes and commits one copy; gives the snapshot a pass would keep.
  FileSyncSnapshot write_committed(const fs::path& relative, std::string_view bytes,
                                   const FileSyncSnapshot* previous = nullptr) {
    // A context of its own keeps this write out of the batch the test is about to examine. The
    // checks are EXPECT and not ASSERT because an ASSERT returns without a value, which a function
    // that gives a snapshot cannot do; after a failed write the caller gets an empty snapshot.
    EffectContext effects = context();
    auto outcome = write_target_file(effects, request(relative), bytes, previous, "t1");
    EXPECT_TRUE(outcome) << outcome.error();
    auto committed = commit_write_batch(effects);
    EXPECT_TRUE(committed) << committed.error();
    // The written hash is passed as the data hash too, so the snapshot describes a copy and a
    // source that agree. It also carries the parent recorded by the write, which later writes
    // compare with the folder they find.
    return outcome ? snapshot_from_outcome(*outcome, "m", outcome->target_hash) : FileSyncSnapshot{};
  }

  TempDir target_;
  TempDir outside_;
  TempDir profile_;
};

TEST_F(TargetWrites, OneContextPinsARootOnceAndAgainWhenItIsReplacedOrLinkedElsewhere) {
  EffectContext effects = context();
  ASSERT_TRUE(write_target_file(effects, request(".claude/commands/a.md"), "a\n", nullptr, "t1"));
  // The first write leaves one pinned root in the context. The later steps swap the folder under
  // that pin, so they test whether the pin is checked against the path before it is used again.
  ASSERT_EQ(effects.pinned.size(), 1u);

  // The folder moves away and another takes its name: the next write lands in the new one.
  fs::rename(root(), target_ / "moved");
  // The pinned folder still exists under its new name, so a descriptor kept from the first write
  // would go on working. Without a fresh look at the path, b.md would land in `moved` and no call
  // would fail.
  fs::create_directory(root());
  ASSERT_TRUE(write_target_file(effects, request(".claude/commands/b.md"), "b\n", nullptr, "t1"));
  EXPECT_EQ(read_file(root() / ".claude/commands/b.md"), "b\n");
  EXPECT_FALSE(fs::exists(target_ / "moved/.claude/commands/b.md"));

  // The name becomes a link to a folder outside: that folder is pinned as the root, as
  // a first open would.
  fs::remove_all(root());
  fs::create_directory_symlink(outside_.path(), root());
  ASSERT_TRUE(write_target_file(effects, request(".claude/commands/c.md"), "c\n", nullptr, "t1"));
  EXPECT_EQ(read_file(outside_.path() / ".claude/commands/c.md"), "c\n");
  // The whole tree is compared, so this also shows that neither b.md nor c.md, nor a temporary
  // file of theirs, went through the first pin.
  EXPECT_EQ(tree(target_ / "moved"), (std::map<std::string, std::string>{
                                          {".claude", "dir"}, {".claude/commands", "dir"},
                                          {".claude/commands/a.md", "a\n"}}));
}

// A copy takes its source's executable bits on a first write, a rewrite and a change of
// the bits alone, through both ways of writing (an unnamed file, a renamed sibling).
TEST_F(TargetWrites, ACopyTakesItsSourcesExecutableBits) {
  // Gives the permission bits alone, without the file type that `st_mode` also holds. The checks
  // below mask once more with 0111, so they do not depend on the read and write bits, which the
  // umask may change.
  const auto mode_of = [](const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 0777;
  };
  const fs::path copy = root() / ".claude/skills/x/scripts/run.sh";
  TargetWrite write = request(".claude/skills/x/scripts/run.sh", "claude", "skills/x/scripts/run.sh");
  write.executable = 0111;
  EffectContext effects = context();
  auto first = write_target_file(effects, write, "#!/bin/sh\n", nullptr, "t1");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(mode_of(copy) & 0111, 0111u);
  // This snapshot serves both later writes. It still fits at the third one, because the second
  // write changes the bits and leaves the bytes, and so the hash, as they were.
  const FileSyncSnapshot written = snapshot_from_outcome(*first, "m", first->target_hash);
  // The bytes are the same as before and only the bits differ. A writer that skipped a copy
  // because its content already matched would leave 0111 here.
  write.executable = 0;
  auto cleared = write_target_file(effects, write, "#!/bin/sh\n", &written, "t1");
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(mode_of(copy) & 0111, 0u);
  EXPECT_EQ(cleared->backup, std::nullopt);  // the bytes were ours: nothing to keep
  // Only the owner's bit is asked for. The result must be 0100 exactly, so a writer that turned
  // any executable bit into all three would give 0111 and fail.
  write.executable = 0100;
  ASSERT_TRUE(write_target_file(effects, write, "#!/bin/sh\necho\n", &written, "t1"));
  EXPECT_EQ(mode_of(copy) & 0111, 0100u);
}

// Copies taken back after their target left are removed with the records their writes
// gave as their receipts' "before", whoever wrote them in a row: two targets' copies
// beneath one root, then another layout's.
TEST_F(TargetWrites, CopiesTakenBackCarryTheRecordsTheirWritesGave) {
  // One copy to write, with the request's parts and the target it is written for. The source text
  // doubles as the copy's bytes.
  struct Case {
    const char* place;
    const char* provider;
    const char* source;
    const char* target;
  };
  // Neighbouring rows change one thing at a time: from the first to the second the target changes
  // under one provider, and from the second to the third the provider and its folder change under
  // one target. A record that took its target or provider from the first copy of a series would be
  // told by a later row.
  const Case cases[] = {
      {".claude/commands/a.md", "claude", "commands/a.md", "t1"},
      {".claude/commands/b.md", "claude", "commands/b.md", "t2"},
      {".codex/prompts/a.md", "codex", "commands/a.md", "t2"},
      {".codex/prompts/b.md", "codex", "commands/b.md", "t2"},
  };
  EffectContext effects = context();
  for (const Case& c : cases) {
    ASSERT_TRUE(write_target_file(effects, request(c.place, c.provider, c.source), c.source, nullptr, c.target));
  }
  ASSERT_TRUE(commit_write_batch(effects));
  // The commit comes first, so the four writes are already in the journal when the copies are
  // taken back. The withdrawal then adds its own receipts behind them.
  ASSERT_TRUE(withdraw_written(effects));
  for (const Case& c : cases) EXPECT_FALSE(fs::exists(root() / c.place)) << c.place;
  auto receipts = storage::read_pending_effects(effects.journal);
  ASSERT_TRUE(receipts) << receipts.error();
  // Four writes and four removals make eight receipts. The removals follow in the order of the
  // writes, so the write at index 1 is paired with the removal at index 4 + 1 = 5.
  ASSERT_EQ(receipts->size(), 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const storage::Receipt& wrote = (*receipts)[i];
    const storage::Receipt& took_back = (*receipts)[std::size(cases) + i];
    SCOPED_TRACE(cases[i].place);
    EXPECT_EQ(std::tie(took_back.context, took_back.target_id, took_back.provider, took_back.source_relative),
              std::tie(wrote.context, wrote.target_id, wrote.provider, wrote.source_relative));
    EXPECT_EQ(wrote.target_id, cases[i].target);
    EXPECT_EQ(wrote.provider, cases[i].provider);
    ASSERT_TRUE(wrote.after);
    // The two receipts of a copy form a chain: the removal starts from the record the write ended
    // with, and it ends with no record at all.
    EXPECT_EQ(took_back.before, wrote.after);
    EXPECT_FALSE(took_back.after);
  }
}

// A batch keeps a write's receipt as the record its written copy holds: each receipt
// comes back in its place among the removals' whole ones, with the `before` it was given,
// a state holds it exactly when it holds the receipt made of it, and a push's own
// `after` changes its receipt alone, never the copy's record.
TEST_F(TargetWrites, ABatchsReceiptsComeBackInOrderWithTheirOwnBeforeAndAfter) {
  EffectContext effects = context();
  // An undeferred removal commits the waiting batch before it goes on. Deferring keeps all four
  // receipts in the batch, which the checks by index below depend on.
  effects.defer_removals = true;
  // An invented earlier record. There is no b.md or gone.md on disk at this point, so it serves as
  // the `before` that has to come back unchanged and is never matched against a file.
  const FileSyncSnapshot earlier{"2026-01-02T03:04:05Z", "m", "h0", "2026-01-01T00:00:01Z", "h0", std::nullopt};
  FileSyncSnapshot pushed = earlier;
  pushed.data_mtime = "2026-03-04T05:06:07Z";
  ASSERT_TRUE(write_target_file(effects, request(".claude/commands/a.md", "claude", "commands/a.md"), "a\n",
                                nullptr, "t1"));
  ASSERT_TRUE(write_target_file(effects, request(".codex/prompts/b.md", "codex", "commands/b.md"), "b\n", &earlier,
                                "t2"));
  // The copy is already absent, and its removal still queues a receipt. It sits third, between two
  // writes, so an implementation that kept whole receipts apart from the written copies has to put
  // it back at its place.
  ASSERT_TRUE(remove_target_file(effects, request(".claude/commands/gone.md", "claude", "commands/gone.md"),
                                 &earlier, std::nullopt, "t1"));
  ASSERT_TRUE(write_target_file(effects, request(".claude/commands/d.md", "claude", "commands/d.md"), "d\n",
                                nullptr, "t1"));
  // Taken before the receipt's `after` is replaced, so the check further down can tell whether
  // that replacement reached the copy's own record.
  const FileSyncSnapshot d_written = effects.written.back().snapshot();
  pushed.target_hash = d_written.target_hash;
  // This changes the receipt queued last. It must therefore follow the write of d.md with nothing
  // queued in between, or another copy's receipt would take the new `after`.
  effects.batch.set_last_after(pushed);

  // The removal adds no written copy, so the two lists have different indexes: the receipts at 0,
  // 1 and 3 belong to the written copies at 0, 1 and 2.
  ASSERT_EQ(effects.written.size(), 3u);
  const struct {
    const char* target_id;
    const char* provider;
    const char* source;
    const FileSyncSnapshot* before;
    std::optional<FileSyncSnapshot> after;
  } expected[] = {
      {"t1", "claude", "commands/a.md", nullptr, effects.written[0].snapshot()},
      {"t2", "codex", "commands/b.md", &earlier, effects.written[1].snapshot()},
      {"t1", "claude", "commands/gone.md", &earlier, std::nullopt},
      {"t1", "claude", "commands/d.md", nullptr, pushed},
  };
  // A copy of the receipts, taken before the commit empties the batch. It is compared with the
  // states first and with the journal at the end.
  const std::vector<storage::Receipt> waiting = effects.batch.receipts();
  ASSERT_EQ(waiting.size(), std::size(expected));
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const auto& want = expected[i];
    const storage::Receipt& got = waiting[i];
    SCOPED_TRACE(want.source);
    EXPECT_EQ(got, effects.batch.receipt(i));
    // The key can be asked for without the whole receipt. It is compared with the same four
    // expected values as the receipt itself, so the two ways of reading an entry cannot drift
    // apart.
    const storage::ReceiptKey key = effects.batch.key(i);
    EXPECT_EQ(std::tie(key.context, key.target_id, key.provider, key.source_relative),
              std::tie("acme", want.target_id, want.provider, want.source));
    EXPECT_EQ(std::tie(got.context, got.target_id, got.provider, got.source_relative),
              std::tie("acme", want.target_id, want.provider, want.source));
    // A receipt has no token while it waits. The token appears once the receipt is recorded, as
    // the last part of this test checks.
    EXPECT_TRUE(got.token.empty());
    EXPECT_EQ(got.before, want.before != nullptr ? std::optional(*want.before) : std::nullopt);
    EXPECT_EQ(got.after, want.after);
  }
  // A state holds a receipt's effect as the receipt itself tells it: every `after` at
  // its key (a provider's in its own map) and nothing at a removal's.
  veltrix::sync::SyncState holding = veltrix::sync::SyncState::empty();
  // Records of "claude" lie in the target's `files`, those of "codex" in `provider_files` under
  // the provider's name. The reference is used again after the second target is added, so it
  // relies on the map keeping its elements in place when it grows.
  auto& t1 = holding.contexts["acme"].targets["t1"];
  t1.files["commands/a.md"] = *expected[0].after;
  holding.contexts["acme"].targets["t2"].provider_files["codex"]["commands/b.md"] = *expected[1].after;
  t1.files["commands/d.md"] = pushed;
  // Starts from the state that holds everything and spoils three of the four entries: a.md gets
  // another target hash, b.md another data hash, and the removed gone.md is back. d.md stays as it
  // was, so it alone is still held.
  veltrix::sync::SyncState moved_on = holding;
  moved_on.contexts["acme"].targets["t1"].files["commands/a.md"].target_hash = "h9";
  moved_on.contexts["acme"].targets["t2"].provider_files["codex"]["commands/b.md"].data_hash = "h9";
  moved_on.contexts["acme"].targets["t1"].files["commands/gone.md"] = earlier;
  // The state as it was before the batch: the two copies with an earlier record have it, and the
  // two new ones have no entry.
  veltrix::sync::SyncState before_writes = veltrix::sync::SyncState::empty();
  before_writes.contexts["acme"].targets["t2"].provider_files["codex"]["commands/b.md"] = earlier;
  before_writes.contexts["acme"].targets["t1"].files["commands/gone.md"] = earlier;
  // `consumed`: what a commit of the state drops, its `after` held or its `before` gone.
  const struct {
    const char* what;
    const veltrix::sync::SyncState* state;
    // Whether the state holds the receipt's `after`. The removal's `after` is nothing, so the
    // empty state holds it at index 2 although that state knows of no write.
    std::vector<bool> held;
    // For the empty state, a.md and d.md had no record before and have none now, so their `before`
    // still stands and they stay. b.md had an earlier record that is gone, and gone.md is absent
    // as its receipt says, so both are dropped. That gives false, true, true, false.
    std::vector<bool> consumed;
  } states[] = {
      {"empty", nullptr, {false, false, true, false}, {false, true, true, false}},
      {"holding every effect", &holding, {true, true, true, true}, {true, true, true, true}},
      {"moved on", &moved_on, {false, false, false, true}, {true, true, false, true}},
      {"before the writes", &before_writes, {false, false, false, false}, {false, false, false, false}},
  };
  const veltrix::sync::SyncState empty = veltrix::sync::SyncState::empty();
  for (const auto& c : states) {
    const veltrix::sync::SyncState& state = c.state != nullptr ? *c.state : empty;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      SCOPED_TRACE(std::string(c.what) + ": " + expected[i].source);
      // The batch answers by index from its compact records, the storage functions answer from a
      // whole receipt. Both are asked for each pair, four receipts against four states, because a
      // caller may use either and must get the same answer.
      EXPECT_EQ(effects.batch.held_by(i, state), c.held[i]);
      EXPECT_EQ(storage::state_holds_effect(waiting[i], state), c.held[i]);
      EXPECT_EQ(effects.batch.consumed_by(i, state), c.consumed[i]);
      EXPECT_EQ(storage::consumed_by_commit(waiting[i], state), c.consumed[i]);
    }
  }

  // The copy's record stays what its write gave, which a removal after its target left uses.
  EXPECT_EQ(effects.written.back().snapshot(), d_written);
  // A write does not know the source's time, so its own record leaves that empty and uses the
  // written hash as the data hash. The fuller `after` set above replaces these values in the
  // receipt only.
  EXPECT_EQ(d_written.data_mtime, "");
  EXPECT_EQ(d_written.data_hash, d_written.target_hash);

  // Recorded, the journal holds the same receipts in order, each with its token.
  ASSERT_TRUE(commit_write_batch(effects));
  EXPECT_TRUE(effects.batch.empty());
  auto recorded = storage::read_pending_effects(effects.journal);
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->size(), waiting.size());
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    storage::Receipt got = (*recorded)[i];
    // Recording gives each receipt a token and remembers it in the context. The token is cleared
    // before the comparison, because the waiting receipts were copied while theirs were still
    // empty.
    EXPECT_TRUE(effects.recorded.contains(got.token));
    got.token.clear();
    EXPECT_EQ(got, waiting[i]);
  }
}

TEST_F(TargetWrites, AWriteMakesFoldersAndQueuesOneReceiptForTheBatchCommit) {
  EffectContext effects = context();
  // Nothing exists below the root yet, so this one call makes `.claude`, `skills` and `x` before
  // it writes the copy.
  auto outcome = write_target_file(effects, request(".claude/skills/x/SKILL.md"), "body\n", nullptr, "t1");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_file(root() / ".claude/skills/x/SKILL.md"), "body\n");
  EXPECT_TRUE(temp_siblings(root()).empty());
  EXPECT_EQ(outcome->target_hash, veltrix::file_hash_for_sync("body\n"));
  EXPECT_FALSE(outcome->parent.claude_alias);

  ASSERT_EQ(effects.batch.size(), 1u);
  // Read before the commit, while the receipt is still in the batch. It is kept so that the
  // journal's version can be compared with it at the end.
  const storage::Receipt queued = effects.batch.receipt(0);
  EXPECT_EQ(queued.context, "acme");
  EXPECT_EQ(queued.target_id, "t1");
  EXPECT_EQ(queued.source_relative, "skills/x/SKILL.md");
  EXPECT_FALSE(queued.before);
  // An ASSERT, since the lines below read through this optional.
  ASSERT_TRUE(queued.after);
  EXPECT_EQ(queued.after->target_hash, outcome->target_hash);
  EXPECT_EQ(queued.after->data_hash, outcome->target_hash);
  EXPECT_EQ(queued.after->data_mtime, "");
  EXPECT_EQ(queued.after->target_mtime, outcome->target_mtime);
  EXPECT_EQ(queued.after->parent, outcome->parent);
  EXPECT_FALSE(fs::exists(effects.journal)) << "the journal waits for the batch commit";

  ASSERT_TRUE(commit_write_batch(effects));
  EXPECT_TRUE(effects.batch.empty());
  auto receipts = storage::read_pending_effects(effects.journal);
  ASSERT_TRUE(receipts) << receipts.error();
  ASSERT_EQ(receipts->size(), 1u);
  EXPECT_EQ(receipts->front().after, queued.after);
}

// A certified write reads its folder's path from this process's own descriptors: a child
// forked after the parent's first write must not read the parent's.
TEST_F(TargetWrites, AChildForkedAfterAWriteCertifiesItsOwnCopies) {
  // The parent writes first on purpose, so whatever the writer keeps for the whole process is
  // already set up when the child is forked and inherits it.
  write_committed(".claude/skills/x/SKILL.md", "parent\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by its exit status, since a failed check in it would not reach the parent's
  // test result. It leaves with `_exit`, which skips destructors and exit handlers; otherwise it
  // could run the clean-up of the temporary folders that the parent still uses.
  if (child == 0) {
    EffectContext effects = context();
    auto outcome = write_target_file(effects, request(".claude/skills/y/SKILL.md"), "child\n", nullptr, "t1");
    ::_exit(outcome ? 0 : 1);
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so that one error is tried again.
  // Any other error leaves the loop and shows up in the checks that follow.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's write was not certified";
  EXPECT_EQ(read_file(root() / ".claude/skills/y/SKILL.md"), "child\n");
}

// The `.claude` folder itself may be a link, as with settings kept in another folder. The copy
// then lands behind the link, and the record notes the alias so that a later write can tell when
// the link is changed. A link further down, such as `.claude/skills`, is refused in the tests
// below.
TEST_F(TargetWrites, ALinkedClaudeFolderIsFollowedAndItsAliasRecorded) {
  fs::create_directory(outside_ / "dotfiles");
  fs::create_directory_symlink(outside_ / "dotfiles", root() / ".claude");
  EffectContext effects = context();
  auto outcome = write_target_file(effects, request(".claude/agents/a.md"), "agent", nullptr, "t1");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_file(outside_ / "dotfiles/agents/a.md"), "agent");
  EXPECT_TRUE(outcome->parent.claude_alias);
}

TEST_F(TargetWrites, ALinkedRootIsAccepted) {
  fs::create_directory_symlink(root(), target_ / "linked");
  EffectContext effects = context();
  TargetWrite linked = request("AGENTS.md", "codex", "memories/AGENTS.md");
  // The request names the link as its root, and the copy is read back through the real folder,
  // which shows that the link was followed and not replaced.
  linked.root = target_ / "linked";
  auto outcome = write_target_file(effects, linked, "memory", nullptr, "t1");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_file(root() / "AGENTS.md"), "memory");
}

// What one refusal needs: a set-up (which may write a first copy and give its
// snapshot), the request, and the text that must come back.
struct Refusal {
  std::string name;
  // Runs before the trees are listed, so everything it makes counts as the untouched state. It
  // gives a snapshot when the refusal depends on an earlier copy, and nothing when the first look
  // at the disk is enough.
  std::function<std::optional<FileSyncSnapshot>(TargetWrites&)> setup;
  std::string relative;
  std::string expected;
  std::string provider = "claude";
  // Runs last before the write. A set-up may write a first copy through the same writer, and a
  // hook installed earlier would strike that copy and not the one under test.
  std::function<void()> hooks = [] {};
};

// Makes the fixture's protected members public, so the set-up lambdas can reach them through the
// reference they are given. The casts in those lambdas are valid because the object is a test of
// this class; a set-up reused in a plain `TargetWrites` test would not have that.
class TargetRefusals : public TargetWrites {
 public:
  using TargetWrites::outside_;
  using TargetWrites::root;
  using TargetWrites::write_committed;
};

TEST_F(TargetRefusals, NothingOutsideTheTargetChanges) {
  // One byte above 255, the usual limit for a file name on Linux. The refusal expected for it is
  // the writer's own text and not the system's error.
  const std::string long_name(256, 'n');
  // The folders a write makes stay when a later check fails, so they exist beforehand.
  const auto none = [](TargetWrites& t) -> std::optional<FileSyncSnapshot> {
    fs::create_directories(static_cast<TargetRefusals&>(t).root() / ".claude/agents");
    return std::nullopt;
  };
  std::vector<Refusal> cases = {
      {"a linked folder below the root",
       [](TargetWrites& t) -> std::optional<FileSyncSnapshot> {
         auto& self = static_cast<TargetRefusals&>(t);
         fs::create_directories(self.root() / ".claude");
         // The link's destination exists and is a folder, so following it would succeed. The
         // refusal has to come from seeing the link itself.
         fs::create_directory(self.outside_ / "skills");
         fs::create_directory_symlink(self.outside_ / "skills", self.root() / ".claude/skills");
         return std::nullopt;
       },
       ".claude/skills/x/SKILL.md", "open target: Refusing to open a target symbolic link"},
      {"a copy that is a link",
       [](TargetWrites& t) -> std::optional<FileSyncSnapshot> {
         auto& self = static_cast<TargetRefusals&>(t);
         write_file(self.outside_ / "victim", "keep");
         fs::create_directories(self.root() / ".claude/agents");
         // The link points at an existing file with known content. A write that followed it would
         // change "keep", which the comparison of the outside tree would show.
         fs::create_symlink(self.outside_ / "victim", self.root() / ".claude/agents/a.md");
         return std::nullopt;
       },
       ".claude/agents/a.md", "open target: The target is not a regular file"},
      {"a copy that is a FIFO",
       [](TargetWrites& t) -> std::optional<FileSyncSnapshot> {
         auto& self = static_cast<TargetRefusals&>(t);
         fs::create_directories(self.root() / ".claude/agents");
         // Opening a FIFO for plain reading waits for a writer, and there is none here. The writer
         // has to find out what the entry is without getting stuck, or this case would hang.
         EXPECT_EQ(::mkfifo((self.root() / ".claude/agents/a.md").c_str(), 0600), 0);
         return std::nullopt;
       },
       ".claude/agents/a.md", "open target: The target is not a regular file"},
      {"a second hard link",
       [](TargetWrites& t) -> std::optional<FileSyncSnapshot> {
         auto& self = static_cast<TargetRefusals&>(t);
         write_file(self.outside_ / "victim", "keep");
         fs::create_directories(self.root() / ".claude/agents");
         // The entry is an ordinary file with no link to notice, but it shares its content with
         // the file outside. Its link count of two is what gives it away.
         fs::create_hard_link(self.outside_ / "victim", self.root() / ".claude/agents/a.md");
         return std::nullopt;
       },
       ".claude/agents/a.md", "open target: Refusing to write or certify a hardlinked target"},
      {"a re-pointed .claude link",
       [](TargetWrites& t) -> std::optional<FileSyncSnapshot> {
         auto& self = static_cast<TargetRefusals&>(t);
         fs::create_directory(self.outside_ / "first");
         fs::create_directory_symlink(self.outside_ / "first", self.root() / ".claude");
         // The first copy is written through the link to `first`, so its snapshot remembers that
         // folder. The set-up then empties `first` and points the link at `second`; nothing on
         // disk is odd by itself, and only the snapshot tells that the place has changed.
         FileSyncSnapshot written = self.write_committed(".claude/agents/a.md", "v1");
         // `fs::remove` deletes a folder only when it is empty, so the file goes before its
         // folder. The empty `first` stays behind as part of the outside tree.
         fs::remove(self.outside_ / "first/agents/a.md");
         fs::remove(self.outside_ / "first/agents");
         fs::remove(self.root() / ".claude");
         fs::create_directory(self.outside_ / "second");
         fs::create_directory_symlink(self.outside_ / "second", self.root() / ".claude");
         return written;
       },
       ".claude/agents/a.md", "open target: The copy's .claude folder changed"},
      {"a plain .claude turned link",
       [](TargetWrites& t) -> std::optional<FileSyncSnapshot> {
         auto& self = static_cast<TargetRefusals&>(t);
         FileSyncSnapshot written = self.write_committed(".claude/agents/a.md", "v1");
         fs::remove_all(self.root() / ".claude");
         fs::create_directory(self.outside_ / "linked");
         fs::create_directory_symlink(self.outside_ / "linked", self.root() / ".claude");
         return written;
       },
       ".claude/agents/a.md", "open target: The copy's .claude folder changed"},
      {"a linked .claude turned plain",
       [](TargetWrites& t) -> std::optional<FileSyncSnapshot> {
         auto& self = static_cast<TargetRefusals&>(t);
         fs::create_directory(self.outside_ / "linked");
         fs::create_directory_symlink(self.outside_ / "linked", self.root() / ".claude");
         FileSyncSnapshot written = self.write_committed(".claude/agents/a.md", "v1");
         fs::remove(self.root() / ".claude");
         // The inner folder is made as well, so the path to the copy is complete. The refusal then
         // rests on `.claude` being another kind of folder than recorded, not on something being
         // absent.
         fs::create_directories(self.root() / ".claude/agents");
         return written;
       },
       ".claude/agents/a.md", "open target: The copy's .claude folder changed"},
      {"a copy's folder made again by hand",
       [](TargetWrites& t) -> std::optional<FileSyncSnapshot> {
         auto& self = static_cast<TargetRefusals&>(t);
         FileSyncSnapshot written = self.write_committed(".claude/skills/x/SKILL.md", "v1");
         fs::remove_all(self.root() / ".claude/skills/x");
         // ext4 hands the inode to the next folder at once; its birth time tells.
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         fs::create_directory(self.root() / ".claude/skills/x");
         return written;
       },
       ".claude/skills/x/SKILL.md", "open target: The copy's folder changed"},
      {"a temp file changed before its read-back", none, ".claude/agents/a.md",
       "The target changed before its write could be verified", "claude",
       [] {
         // The hook gets the folder's descriptor and the name under which the new bytes can be
         // opened. One appended "!" makes the content differ from what was asked for, so the
         // read-back has to fail before the copy takes its name.
         target_file::testing::before_read_back = [](int folder, const std::string& temp) {
           const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_APPEND);
           ASSERT_GE(fd, 0);
           EXPECT_EQ(::write(fd, "!", 1), 1);
           ::close(fd);
         };
       }},
      {"a 256-byte component", none, ".claude/agents/" + long_name, "open target: Target component is too long"},
      {"a provider in another letter case", none, ".claude/agents/a.md", "Invalid target-write source", "Claude"},
      {"a .. component", none, "../x", "Invalid target-relative path"},
      {"a leading . component", none, "./x", "Invalid target-relative path"},
      {"a .git component", none, ".git/x", "Invalid target-relative path"},
      {"a .GIT component deeper", none, ".claude/skills/x/.GIT/config", "Invalid target-relative path"},
  };
  for (Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    // Both trees are emptied for each case, so links and folders of one set-up cannot decide the
    // next. The outside folder is made again at the same path, which the fixture goes on using.
    fs::remove_all(root());
    fs::create_directory(root());
    fs::remove_all(outside_.path());
    fs::create_directory(outside_.path());
    const std::optional<FileSyncSnapshot> previous = refusal.setup(*this);
    // Taken after the set-up and before the write. Comparing both trees later shows that a refusal
    // leaves no new folder, no temporary file and no changed byte on either side.
    const auto before_target = tree(root());
    const auto before_outside = tree(outside_.path());
    refusal.hooks();
    EffectContext effects = context();
    auto outcome = write_target_file(effects, request(refusal.relative, refusal.provider), "new bytes",
                                     previous ? &*previous : nullptr, "t1");
    // Clears the hooks at once, before an ASSERT can leave the test and before the next set-up
    // writes its first copy.
    TearDown();
    ASSERT_FALSE(outcome) << "written";
    EXPECT_EQ(outcome.error(), refusal.expected);
    EXPECT_EQ(tree(outside_.path()), before_outside);
    EXPECT_EQ(tree(root()), before_target);
    // A refused write must not queue a receipt, or the next commit would record a copy that is not
    // there.
    EXPECT_TRUE(effects.batch.empty());
  }
}

// The counterpart of the refused case in which someone made the folder again by hand. Here the
// folder is simply absent, so the write makes it itself and goes on in spite of the old snapshot.
// The new record then names the new folder, so it must differ from the old one.
TEST_F(TargetWrites, AFolderTheWriteMadeAgainTakesAFreshCopy) {
  FileSyncSnapshot written = write_committed(".claude/skills/x/SKILL.md", "v1");
  fs::remove_all(root() / ".claude/skills/x");
  EffectContext effects = context();
  auto outcome = write_target_file(effects, request(".claude/skills/x/SKILL.md"), "v2", &written, "t1");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_file(root() / ".claude/skills/x/SKILL.md"), "v2");
  EXPECT_NE(outcome->parent.directory, written.parent->directory);
}

// A pass keeps a copy's folders open between its copies; a folder of the chain that is
// replaced, moved or linked elsewhere meanwhile is noticed before the next copy, which
// lands where a first open would put it or is refused with that open's text.
TEST_F(TargetWrites, APassNoticesACopysFolderChangedBetweenTwoCopies) {
  struct Case {
    std::string name;
    // Changes the place between the two copies. It gets the case's own root and outside folder,
    // because each case works in a folder of its own below the target.
    std::function<void(const fs::path& root, const fs::path& outside)> change;
    std::string relative;  // of the second copy
    std::string expected;  // the refusal, or empty when it is written
    std::string landed;    // where it is then, below the case's folder
    bool with_previous = false;  // the second copy rewrites the first, with its receipt
  };
  const std::vector<Case> cases = {
      {"the copy's folder replaced by a link out of the target",
       [](const fs::path& root, const fs::path& outside) {
         // The old folder is renamed within the root and not deleted, so a descriptor kept from
         // the first copy stays usable. Only a look at the name shows that the path now leads out
         // of the target.
         fs::rename(root / ".claude/skills/x", root / "x-old");
         fs::create_directory_symlink(outside, root / ".claude/skills/x");
       },
       ".claude/skills/x/b.md", "open target: Refusing to open a target symbolic link", ""},
      {"a folder above it replaced by a link out of the target",
       [](const fs::path& root, const fs::path& outside) {
         fs::rename(root / ".claude/skills", root / "skills-old");
         // With `x` present behind the link the whole path would resolve. The refusal must
         // therefore come from the link at `skills` and cannot be a folder that was not found.
         fs::create_directory(outside / "x");
         fs::create_directory_symlink(outside, root / ".claude/skills");
       },
       ".claude/skills/x/b.md", "open target: Refusing to open a target symbolic link", ""},
      {"the copy's folder moved away",
       [](const fs::path& root, const fs::path&) { fs::rename(root / ".claude/skills/x", root / "x-old"); },
       ".claude/skills/x/b.md", "", "root/.claude/skills/x/b.md"},
      {"a folder above it moved and another made in its place",
       [](const fs::path& root, const fs::path&) {
         fs::rename(root / ".claude/skills", root / "skills-old");
         fs::create_directory(root / ".claude/skills");
       },
       ".claude/skills/x/b.md", "", "root/.claude/skills/x/b.md"},
      {"the .claude folder replaced by a link, followed as an alias",
       [](const fs::path& root, const fs::path& outside) {
         // `.claude` is the one folder that may be a link, so the same kind of swap that is
         // refused further down is followed here. The link stands for `.claude` itself, which is
         // why the copy lands in `outside/skills/x` without a `.claude` part.
         fs::rename(root / ".claude", root / "claude-old");
         fs::create_directory_symlink(outside, root / ".claude");
       },
       ".claude/skills/x/b.md", "", "outside/skills/x/b.md"},
      {"the copy's folder replaced by one made by hand",
       [](const fs::path& root, const fs::path&) {
         // The old folder still exists under another name, so its inode cannot be handed to the
         // new one and no wait is needed to tell them apart.
         fs::rename(root / ".claude/skills/x", root / "x-old");
         fs::create_directory(root / ".claude/skills/x");
       },
       ".claude/skills/x/a.md", "open target: The copy's folder changed", "", true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path base = target_ / ("case-" + std::to_string(i));
    const fs::path root = base / "root";
    const fs::path outside = base / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    // Both copies lie in one folder, so the second would normally reuse the chain that the first
    // one opened. In the last case it is the same file again, written with the first copy's
    // snapshot.
    TargetWrite first{root, ".claude/skills/x/a.md", "acme", "skills/x/a.md", "claude", false};
    TargetWrite second{root, c.relative, "acme", "skills/x/b.md", "claude", false};
    // One context for both writes is what makes them a single pass. With a second context every
    // folder would be opened anew and there would be nothing kept to check.
    EffectContext effects = context();
    auto written = write_target_file(effects, first, "a\n", nullptr, "t1");
    ASSERT_TRUE(written) << written.error();
    const FileSyncSnapshot previous = snapshot_from_outcome(*written, "m", written->target_hash);
    c.change(root, outside);
    // Listed after the change, because the change itself may make a folder in there. What is
    // compared is the effect of the second write alone.
    const auto outside_before = tree(outside);
    auto again = write_target_file(effects, second, "b\n", c.with_previous ? &previous : nullptr, "t1");
    if (c.expected.empty()) {
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(read_file(base / c.landed), "b\n");
    } else {
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error(), c.expected);
      EXPECT_EQ(tree(outside), outside_before);
    }
    // The folder moved away keeps only what was written before it moved.
    for (const char* old : {"x-old", "skills-old/x", "claude-old/skills/x"}) {
      if (fs::exists(root / old)) {
        EXPECT_EQ(tree(root / old), (std::map<std::string, std::string>{{"a.md", "a\n"}}));
      }
    }
  }
}

// More folders in one pass than it keeps open: each copy still lands in its own folder,
// the early ones again once their kept chains were let go.
TEST_F(TargetWrites, APassWithManyFoldersWritesEachCopyInItsOwn) {
  EffectContext effects = context();
  // Twenty more than the bound, so early chains have to be let go while the first round is still
  // running. The number follows the constant and stays above it when the constant is changed.
  const std::size_t folders = target_file::kMostChainFolders + 20;
  // The second round returns to folders whose chains were dropped. Its bytes end in "-1", so the
  // check at the end tells a copy written again from one left by the first round, which ends in
  // "-0".
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < folders; ++i) {
      const std::string skill = "s" + std::to_string(i);
      const std::string bytes = skill + "-" + std::to_string(round);
      auto written = write_target_file(effects, request(".claude/skills/" + skill + "/SKILL.md"), bytes, nullptr, "t1");
      ASSERT_TRUE(written) << written.error();
    }
  }
  // The bound holds for the folders that are kept open at the end of the pass. Without it a pass
  // over many skills would use up the process's descriptors.
  EXPECT_LE(effects.pinned_chains.folders.size(), target_file::kMostChainFolders);
  for (std::size_t i = 0; i < folders; ++i) {
    const std::string skill = "s" + std::to_string(i);
    EXPECT_EQ(read_file(root() / ".claude/skills" / skill / "SKILL.md"), skill + "-1");
  }
}

// A folder made by this pass has its new folders made before they are opened; what
// someone put at such a name meanwhile is met as an open-first pass meets it, and a
// kept folder swapped after many others were let go is still seen as swapped.
TEST_F(TargetWrites, AFolderMadeThisPassMeetsWhatAppearsBelowItAsAnyFolder) {
  write_file(outside_ / "elsewhere" / "keep.txt", "keep");
  // Puts two obstacles where the next skill folders belong: an ordinary file at the name itself,
  // and a link to an outside folder at the name with "-link" added.
  const auto place = [this](const std::string& skill) {
    write_file(root() / ".claude/skills" / skill, "not a folder");
    fs::create_directory_symlink(outside_ / "elsewhere", root() / ".claude/skills" / (skill + "-link"));
  };
  // The refusals by skill name, the first map for folders that were there before and the second
  // for folders made by the pass. The test asks that both give the same texts, whatever those
  // texts are.
  std::map<std::string, std::string> answers[2];
  for (const bool made_this_pass : {false, true}) {
    SCOPED_TRACE(made_this_pass ? "made this pass" : "there before");
    fs::remove_all(root());
    fs::create_directories(root());
    // The two rounds differ in this line alone. Without it the write of s0 makes the skills folder
    // itself, which selects the way of working that makes subfolders before it opens them.
    if (!made_this_pass) fs::create_directories(root() / ".claude/skills");
    EffectContext effects = context();
    // Brings the skills folder into the context before the obstacles appear, so what follows
    // happens to a folder the pass already knows.
    ASSERT_TRUE(write_target_file(effects, request(".claude/skills/s0/SKILL.md"), "s0", nullptr, "t1"));
    place("s1");
    for (const std::string skill : {"s1", "s1-link"}) {
      auto written = write_target_file(effects, request(".claude/skills/" + skill + "/SKILL.md"), "x", nullptr, "t1");
      ASSERT_FALSE(written);
      answers[made_this_pass ? 1 : 0][skill] = written.error().text;
    }
    EXPECT_EQ(tree(outside_ / "elsewhere"), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));
    // Past the kept folders' bound, then the skills folder swapped for a new one.
    for (std::size_t i = 0; i < target_file::kMostChainFolders + 4; ++i) {
      const std::string skill = "m" + std::to_string(i);
      ASSERT_TRUE(write_target_file(effects, request(".claude/skills/" + skill + "/SKILL.md"), skill, nullptr, "t1"));
    }
    fs::rename(root() / ".claude/skills", root() / ".claude/skills-old");
    fs::create_directory(root() / ".claude/skills");
    ASSERT_TRUE(write_target_file(effects, request(".claude/skills/late/SKILL.md"), "late", nullptr, "t1"));
    EXPECT_EQ(read_file(root() / ".claude/skills/late/SKILL.md"), "late");
    EXPECT_FALSE(fs::exists(root() / ".claude/skills-old/late"));
    // The earlier copies moved along with the old folder and stay there unchanged. Together with
    // the absent `late` this shows that the last write used the new folder alone.
    EXPECT_EQ(read_file(root() / ".claude/skills-old/m0/SKILL.md"), "m0");
  }
  EXPECT_EQ(answers[1], answers[0]);
  // Two equal maps would also be equal if an answer were absent from both. The count makes sure
  // that both obstacles were really answered.
  EXPECT_EQ(answers[0].size(), 2u);
}

// Each copy of a pass checks the clone, also after an earlier copy found it unchanged.
TEST_F(TargetWrites, ACopyAfterTheCloneChangedInTheSamePassIsRefused) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& clone)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"made again at the same path",
       [](const fs::path& clone) {
         fs::remove_all(clone);
         fs::create_directories(clone / ".git");
       },
       "The saved data clone was replaced"},
      {"another .git under the same root",
       [](const fs::path& clone) {
         // The clone's own folder stays the same and only its `.git` is exchanged. The old one is
         // moved away and not deleted, so the two cannot share an inode.
         fs::rename(clone / ".git", clone.parent_path() / "old-git");
         fs::create_directory(clone / ".git");
       },
       "The saved data clone was replaced"},
      {"the root gone", [](const fs::path& clone) { fs::remove_all(clone); },
       "Could not verify the physical data clone"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case has a parent folder of its own, because one of the changes moves the old `.git`
    // next to the clone.
    const fs::path clone = outside_ / ("clone-" + std::to_string(i)) / "data";
    fs::create_directories(clone / ".git");
    auto bound = data_folder::selection::identify_clone(clone);
    ASSERT_TRUE(bound);
    EffectContext effects = context();
    effects.clone = *bound;
    // This write has to succeed, so that the context has already found the clone in order once.
    // The second write then shows that the earlier answer is not simply reused.
    ASSERT_TRUE(write_target_file(effects, request(".claude/agents/a.md"), "a\n", nullptr, "t1"));
    c.change(clone);
    auto again = write_target_file(effects, request(".claude/agents/b.md"), "b\n", nullptr, "t1");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), c.expected);
    EXPECT_FALSE(fs::exists(root() / ".claude/agents/b.md"));
    fs::remove_all(root() / ".claude");
  }
}

TEST_F(TargetWrites, ARootSwappedAfterTheRenameFailsTheWrite) {
  // Strikes after the file has its name but before the write is confirmed. The copy exists in the
  // folder that was moved away, while the root's path leads to an empty one, so success would
  // claim a copy that nobody finds there.
  target_file::testing::after_rename = [this] {
    fs::rename(root(), target_ / "moved");
    fs::create_directory(root());
  };
  EffectContext effects = context();
  auto outcome = write_target_file(effects, request("AGENTS.md", "codex", "memories/AGENTS.md"), "x", nullptr, "t1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "The target changed before its write could be verified");
  EXPECT_TRUE(effects.batch.empty());
  EXPECT_FALSE(fs::exists(root() / "AGENTS.md"));
}

// A new copy is certified once linked under its name: what happens to its folder or
// its name right then fails the write and records nothing.
TEST_F(TargetWrites, ANewCopyChangedRightAfterItsLinkIsNotCertified) {
  const fs::path folder = root() / ".claude/agents";
  const fs::path copy = folder / "a.md";
  // One disturbance per row, each with the text it must cause. The copy itself was written
  // correctly in each row; what changes is the way from its name to it.
  const struct {
    const char* name;
    std::function<void()> change;
    std::string_view expected;
  } cases[] = {
      {"its folder moved away and made anew",
       [&] {
         // The copy goes along with its folder, so its name and content are whole. Only its
         // position no longer fits the path that was inspected, hence the text about the handle.
         fs::rename(folder, root() / ".claude/moved");
         fs::create_directory(folder);
       },
       "The target handle is outside its inspected path"},
      {"another file renamed over its name",
       [&] {
         write_file(root() / "other.md", "theirs");
         fs::rename(root() / "other.md", copy);
       },
       "The target changed before its write could be verified"},
      {"its name made a link to it",
       [&] {
         fs::rename(copy, root() / "kept.md");
         // A check that followed links would still reach the very file that was written and find
         // the right bytes. The refusal shows that the name itself must be the file.
         fs::create_symlink(root() / "kept.md", copy);
       },
       "The target changed before its write could be verified"},
      {"a second name linked to it", [&] { fs::create_hard_link(copy, root() / "second.md"); },
       "Refusing to write or certify a hardlinked target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    target_file::testing::after_rename = c.change;
    EffectContext effects = context();
    auto outcome = write_target_file(effects, request(".claude/agents/a.md"), "ours", nullptr, "t1");
    target_file::testing::after_rename = nullptr;
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.expected);
    EXPECT_TRUE(effects.batch.empty());
    fs::remove_all(root());
    fs::create_directory(root());
  }
}

TEST_F(TargetWrites, AFailedWriteKeepsTheOldCopyWholeWithItsMode) {
  write_file(root() / "AGENTS.md", "old copy");
  ::chmod((root() / "AGENTS.md").c_str(), 0640);
  // The snapshot's hash fits the old bytes, so the writer takes the copy as its own. Neither
  // attempt therefore needs a backup, and the folder should hold nothing but the copy.
  FileSyncSnapshot owned{"t", "m", "h", "t", veltrix::file_hash_for_sync("old copy"), std::nullopt};
  // Empties the new file before it is read back. Had the writer worked in the old copy itself,
  // "old copy" would be lost at this point.
  target_file::testing::before_read_back = [](int folder, const std::string& temp) {
    const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_TRUNC);
    ::close(fd);
  };
  EffectContext effects = context();
  auto failed = write_target_file(effects, request("AGENTS.md", "codex", "memories/AGENTS.md"), "new", &owned, "t1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(read_file(root() / "AGENTS.md"), "old copy");
  EXPECT_TRUE(temp_siblings(root()).empty());
  target_file::testing::before_read_back = nullptr;

  // The same context and snapshot are used again with the hook gone, so a failed write must leave
  // nothing behind in the context that hinders the next one. The mode checked below is that of the
  // replaced file: 0640 has to carry over to a file that is new.
  ASSERT_TRUE(write_target_file(effects, request("AGENTS.md", "codex", "memories/AGENTS.md"), "new", &owned, "t1"));
  struct stat status {};
  ASSERT_EQ(::stat((root() / "AGENTS.md").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file(root() / "AGENTS.md"), "new");
}

// A copy longer than one piece of the read-back is compared whole: a change in any piece,
// a file that grew or one cut short fails the write and leaves no copy.
TEST_F(TargetWrites, AReadBackOfALongCopyTellsAChangeInAnyPiece) {
  std::string bytes(40'000, 'a');
  // A repeating alphabet, so content shifted by a few bytes differs from what is expected. The "!"
  // used for the changes does not occur in it, so overwriting a byte is sure to change the
  // content.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  struct Change {
    const char* name;
    // Empty in the first case, which must succeed: without it the failures below could also come
    // from long copies being refused altogether.
    std::function<void(int)> change;  // on the written file, before its read-back
  };
  // The offsets cover both ends of the 40,000 bytes. Writing at 39,000 or 10 keeps the length,
  // writing at 40,000 is one past the last byte and makes 40,001, and the cut leaves the first
  // 20,000 intact, so a comparison that stopped at the end of the file would miss it.
  const std::vector<Change> changes = {
      {"unchanged", nullptr},
      {"a byte of the last piece", [](int fd) { EXPECT_EQ(::pwrite(fd, "!", 1, 39'000), 1); }},
      {"a byte of the first piece", [](int fd) { EXPECT_EQ(::pwrite(fd, "!", 1, 10), 1); }},
      {"a byte more", [](int fd) { EXPECT_EQ(::pwrite(fd, "!", 1, 40'000), 1); }},
      {"cut short", [](int fd) { EXPECT_EQ(::ftruncate(fd, 20'000), 0); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::create_directory(root());
    target_file::testing::before_read_back = [&c](int folder, const std::string& temp) {
      if (!c.change) return;
      const int fd = ::openat(folder, temp.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      c.change(fd);
      ::close(fd);
    };
    EffectContext effects = context();
    auto outcome = write_target_file(effects, request(".claude/agents/a.md"), bytes, nullptr, "t1");
    target_file::testing::before_read_back = nullptr;
    if (!c.change) {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(read_file(root() / ".claude/agents/a.md"), bytes);
      EXPECT_EQ(outcome->target_hash, veltrix::file_hash_for_sync(bytes));
      continue;
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "The target changed before its write could be verified");
    EXPECT_FALSE(fs::exists(root() / ".claude/agents/a.md"));
  }
}

// A new copy takes its name only once verified, and never over a file put there while
// it was written.
TEST_F(TargetWrites, ANewCopyNeverReplacesAFilePutAtItsNameDuringTheWrite) {
  EffectContext effects = context();
  // Runs while the new bytes are complete but not yet in place. The name must still be free then,
  // and the hook takes it for a file of someone else's. A plain rename would replace that file, so
  // the last step has to fail when the name exists.
  target_file::testing::before_read_back = [this](int, const std::string&) {
    EXPECT_FALSE(fs::exists(root() / "AGENTS.md"));
    write_file(root() / "AGENTS.md", "theirs");
  };
  auto refused = write_target_file(effects, request("AGENTS.md", "codex", "memories/AGENTS.md"), "ours", nullptr, "t1");
  target_file::testing::before_read_back = nullptr;
  ASSERT_FALSE(refused);
  // Only the start is compared, because the rest may be the system's own wording of the error.
  EXPECT_TRUE(refused.error().text.starts_with("write target: ")) << refused.error();
  EXPECT_EQ(read_file(root() / "AGENTS.md"), "theirs");
  EXPECT_TRUE(effects.batch.empty());
  EXPECT_TRUE(temp_siblings(root()).empty());

  // The failed write must not spoil the context: another copy in the same folder goes through and
  // leaves no temporary file either.
  auto written = write_target_file(effects, request("CLAUDE.md", "claude", "memories/AGENTS.md"), "x", nullptr, "t1");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(root() / "CLAUDE.md"), "x");
  EXPECT_TRUE(temp_siblings(root()).empty());
}

TEST_F(TargetWrites, StaleTempSiblingsOfDeadProcessesAreSwept) {
  // The process with this number has ended, so a temporary file that carries it has no owner left
  // to finish it.
  const pid_t child = veltrix::testing::ended_child_pid();
  ASSERT_GT(child, 0);
  const std::string dead = "CLAUDE.md.vx-tmp-" + std::to_string(child) + "-3";
  // The parent process is alive and is not this one. Its file has to stay, since another running
  // writer may still be using it; the sweep goes by the process number in the name and not by the
  // pattern alone.
  const std::string live = "CLAUDE.md.vx-tmp-" + std::to_string(::getppid()) + "-4";
  write_file(root() / dead, "torn");
  write_file(root() / live, "someone's");
  EffectContext effects = context();
  ASSERT_TRUE(write_target_file(effects, request("CLAUDE.md", "claude", "memories/AGENTS.md"), "x", nullptr, "t1"));
  EXPECT_FALSE(fs::exists(root() / dead));
  EXPECT_TRUE(fs::exists(root() / live));
}

TEST_F(TargetWrites, BytesTheSyncDidNotWriteAreKeptAsABackup) {
  struct Case {
    std::string name;
    std::optional<FileSyncSnapshot> previous;
    std::string existing;
    bool backed_up;
    // The folder is made anew in each round, so its identity cannot be written into the table. The
    // flag asks the loop to fill it in.
    bool here = false;  // the snapshot's parent is the copy's folder
  };
  const std::string hand = "# my own notes\r\n";
  const veltrix::sync::CopyParent somewhere{};
  // Two things decide: whether the existing bytes are already the new text, and whether the
  // snapshot's hash fits them. "new text" over "new text" loses nothing, so it needs no backup;
  // the hand-written bytes are kept unless a snapshot shows that the sync put them there. An old
  // snapshot without a parent still counts for its hash.
  const std::vector<Case> cases = {
      {"no snapshot, other bytes", std::nullopt, hand, true},
      {"no snapshot, the same bytes", std::nullopt, "new text", false},
      {"an owned copy", FileSyncSnapshot{"t", "m", "h", "t", veltrix::file_hash_for_sync(hand), somewhere}, hand,
       false, true},
      {"an owned copy edited since", FileSyncSnapshot{"t", "m", "h", "t", "other", somewhere}, hand, true, true},
      {"an old snapshot of these bytes", FileSyncSnapshot{"t", "m", "h", "t", veltrix::file_hash_for_sync(hand),
                                                          std::nullopt},
       hand, false},
      {"an old snapshot of other bytes", FileSyncSnapshot{"t", "m", "h", "t", "other", std::nullopt}, hand, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    write_file(root() / ".claude/CLAUDE.md", c.existing);
    std::optional<FileSyncSnapshot> previous = c.previous;
    // The identity is read after the folder was made, and it goes into a copy of the snapshot
    // because the table is constant. Without it the write would be refused for a changed folder
    // before any question of a backup came up.
    if (c.here) previous->parent->directory = *identity::directory_identity(root() / ".claude");
    EffectContext effects = context();
    auto outcome = write_target_file(effects, request(".claude/CLAUDE.md", "claude", "memories/AGENTS.md"),
                                     "new text", previous ? &*previous : nullptr, "t1");
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(read_file(root() / ".claude/CLAUDE.md"), "new text");
    // Checked in both directions: a backup where none is due would leave a needless file beside
    // the copy each time a pass rewrites it.
    EXPECT_EQ(fs::exists(root() / ".claude/CLAUDE.md.veltrix-backup"), c.backed_up);
    if (c.backed_up) {
      EXPECT_EQ(read_file(root() / ".claude/CLAUDE.md.veltrix-backup"), c.existing);
    }
  }
}

TEST_F(TargetWrites, ATakenBackupNameMovesToTheNextNumber) {
  write_file(root() / ".claude/CLAUDE.md", "first hand");
  ::chmod((root() / ".claude/CLAUDE.md").c_str(), 0604);
  EffectContext effects = context();
  const TargetWrite memory = request(".claude/CLAUDE.md", "claude", "memories/AGENTS.md");
  // No snapshot is given, so the existing bytes count as someone's own. The same holds for the
  // second write, although this context wrote the copy in between.
  auto first = write_target_file(effects, memory, "ours", nullptr, "t1");
  ASSERT_TRUE(first) << first.error();
  // named to the user by the `pushed` event
  EXPECT_EQ(first->backup, (root() / ".claude/CLAUDE.md.veltrix-backup").string());
  write_file(root() / ".claude/CLAUDE.md", "second hand");
  auto second = write_target_file(effects, memory, "ours", nullptr, "t1");
  ASSERT_TRUE(second) << second.error();
  // The plain backup name is taken, so the next one gets "-1". The two checks below make sure that
  // the first backup was not overwritten by it.
  EXPECT_EQ(second->backup, (root() / ".claude/CLAUDE.md.veltrix-backup-1").string());
  EXPECT_EQ(read_file(root() / ".claude/CLAUDE.md.veltrix-backup"), "first hand");
  EXPECT_EQ(read_file(root() / ".claude/CLAUDE.md.veltrix-backup-1"), "second hand");
  struct stat status {};
  ASSERT_EQ(::stat((root() / ".claude/CLAUDE.md.veltrix-backup").c_str(), &status), 0);
  // The backup has the mode of the file it keeps, 0604, an unusual value that default permissions
  // would hardly give by chance.
  EXPECT_EQ(status.st_mode & 0777, 0604u);
}

TEST_F(TargetWrites, FlushesComeBeforeTheReceiptsThatClaimThem) {
  std::vector<std::string> steps;
  target_file::testing::on_step = [&](const std::string& step) { steps.push_back(step); };
  write_file(root() / "CLAUDE.md", "hand-written");
  EffectContext effects = context();
  ASSERT_TRUE(write_target_file(effects, request("CLAUDE.md", "claude", "memories/AGENTS.md"), "x", nullptr, "t1"));
  ASSERT_TRUE(write_target_file(effects, request(".claude/agents/a.md", "claude", "agents/a.md"), "a", nullptr, "t1"));
  ASSERT_TRUE(commit_write_batch(effects));
  // The backup must be there before the rename that replaces its original. Both writes share one
  // flush, and the receipts come after it: a receipt on disk for a copy that a crash could still
  // lose would tell the next start something untrue.
  const std::vector<std::string> writes = {"backup CLAUDE.md.veltrix-backup", "rename CLAUDE.md", "rename a.md",
                                           "flush target", "record receipts"};
  EXPECT_EQ(steps, writes);

  steps.clear();
  FileSyncSnapshot previous{"t", "m", "h", "t", "h", std::nullopt};
  ASSERT_TRUE(write_target_file(effects, request(".claude/agents/b.md", "claude", "agents/b.md"), "b", nullptr, "t1"));
  ASSERT_TRUE(remove_target_file(effects, request(".claude/agents/a.md", "claude", "agents/a.md"), &previous,
                                 std::nullopt, "t1"));
  // An undeferred removal first commits what is waiting, so the first three steps belong to b.md.
  // Then the copy is moved aside, that is flushed and recorded, and the unlink comes last; until
  // then the copy can still be put back.
  const std::vector<std::string> removal = {"rename b.md",  "flush target", "record receipts", "rename a.md",
                                            "flush folder", "record receipts", "unlink a.md"};
  EXPECT_EQ(steps, removal);
  auto receipts = storage::read_pending_effects(effects.journal);
  ASSERT_TRUE(receipts) << receipts.error();
  // Two writes from the first commit, then b.md and a.md. The order in the journal is the order of
  // the effects, so b.md stands at index 2 and the removal at index 3, with no `after`.
  ASSERT_EQ(receipts->size(), 4u);
  EXPECT_EQ(receipts->at(2).source_relative, "agents/b.md");
  EXPECT_EQ(receipts->at(3).source_relative, "agents/a.md");
  EXPECT_FALSE(receipts->at(3).after);
}

TEST_F(TargetWrites, ARemovalWhoseReceiptFailsLeavesTheCopy) {
  FileSyncSnapshot written = write_committed(".claude/agents/a.md", "copy");
  EffectContext effects = context();
  // A folder stands where the journal file should be, so recording fails on any system and for any
  // user, without changing permissions.
  effects.journal = profile_ / "journal-is-a-folder";
  fs::create_directory(effects.journal);
  auto removed = remove_target_file(effects, request(".claude/agents/a.md", "claude", "agents/a.md"), &written,
                                    written.target_hash.str(), "t1");
  ASSERT_FALSE(removed);
  EXPECT_EQ(read_file(root() / ".claude/agents/a.md"), "copy");
  // The copy is moved aside before its receipt is written. When that fails it has to be moved
  // back, and the temporary name must be gone as well.
  EXPECT_TRUE(temp_siblings(root()).empty());
}

TEST_F(TargetWrites, RemovingACopyAlreadyGoneRecordsItsAbsence) {
  FileSyncSnapshot written = write_committed(".claude/agents/a.md", "copy");
  // First the copy alone is absent, then its whole `.claude` folder. The second is the harder one,
  // as there is no folder left to open, and it must still count as a removal that has happened.
  for (const fs::path& gone : {root() / ".claude/agents/a.md", root() / ".claude"}) {
    SCOPED_TRACE(gone.string());
    fs::remove_all(gone);
    EffectContext effects = context();
    ASSERT_TRUE(remove_target_file(effects, request(".claude/agents/a.md", "claude", "agents/a.md"), &written,
                                   written.target_hash.str(), "t1"));
    auto receipts = storage::read_pending_effects(effects.journal);
    ASSERT_TRUE(receipts) << receipts.error();
    ASSERT_FALSE(receipts->empty());
    // The last receipt is the one looked at, because the journal already holds the write's receipt
    // and, in the second round, the removal of the first.
    EXPECT_FALSE(receipts->back().after);
    EXPECT_EQ(receipts->back().before, written);
  }
}

TEST_F(TargetWrites, ARemovalPrunesOnlyTheFoldersBelowAToolFolder) {
  struct Case {
    std::string copy;
    std::vector<std::string> gone;  // emptied folders that go
    std::vector<std::string> kept;  // emptied folders that stay
  };
  // In the first three rows the folders go up to the one directly below the tool folder, and the
  // tool folder itself stays even when it is empty. For the skill that means `docs`, `s` and
  // `skills` all go. The last row has no tool folder in its path, so none of its folders is
  // touched.
  const std::vector<Case> cases = {
      {".claude/agents/a.md", {".claude/agents"}, {".claude"}},
      {".claude/skills/s/docs/a.md", {".claude/skills"}, {".claude"}},
      {".codex/agents/a.toml", {".codex/agents"}, {".codex"}},
      {"api/deep/CLAUDE.md", {}, {"api/deep", "api"}},  // the project's own folders
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    fs::remove_all(root());
    fs::create_directory(root());
    FileSyncSnapshot written = write_committed(c.copy, "copy");
    EffectContext effects = context();
    auto removed = remove_target_file(effects, request(c.copy, "claude", "agents/a.md"), &written,
                                      written.target_hash.str(), "t1");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(root() / c.copy));
    for (const std::string& folder : c.gone) EXPECT_FALSE(fs::exists(root() / folder)) << folder;
    for (const std::string& folder : c.kept) EXPECT_TRUE(fs::is_directory(root() / folder)) << folder;
  }
}

TEST_F(TargetWrites, NoCopyGoesIntoTheDataCloneAndOnlyTheHomeMayHoldIt) {
  // The clone lies inside the target root, as a clone in the home folder does.
  const fs::path clone = root() / "data";
  fs::create_directories(clone / ".git");
  auto bound = data_folder::selection::identify_clone(clone);
  ASSERT_TRUE(bound);
  // Gives each case a context of its own that knows the clone, so no judgement of an earlier root
  // is carried over.
  const auto with_clone = [&] {
    EffectContext effects = context();
    effects.clone = *bound;
    return effects;
  };
  const std::string inside(commands::target::kDataFolderTarget);
  struct Case {
    std::string name;
    fs::path root;
    bool global_auto;
    bool written;
    std::string refused;
  };
  // The first two rows use the same root and differ only in `global_auto`: the flag allows a root
  // that holds the clone. The last two set it as well and are refused all the same, since no flag
  // allows a root that is the clone or lies inside it.
  for (const Case& c :
       {Case{"a project holding the clone", root(), false, false, std::string(commands::target::kHoldsDataFolderTarget)},
        Case{"the home folder holding it", root(), true, true, ""},
        Case{"the clone itself", clone, true, false, inside},
        Case{"a folder inside the clone", clone / "contexts", true, false, inside}}) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.root);
    EffectContext effects = with_clone();
    TargetWrite write = request(".claude/agents/a.md", "claude", "agents/a.md");
    write.root = c.root;
    write.global_auto = c.global_auto;
    auto outcome = write_target_file(effects, write, "copy", nullptr, "t1");
    EXPECT_EQ(outcome.has_value(), c.written);
    if (!c.written) {
      EXPECT_EQ(outcome.error(), c.refused);
      EXPECT_FALSE(fs::exists(c.root / ".claude"));
      // A removal asks the same question before it touches anything and gives the same text. No
      // copy exists here, so success would show that the place had not been judged.
      EXPECT_EQ(remove_target_file(effects, write, nullptr, std::nullopt, "t1"),
                (std::expected<CopyRemoval, std::string>(std::unexpected(c.refused))));
    }
  }
}

// A `.claude` link is judged as a root is, and so is every folder a write makes: none
// leads into the system's folders or the clone, however the home folder holds it.
TEST_F(TargetWrites, AClaudeLinkAndTheFoldersMadeBelowAreJudgedAsARootIs) {
  const fs::path clone = outside_ / "data";
  fs::create_directories(clone / ".git");
  fs::create_directories(clone / "contexts/other");
  auto bound = data_folder::selection::identify_clone(clone);
  ASSERT_TRUE(bound);
  // Some of the places are shared by the whole machine or by other runs. The process number keeps
  // two runs from meeting at one file name.
  const std::string name = "veltrix-place-" + std::to_string(::getpid()) + ".md";
  const std::string system(commands::target::kSystemFolderTarget);
  const std::string in_clone(commands::target::kDataFolderTarget);
  struct Case {
    std::string name;
    // The link's destination and the place where a copy would end up are given apart, since a
    // destination such as /proc/self/cwd is itself a link and its real folder has to be looked up.
    fs::path link;           // where the root's `.claude` leads
    fs::path landing;        // where the copy would land
    std::string refused;     // the refusal's reason, empty when written
  };
  for (const Case& c : {
           Case{"the working folder through /proc", "/proc/self/cwd", fs::current_path() / "agents" / name, system},
           Case{"a folder of /dev", "/dev/shm", fs::path("/dev/shm/agents") / name, system},
           Case{"another context of the clone", clone / "contexts/other", clone / "contexts/other/agents" / name,
                in_clone},
           Case{"a folder of the user's", outside_.path() / "mine", outside_.path() / "mine/agents" / name, ""},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root() / ".claude");
    fs::create_directories(outside_.path() / "mine");
    fs::create_directory_symlink(c.link, root() / ".claude");
    EffectContext effects = context();
    effects.clone = *bound;
    const TargetWrite write = request(".claude/agents/" + name, "claude", "agents/a.md");
    auto outcome = write_target_file(effects, write, "copy\n", nullptr, "t1");
    if (c.refused.empty()) {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(read_file(c.landing), "copy\n");
      continue;
    }
    ASSERT_FALSE(outcome);
    // The kind lets a caller tell a refused place from a write that failed, without reading the
    // text. The text names the link, because the root by itself is acceptable.
    EXPECT_EQ(outcome.error().kind, FailureKind::refused_place);
    EXPECT_EQ(outcome.error(), (root() / ".claude").string() + " leads elsewhere: " + c.refused);
    // Not even the `agents` folder may be made, so the judgement has to come before the first
    // folder is created behind the link. The check needs the destinations to have no such folder
    // of their own.
    EXPECT_FALSE(fs::exists(c.landing.parent_path()));
    EXPECT_FALSE(remove_target_file(effects, write, nullptr, std::nullopt, "t1"));
  }

  // The home folder may hold the clone, but a folder made below it never enters it.
  fs::remove_all(root() / ".claude");
  // Here the clone is the `skills` folder below the root's own `.claude`. The root may hold it
  // because of `global_auto`, so the refusal can come only from judging the folders on the way to
  // the copy.
  const fs::path held = root() / ".claude/skills";
  fs::create_directories(held / ".git");
  auto inside = data_folder::selection::identify_clone(held);
  ASSERT_TRUE(inside);
  EffectContext effects = context();
  effects.clone = *inside;
  TargetWrite write = request(".claude/skills/x/SKILL.md");
  write.global_auto = true;
  auto outcome = write_target_file(effects, write, "skill\n", nullptr, "t1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), in_clone);
  EXPECT_FALSE(fs::exists(held / "x"));
  // A neighbour of the clone under the same `.claude` is written with the same context, so the
  // refusal was for the one folder and not for the root.
  write.target_relative = ".claude/agents/a.md";
  ASSERT_TRUE(write_target_file(effects, write, "agent\n", nullptr, "t1"));
}

TEST_F(TargetWrites, AContextJudgesARootBesideTheCloneAgainWhenItsNameLeadsElsewhere) {
  const fs::path clone = outside_ / "data";
  fs::create_directories(clone / ".git");
  fs::create_directories(clone / "contexts");
  auto bound = data_folder::selection::identify_clone(clone);
  ASSERT_TRUE(bound);
  EffectContext effects = context();
  effects.clone = *bound;
  const std::string refused(commands::target::kDataFolderTarget);
  ASSERT_TRUE(write_target_file(effects, request(".claude/agents/a.md"), "a\n", nullptr, "t1"));
  // The context has noted that this root lies apart from the clone. The rest of the test makes
  // that note out of date.
  ASSERT_EQ(effects.outside_clone.size(), 1u);

  // The root's name now leads into the clone: the same context refuses before making
  // anything there, for a write and a removal alike.
  fs::rename(root(), target_ / "moved");
  // The root's name is the same as before and the old folder still exists elsewhere. A note kept
  // by name alone would let the next copy into the clone.
  fs::create_directory_symlink(clone / "contexts", root());
  auto outcome = write_target_file(effects, request(".claude/agents/b.md"), "b\n", nullptr, "t1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), refused);
  EXPECT_EQ(remove_target_file(effects, request(".claude/agents/a.md"), nullptr, std::nullopt, "t1"),
            (std::expected<CopyRemoval, std::string>(std::unexpected(refused))));
  // Deferred removals take another way through the code, so the refusal is checked for them too.
  effects.defer_removals = true;
  EXPECT_EQ(remove_target_file(effects, request(".claude/agents/a.md"), nullptr, std::nullopt, "t1"),
            (std::expected<CopyRemoval, std::string>(std::unexpected(refused))));
  EXPECT_EQ(tree(clone / "contexts"), (std::map<std::string, std::string>{}));

  // Led back to a folder apart from the clone, it is judged again and written.
  fs::remove(root());
  fs::rename(target_ / "moved", root());
  // A refusal must not stick to the name either: the original folder is back, and the copy is
  // written by the same context.
  ASSERT_TRUE(write_target_file(effects, request(".claude/agents/c.md"), "c\n", nullptr, "t1"));
  EXPECT_EQ(read_file(root() / ".claude/agents/c.md"), "c\n");
}

TEST_F(TargetWrites, ARemovalRefusesLinksFifosAndHardLinks) {
  write_file(outside_ / "victim", "keep");
  fs::create_directories(root() / "d");
  fs::create_symlink(outside_ / "victim", root() / "d/link");
  ASSERT_EQ(::mkfifo((root() / "d/fifo").c_str(), 0600), 0);
  fs::create_hard_link(outside_ / "victim", root() / "d/hard");
  for (const char* name : {"link", "fifo", "hard"}) {
    SCOPED_TRACE(name);
    EffectContext effects = context();
    // Neither a snapshot nor an expected hash is given, so nothing about the content can cause the
    // refusal. It comes from the kind of entry and, for the third one, from its link count.
    auto removed =
        remove_target_file(effects, request(fs::path("d") / name, "codex", "agents/a.md"), nullptr, std::nullopt, "t1");
    ASSERT_FALSE(removed);
    // Looks at the entry itself. Following the link would answer for the file outside and would
    // still say yes if the link had been deleted.
    EXPECT_TRUE(fs::exists(fs::symlink_status(root() / "d" / name)));
    // The removal stopped before its receipt. As the context is the first to use this journal path
    // in the test, the file must not exist at all.
    EXPECT_FALSE(fs::exists(effects.journal));
  }
  EXPECT_EQ(read_file(outside_ / "victim"), "keep");
}

TEST_F(TargetWrites, AMissingRootFailsUnlessItIsTheAutoTarget) {
  EffectContext effects = context();
  TargetWrite gone = request("CLAUDE.md", "claude", "memories/AGENTS.md");
  gone.root = target_ / "missing";
  auto refused = write_target_file(effects, gone, "x", nullptr, "t1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The target folder no longer exists");
  // With this flag the absent root is made by the write. For any other target an absent folder is
  // taken as gone, and the write does not bring it back.
  gone.global_auto = true;
  ASSERT_TRUE(write_target_file(effects, gone, "x", nullptr, "global-auto"));
  EXPECT_EQ(read_file(target_ / "missing/CLAUDE.md"), "x");
}

TEST_F(TargetWrites, AFailedFlushOrJournalFailsTheCommitAndEmptiesTheBatch) {
  EffectContext effects = context();
  effects.journal = profile_ / "journal-is-a-folder";
  fs::create_directory(effects.journal);
  // The write itself succeeds, because the journal is not touched before the commit.
  ASSERT_TRUE(write_target_file(effects, request("AGENTS.md", "codex", "memories/AGENTS.md"), "x", nullptr, "t1"));
  EXPECT_FALSE(commit_write_batch(effects));
  // The batch is empty after a failed commit as well, so its receipts are not carried into a later
  // one.
  EXPECT_TRUE(effects.batch.empty());
}

TEST_F(TargetWrites, APassesRemovalsRecordTheirReceiptsInOneJournalWriteBeforeAnyUnlink) {
  const FileSyncSnapshot a = write_committed(".claude/agents/a.md", "a");
  const FileSyncSnapshot b = write_committed(".claude/agents/b.md", "b");
  const FileSyncSnapshot s = write_committed(".claude/skills/s/SKILL.md", "s");
  const FileSyncSnapshot c = write_committed(".claude/agents/c.md", "c");
  // The snapshot of c.md was taken before this edit, so the hash it passes for the removal no
  // longer fits the file. The copy counts as changed and must stay.
  write_file(root() / ".claude/agents/c.md", "edited in the target");
  // The four committed copies have left their receipts in the journal. The later checks count from
  // there and do not assume that the journal starts empty.
  auto before = storage::read_pending_effects(profile_ / "sync-pending-effects.json");
  ASSERT_TRUE(before) << before.error();

  std::vector<std::string> steps;
  target_file::testing::on_step = [&](const std::string& step) { steps.push_back(step); };
  EffectContext effects = context();
  effects.defer_removals = true;
  // The order is deliberately not that of the writes, and the changed copy stands second, so the
  // receipts and unlinks below show that the order of the removals is kept and the skipped one
  // leaves no gap.
  const std::vector<std::pair<std::string, const FileSyncSnapshot*>> removals = {
      {"agents/a.md", &a}, {"agents/c.md", &c}, {"skills/s/SKILL.md", &s}, {"agents/b.md", &b}};
  std::vector<CopyRemoval> results;
  for (const auto& [source, snapshot] : removals) {
    auto removed = remove_target_file(effects, request(fs::path(".claude") / source, "claude", source), snapshot,
                                      snapshot->target_hash.str(), "t1");
    ASSERT_TRUE(removed) << removed.error();
    results.push_back(*removed);
  }
  EXPECT_EQ(results, (std::vector{CopyRemoval::removed, CopyRemoval::changed, CopyRemoval::removed,
                                  CopyRemoval::removed}));
  // Moved aside, nothing recorded or unlinked yet: a crash here leaves the state's view.
  EXPECT_EQ(std::ranges::count(steps, "record receipts"), 0);
  EXPECT_EQ(std::ranges::count(steps, "unlink a.md"), 0);
  // Three of the four copies are moved aside under temporary names. c.md is not among them, as its
  // content did not fit.
  EXPECT_EQ(temp_siblings(root()).size(), 3u);
  EXPECT_FALSE(fs::exists(root() / ".claude/agents/a.md"));
  EXPECT_EQ(storage::read_pending_effects(effects.journal)->size(), before->size());

  steps.clear();
  ASSERT_TRUE(commit_write_batch(effects));
  // Three removals share one flush and one journal write, and the unlinks come after it in the
  // order of the removals. An unlink before the record would lose a copy that could not be put
  // back if the journal write then failed.
  const std::vector<std::string> commit = {"flush target", "record receipts", "unlink a.md", "unlink SKILL.md",
                                           "unlink b.md"};
  EXPECT_EQ(steps, commit);
  auto receipts = storage::read_pending_effects(effects.journal);
  ASSERT_TRUE(receipts) << receipts.error();
  // Four receipts from the writes and three from the removals make seven. The changed copy has
  // none.
  ASSERT_EQ(receipts->size(), before->size() + 3);
  const std::vector<std::string> order = {"agents/a.md", "skills/s/SKILL.md", "agents/b.md"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const storage::Receipt& receipt = receipts->at(before->size() + i);
    EXPECT_EQ(receipt.source_relative, order[i]);
    EXPECT_FALSE(receipt.after);
  }
  EXPECT_TRUE(temp_siblings(root()).empty());
  EXPECT_FALSE(fs::exists(root() / ".claude/skills")) << "the emptied skill folders go";
  EXPECT_EQ(read_file(root() / ".claude/agents/c.md"), "edited in the target");
}

TEST_F(TargetWrites, APassesRemovalsThatNoCommitRecordedPutTheirCopiesBack) {
  // Two ways for a removal to stay unrecorded: the commit is tried and fails at the journal, or
  // the context ends without any commit. Both must bring the copies back.
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "batch dropped" : "journal fails");
    fs::remove_all(root());
    fs::create_directory(root());
    // These writes use a context of their own with the ordinary journal, so they are committed
    // even though the removals below are given one that cannot be written.
    const FileSyncSnapshot a = write_committed(".claude/agents/a.md", "a");
    const FileSyncSnapshot s = write_committed(".claude/skills/s/SKILL.md", "s");
    {
      // The context lives in an inner block, so its destructor has run before the files are
      // checked. In the dropped case that destructor alone puts the copies back.
      EffectContext effects = context();
      effects.defer_removals = true;
      effects.journal = profile_ / "journal-is-a-folder";
      fs::create_directories(effects.journal);
      ASSERT_TRUE(remove_target_file(effects, request(".claude/agents/a.md", "claude", "agents/a.md"), &a,
                                     a.target_hash.str(), "t1"));
      ASSERT_TRUE(remove_target_file(effects, request(".claude/skills/s/SKILL.md", "claude", "skills/s/SKILL.md"),
                                     &s, s.target_hash.str(), "t1"));
      ASSERT_FALSE(fs::exists(root() / ".claude/agents/a.md"));
      if (!dropped) {
        EXPECT_FALSE(commit_write_batch(effects));
      }
    }
    EXPECT_EQ(read_file(root() / ".claude/agents/a.md"), "a");
    EXPECT_EQ(read_file(root() / ".claude/skills/s/SKILL.md"), "s");
    EXPECT_TRUE(temp_siblings(root()).empty());
  }
}

TEST_F(TargetWrites, APassesRemovalsCommitEarlyOnceTheirDescriptorsWouldPileUp) {
  std::vector<FileSyncSnapshot> written;
  // Two more than may be set aside at once. The early commit takes care of the bound's worth of
  // copies and two are left over, so the numbers below hold whatever the constant is.
  const std::size_t n = kMostSetAside + 2;
  EffectContext writes = context();
  for (std::size_t i = 0; i < n; ++i) {
    auto outcome = write_target_file(writes, request(".claude/agents/a" + std::to_string(i) + ".md"), "a", nullptr, "t1");
    ASSERT_TRUE(outcome) << outcome.error();
    written.push_back(snapshot_from_outcome(*outcome, "m", outcome->target_hash));
  }
  // Committed before the step hook is set, so this journal write is not counted with those of the
  // removals.
  ASSERT_TRUE(commit_write_batch(writes));
  std::size_t records = 0;
  target_file::testing::on_step = [&](const std::string& step) { records += step == "record receipts" ? 1 : 0; };
  EffectContext effects = context();
  effects.defer_removals = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string source = "agents/a" + std::to_string(i) + ".md";
    ASSERT_TRUE(remove_target_file(effects, request(fs::path(".claude") / source, "claude", source), &written[i],
                                   written[i].target_hash.str(), "t1"));
  }
  // One commit has happened without being asked for, and the copies it covered are unlinked. The
  // two removals after it wait under temporary names until the explicit commit, which makes the
  // second record.
  EXPECT_EQ(records, 1u);
  EXPECT_EQ(temp_siblings(root()).size(), 2u);
  ASSERT_TRUE(commit_write_batch(effects));
  EXPECT_EQ(records, 2u);
  EXPECT_FALSE(fs::exists(root() / ".claude/agents"));
}

// A run of writes larger than a few runs, spread over threads: every copy holds its own
// bytes, the outcomes and the steps between them come back in the order added, a write
// failing mid-list is its own, and the batch queues the receipts in that order.
TEST_F(TargetWrites, ARunOfManyWritesKeepsTheirOrderBytesAndReceipts) {
  // Two full runs and a part of a third, so the list crosses the border between runs twice and
  // ends with one that `finish` has to send off.
  constexpr int kWrites = 2 * static_cast<int>(WriteRun::kMostWaiting) + 21;
  constexpr int kFailing = 77;
  EffectContext effects = context();
  std::vector<std::string> sources;
  std::vector<fs::path> places;
  for (int i = 0; i < kWrites; ++i) {
    sources.push_back("skills/s" + std::to_string(i) + "/SKILL.md");
    // Folders of their own and one shared folder, as skills and commands have them.
    places.push_back(i % 2 == 0 ? fs::path(".claude/skills/s" + std::to_string(i) + "/SKILL.md")
                                : fs::path(".claude/commands/c" + std::to_string(i) + ".md"));
  }
  // A folder stands where a copy's file should go, so that one write fails while its neighbours
  // succeed. The index 77 is odd, so it lies at `.claude/commands/c77.md`, in the folder that the
  // other odd copies share.
  fs::create_directories(root() / places[kFailing]);  // a folder in the way
  std::vector<std::string> order;
  std::vector<std::string> expected_order;
  {
    WriteRun run(effects, "t1", nullptr);
    for (int i = 0; i < kWrites; ++i) {
      const std::string bytes = "copy " + std::to_string(i) + "\n";
      run.add(request(places[i], "claude", sources[i]), bytes, nullptr,
              [&order, i](std::expected<TargetWriteOutcome, CopyFailure> outcome) {
                order.push_back((outcome ? "ok " : "failed ") + std::to_string(i));
              });
      expected_order.push_back((i == kFailing ? "failed " : "ok ") + std::to_string(i));
      if (i % 50 == 0) {
        // A step added between writes must run after the reports of the writes before it and
        // before those that follow. For i = 0 the order is "ok 0", "step 0", "ok 1", even when the
        // writes themselves run on several threads.
        run.then([&order, i] { order.push_back("step " + std::to_string(i)); });
        expected_order.push_back("step " + std::to_string(i));
      }
    }
    // Reports may still be outstanding until here. The order is compared only after this call, and
    // the inner block also ends the run before the batch is read.
    run.finish();
  }
  EXPECT_EQ(order, expected_order);
  std::vector<std::string> queued;
  for (const auto& effect : effects.batch.receipts()) queued.push_back(effect.source_relative);
  std::vector<std::string> expected_queue;
  for (int i = 0; i < kWrites; ++i) {
    // The failed write has no receipt and leaves no gap: the source of write 76 is followed
    // directly by that of write 78.
    if (i == kFailing) continue;
    EXPECT_EQ(read_file(root() / places[i]), "copy " + std::to_string(i) + "\n") << i;
    expected_queue.push_back(sources[i]);
  }
  EXPECT_EQ(queued, expected_queue);
  EXPECT_TRUE(temp_siblings(root()).empty());
}

// The root or a folder of the copies' chain swapped while a run of several runs is being
// written (at its sixth copy): a copy opened before is refused at its certification, one
// opened after by its open, each with the writer's own text; no copy lands where the
// target never was, and the runs opened after the swap look at the place anew.
TEST_F(TargetWrites, APlaceSwappedWhileARunIsWrittenRefusesTheCopiesAfter) {
  // Three full runs and ten more. The swap happens during the first one, so the copies from index
  // 2 * `kMostWaiting` on are opened after it for certain, and those before it may fall on either
  // side.
  constexpr int kWrites = 3 * static_cast<int>(WriteRun::kMostWaiting) + 10;
  const std::string unverified = "The target changed before its write could be verified";
  const std::string outside_path = "The target handle is outside its inspected path";
  const std::string gone = "The target folder no longer exists";
  const std::string linked = "open target: Refusing to open a target symbolic link";
  struct Case {
    const char* name;
    fs::path swapped;             // below the target's folder ("" the root itself)
    bool linked_elsewhere;        // a link to the outside folder takes its name
    std::set<std::string> early;  // what a copy opened before the swap may fail with
    std::string late;             // what every copy of the last run fails with; "" written outside
  };
  // A copy linked in the moved folder: its root no longer at the root's path, or its
  // folder no longer at its place.
  const std::set<std::string> certification = {unverified, outside_path,
                                               "open " + root().string() + ": No such file or directory"};
  std::set<std::string> with_gone = certification;
  with_gone.insert(gone);
  const Case cases[] = {
      {"the root renamed away", "", false, certification, gone},
      // Between the rename and the link there is no root.
      {"the root swapped for a link", "", true, with_gone, ""},
      {"a folder of the chain swapped for a link", ".claude/commands", true, certification, linked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target_.path());
    fs::create_directories(root());
    fs::remove_all(outside_.path());
    fs::create_directory(outside_.path());
    // An empty path in the case means the root itself. The two folders below differ with it: when
    // the root moved, the copies lie in `moved/.claude/commands`; when the commands folder moved,
    // they lie in `moved` directly.
    const fs::path swapped = c.swapped.empty() ? root() : root() / c.swapped;
    const fs::path moved = target_ / "moved";
    const fs::path moved_folder = c.swapped.empty() ? moved / ".claude/commands" : moved;
    const fs::path outside_folder = outside_.path() / (c.swapped.empty() ? ".claude/commands" : "");
    // Steps can be reported from the threads that write. The exchange lets exactly one of them do
    // the swap, and it is reached only for the sixth copy because the name is compared first.
    std::atomic<bool> done_swap = false;
    target_file::testing::on_step = [&](const std::string& step) {
      if (step != "rename c5.md" || done_swap.exchange(true)) return;
      fs::rename(swapped, moved);
      if (c.linked_elsewhere) fs::create_directory_symlink(outside_.path(), swapped);
    };
    // An empty failure stands both for success and for a report that never came. The second list
    // tells the two apart.
    std::vector<std::optional<std::string>> failures(kWrites);
    std::vector<bool> reported(kWrites, false);
    {
      EffectContext effects = context();
      WriteRun run(effects, "t1", nullptr);
      for (int i = 0; i < kWrites; ++i) {
        run.add(request(".claude/commands/c" + std::to_string(i) + ".md", "claude", "commands/c" + std::to_string(i) + ".md"),
                "copy " + std::to_string(i) + "\n", nullptr,
                [&failures, &reported, i](std::expected<TargetWriteOutcome, CopyFailure> outcome) {
                  reported[i] = true;
                  if (!outcome) failures[i] = outcome.error().text;
                });
      }
      run.finish();
    }
    target_file::testing::on_step = nullptr;
    // Without the swap every copy would simply succeed, and the checks below would say nothing
    // about it.
    ASSERT_TRUE(done_swap);
    for (int i = 0; i < kWrites; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(reported[i]);
      const std::string name = "c" + std::to_string(i) + ".md";
      const std::string bytes = "copy " + std::to_string(i) + "\n";
      const bool in_moved = fs::exists(moved_folder / name);
      const bool in_outside = fs::exists(outside_folder / name);
      if (in_moved) {
        EXPECT_EQ(read_file(moved_folder / name), bytes);
      }
      if (in_outside) {
        EXPECT_EQ(read_file(outside_folder / name), bytes);
      }
      if (i >= 2 * static_cast<int>(WriteRun::kMostWaiting)) {
        // Opened once the run before it was: after the swap.
        EXPECT_FALSE(in_moved);
        if (c.late.empty()) {
          EXPECT_FALSE(failures[i]) << *failures[i];
          EXPECT_TRUE(in_outside);
        } else {
          EXPECT_EQ(failures[i], c.late);
          EXPECT_FALSE(in_outside);
        }
        continue;
      }
      if (!failures[i]) {
        // Certified where the target was when it was written.
        EXPECT_NE(in_moved, in_outside);
        if (!c.late.empty()) {
          EXPECT_TRUE(in_moved);
        }
        continue;
      }
      // A copy written before the swap was seen stays where it was written; no other.
      EXPECT_TRUE(c.early.contains(*failures[i]) || *failures[i] == c.late) << *failures[i];
      // A failure at certification comes after the copy got its name, so the file is still in the
      // moved folder. A failure at the open comes before anything was written, so there is no
      // file. The text and the disk must agree in both directions.
      EXPECT_EQ(in_moved, certification.contains(*failures[i]));
      EXPECT_FALSE(in_outside);
    }
    EXPECT_FALSE(fs::exists(outside_.path() / ".claude/agents"));
  }
}

// A report that throws while the runs after it are still being opened and written: the
// caller gets the exception, and the run's end waits for those writes, so each copy is
// whole or absent and no unnamed or temporary file is left.
TEST_F(TargetWrites, AReportThatThrowsLeavesNoWriteInFlightBehind) {
  constexpr int kWrites = 4 * static_cast<int>(WriteRun::kMostWaiting);
  const auto place = [](int i) { return ".claude/commands/c" + std::to_string(i) + ".md"; };
  EffectContext effects = context();
  int reported = 0;
  {
    // The run is declared outside the lambda that throws. The exception leaves the lambda first,
    // and the run's destructor at the end of the block then waits for the writes under way, before
    // any file is looked at.
    WriteRun run(effects, "t1", nullptr);
    // Depending on when the first report is handed over, the exception can come out of `add` or
    // out of `finish`. Both are inside the lambda so that either is caught.
    const auto add_all = [&] {
      for (int i = 0; i < kWrites; ++i) {
        run.add(request(place(i), "claude", "commands/c" + std::to_string(i) + ".md"),
                "copy " + std::to_string(i) + "\n", nullptr, [&reported](std::expected<TargetWriteOutcome, CopyFailure>) {
                  ++reported;
                  throw std::runtime_error("report failed");
                });
      }
      run.finish();
    };
    EXPECT_THROW(add_all(), std::runtime_error);
  }
  // After the first report has thrown, no other is called, not even by the run's destructor, where
  // a second exception would end the program.
  EXPECT_EQ(reported, 1);
  for (int i = 0; i < kWrites; ++i) {
    // How many copies got written before the end depends on the threads, so an absent one is
    // accepted. One that exists must have all its bytes.
    if (fs::exists(root() / place(i))) {
      EXPECT_EQ(read_file(root() / place(i)), "copy " + std::to_string(i) + "\n");
    }
  }
  // The first report is the one for the first copy, and it comes after that copy's write, so at
  // least this file is there.
  EXPECT_TRUE(fs::exists(root() / place(0)));
  EXPECT_TRUE(temp_siblings(root() / ".claude/commands").empty());
}

// A second write of a place in one run opens it once the first is in place, whether the
// first still waits or is being written, and however the second spells the place: it
// finds the first one's file, which nothing recorded, and keeps it as the backup.
TEST_F(TargetWrites, ASecondWriteOfAPlaceInOneRunFindsTheFirstInPlace) {
  struct Case {
    const char* name;
    // Decides where the first write is when the second arrives. Nine others leave it waiting in
    // the same run, while a full run's worth has sent it off.
    std::size_t between;  // other writes added between the two
    const char* again;    // the second write's spelling of the place
  };
  const Case cases[] = {
      {"both waiting", 9, ".claude/agents/a.md"},
      {"the first's run in flight", WriteRun::kMostWaiting, ".claude/agents/a.md"},
      {"spelled another way", 9, ".claude//agents/./a.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::create_directory(root());
    EffectContext effects = context();
    std::vector<std::expected<TargetWriteOutcome, CopyFailure>> outcomes;
    const auto keep = [&](std::expected<TargetWriteOutcome, CopyFailure> outcome) {
      outcomes.push_back(std::move(outcome));
    };
    WriteRun run(effects, "t1", nullptr);
    run.add(request(".claude/agents/a.md"), "first\n", nullptr, keep);
    for (std::size_t i = 0; i < c.between; ++i) {
      run.add(request(".claude/commands/c" + std::to_string(i) + ".md"), "other\n", nullptr, keep);
    }
    run.add(request(c.again), "second\n", nullptr, keep);
    run.finish();
    // The two writes of the place and those in between. Each must be reported as a success, also
    // the second one, which finds a file in its way.
    ASSERT_EQ(outcomes.size(), c.between + 2);
    for (const auto& outcome : outcomes) ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(read_file(root() / ".claude/agents/a.md"), "second\n");
    // Neither write was given a snapshot, so the first one's bytes count as unowned and are kept.
    // Had both been opened before either was in place, the second would have found no file and
    // there would be no backup.
    EXPECT_EQ(read_file(root() / ".claude/agents/a.md.veltrix-backup"), "first\n");
    ASSERT_TRUE(outcomes.back()->backup);
    // Compared as files and not as text, because the path in the outcome may follow the request's
    // spelling with its doubled slash and its dot.
    EXPECT_TRUE(fs::equivalent(*outcomes.back()->backup, root() / ".claude/agents/a.md.veltrix-backup"));
  }
}

}  // namespace
}  // namespace veltrix_lib::sync::apply
