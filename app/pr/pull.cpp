/*
 * Runs one fast-forward pull around files the user has edited. run_pull_main makes its checks,
 * builds one Pull and calls attempt, which may call itself once more. In an attempt the bytes go
 * from disk into the rollback entries and the captured list, the files are reverted, git pulls,
 * and the bytes return either unchanged through restore or merged with main's version. Two backup
 * lists differ in lifetime: the rollback entries belong to one attempt, while Pull::heal spans
 * both and is handled by run_pull_main. A file is reverted only after its backup has been copied
 * and recorded.
 */
#include "app/pr/pull.hpp"

#include <exception>
#include <map>
#include <set>
#include <utility>

#include <sys/stat.h>

#include "app/data/data_files.hpp"
#include "app/fs/self_writes.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/credentials.hpp"
#include "app/git/merge_file.hpp"
#include "app/git/merge_reports.hpp"
#include "app/git/network.hpp"
#include "app/git/repository.hpp"
#include "app/git/revisions.hpp"
#include "app/pr/fetch.hpp"
#include "app/pr/pr_state.hpp"
#include "app/pr/pull_kept.hpp"
#include "app/pr/pull_support.hpp"
#include "app/pr/runtime.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::pull {
namespace {

namespace data_files = commands::data_files;
using ipc::dto::pr::PrPullDecisionDto;
using ipc::dto::pr::PrPullFileDecisionDto;
using ipc::dto::pr::PrPullOutcomeDto;
using Outcome = std::expected<PrPullOutcomeDto, std::string>;

// One file as the pull found it: its bytes, or none when it did not exist.
struct Entry {
  std::string path;
  // None and an empty string differ: restore_one removes the file for none, but writes a zero-byte
  // file for an empty string.
  std::optional<std::string> content;
};

// A file to merge back: its HEAD version (none: HEAD lacks it) and the user's bytes
// (none: the user deleted it).
struct Captured {
  std::string path;
  // None also stands for a file both sides added; the merge then starts from an empty base.
  std::optional<std::string> base;
  std::optional<std::string> mine;
};

std::string lossy(const std::string& bytes) { return veltrix::platform::decode_lossy(bytes); }

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// What one pull shares across its attempts.
struct Pull {
  lib::App& app;
  const git::GitRunner& git;
  const std::filesystem::path& root;
  fs::self_writes::RecentSelfWrites& self_writes;
  // Keyed by path; a conflict path that is absent here goes to the merge list.
  std::map<std::string, PrPullFileDecisionDto> decisions;
  // Outlives a single attempt, unlike RollbackGuard::entries, so a rerun still knows the bytes
  // that the first attempt took away.
  std::vector<Entry> heal;  // each path once; put back unless HEAD advanced
  KeptEdits kept;

  std::filesystem::path full(std::string_view path) const { return root / std::string(path); }

  // The regular file beneath the root: its bytes, none when nothing is there, or the
  // system's error (a link or another kind of entry included).
  std::expected<std::optional<std::string>, std::string> read(std::string_view path) const {
    auto bytes = data_files::read(root, path);
    if (bytes) return std::optional<std::string>(std::move(*bytes));
    // Only ENOENT means "no file". If another error were reported as none, the backup entry would
    // say the file had not existed, and a later restore would delete it.
    if (bytes.error().code == ENOENT) return std::optional<std::string>();
    return std::unexpected(data_files::error_text(bytes.error().code));
  }

  std::expected<void, std::string> write(std::string_view path, std::string_view bytes, std::string_view what) {
    // Recorded before the bytes change, so the path is already registered when the write happens;
    // settle follows only once the write has succeeded. The reverts, removals and restores here
    // keep the same order.
    self_writes.record(full(path));
    auto written = data_files::write(root, path, bytes);
    if (written) {
      self_writes.settle(full(path));
      return {};
    }
    return std::unexpected(std::string(what) + " " + full(path).string() + ": " +
                           data_files::error_text(written.error().error.code));
  }

