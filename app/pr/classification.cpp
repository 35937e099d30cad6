/*
 * Turns one refresh snapshot into new runtime state in two stages. `classify` edits copies and
 * returns a `Classified`; `apply_refresh` holds the locks, saves the file states when they
 * changed, and only then moves the result into the runtime. Inside `classify` the passes depend on
 * their order: followed pulls settle first, recovered files are attributed next, open pulls are
 * then classified by the entries left, and merged pulls that no list named come last. The `seen`
 * set links the last passes and decides which remembered states survive.
 */
#include "app/pr/classification.hpp"

#include <map>
#include <utility>

#include "app/git/repository.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/lib/repository_context.hpp"
#include "app/pr/attribution_choices.hpp"
#include "app/pr/log.hpp"
#include "app/pr/pr_files.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::pr::polling {
namespace {

namespace events = ipc::dto::pr_events;
using client::GhError;
using client::GhErrorText;
using client::GhPull;
using ipc::dto::pr::PrStateDto;
using ipc::dto::pr::PrSummaryDto;

constexpr const char* kLogModule = "veltrix_lib::pr::polling";

// Every refusal of `apply_refresh` has this one kind, so only the text tells a caller which check
// failed.
GhError network(std::string_view text) { return GhError{GhError::Network{GhErrorText{std::string(text), {}}}}; }

// What one apply replaces in the runtime, and the events it then sends.
struct Classified {
  // `files` and `last_classified` start as copies of the runtime's and are edited; the other
  // members start empty and are built anew on each refresh.
  pr_state::FilePrStates files;
  std::map<std::uint32_t, PrStateDto> last_classified;
  std::vector<PrSummaryDto> open_prs;
  attribution_choices::ChoicesByPath choices;
  std::vector<events::PrEvent> events;
  bool state_changed = false;  // `files` must be saved first
};

std::size_t entries_of(const pr_state::FilePrStates& files, std::uint32_t number) {
  std::size_t count = 0;
  for (const auto& [path, state] : files) count += state.pending_pr == number ? 1 : 0;
  return count;
}

// A closed pull is merged-pending only while files are still attributed to it: merged with 2
// entries gives `MergedPendingPull`, merged with 0 gives `Open`. For a pull that is not closed,
// only "dirty" means a conflict; other values of `mergeable_state` count as open.
PrStateDto state_of(const GhPull& pull, std::size_t entries) {
  if (pull.state == "closed") return pull.merged_at && entries > 0 ? PrStateDto::MergedPendingPull : PrStateDto::Open;
  return pull.mergeable_state == "dirty" ? PrStateDto::Conflict : PrStateDto::Open;
}

// The file lists are not set here; callers follow up with `fill_summary_files`.
PrSummaryDto summary_of(const GhPull& pull, PrStateDto state) {
  PrSummaryDto summary;
  summary.number = pull.number;
  summary.title = pull.title;
  summary.body = pull.body.value_or(std::string());
  summary.state = state;
  summary.branch = pull.head.ref;
  summary.created_at = pull.created_at;
  summary.html_url = pull.html_url;
  return summary;
}

// The result points into `pulls`, so it is valid only while that vector is unchanged; null when
// the number is absent.
const GhPull* find_pull(const std::vector<GhPull>& pulls, std::uint32_t number) {
  for (const GhPull& pull : pulls) {
    if (pull.number == number) return &pull;
  }
  return nullptr;
}

// Steps 3 to 10 on copies of the runtime; reads the attributed files.
Classified classify(const PrRuntime& r, const ClassificationContext& context, const std::filesystem::path& root,
                    const RefreshSnapshot& snapshot, std::string_view token) {
  Classified out{r.files, r.last_classified, {}, {}, {}, false};
  std::set<std::uint32_t> seen;
  // Points into `snapshot.tracked`, which outlives this call, so the pull records are not copied.
  std::map<std::uint32_t, const GhPull*> merged;
  std::vector<GhPull> still_open;

  for (const TrackedPull& tracked : snapshot.tracked) {
    if (const auto* open = std::get_if<TrackedPull::StillOpen>(&tracked.value)) {
      still_open.push_back(open->pull);
    } else if (const auto* closed = std::get_if<TrackedPull::Closed>(&tracked.value)) {
      // Only an actual removal asks for a save; the closed event below goes out even when no file
      // was attributed to the pull.
      if (std::erase_if(out.files, [&](const auto& entry) { return entry.second.pending_pr == closed->number; }) > 0) {
        out.state_changed = true;
      }
      out.last_classified.erase(closed->number);
      out.events.push_back({events::PrExternallyClosed{closed->number}});
    } else {
      const auto& done = std::get<TrackedPull::Merged>(tracked.value);
      const auto prior = out.last_classified.find(done.number);
      // Must be read before the assignment below overwrites the prior state. A pull found merged
      // in two refreshes running sends `PrMerged` the first time only.
      const bool already_merged_pending =
          prior != out.last_classified.end() && prior->second == PrStateDto::MergedPendingPull;
      out.last_classified[done.number] = PrStateDto::MergedPendingPull;
      merged[done.number] = &done.pull;
      if (!already_merged_pending) out.events.push_back({events::PrMerged{done.number}});
    }
  }

  attribution_choices::CandidatesByPath candidates;
  for (const RecoveredFiles& recovered : snapshot.recovered) {
    // The own open list wins over the still-open tracked pulls, and files whose pull is in neither
    // are dropped. `still_open` is complete by now, so the pointer stays good.
    const GhPull* pull = find_pull(snapshot.own_open, recovered.pr_number);
    if (!pull) pull = find_pull(still_open, recovered.pr_number);
    if (!pull) continue;
    for (const auto& file : recovered.files) {
      // Grouped by path, so a file changed by two pulls ends up with two candidates under one key.
      candidates[file.filename].push_back({{pull->number, pull->title, pull->head.ref}, file.hash});
    }
  }
  // Runs after the entries of closed pulls were erased above, so those no longer count as existing
  // attributions.
  auto attribution =
      attribution_choices::build_attribution_choices(std::move(candidates), out.files, token, context.session_epoch);
  out.choices = std::move(attribution.choices);
  for (const auto& [number, count] : attribution.attributed) {
    out.events.push_back({events::PrReopened{number, count}});
    out.state_changed = true;
  }

  // The const alias gives the three pointers in the list below one type; a plain `&still_open`
  // would be non-const and the loop would not compile.
  const std::vector<GhPull>& still_open_pulls = still_open;
  for (const auto* pulls : {&snapshot.own_open, &still_open_pulls, &snapshot.retargeted}) {
    for (const GhPull& pull : *pulls) {
      const PrStateDto state = state_of(pull, entries_of(out.files, pull.number));
      const auto prior = out.last_classified.find(pull.number);
      // A first sighting reports an empty old state; a move from `Open` to `Conflict` reports
      // both; an unchanged state reports nothing.
      if (prior == out.last_classified.end() || prior->second != state) {
        std::optional<PrStateDto> old_state;
        if (prior != out.last_classified.end()) old_state = prior->second;
        out.events.push_back({events::PrPolledStateChanged{pull.number, old_state, state}});
      }
      seen.insert(pull.number);
      out.last_classified[pull.number] = state;
      PrSummaryDto summary = summary_of(pull, state);
      fill_summary_files(summary, out.files, context.loaded_paths, root);
      out.open_prs.push_back(std::move(summary));
    }
  }

  // Merged pulls waiting for a pull that none of the three lists contained, including those
  // remembered from an earlier refresh. They come in ascending number, the map's order.
  std::vector<std::uint32_t> cohort;
  for (const auto& [number, state] : out.last_classified) {
    if (state == PrStateDto::MergedPendingPull && !seen.contains(number)) cohort.push_back(number);
  }
  for (const std::uint32_t number : cohort) {
    PrSummaryDto summary;
    if (const auto found = merged.find(number); found != merged.end()) {
      summary = summary_of(*found->second, PrStateDto::MergedPendingPull);
    } else {
      summary.number = number;
      summary.title = "PR #" + std::to_string(number);
      for (const PrSummaryDto& previous : r.open_prs) {
        if (previous.number == number && !previous.created_at.empty()) summary.created_at = previous.created_at;
      }
      summary.html_url = repository::pull_request_page_link(context.origin, number);
    }
    summary.state = PrStateDto::MergedPendingPull;
    fill_summary_files(summary, out.files, context.loaded_paths, root);
    out.open_prs.push_back(std::move(summary));
    seen.insert(number);
  }

  sort_pr_summaries(out.open_prs);
  // Forgets pulls that no pass listed. With 4 remembered as `Open` and 9 as `MergedPendingPull`
  // and neither in the snapshot, 9 survives through the cohort and 4 goes; should 4 return, it
  // counts as a first sighting.
  std::erase_if(out.last_classified, [&](const auto& entry) { return !seen.contains(entry.first); });
  return out;
}

}  // namespace

