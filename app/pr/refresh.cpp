/*
 * Refreshes the pull request state from the hosting provider: it collects everything into one
 * snapshot over many network calls, then applies it in a single step. Open pulls are split into
 * the account's own, tracked ones moved off the main branch, and other people's; tracked numbers
 * missing from the listing are fetched one by one. File lists then recover paths for the account's
 * open pulls and gather the names others are touching. Any error before the apply step leaves the
 * runtime without this snapshot. The whole sequence runs under a watcher that abandons it when the
 * session changes or the cycle is dropped.
 */
#include "app/pr/refresh.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "app/pr/azure/jobs.hpp"
#include "app/pr/client/github_job.hpp"
#include "app/pr/client/pulls.hpp"
#include "app/pr/repository_pulls.hpp"
#include "app/pr/repository_recovery.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/session_ownership.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using client::GhError;
using client::GhErrorText;
using client::GhPull;
using client::GhPullFile;
using ipc::dto::pr::PrStateDto;

// Also used for failures that are not about the network itself, such as an unavailable runtime or
// a changed session; `validation` is kept for pulls that do not match what was tracked.
GhError network(std::string_view text) { return GhError{GhError::Network{GhErrorText{std::string(text), {}}}}; }
GhError validation(std::string_view text) { return GhError{GhError::Validation{GhErrorText{std::string(text), {}}}}; }

// `in` is a reference held across a suspension, so the caller's inputs must outlive the await;
// `refresh_steps` owns them by value. The jobs copy what they need because they run outside this
// coroutine.
asio::awaitable<std::expected<std::vector<GhPull>, GhError>> open_pulls(lib::App& app, const RefreshInputs& in) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&in.provider)) {
    // The cycle's own flag: a dropped refresh tells the listing to stop.
    auto job = [connection = devops->connection, stop = azure::CancelFlag(in.control->cancel())] {
      return azure::devops_open_pulls_job(*connection, stop);
    };
    // Two layers of result: the outer one says whether the worker ran at all, the inner one is the
    // listing's own answer and is passed on unchanged.
    auto ran = co_await repository_access::spawn_leased_blocking(app, in.lease, std::move(job));
    if (!ran) co_return std::unexpected(network(repository::kDevOpsWorkerFailedText));
    co_return std::move(*ran);
  }
  auto job = [github = std::get<client::GithubClient>(in.provider), owner = in.owner, repo = in.repo] {
    return client::list_open_pulls(github, owner, repo);
  };
  co_return co_await client::spawn_github_job(app, in.lease, std::move(job));
}

// The `files` paths that a live entry attributes to a pull request not closed now.
std::expected<std::set<std::string>, GhError> attributed_paths(lib::App& app,
                                                               const std::set<std::uint32_t>& closed) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(network(kPrStateUnavailable));
  auto held = runtime->lock();
  if (!held) return std::unexpected(network(kPrStateUnavailable));
  std::set<std::string> paths;
  // Paths of a closed pull are left out so that another open pull can claim them in the same
  // refresh. Example: a belongs to 7 and b to 8, with 8 closed: only a is returned, and b may be
  // recovered.
  for (const auto& [path, state] : (*held)->files) {
    if (state.pending_pr && !closed.contains(*state.pending_pr)) paths.insert(path);
  }
  return paths;
}

// An unreadable runtime gives an empty set here rather than an error; `attributed_paths` meets the
// same condition later and does fail, before anything is applied. The lock is released on return,
// so it is not held across an await.
std::set<std::uint32_t> tracked_numbers_of(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return {};
  auto held = runtime->lock();
  if (!held) return {};
  return tracked_numbers(**held);
}