  // `git show :<path>` written over the file, or the file removed when the index lacks it.
  std::expected<void, std::string> revert_to_index(const std::string& path) {
    // The index is the target because the pull needs the file to look unmodified to git. A file
    // the index lacks, such as an untracked one standing in main's way, has to disappear instead.
    auto shown = git::show_index(git, root, path);
    if (!shown) return std::unexpected("git show :" + path + " failed: " + shown.error().message);
    if (shown->status.success()) {
      self_writes.record(full(path));
      if (auto written = data_files::write(root, path, shown->stdout_bytes); !written) {
        return std::unexpected("write " + full(path).string() + " failed: " +
                               data_files::error_text(written.error().error.code));
      }
      self_writes.settle(full(path));
      return {};
    }
    // A failed show is not yet a path the index lacks: git may have failed for another reason.
    auto held = git::index_holds(git, root, path);
    if (!held) return std::unexpected("git ls-files :" + path + " failed: " + held.error().message);
    // Removing the file here would delete a tracked path just because git show failed, so the
    // answer is an error and the file stays as it is.
    if (*held) return std::unexpected("git show :" + path + " failed although the index holds it");
    if (!data_files::entry_status(root, path)) return {};
    self_writes.record(full(path));
    // ENOENT counts as success: the file is gone, which is the state wanted.
    if (auto removed = data_files::remove(root, path); !removed && removed.error().code != ENOENT) {
      return std::unexpected("remove " + full(path).string() + " failed: " + data_files::error_text(removed.error().code));
    }
    self_writes.settle(full(path));
    return {};
  }

  // Every entry in order, going on past a failure; the first failure's text. An entry
  // that could not be put back stays in the kept folder.
  std::expected<void, std::string> restore(const std::vector<Entry>& entries) {
    // Only the first error is reported, but the loop goes on. With entries a, b and c where b
    // fails, a and c are back on disk, b's kept copy remains and the caller gets b's text.
    std::optional<std::string> first;
    for (const Entry& entry : entries) {
      auto restored = restore_one(entry);
      if (restored) {
        // The kept copy is given up only after the file itself is back, so the bytes exist in at
        // least one place at each moment.
        kept.back(entry.path);
      } else if (!first) {
        first = std::move(restored.error());
      }
    }
    if (first) return std::unexpected(std::move(*first));
    return {};
  }

  std::expected<void, std::string> restore_one(const Entry& entry) {
    const std::filesystem::path file = full(entry.path);
    if (testing::fail_restore && testing::fail_restore(entry.path)) {
      return std::unexpected("rollback write " + file.string() + ": refused by the test");
    }
    self_writes.record(file);
    // The file did not exist when the backup was made, so whatever a revert or a pull put there is
    // removed.
    if (!entry.content) {
      if (auto removed = data_files::remove(root, entry.path); !removed && removed.error().code != ENOENT) {
        return std::unexpected("rollback remove " + file.string() + ": " + data_files::error_text(removed.error().code));
      }
      self_writes.settle(file);
      return {};
    }
    auto written = data_files::write(root, entry.path, *entry.content);
    if (written) {
      self_writes.settle(file);
      return {};
    }
    const std::string why = data_files::error_text(written.error().error.code);
    // A directory may have vanished with its last file, so a failure to recreate the parent is
    // told apart from a failure to write the file.
    if (written.error().step == data_files::WriteFailure::Step::create_parent) {
      return std::unexpected("rollback create dir " + file.parent_path().string() + ": " + why);
    }
    return std::unexpected("rollback write " + file.string() + ": " + why);
  }

  // Copies the file into the heal backups (once per path) and the kept folder.
  std::expected<void, std::string> snapshot_for_heal(const std::string& path) {
    // The first snapshot wins. By a second call the file may already be reverted, and a new
    // snapshot would replace the user's bytes with the index version.
    for (const Entry& entry : heal) {
      if (entry.path == path) return {};
    }
    auto bytes = read(path);
    if (!bytes) return std::unexpected("heal snapshot " + full(path).string() + ": " + bytes.error());
    if (*bytes) {
      if (auto copied = kept.keep(path, **bytes); !copied) return std::unexpected(std::move(copied.error()));
    }
    // A file that is absent gets no copy but is still recorded, with false as its second field.
    // The missing base and the last false mark it as a plain restore, not a merge.
    if (auto recorded = record_kept({KeptFile{path, bytes->has_value(), std::nullopt, false}}); !recorded) {
      // Nothing has been reverted yet, so the file on disk still holds the edit and the copy can
      // be given up.
      kept.back(path);
      return recorded;
    }
    heal.push_back(Entry{path, std::move(*bytes)});
    return {};
  }

