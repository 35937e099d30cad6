/*
 * Keeps synced copies listed in the exclude files of the git repositories around the targets, and
 * judges which sources of a context can be installed. A guard run copies the known views under the
 * runtime mutex, reads the roots and writes the blocks without it, then takes it again to record
 * states and errors before sending events. The end-of-cycle pass consumes the contributions held
 * in the runtime and settles a file only when its active sharers have all contributed. Two
 * process-wide memos, one of exclude lines and one of scan verdicts, have mutexes of their own and
 * spare unchanged cycles the repeated work.
 */
#include "app/sync/target_repository_guard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/data/paths.hpp"
#include "app/data/target_layout.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/exclude_block.hpp"
#include "app/sync/log.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/scan.hpp"
#include "core/content_hash.hpp"
#include "core/parallel.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"
#include "platform/path_text.hpp"

namespace veltrix_lib::sync::repository_guard {
namespace {

namespace fs = std::filesystem;
namespace events = ipc::dto::sync_events;
using veltrix::sync::Provider;

// Both ways of making lines, by output paths and straight from sources, loop over this list, so
// they cover the same layouts.
constexpr Provider kProviders[] = {Provider::claude, Provider::codex, Provider::antigravity};

bool root_is_folder(const fs::path& path) {
  struct stat status {};
  // stat follows links, so a link to a folder counts. A missing root, or one that cannot be
  // examined, answers false and neither gets read while paused nor holds back settling.
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The new results of one read, by table key.
using ReadResults = std::map<std::string, RepositoryState>;

ReadResults read_roots(const git::GitRunner& git, const std::vector<fs::path>& roots,
                       const RepositoryViews& previous) {
  std::vector<ViewRequest> requests;
  requests.reserve(roots.size());
  for (const fs::path& root : roots) requests.push_back(ViewRequest{root, false});
  ReadResults results;
  for (RefreshedView& read : refresh_views(git, requests, previous)) {
    // Roots with the same folder key share one entry. Later lookups have to build their key with
    // folder_key as well.
    results.insert_or_assign(folder_key(read.folder), std::move(read.state));
  }
  return results;
}

// Puts the read results into the runtime's table and its exclude files into the set of
// known ones. The runtime mutex is held by the caller.
void record_states(SyncRuntime& runtime, ReadResults& results) {
  for (auto& [key, state] : results) {
    // The view is read before the state is moved into the table below; afterwards `results` holds
    // only moved-from states.
    if (const auto* guarded = std::get_if<Guarded>(&state)) {
      runtime.clone.exclude_files.insert(exclude_file_of(*guarded->view));
    }
    runtime.clone.repository_states.insert_or_assign(key, FolderView{false, std::move(state)});
  }
}

void send_events(lib::App& app, const std::vector<events::SyncEvent>& sent) {
  for (const events::SyncEvent& event : sent) {
    if (auto done = sync::log::log_and_emit(app, event); !done) {
      veltrix::platform::log_warn(kRepositoryGuardModule, "could not report a repository event: {}", done.error());
    }
  }
}

std::set<std::string> ids_of(const std::map<std::string, std::string>& failures) {
  std::set<std::string> ids;
  for (const auto& [id, text] : failures) ids.insert(id);
  return ids;
}

}  // namespace

std::filesystem::path exclude_file_of(const RepositoryView& view) {
  // Normalizing works on the text alone, so the file need not exist yet. Worktrees with one common
  // git folder get the same path here, and so one shared block.
  return (view.common_dir / "info" / "exclude").lexically_normal();
}

std::set<std::string> exclude_lines(const RepositoryView& view, const OutputSet& outputs) {
  std::set<std::string> lines;
  for (const fs::path& output : outputs) {
    if (auto line = exclude_block::exclude_line(exclude_block::entry_path(view, output))) {
      lines.insert(std::move(*line));
    }
  }
  return lines;
}

OutputSet target_outputs(std::string_view context, std::span<const std::string> source_paths) {
  OutputSet outputs;
  for (const std::string& source : source_paths) {
    for (const Provider provider : kProviders) {
      if (auto path = commands::target_path_of_context_file(provider, context, source)) {
        outputs.insert(std::move(*path));
      }
    }
  }
  return outputs;
}

namespace {

// The lines of the last few (folder, context, sources) asked for: a cycle asks the same
// ones at its guard and its settle, and every cycle again while nothing changed. The
// sources are known by their count and digest: a team's thousands are not kept again.
struct KeptLines {
  // These four fields are the whole key. The repository itself is not part of it, so two
  // repositories with equal prefixes share an entry, and the lines must depend on nothing else in
  // the view.
  std::string prefix;
  std::string context;
  std::size_t source_count = 0;
  std::array<std::uint8_t, 32> sources_digest{};
  ExcludeLines lines;
};

// Each source's length, then its bytes: no two lists give the same input.
std::array<std::uint8_t, 32> digest_of_sources(const std::vector<std::string>& sources) {
  veltrix::Sha256 hash;
  // Without the lengths, the lists {"ab", "c"} and {"a", "bc"} would both hash as "abc" and be
  // taken for the same sources.
  for (const std::string& source : sources) hash.add_sized(source);
  return hash.digest();
}

constexpr std::size_t kKeptLineSets = 16;

bool has_control_character(std::string_view text) {
  // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
  // character without the cast.
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// `exclude_lines(view, target_outputs(context, sources))` without the ordered set of
// paths in between: equal paths give equal lines, so the lines' own set drops the
// repeats. A path with no line still has its warning logged once, in path order. The
// lines of many sources are made on a few threads, a run of sources each, and gathered
// here; making a line logs nothing, as a path with a control character is set aside.
std::set<std::string> lines_of_sources(const RepositoryView& view, std::string_view context,
                                       const std::vector<std::string>& sources) {
  struct Part {
    std::vector<std::string> lines;
    std::vector<fs::path> refused;
  };
  constexpr std::size_t kSourcesPerPart = 256;
  // Rounds up: 600 sources give 855 / 256 = 3 parts, the last covering indexes 512 to 599, and no
  // sources give no parts.
  std::vector<Part> parts((sources.size() + kSourcesPerPart - 1) / kSourcesPerPart);
  // Each call writes only to its own part, so the threads need no lock; the shared sets are filled
  // after they finish.
  veltrix::for_each_index(parts.size(), 2, [&](std::size_t p) {
    Part& part = parts[p];
    std::string key = "contexts/" + std::string(context) + "/";
    const std::size_t folder = key.size();
    const std::size_t end = std::min(sources.size(), (p + 1) * kSourcesPerPart);
    for (std::size_t i = p * kSourcesPerPart; i < end; ++i) {
      // Cuts the buffer back to "contexts/<context>/", so one string serves the whole run of
      // sources.
      key.resize(folder);
      key += sources[i];
      for (const Provider provider : kProviders) {
        auto mapping = map_for_push(provider, key);
        if (!mapping) continue;
        const std::string entry = exclude_block::entry_path(view, mapping->target_relative);
        if (has_control_character(entry)) {
          part.refused.push_back(std::move(mapping->target_relative));
        } else if (auto line = exclude_block::exclude_line(entry)) {
          part.lines.push_back(std::move(*line));
        }
      }
    }
  });
  std::set<std::string> lines;
  // Being ordered and free of repeats, this set gives one warning per path in path order,
  // whichever thread met the path first.
  OutputSet refused;
  for (Part& part : parts) {
    for (std::string& line : part.lines) lines.insert(std::move(line));
    for (fs::path& output : part.refused) refused.insert(std::move(output));
  }
  for (const fs::path& output : refused) {
    if (auto line = exclude_block::exclude_line(exclude_block::entry_path(view, output))) lines.insert(std::move(*line));
  }
  return lines;
}

struct LinesMemo {
  std::mutex mutex;
  std::deque<KeptLines> kept;
};

LinesMemo& lines_memo() {
  static LinesMemo instance;
  return instance;
}

}  // namespace

ExcludeLines source_exclude_lines(const RepositoryView& view, std::string_view context,
                                  const std::vector<std::string>& sources) {
  LinesMemo& memo = lines_memo();
  const std::array<std::uint8_t, 32> digest = digest_of_sources(sources);
  // The cheap comparisons come first, and the digest decides between lists of equal length.
  const auto same = [&](const KeptLines& entry) {
    return entry.prefix == view.prefix && entry.context == context && entry.source_count == sources.size() &&
           entry.sources_digest == digest;
  };
  {
    std::lock_guard lock(memo.mutex);
    // Hands out the shared pointer, so a caller's set stays alive after its entry is evicted. A
    // hit does not move the entry, so eviction goes by insertion order, not by last use.
    if (auto found = std::ranges::find_if(memo.kept, same); found != memo.kept.end()) return found->lines;
  }
  // Made with the memo unlocked, so a long list does not block other callers. Two threads may make
  // the same set at once; the erase below then keeps one entry per key.
  ExcludeLines lines = std::make_shared<const std::set<std::string>>(lines_of_sources(view, context, sources));
  std::lock_guard lock(memo.mutex);
  // Erasing the equal entry before the size check means that replacing it does not push out an
  // unrelated one. With 16 others kept, the oldest goes and the count stays at 16.
  std::erase_if(memo.kept, same);
  if (memo.kept.size() >= kKeptLineSets) memo.kept.pop_front();
  memo.kept.push_back(KeptLines{view.prefix, std::string(context), sources.size(), digest, lines});
  return lines;
}

namespace {

// `recorded_source_paths` as an ascending list: gathered and sorted once instead of
// node by node, and handed on without another copy.
std::vector<std::string> recorded_source_list(const veltrix::sync::SyncState& state, std::string_view context,
                                              std::string_view target_id) {
  std::vector<std::string> keys;
  const auto found_context = state.contexts.find(std::string(context));
  if (found_context == state.contexts.end()) return keys;
  const auto found_target = found_context->second.targets.find(std::string(target_id));
  if (found_target == found_context->second.targets.end()) return keys;
  const veltrix::sync::TargetSyncState& target = found_target->second;
  // An upper bound, since a key recorded natively and for a provider is counted twice; it only
  // sizes the reservation.
  std::size_t count = target.files.size();
  for (const auto& [provider, files] : target.provider_files) count += files.size();
  keys.reserve(count);
  for (const auto& [key, snapshot] : target.files) keys.push_back(key);
  for (const auto& [provider, files] : target.provider_files) {
    // Marks where the sorted, repeat-free keys end and the provider's begin. Native {a, c} and
    // provider {b, c} give a, c | b, c, merged to a, b, c, c and cut to a, b, c. The cut has to
    // happen in each round, so that the next merge starts from a clean ascending list.
    const auto middle = static_cast<std::ptrdiff_t>(keys.size());
    for (const auto& [key, snapshot] : files) keys.push_back(key);
    // Each map is ascending already: merge, then drop the repeats.
    std::inplace_merge(keys.begin(), keys.begin() + middle, keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
  return keys;
}

}  // namespace

std::set<std::string> recorded_source_paths(const veltrix::sync::SyncState& state, std::string_view context,
                                            std::string_view target_id) {
  std::vector<std::string> keys = recorded_source_list(state, context, target_id);
  return {std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end())};
}

std::set<std::string> guard_targets(lib::App& app, ManagedSyncRuntime& runtime,
                                    const git::GitRunner& git, const std::vector<GuardItem>& items) {
  RepositoryViews previous;
  {
    auto held = runtime.lock();
    if (!held) {
      std::set<std::string> all;
      // Global items are included here, although they are never read otherwise.
      for (const GuardItem& item : items) all.insert(item.target_id);
      return all;
    }
    // The copy lets the mutex go before git runs.
    previous = clone_views((*held)->clone.repository_states);
  }

  std::vector<fs::path> roots;
  for (const GuardItem& item : items) {
    if (!item.is_global) roots.push_back(item.root);
  }
  ReadResults results = read_roots(git, roots, previous);

  std::map<fs::path, exclude_block::ExcludeGroup> groups;
  std::map<std::string, std::string> failures;  // by target id
  for (const GuardItem& item : items) {
    if (item.is_global) continue;
    // `at` throws on an absent key, so this relies on the read having answered for every
    // non-global root under the same folder key.
    const RepositoryState& state = results.at(folder_key(item.root));
    // A state that is neither guarded nor failed adds no lines and no failure, so the target's
    // passes go ahead.
    if (const auto* guarded = std::get_if<Guarded>(&state)) {
      // Grouping by file and then by target id lets targets of one repository share a write while
      // their lines stay attributable to each.
      groups[exclude_file_of(*guarded->view)].insert_or_assign(
          item.target_id,
          item.context ? source_exclude_lines(*guarded->view, *item.context, item.sources)
                       : std::make_shared<const std::set<std::string>>(exclude_lines(*guarded->view, item.outputs)));
    } else if (const auto* failed = std::get_if<Failed>(&state)) {
      failures.insert_or_assign(item.target_id, failed->error);
    }
  }
  // One write per exclude file, however many of the run's targets share it.
  for (const auto& [file, group] : groups) {
    auto written = exclude_block::write_exclude_block(file, runtime, group);
    if (written) continue;
    const std::string text = fmt::format("{}: {}", veltrix::platform::path_text(file), written.error());
    // The block is shared, so a failed write counts against every target in the group, with the
    // same text.
    for (const auto& [target_id, lines] : group) failures.insert_or_assign(target_id, text);
  }

  std::vector<events::SyncEvent> sent;
  {
    auto held = runtime.lock();
    // The failures are still answered, so those passes are skipped even though nothing could be
    // recorded.
    if (!held) return ids_of(failures);
    SyncRuntime& recorded = **held;
    record_states(recorded, results);
    for (const GuardItem& item : items) {
      // Creates the status entry when the target has none. A global item never has a failure, so
      // its error is always cleared here.
      std::optional<std::string>& error = recorded.clone.repository_status[item.target_id].error;
      const auto failure = failures.find(item.target_id);
      if (failure == failures.end()) {
        if (error) sent.push_back({events::TargetRepositoryRecovered{item.target_id}});
        error.reset();
      } else if (error != failure->second) {
        sent.push_back({events::TargetRepositoryFailed{item.target_id, failure->second}});
        error = failure->second;
      }
    }
  }
  send_events(app, sent);
  return ids_of(failures);
}

std::set<std::string> guard_after_run(lib::App& app, ManagedSyncRuntime& runtime,
                                      const git::GitRunner& git, std::string_view context,
                                      const std::vector<RunTarget>& targets) {
  // Without the state the outputs come from the current sources alone.
  return guard_after_run(app, runtime, git, context, targets,
                         SyncRuntime::load_state(app, runtime).value_or(veltrix::sync::SyncState::empty()));
}

std::set<std::string> guard_after_run(lib::App& app, ManagedSyncRuntime& runtime,
                                      const git::GitRunner& git, std::string_view context,
                                      const std::vector<RunTarget>& targets, const veltrix::sync::SyncState& state) {
  std::vector<GuardItem> items;
  items.reserve(targets.size());
  for (const RunTarget& target : targets) {
    const std::vector<std::string> recorded = recorded_source_list(state, context, target.target_id);
    std::vector<std::string> sources;
    sources.reserve(target.sources.size() + recorded.size());
    auto current = target.sources.begin();
    auto kept = recorded.begin();
    // Both ascending: one merged list, each key once.
    while (current != target.sources.end() || kept != recorded.end()) {
      // Current {a, c} and recorded {b, c, d} give a, b, c, d: on the equal c both sides advance
      // and it is pushed once. Recorded keys stay in because the target may still hold a copy
      // whose source is gone.
      if (kept == recorded.end() || (current != target.sources.end() && current->first < *kept)) {
        sources.push_back((current++)->first);
      } else {
        if (current != target.sources.end() && current->first == *kept) ++current;
        sources.push_back(*kept++);
      }
    }
    // The outputs stay empty because a set context makes the guard take its lines from the sources
    // instead.
    items.push_back(GuardItem{target.target_id, target.root, {}, target.target_id == apply::kGlobalAutoTarget,
                              std::string(context), std::move(sources)});
  }
  return guard_targets(app, runtime, git, items);
}

void guard_target_repository(lib::App& app, ManagedSyncRuntime& runtime,
                             const git::GitRunner& git, const std::vector<PolledTarget>& targets) {
  // Phase A: the repositories of paused targets, which no pass reads. Their failures
  // are not reported, but they keep the cycle from settling.
  RepositoryViews previous;
  {
    auto held = runtime.lock();
    if (!held) return;
    previous = clone_views((*held)->clone.repository_states);
  }
  std::vector<fs::path> paused_roots;
  for (const PolledTarget& target : targets) {
    // A paused target whose root is gone is not read at all.
    if (target.paused && root_is_folder(target.root)) paused_roots.push_back(target.root);
  }
  ReadResults results = read_roots(git, paused_roots, previous);

  // Phase B: the settle list, prepared under the mutex, written after it.
  std::map<fs::path, exclude_block::ExcludeGroup> contributions;
  // The keys the state records per (context, target id), read without copying the state.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> recorded_keys;
  struct Member {
    const PolledTarget* target;
    std::shared_ptr<const RepositoryView> view;
  };
  std::vector<Member> members;
  bool ready = true;
  {
    auto held = runtime.lock();
    if (!held) return;
    SyncRuntime& recorded = **held;
    // Must come before the loop over targets below, which looks the paused roots up in this same
    // table.
    record_states(recorded, results);
    // Takes the contributions and leaves an empty map for the next cycle. They are consumed even
    // if the function returns early further down.
    contributions = std::exchange(recorded.clone.exclude_contributions, {});
    auto read = storage::read_sync_state_checked(app, recorded.state_path, [&](const veltrix::sync::SyncState& state) {
      for (const PolledTarget& target : targets) {
        recorded_keys.try_emplace({target.context, target.target_id},
                                  recorded_source_list(state, target.context, target.target_id));
      }
    });
    // Without the recorded keys the settled blocks would lose the lines of copies that still
    // exist, so no file is touched.
    if (!read) return;
    for (const PolledTarget& target : targets) {
      const auto found = recorded.clone.repository_states.find(folder_key(target.root));
      const RepositoryState* entry = found == recorded.clone.repository_states.end() ? nullptr : &found->second.state;
      const auto* guarded = entry ? std::get_if<Guarded>(entry) : nullptr;
      // Holding the shared view keeps it alive after the mutex is released, even if the table
      // entry is replaced meanwhile.
      members.push_back(Member{&target, guarded ? guarded->view : nullptr});
      // An existing root with an unknown or failed repository might share any of the files, so one
      // such target stops settling for all of them. A missing root does not.
      if (ready && root_is_folder(target.root) && (entry == nullptr || std::holds_alternative<Failed>(*entry))) {
        ready = false;
      }
    }
    // Known files without a contribution join with an empty group, so a file whose targets have
    // all left is settled too. Groups already taken are not overwritten.
    for (const fs::path& file : recorded.clone.exclude_files) contributions.try_emplace(file);
  }
  if (!ready) return;

  for (const auto& [file, contributed] : contributions) {
    std::set<std::string> lines;
    bool complete = true;
    for (const Member& member : members) {
      if (!member.view || exclude_file_of(*member.view) != file) continue;
      // A paused target has no pass and so cannot contribute; its recorded keys below stand in for
      // it.
      if (!member.target->paused && !contributed.contains(member.target->target_id)) {
        complete = false;  // its pass was skipped: settle once every active sharer has written
        break;
      }
      // Cannot miss: the state callback made an entry for every target under this same pair of
      // context and id.
      const std::vector<std::string>& sources = recorded_keys.at({member.target->context, member.target->target_id});
      const ExcludeLines kept = source_exclude_lines(*member.view, member.target->context, sources);
      lines.insert(kept->begin(), kept->end());
    }
    if (!complete) continue;
    // Adds what this cycle's guards registered, so a line stays even when the state has no record
    // of its source.
    for (const auto& [target_id, registered] : contributed) lines.insert(registered->begin(), registered->end());
    if (auto settled = exclude_block::settle_exclude_block(file, runtime, std::move(lines)); !settled) {
      veltrix::platform::log_warn(kRepositoryGuardModule, "could not settle {}: {}", veltrix::platform::path_text(file),
                                  settled.error());
    }
  }
}

namespace {

// The verdicts of the last scan of each context: which of its sources (memories aside)
// could not be installed, the validation's refusals among them, and the identities they
// were judged from.
struct KeptVerdicts {
  content_memo::SourcesSeen seen;
  veltrix::sync::KeySet invalid;
  Refusals refusals;
};

struct VerdictMemo {
  std::mutex mutex;
  std::map<std::string, KeptVerdicts, std::less<>> by_context;  // data root, NUL, context
};

VerdictMemo& verdict_memo() {
  static VerdictMemo instance;
  return instance;
}

bool judged_every_time(std::string_view key) { return key.starts_with("memories/"); }

}  // namespace

std::expected<TargetScan, std::string> scan_target_sources(const std::filesystem::path& data_root,
                                                           std::string_view context) {
  // What the walk read of a source is what judges it: one read of each file.
  scan::WalkedBytes bytes;
  auto walked = scan::scan_context_dir(data_root, context, &bytes);
  if (!walked) return std::unexpected(std::move(walked.error()));
  // The values are matched by position to the fields of TargetScan, so the two orders have to
  // change together.
  TargetScan scan{std::move(walked->draft_keys), std::move(walked->draft_skill_prefixes),
                  std::move(walked->sources), {}, {}, std::move(walked->seen), {}};
  // A pre-2.0 memory folder still has its copies to keep track of.
  for (const std::string& key : walked->legacy_memory_keys) scan.sources.try_emplace(key);
  std::string memo_key = data_root.native();
  // A path cannot contain NUL, so the separator keeps "/data" with "xy" apart from "/datax" with
  // "y".
  memo_key.append(1, '\0').append(context);
  std::optional<KeptVerdicts> kept;
  if (scan.seen.settled) {
    VerdictMemo& memo = verdict_memo();
    std::lock_guard lock(memo.mutex);
    if (auto found = memo.by_context.find(memo_key); found != memo.by_context.end() && found->second.seen == scan.seen) {
      // Copied out so that the memo is unlocked while files are read. The identities were compared
      // just above and are left empty.
      kept.emplace(KeptVerdicts{{}, found->second.invalid, found->second.refusals});
    }
  }
  KeptVerdicts judged;  // the verdicts that may be kept
  std::vector<std::string> judging;
  for (const auto& [key, observation] : scan.sources) {
    // Without kept verdicts every source is read; with them only the memories are, and the rest
    // take their old verdict.
    if (!kept || judged_every_time(key)) {
      judging.push_back(key);
    } else if (kept->invalid.contains(key)) {
      scan.invalid_sources.insert(key);
      if (auto refusal = kept->refusals.find(key); refusal != kept->refusals.end()) {
        scan.refusals.emplace(key, refusal->second);
      }
    }
    // A check that fails counts as not keeping the file.
    if (scan::memory_keeps_claude_md(data_root, context, key).value_or(false)) scan.kept_memories.insert(key);
  }
  scan::read_sources(data_root, context, judging, [&](std::size_t i, const auto& read) {
    if (read) return;
    const std::string& key = judging[i];
    scan.invalid_sources.insert(key);
    // Only a validation refusal carries text. A source that failed in another way is invalid but
    // has no entry in the refusals.
    if (read.error().kind == FailureKind::invalid_source) scan.refusals.emplace(key, read.error().text);
    // A memory's verdict goes into this scan but not into the memo, since equal identities do not
    // prove it still holds.
    if (judged_every_time(key)) return;
    judged.invalid.insert(key);
    if (read.error().kind == FailureKind::invalid_source) judged.refusals.emplace(key, read.error().text);
  }, &bytes);
  bytes.clear();
  // When verdicts were reused, the memo already holds them and needs no write.
  if (!kept) {
    VerdictMemo& memo = verdict_memo();
    std::lock_guard lock(memo.mutex);
    if (scan.seen.settled) {
      judged.seen = scan.seen;
      memo.by_context.insert_or_assign(std::move(memo_key), std::move(judged));
    } else {
      // Identities that are not settled cannot vouch for a verdict, so the context's older entry
      // is dropped and a later scan judges afresh.
      memo.by_context.erase(memo_key);
    }
  }
  return scan;
}

}  // namespace veltrix_lib::sync::repository_guard