// Steps 3 to 12 of one refresh, owning what they use.
asio::awaitable<std::expected<void, GhError>> refresh_steps(lib::App& app, RefreshInputs in) {
  auto listed = co_await open_pulls(app, in);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  OwnPartition partition = partition_own_pulls(in.account, std::move(*listed));
  const std::set<std::uint32_t> tracked = tracked_numbers_of(app);
  auto split = split_tracked_pulls(in.account, std::move(partition.rest), tracked);
  if (!split) co_return std::unexpected(std::move(split.error()));

  RefreshSnapshot snapshot;
  snapshot.own_open = std::move(partition.own);
  snapshot.retargeted = std::move(split->retargeted);
  // Numbers from all three groups count as open, so a tracked pull that the listing already placed
  // is not fetched again.
  std::set<std::uint32_t> open_numbers;
  for (const auto* pulls : {&snapshot.own_open, &snapshot.retargeted, &split->others}) {
    for (const GhPull& pull : *pulls) open_numbers.insert(pull.number);
  }

  std::set<std::uint32_t> closed;
  for (const std::uint32_t number : tracked) {
    // Example: tracked {4, 6, 9}, with 4 listed as open and 9 closed recently: only 6 is fetched.
    if (open_numbers.contains(number) || closed_recently(app, number)) continue;
    auto pull = co_await repository::get_pull(app, in.lease, in.provider, in.owner, in.repo, number);
    if (!pull) co_return std::unexpected(std::move(pull.error()));
    auto followed = classify_tracked_pull(in.account, std::move(*pull), number);
    if (!followed) co_return std::unexpected(std::move(followed.error()));
    if (followed->retargeted) snapshot.retargeted.push_back(std::move(*followed->retargeted));
    if (followed->outcome) {
      // The number is read before the outcome is moved into the snapshot on the next line;
      // `closed` is what frees that pull's paths in `attributed_paths`.
      if (const auto* gone = std::get_if<TrackedPull::Closed>(&followed->outcome->value)) closed.insert(gone->number);
      snapshot.tracked.push_back(std::move(*followed->outcome));
    }
  }

  auto attributed = attributed_paths(app, closed);
  if (!attributed) co_return std::unexpected(std::move(attributed.error()));
  // These pointers reach into `snapshot.own_open` and `snapshot.tracked`, so neither vector may
  // grow or be moved until the loop that uses them has ended. Appending to `snapshot.recovered`
  // does not disturb them.
  std::vector<const GhPull*> recovering;
  for (const GhPull& pull : snapshot.own_open) recovering.push_back(&pull);
  for (const TrackedPull& outcome : snapshot.tracked) {
    // Merged and closed pulls are passed over: only a pull that is still open can have pending
    // files to recover.
    if (const auto* open = std::get_if<TrackedPull::StillOpen>(&outcome.value)) recovering.push_back(&open->pull);
  }
  for (const GhPull* pull : recovering) {
    auto files = co_await repository::list_pull_files(app, in.lease, in.provider, in.owner, in.repo, pull->number);
    if (!files) co_return std::unexpected(std::move(files.error()));
    // Attributed paths are dropped before the contents are verified, so no remote read is spent on
    // a file whose pull is already known.
    std::vector<GhPullFile> kept = retain_unattributed_files(std::move(*files), *attributed);
    // A name outside the data folder is never asked for.
    std::erase_if(kept, [](const GhPullFile& file) { return !is_data_relative_name(file.filename); });
    auto hashes = co_await repository_recovery::verify_file_content(app, in.lease, in.provider, std::move(kept),
                                                                    in.owner, in.repo, pull->head.ref);
    if (!hashes) co_return std::unexpected(std::move(hashes.error()));
    snapshot.recovered.push_back({pull->number, std::move(*hashes)});
  }

  for (const GhPull& pull : split->others) {
    auto files = co_await repository::list_pull_files(app, in.lease, in.provider, in.owner, in.repo, pull.number);
    if (!files) co_return std::unexpected(std::move(files.error()));
    for (GhPullFile& file : *files) {
      // The name is tested before its separators are unified; the test accepts both kinds, so the
      // order does not change the verdict. Afterwards "a\b" and "a/b" become one entry in the set.
      if (!is_data_relative_name(file.filename)) continue;
      std::ranges::replace(file.filename, '\\', '/');
      snapshot.files_in_others_prs.insert(std::move(file.filename));
    }
  }

  // Must be read before the snapshot is moved into `apply_refresh`.
  const bool retargeted = !snapshot.retargeted.empty();
  {
    // The claim lives until the end of this block and covers the whole apply step, with no
    // suspension inside. If it cannot be had, the collected snapshot is discarded and nothing is
    // written.
    CommitClaim claim(*in.control);
    if (!claim.held()) co_return std::unexpected(network(kSessionChanged));
    auto applied = apply_refresh(app, in.context, in.data_root, std::move(snapshot));
    if (!applied) co_return std::unexpected(std::move(applied.error()));
  }
  // Reported only after a successful apply: the caller sees a mismatch error although the runtime
  // has already taken in the new state.
  if (retargeted) co_return std::unexpected(validation(kSavedPrMismatch));
  co_return std::expected<void, GhError>{};
}

}  // namespace

// Both groups keep the listing's order, and each pull lands in exactly one of them.
OwnPartition partition_own_pulls(const VerifiedAccount& account, std::vector<GhPull> listed) {
  OwnPartition partition;
  for (GhPull& pull : listed) {
    (session::owns_pull(account, pull) ? partition.own : partition.rest).push_back(std::move(pull));
  }
  return partition;
}

// Gathers numbers from the last classification and from the files' pending entries, skipping
// merged pulls that await a local pull in both. Example: 3 is MergedPendingPull and 5 has another
// state, while files point to 3 and 9: the result is {5, 9}. 9 counts because a number never
// classified is not known to be merged.
std::set<std::uint32_t> tracked_numbers(const PrRuntime& runtime) {
  auto merged_pending = [&](std::uint32_t number) {
    const auto found = runtime.last_classified.find(number);
    return found != runtime.last_classified.end() && found->second == PrStateDto::MergedPendingPull;
  };
  std::set<std::uint32_t> numbers;
  for (const auto& [number, state] : runtime.last_classified) {
    if (state != PrStateDto::MergedPendingPull) numbers.insert(number);
  }
  for (const auto& [path, state] : runtime.files) {
    if (state.pending_pr && !merged_pending(*state.pending_pr)) numbers.insert(*state.pending_pr);
  }
  return numbers;
}