  std::expected<void, std::string> heal_and_revert(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      // Snapshot and revert alternate per path. If the second path fails, the first is already in
      // heal, and run_pull_main puts it back from there.
      if (auto taken = snapshot_for_heal(path); !taken) return taken;
      if (auto reverted = revert_to_index(path); !reverted) return reverted;
    }
    return {};
  }

  git::CredentialEnvironment credentials() {
    std::optional<std::string> token;
    if (auto runtime = app.state<ManagedPrRuntime>()) {
      // The token is copied out so that the runtime lock is not held while the credentials are
      // worked out. Without a runtime or its lock the call goes on with no cached token.
      if (auto held = runtime->lock()) token = (*held)->cached_token;
    }
    // Only a view of the local string above, so the token has to stay alive until
    // git_auth_for_clone returns.
    std::optional<std::string_view> token_view;
    if (token) token_view = *token;
    return repository::git_auth_for_clone(git, *git::credentials::credential_store(app), root, token_view);
  }

  void suspect_auth(const git::GitOutput& out, const git::CredentialEnvironment& credentials) {
    // Without credentials on this run, a refusal says nothing about the session, so no suspicion
    // is recorded.
    if (!credentials || !git::is_auth_failure(lossy(out.stderr_bytes))) return;
    auto runtime = app.state<ManagedPrRuntime>();
    if (!runtime) return;
    if (auto held = runtime->lock()) record_auth_suspect(**held, std::string(kPullAuthSuspect));
  }

  std::vector<ipc::dto::pr::PrPullBlockedFileDto> rows(const std::vector<std::string>& paths) {
    return pull_support::classify_blocked_files(app, git, root, paths);
  }

  std::vector<std::uint32_t> clear_after_advance() {
    auto cleared = clear_merged_pull_state(app);
    reset_behind_main(app);
    // HEAD has already moved, so a failure here must not turn a completed pull into an error; it
    // is logged and the answer names no pull requests.
    if (!cleared) {
      veltrix::platform::log_warn(kLogModule, "pr_pull_main: clearing the merged pull requests failed: {}",
                                  cleared.error());
      return {};
    }
    return std::move(*cleared);
  }

  Outcome classify_pull_output(const git::GitOutput& out) {
    // Success has a side effect: it clears the merged pull requests in the runtime. Pass a
    // successful output in once, and only when no edits are waiting to be merged back.
    if (out.status.success()) return PrPullOutcomeDto{PrPullOutcomeDto::Synced{clear_after_advance()}};
    const std::string err = lossy(out.stderr_bytes);
    const std::string std_out = lossy(out.stdout_bytes);
    if (contains(err, "Not possible to fast-forward")) return PrPullOutcomeDto{PrPullOutcomeDto::MainAdvancedDuringPull{}};
    // Tested before the overwritten-files text, so output that mentions CONFLICT is answered as a
    // conflict even if it also lists blocked files. blocking_paths uses the same precedence and
    // returns no paths for it.
    if (contains(std_out, "CONFLICT") || contains(err, "CONFLICT")) {
      return PrPullOutcomeDto{PrPullOutcomeDto::Conflict{git::parse_merge_conflicts(std_out)}};
    }
    if (auto blocked = git::parse_overwritten_by_merge(err); blocked && !blocked->empty()) {
      return PrPullOutcomeDto{PrPullOutcomeDto::WorkingTreeBlocked{rows(*blocked)}};
    }
    // git's text may name hosts and paths; it goes to the log, not to the answer.
    const std::string_view said = veltrix::platform::trim_white_space(err);
    veltrix::platform::log_warn(kLogModule, "git pull origin main failed: {}",
                                said.empty() ? veltrix::platform::trim_white_space(std_out) : said);
    return std::unexpected(std::string("git pull origin main failed"));
  }