std::expected<void, GhError> apply_refresh(lib::App& app, const ClassificationContext& context,
                                           const std::filesystem::path& data_root, RefreshSnapshot snapshot) {
  auto lock = session_lock(app);
  if (!lock) return std::unexpected(network(kPrStateUnavailable));
  // Taken before the runtime's lock and held until the function returns, so availability and token
  // are read under it.
  auto transition = (*lock)->lock();
  if (!transition) return std::unexpected(network(kPrStateUnavailable));
  const bool available = repository_access::is_repository_available(app);
  const std::string token = repository_context::current_token(app);
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(network(kPrRuntimeLockPoisoned));
  std::vector<events::PrEvent> sending;
  {
    auto held = runtime->lock();
    if (!held) return std::unexpected(network(kPrRuntimeLockPoisoned));
    PrRuntime& r = **held;
    // The snapshot was gathered earlier, so it may belong to a session that has since ended; the
    // epoch comparison keeps its results out of the new one.
    if (r.signed_out || r.closing || r.session_epoch != context.session_epoch || !available) {
      return std::unexpected(network(kSessionChanged));
    }
    Classified classified = classify(r, context, data_root, snapshot, token);
    // The save comes before any assignment to `r`: when it fails, memory and disk both keep the
    // earlier attribution. The map is copied for the save because it is moved into the runtime
    // below.
    if (classified.state_changed) {
      if (auto saved = pr_state::save_pr_state(context.state_path, pr_state::PrState{classified.files}); !saved) {
        veltrix::platform::log_warn(kLogModule, "the refreshed PR attribution was not saved: {}", saved.error());
        return std::unexpected(network(kCouldNotSaveAttribution));
      }
    }
    r.files = std::move(classified.files);
    r.last_classified = std::move(classified.last_classified);
    r.open_prs = std::move(classified.open_prs);
    r.attribution_choices = std::move(classified.choices);
    // Set even when nothing was attributed, as a completed pass is what counts.
    r.attribution_reconciled = true;
    r.files_in_others_prs = std::move(snapshot.files_in_others_prs);
    prune_recently_closed(r);
    sending = std::move(classified.events);
  }
  // The runtime's lock ended with the block above, while the session lock is still held. A failed
  // event is only logged because the new state is already in place.
  for (events::PrEvent& event : sending) {
    if (auto sent = log::log_and_emit(app, std::move(event)); !sent) {
      veltrix::platform::log_warn(kLogModule, "a classification event was not sent: {}", sent.error());
    }
  }
  return {};
}

}  // namespace veltrix_lib::pr::polling