// Expects `rest` from `partition_own_pulls`, with the account's own pulls already taken out. A
// tracked number that now belongs to neither ownership test fails the entire split, as the saved
// number and the remote pull no longer describe the same thing.
std::expected<TrackedSplit, GhError> split_tracked_pulls(const VerifiedAccount& account, std::vector<GhPull> rest,
                                                        const std::set<std::uint32_t>& tracked) {
  TrackedSplit split;
  for (GhPull& pull : rest) {
    if (!tracked.contains(pull.number)) {
      split.others.push_back(std::move(pull));
    } else if (session::owns_pull_off_main(account, pull)) {
      split.retargeted.push_back(std::move(pull));
    } else {
      return std::unexpected(validation(kSavedPrMismatch));
    }
  }
  return split;
}

std::expected<FollowedPull, GhError> classify_tracked_pull(const VerifiedAccount& account, GhPull pull,
                                                           std::uint32_t number) {
  FollowedPull followed;
  if (session::owns_pull(account, pull)) {
    // The merge time is tested before the state because a merged pull is no longer "open" and
    // would otherwise be taken for one closed without merging.
    if (pull.merged_at) {
      followed.outcome = TrackedPull{TrackedPull::Merged{std::move(pull), number}};
    } else if (pull.state == "open") {
      followed.outcome = TrackedPull{TrackedPull::StillOpen{std::move(pull)}};
    } else {
      followed.outcome = TrackedPull{TrackedPull::Closed{number}};
    }
    return followed;
  }
  if (session::owns_pull_off_main(account, pull)) {
    // Off the main branch the merge time is not consulted: whatever is not open counts as closed,
    // merged or not. An open one sets `retargeted` and leaves `outcome` empty, so a successful
    // result carries exactly one of the two.
    if (pull.state == "open") {
      followed.retargeted = std::move(pull);
    } else {
      followed.outcome = TrackedPull{TrackedPull::Closed{number}};
    }
    return followed;
  }
  return std::unexpected(validation(kFollowedPrMismatch));
}

// Names are compared exactly as the provider gave them; the files that remain keep their order.
std::vector<GhPullFile> retain_unattributed_files(std::vector<GhPullFile> files,
                                                  const std::set<std::string>& attributed) {
  std::erase_if(files, [&](const GhPullFile& file) { return attributed.contains(file.filename); });
  return files;
}

bool is_data_relative_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  for (;;) {
    // Walks the name one segment at a time, with either slash as separator. "a/b" passes at its
    // last segment; "a/../b" fails at the second; "a//b" and "a/" fail on an empty segment.
    const std::size_t slash = name.find_first_of("/\\");
    const std::string_view segment = name.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

asio::awaitable<std::expected<void, RefreshFailure>> refresh_pr_state(lib::App& app, RefreshInputs inputs) {
  using Result = std::expected<void, RefreshFailure>;
  if (auto current = ensure_session_current(app, inputs.session_epoch); !current) {
    co_return Result(std::unexpected(SessionFailure{std::move(current.error())}));
  }
  // The epoch, the subscription and the control are copied out first, because `inputs` is moved
  // into the steps below and all three are still needed afterwards.
  const std::uint64_t epoch = inputs.session_epoch;
  const lib::WatchSubscription<std::uint64_t> changes = inputs.changes;
  const CycleControlHandle control = inputs.control;
  auto steps = refresh_steps(app, std::move(inputs));
  // Named: g++ 12 may destroy a temporary made inside a co_await expression twice.
  const std::function<bool()> give_up = [&changes, control] { return changes.has_changed() || control->dropped(); };
  auto finished = co_await await_unless(app, std::move(steps), give_up);
  if (!finished) {
    // Marks the cycle as dropped even when it was the session change that ended the wait, so work
    // still running on a worker thread sees its stop flag.
    control->drop();
    co_return Result(std::unexpected(SessionFailure{std::string(kSessionChanged)}));
  }
  // Checked again because the session may have changed while the steps ran. It comes before the
  // steps' own error, so a failure caused by a stale session is reported as a session failure.
  if (auto current = ensure_session_current(app, epoch); !current) {
    co_return Result(std::unexpected(SessionFailure{std::move(current.error())}));
  }
  if (!*finished) co_return Result(std::unexpected(RefreshFailure{std::move(finished->error())}));
  co_return Result{};
}

}  // namespace veltrix_lib::pr::polling