  static std::vector<std::string> blocking_paths(const git::GitOutput& out) {
    // An empty answer means "nothing to heal", not "no failure": attempt then leaves the output to
    // classify_pull_output.
    if (out.status.success()) return {};
    const std::string err = veltrix::platform::decode_lossy(out.stderr_bytes);
    if (contains(err, "CONFLICT") || contains(veltrix::platform::decode_lossy(out.stdout_bytes), "CONFLICT")) return {};
    auto paths = git::parse_overwritten_by_merge(err);
    return paths ? *paths : std::vector<std::string>{};
  }

  // The paths whose file already has main's content, and the others, in order.
  std::expected<std::pair<std::vector<std::string>, std::vector<std::string>>, std::string> split_equal(
      const std::vector<std::string>& paths) {
    std::pair<std::vector<std::string>, std::vector<std::string>> split;
    for (const std::string& path : paths) {
      // Compares the file as it is on disk now, so the user's edits must be back in place before
      // this is called; a reverted file would be judged by its index version.
      auto equal = git::disk_matches_origin_main(git, root, path);
      if (!equal) return std::unexpected(std::move(equal.error().message));
      (*equal ? split.first : split.second).push_back(path);
    }
    return split;
  }

  // Durable before the first revert: where the pull started and, per file, what brings
  // its edit back should the pull be cut short.
  std::expected<void, std::string> record_progress(const std::vector<Entry>& entries,
                                                   const std::vector<Captured>& captured);
  std::expected<void, std::string> record_kept(const std::vector<KeptFile>& files);

  // True for the first attempt and false for the rerun, which limits the recursion to one extra
  // pull.
  Outcome attempt(bool may_rerun);
};

std::expected<void, std::string> Pull::record_kept(const std::vector<KeptFile>& files) {
  // The kept edits are tied to the commit they were made on. If HEAD cannot be read, nothing is
  // recorded, and callers must not go on to revert.
  auto head = git::head_commit(git, root);
  if (!head) return std::unexpected("record pull progress: HEAD could not be read: " + head.error().message);
  return kept.record(*head, files);
}

std::expected<void, std::string> Pull::record_progress(const std::vector<Entry>& entries,
                                                       const std::vector<Captured>& captured) {
  std::vector<KeptFile> files;
  for (const Entry& entry : entries) {
    KeptFile file{entry.path, entry.content.has_value(), std::nullopt, false};
    // Entries without a captured twin are the take-main files; they keep merge false and no base.
    // For entries a and b with only a captured, a is recorded as a merge with its HEAD side and b
    // as a plain restore.
    for (const Captured& merged : captured) {
      if (merged.path != entry.path) continue;
      file.base = merged.base;
      file.merge = true;
    }
    files.push_back(std::move(file));
  }
  return record_kept(files);
}

// The rollback list of one attempt: from the first revert on, every way out that did
// not put the edits back itself (an error, an exception) restores them here.
class RollbackGuard {
 public:
  // Starts unarmed: while the files are only being read, leaving the attempt must not rewrite
  // them.
  explicit RollbackGuard(Pull& pull) : pull_(pull) {}
  RollbackGuard(const RollbackGuard&) = delete;
  RollbackGuard& operator=(const RollbackGuard&) = delete;
  ~RollbackGuard() {
    if (!armed_) return;
    try {
      if (auto restored = pull_.restore(entries); !restored) {
        veltrix::platform::log_warn(kLogModule, "pr_pull_main: rollback restore failed: {}", restored.error());
      }
    } catch (...) {
      // Nothing may escape a destructor; what was not put back stays in the kept folder.
    }
  }

  void arm() { armed_ = true; }
  // Puts the edits back now; the guard has nothing left to do.
  std::expected<void, std::string> restore_now() {
    // Cleared before the restore, so that a failing or throwing restore is not run a second time
    // by the destructor.
    armed_ = false;
    return pull_.restore(entries);
  }
  void disarm() { armed_ = false; }

  // Filled completely before arm and not changed afterwards; it holds the merge files first, then
  // the take-main files.
  std::vector<Entry> entries;

 private:
  Pull& pull_;
  bool armed_ = false;
};

