#pragma once
// The guard of the git repositories that hold sync targets: before a target's passes
// it reads the repository around the target's root (reusing an idle view), has the
// repository's managed exclude block list every copy the target may hold, and records
// per target why its passes must be skipped, reporting the start, change and end of a
// failure as sync events. At the end of each poller cycle it reads the repositories of
// paused targets and settles every exclude file it knows to the copies that still
// exist. Also the target run's scan of one context, which comes before the guard.
//
// Lock order: an exclude file's own lock, then the runtime mutex briefly inside it.
// The runtime mutex is never held while git runs or an exclude file is written, and
// events are sent after its release.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/content_memo.hpp"
#include "app/sync/managed_runtime.hpp"
#include "app/sync/refusals.hpp"
#include "app/sync/repository_guard.hpp"
#include "core/sync/distribution.hpp"

namespace veltrix::sync {
struct SyncState;  // core/sync/sync_state.hpp
}
namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::sync::repository_guard {

// Target-relative paths, ordered and compared component by component.
using OutputSet = std::set<std::filesystem::path>;

// One target of a guard run.
struct GuardItem {
  std::string target_id;
  std::filesystem::path root;
  OutputSet outputs;       // the copies it may hold
  bool is_global = false;  // the "global-auto" target: never read
  // Or, when set, every copy of these context-relative sources (ascending, each once)
  // in all three layouts: their lines are kept per repository folder and sources.
  std::optional<std::string> context = std::nullopt;
  std::vector<std::string> sources = {};
};

// A target of a single run or a context's pass, with the sources its scan found.
struct RunTarget {
  std::string target_id;
  std::filesystem::path root;
  const veltrix::sync::ObservationMap& sources;  // outlives the call
};

// A stored target as the poller lists it.
struct PolledTarget {
  std::string target_id;
  std::string context;
  std::filesystem::path root;
  bool paused = false;
};

// `info/exclude` under the view's common git folder, lexically normal, so the lock
// registry and the maps keyed by exclude file agree on it.
std::filesystem::path exclude_file_of(const RepositoryView& view);

// The exclude lines of `outputs` under `view`, ascending, each once; a tracked output
// still gets its line (the exclude file does not affect a tracked file).
std::set<std::string> exclude_lines(const RepositoryView& view, const OutputSet& outputs);

// Every path at which one of the three providers lays out a source of `context`,
// whichever layouts the target receives.
OutputSet target_outputs(std::string_view context, std::span<const std::string> source_paths);

// `exclude_lines(view, target_outputs(context, sources))`, answered from the last
// answers for the same folder inside the working tree, context and sources (the set
// itself, not a copy).
ExcludeLines source_exclude_lines(const RepositoryView& view, std::string_view context,
                                  const std::vector<std::string>& sources);

// The context-relative keys the state records for the target, native and every
// provider's, ascending, each once; empty when the context or target is absent.
std::set<std::string> recorded_source_paths(const veltrix::sync::SyncState& state, std::string_view context,
                                            std::string_view target_id);

// Reads the repositories of the non-global items (no lock held while git runs), writes
// one exclude block per repository with its targets' lines, records the states and each
// target's error in the runtime, and sends `target_repository_failed` when an error
// starts or changes and `target_repository_recovered` when it ends. Answers the ids
// whose repository could not be read or whose block could not be written, ascending.
// A poisoned runtime at the start skips every item; at the recording, nothing is
// recorded or sent.
std::set<std::string> guard_targets(lib::App& app, ManagedSyncRuntime& runtime,
                                    const git::GitRunner& git, const std::vector<GuardItem>& items);

// `guard_targets` for the targets of one context after its scan: each target's outputs
// are those of its sources and of the paths its state records (a state that cannot be
// loaded counts as empty). Answers the ids whose passes are skipped.
std::set<std::string> guard_after_run(lib::App& app, ManagedSyncRuntime& runtime,
                                      const git::GitRunner& git, std::string_view context,
                                      const std::vector<RunTarget>& targets);
// The same with the state the caller loaded already.
std::set<std::string> guard_after_run(lib::App& app, ManagedSyncRuntime& runtime,
                                      const git::GitRunner& git, std::string_view context,
                                      const std::vector<RunTarget>& targets, const veltrix::sync::SyncState& state);

// The end of a poller cycle over every stored target: reads the repositories of paused
// targets (reporting nothing for them), takes the cycle's contributions and, when every
// existing target root has a readable repository, settles each known exclude file to
// the lines of the targets that share it. A file one of whose active targets
// contributed nothing this cycle is left as it is. A failed settle is logged and
// retried by the next cycle; nothing reaches the interface.
void guard_target_repository(lib::App& app, ManagedSyncRuntime& runtime,
                             const git::GitRunner& git, const std::vector<PolledTarget>& targets);

// The target run's scan of one context: its sources (a pre-2.0 memory folder's key
// added with an empty observation), the drafts, and the keys whose source cannot be
// installed or whose memory folder keeps its CLAUDE.md, with the validation's refusal of
// each source it refuses (a `read_source` failure of kind `invalid_source`) by key.
struct TargetScan {
  veltrix::sync::KeySet draft_keys;
  veltrix::sync::KeySet draft_skill_prefixes;
  veltrix::sync::ObservationMap sources;
  veltrix::sync::KeySet invalid_sources;
  veltrix::sync::KeySet kept_memories;
  content_memo::SourcesSeen seen;  // the walk's identities of the sources
  Refusals refusals;
  friend bool operator==(const TargetScan&, const TargetScan&) = default;
};

// Fails with the walk's text (`scan::scan_context_dir`). Which sources cannot be
// installed is judged again only when a source's identity changed since the last scan
// of the same context, or the memo does not trust one; a memory's verdict, which also
// depends on its folder's CLAUDE.md, is judged every time.
std::expected<TargetScan, std::string> scan_target_sources(const std::filesystem::path& data_root,
                                                           std::string_view context);

}  // namespace veltrix_lib::sync::repository_guard