// Goes through fixed stages: align with main, find the files changed on both sides, back them up,
// revert them, pull. A refused pull puts the edits back and may heal and rerun; a successful one
// merges the captured edits. Any return between arm and disarm without restore_now triggers the
// restore in the guard's destructor.
Outcome Pull::attempt(bool may_rerun) {
  auto base = fetch::realign_base(git, root);
  if (!base) return std::unexpected("ancestor probe failed: " + base.error());
  if (base->head_diverges) {
    // Divergence without a rewritten twin means commits that a fast-forward cannot carry, so the
    // pull stops with their number. With a twin, the attempt realigns and continues.
    if (!base->rewritten) {
      auto ahead = git::count_commits_ahead(git, root);
      if (!ahead) return std::unexpected(std::move(ahead.error().message));
      return PrPullOutcomeDto{PrPullOutcomeDto::LocalCommitsBlocked{*ahead}};
    }
    if (auto realigned = pull_support::realign_to_twin(app, git, root, *base->rewritten); !realigned) {
      return std::unexpected(std::move(realigned.error()));
    }
  }

  auto changed_both = pull_support::changed_upstream_and_locally(git, root);
  if (!changed_both) return std::unexpected(std::move(changed_both.error()));
  const std::vector<std::string>& conflicts = *changed_both;
  // Remembers what this attempt knew before git fetched; later a path outside this set shows that
  // main has moved on.
  const std::set<std::string> first_conflicts(conflicts.begin(), conflicts.end());
  std::vector<std::string> merge_list;
  std::vector<std::string> take_main_list;
  for (const std::string& path : conflicts) {
    const auto decided = decisions.find(path);
    const bool take_main = decided != decisions.end() && decided->second == PrPullFileDecisionDto::TakeMain;
    (take_main ? take_main_list : merge_list).push_back(path);
  }

  // HEAD's side of every merged file in one batch, which tells a file HEAD lacks from a
  // git that did not answer: then the pull stops before anything is touched.
  auto head_sides = git::git_cat_file_batch(git, root, "HEAD", merge_list);
  if (!head_sides) return std::unexpected("read the merge base at HEAD: " + head_sides.error().message);
  // One read of each file gives both the rollback entry and the user's side of the
  // merge; every copy is durable before the first revert.
  RollbackGuard rollback(*this);
  std::vector<Captured> captured;
  for (const std::vector<std::string>* list : {&merge_list, &take_main_list}) {
    for (const std::string& path : *list) {
      // Before the first revert every edit is still on disk.
      const auto untouched = [&] {
        // Releases the copies made so far as well as the current one, since the originals have not
        // been touched.
        for (const Entry& entry : rollback.entries) kept.back(entry.path);
        kept.back(path);
      };
      auto bytes = read(path);
      if (!bytes) {
        untouched();
        return std::unexpected("rollback snapshot " + full(path).string() + ": " + bytes.error());
      }
      if (*bytes) {
        if (auto copied = kept.keep(path, **bytes); !copied) {
          untouched();
          return std::unexpected(std::move(copied.error()));
        }
      }
      // The address tells which list is being walked. Take-main files get a rollback entry but no
      // capture, so after a successful pull nothing replaces main's version.
      if (list == &merge_list) {
        std::optional<std::string> head_side = std::move(head_sides->at(path));
        // Copies the bytes, since the rollback entry below moves them away; swapping the two steps
        // would capture a moved-from string.
        captured.push_back(Captured{path, std::move(head_side), *bytes});
      }
      rollback.entries.push_back(Entry{path, std::move(*bytes)});
    }
  }
  if (auto recorded = record_progress(rollback.entries, captured); !recorded) {
    for (const Entry& entry : rollback.entries) kept.back(entry.path);
    return std::unexpected(std::move(recorded.error()));
  }
  // Armed before the first revert, not after the loop: if the third of five reverts fails, the
  // return restores all five entries.
  rollback.arm();
  for (const Entry& entry : rollback.entries) {
    if (auto reverted = revert_to_index(entry.path); !reverted) return std::unexpected(std::move(reverted.error()));
  }
  if (testing::after_reverts) testing::after_reverts();

  // The explicit this is needed because the new local has the same name as the method and hides
  // it.
  const git::CredentialEnvironment credentials = this->credentials();
  auto pulled = git::run_git_pull(git, root, self_writes, credentials);
  if (!pulled) {
    // A failed restore outranks the pull's own error, because it means that edits are missing from
    // the data folder.
    if (auto restored = rollback.restore_now(); !restored) return std::unexpected(std::move(restored.error()));
    return std::unexpected(pulled.error().message);
  }

  if (!pulled->status.success()) {
    // The edits come back before the refusal is examined, since the comparisons and rows below
    // look at the files on disk.
    if (auto restored = rollback.restore_now(); !restored) return std::unexpected(std::move(restored.error()));
    suspect_auth(*pulled, credentials);
    const std::vector<std::string> blockers = blocking_paths(*pulled);
    if (!blockers.empty()) {
      // git's fetch inside the pull may have moved origin/main past what was captured.
      auto now = pull_support::changed_upstream_and_locally(git, root);
      if (!now) return std::unexpected(std::move(now.error()));
      for (const std::string& path : *now) {
        // A conflict that was not in the first list has no decision from the user, so the pull
        // ends here instead of merging it unasked.
        if (!first_conflicts.contains(path)) return PrPullOutcomeDto{PrPullOutcomeDto::MainAdvancedDuringPull{}};
      }
    }
    auto split = split_equal(blockers);
    if (!split) return std::unexpected(std::move(split.error()));
    const std::vector<std::string>& healable = split->first;
    Outcome outcome;
    if (healable.empty()) {
      outcome = classify_pull_output(*pulled);
    } else {
      // A blocker whose bytes already equal main's can be reverted without losing content. It is
      // backed up in heal all the same, as the second pull may be refused too.
      if (auto healed = heal_and_revert(healable); !healed) return std::unexpected(std::move(healed.error()));
      auto again = git::run_git_pull(git, root, self_writes, credentials);
      if (!again) return std::unexpected(again.error().message);
      outcome = classify_pull_output(*again);
    }
    // From here only a blocked working tree is worth more work; errors and other outcomes go
    // straight back.
    if (!outcome) return outcome;
    auto* blocked = std::get_if<PrPullOutcomeDto::WorkingTreeBlocked>(&outcome->value);
    if (blocked == nullptr) return outcome;

    std::vector<std::string> blocked_paths;
    for (const auto& row : blocked->files) blocked_paths.push_back(row.relative_path);
    // Compared again because the second pull may have fetched a newer main, which some of the
    // blocked files can now match.
    auto blocked_split = split_equal(blocked_paths);
    if (!blocked_split) return std::unexpected(std::move(blocked_split.error()));
    const std::set<std::string> equal_rows(blocked_split->first.begin(), blocked_split->first.end());
    std::vector<ipc::dto::pr::PrPullBlockedFileDto> others;
    for (const auto& row : blocked->files) {
      if (!equal_rows.contains(row.relative_path)) others.push_back(row);
    }
    if (auto healed = heal_and_revert(blocked_split->first); !healed) return std::unexpected(std::move(healed.error()));
    // Also true when no rows are left over. Example: a is a conflict file and b equals main but
    // blocks git. The first pull is refused over b, a is put back and b is healed; the second pull
    // is refused over a. As a is in first_conflicts, the rerun captures and reverts it again, with
    // b already out of the way.
    const bool only_conflicts = std::ranges::all_of(
        others, [&](const auto& row) { return first_conflicts.contains(row.relative_path); });
    if (may_rerun && only_conflicts) return attempt(false);
    if (others.empty()) return outcome;
    // Healed files are left out of the rows; run_pull_main still puts them back, as this outcome
    // did not advance HEAD.
    return PrPullOutcomeDto{PrPullOutcomeDto::WorkingTreeBlocked{std::move(others)}};
  }

  // HEAD advanced: from here a failure puts every edit back and says so.
  const auto merge_failed = [&](const std::string& path, const std::string& why) -> Outcome {
    veltrix::platform::log_warn(kLogModule, "pr_pull_main: the edit of {} could not be put back onto main: {}", path, why);
    // Restores all entries, including files already merged in this loop and the take-main files,
    // so the folder never stays half merged because one file failed. A second failure is only
    // logged and the outcome remains the partial failure.
    if (auto restored = rollback.restore_now(); !restored) {
      veltrix::platform::log_warn(kLogModule, "pr_pull_main: rollback restore failed: {}", restored.error());
    }
    // The edits went back, but HEAD stays on the new commit, so the pull requests it brought in
    // are still cleared.
    clear_after_advance();
    std::vector<std::string> files;
    for (const Entry& entry : rollback.entries) files.push_back(entry.path);
    return PrPullOutcomeDto{PrPullOutcomeDto::PartialMergeFailed{std::move(files)}};
  };
  std::vector<std::string> markers;
  for (const Captured& file : captured) {
    auto current = read(file.path);
    if (!current) return merge_failed(file.path, "read " + full(file.path).string() + ": " + current.error());
    if (!file.mine) {
      // The user deleted it and kept that over main's change: the fast-forward brought
      // main's version back, which goes again.
      if (!*current) continue;
      self_writes.record(full(file.path));
      if (auto removed = data_files::remove(root, file.path); !removed && removed.error().code != ENOENT) {
        return merge_failed(file.path, "remove " + full(file.path).string() + ": " + data_files::error_text(removed.error().code));
      }
      self_writes.settle(full(file.path));
      continue;
    }
    if (!*current) {
      // main deleted it: the user's bytes come back, listed for the resolver.
      if (auto written = write(file.path, *file.mine, "modify/delete restore"); !written) {
        return merge_failed(file.path, written.error());
      }
      // Listed although the file holds no conflict markers: the user has to decide whether it
      // should exist.
      markers.push_back(file.path);
      continue;
    }
    // harmless: a base HEAD lacks is empty, as both sides added the file.
    auto merged = git::merge_temporaries(git, "veltrix-merge", "main", file.base.value_or(std::string()), **current,
                                             *file.mine);
    if (!merged) return merge_failed(file.path, merged.error());
    // The merged bytes are written even with conflicts, markers included; the path is then listed
    // so that the user can resolve it.
    if (auto written = write(file.path, merged->bytes, "write"); !written) return merge_failed(file.path, written.error());
    if (merged->conflicts > 0) markers.push_back(file.path);
  }
  // Happens only after the last file is done, and before the steps below, so that an exception
  // from those cannot overwrite the merged files with the old edits.
  rollback.disarm();
  kept.all_back();  // merged, re-created, or given up for main's version

  std::vector<std::uint32_t> cleared = clear_after_advance();
  if (markers.empty()) return PrPullOutcomeDto{PrPullOutcomeDto::Synced{std::move(cleared)}};
  return PrPullOutcomeDto{PrPullOutcomeDto::MergeConflicts{rows(markers)}};
}

}  // namespace

// Three answers: an error when the kept folder cannot be examined, none when the way is free, and
// EditsKept when an earlier pull left edits behind. run_pull_main stops on the first and the last.
std::expected<std::optional<PrPullOutcomeDto>, std::string> unfinished_pull(const std::filesystem::path& kept_base) {
  auto kept = unfinished_kept_edits(kept_base);
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (!*kept) return std::nullopt;
  return PrPullOutcomeDto{PrPullOutcomeDto::EditsKept{std::move(**kept)}};
}

Outcome run_pull_main(lib::App& app, const git::GitRunner& git, const std::filesystem::path& root,
                      fs::self_writes::RecentSelfWrites& self_writes, const std::vector<PrPullDecisionDto>& decisions,
                      const std::optional<std::string>& expected_origin_main, const PullOptions& options) {
  if (root.empty()) return std::unexpected(std::string("No data folder is mounted. Complete the first-run wizard."));
  struct stat status {};
  // lstat only asks whether an entry named .git exists; a directory, a file or a link all pass.
  if (::lstat((root / ".git").c_str(), &status) != 0) return std::unexpected(std::string("Data folder is not a git clone."));
  // A pull that kept edits and never put them back must not pull over them again.
  auto left = unfinished_pull(options.kept_base);
  if (!left) return std::unexpected(std::move(left.error()));
  if (*left) return std::move(**left);
  if (expected_origin_main) {
    auto current = git::origin_main_commit(git, root);
    if (!current) return std::unexpected(std::move(current.error().message));
    // A missing origin/main counts as a mismatch, since the caller's decisions were made against a
    // specific commit.
    if (!*current || **current != *expected_origin_main) {
      return PrPullOutcomeDto{PrPullOutcomeDto::MainAdvancedDuringPull{}};
    }
  }

  Pull pull{app, git, root, self_writes, {}, {}, KeptEdits(options.kept_base)};
  for (const PrPullDecisionDto& decision : decisions) pull.decisions[decision.relative_path] = decision.decision;

  Outcome result;
  try {
    result = pull.attempt(true);
  } catch (...) {
    // The attempt's guard has put its edits back; the heal backups follow below.
    if (!pull.heal.empty()) (void)pull.restore(pull.heal);
    // Runs after both restores, so it sees which copies are still needed; the original exception
    // is then passed on.
    pull.kept.settle();
    throw;
  }
  const bool advanced = result && ipc::dto::pr::advanced_head(*result);
  if (advanced) {
    for (const Entry& entry : pull.heal) pull.kept.back(entry.path);  // healed: equal to main
  } else if (!pull.heal.empty()) {
    if (auto restored = pull.restore(pull.heal); !restored) {
      veltrix::platform::log_warn(kLogModule, "pr_pull_main: heal rollback restore failed: {}", restored.error());
      // Replaces an outcome such as a blocked working tree, which would hide that edits are
      // missing. An error already present is kept, since it came first.
      if (result) result = std::unexpected(std::move(restored.error()));
    }
  }
  // The folder is added to error texts only; an outcome that is not an error has no such text to
  // extend.
  if (auto folder = pull.kept.settle(); folder && !result) {
    result = std::unexpected(result.error() + " (edits kept in " + folder->string() + ")");
  }
  return result;
}

std::expected<std::vector<std::uint32_t>, std::string> clear_merged_pull_state(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(std::string("PrRuntime not managed"));
  std::vector<std::uint32_t> cleared;
  std::filesystem::path state_path;
  pr_state::FilePrStates remaining;
  {
    auto held = runtime->lock();
    // The lock is taken twice, first to copy and later to change, so that saving the file does not
    // hold it.
    if (!held) return std::unexpected(std::string(kPrRuntimePoisoned));
    const PrRuntime& r = **held;
    if (!r.clone_identity) return cleared;
    // With 12 as MergedPendingPull and 15 in another state, cleared becomes {12}; file entries
    // pending on 12 are dropped and those on 15 stay.
    for (const auto& [number, state] : r.last_classified) {
      if (state == ipc::dto::pr::PrStateDto::MergedPendingPull) cleared.push_back(number);
    }
    if (cleared.empty()) return cleared;
    state_path = r.state_path;
    remaining = r.files;
  }
  const std::set<std::uint32_t> numbers(cleared.begin(), cleared.end());
  const auto in_cohort = [&](const auto& entry) {
    return entry.second.pending_pr && numbers.contains(*entry.second.pending_pr);
  };
  std::erase_if(remaining, in_cohort);
  // Saved first, then changed in memory: a failed save leaves both as they were, and the
  // next pull clears the cohort.
  if (auto saved = pr_state::save_pr_state(state_path, pr_state::PrState{remaining}); !saved) {
    veltrix::platform::log_warn(kLogModule, "save_state failed: {}", saved.error());
    return std::vector<std::uint32_t>{};
  }
  std::shared_ptr<lib::PollWake> wake;
  {
    auto held = runtime->lock();
    if (!held) return std::unexpected(std::string(kPrRuntimePoisoned));
    PrRuntime& r = **held;
    // Filters the live map instead of assigning the saved copy, so entries added while the lock
    // was free are not lost.
    std::erase_if(r.files, in_cohort);
    for (std::uint32_t number : cleared) r.last_classified.erase(number);
    std::erase_if(r.open_prs, [&](const auto& summary) { return numbers.contains(summary.number); });
    r.attribution_reconciled = false;
    wake = r.poll_notify;
  }
  // Notified after the lock is released, so a woken poller does not at once wait for this
  // function; the shared pointer keeps the object alive until then.
  if (wake) wake->notify();
  return cleared;
}

void reset_behind_main(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return;
  // A lock that cannot be taken is passed over silently, because the indicator is only a cached
  // value.
  if (auto held = runtime->lock()) (*held)->behind_main = {};
}

}  // namespace veltrix_lib::pr::pull
