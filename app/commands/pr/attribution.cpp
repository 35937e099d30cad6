/*
 * Lists the unattributed files with their candidate pull requests and carries out the user's pick
 * among them. A pick passes the admission, takes the write gate, reads the data root from the
 * workspace and then runs prepare, which checks it against the runtime's stored choices under one
 * lock and packs the inputs of the re-check. Only after that does select_attribution run, with a
 * deadline and a subscription to session changes. The runtime and workspace locks are released
 * before that await, while the write hold lasts until the answer.
 */
#include "app/commands/pr/attribution.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "app/git/app_runner.hpp"
#include "app/data/workspace_state.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/attribution_selection.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session_token.hpp"
#include "app/pr/write_gate.hpp"

namespace veltrix_lib::commands::pr::attribution {
namespace {

namespace vpr = veltrix_lib::pr;
namespace dto = ipc::dto::pr_attribution;
using Result = PrAttributionSelectionResultDto;

// What the checks under the runtime lock leave for the re-check.
struct Prepared {
  // Values captured under the lock, among them the session epoch and status generation that the
  // pick was checked against.
  vpr::attribution_selection::SelectionInputs inputs;
  // Subscribed under that same lock, so no session change can slip in between the checks and the
  // start of the watch.
  lib::WatchSubscription<std::uint64_t> changes;
};

// Turns a pick into the re-check's inputs, or into the result that ends the command. The refusals
// differ on purpose: a session that is gone, closing or without an origin is SessionChanged, a
// listing that no longer matches is Changed, and a missing token is AccessFailed.
std::expected<Prepared, Result> prepare(lib::App& app, vpr::ManagedPrRuntime& runtime,
                                        const repository_access::RepositoryLease& lease,
                                        const dto::PrAttributionSelectionDto& selection,
                                        const std::filesystem::path& data_root) {
  auto held = runtime.lock();
  if (!held) return std::unexpected(Result::SessionChanged);
  vpr::PrRuntime& r = **held;
  if (r.signed_out || r.closing) return std::unexpected(Result::SessionChanged);
  // Until the poller has reconciled, the stored choices are not yet a basis for a pick, even if
  // the path is listed.
  if (!r.attribution_reconciled) return std::unexpected(Result::Changed);
  auto choice = r.attribution_choices.find(selection.relative_path);
  // The revision ties the pick to the listing the user saw. A path that is still present but was
  // listed again under another revision is refused like one that is gone.
  if (choice == r.attribution_choices.end() || choice->second.revision != selection.revision) {
    return std::unexpected(Result::Changed);
  }
  const auto& candidates = choice->second.candidates;
  auto candidate = std::ranges::find(candidates, selection.pr_number,
                                     [](const auto& c) { return c.pull.pr_number; });
  if (candidate == candidates.end()) return std::unexpected(Result::Changed);
  if (!r.origin) return std::unexpected(Result::SessionChanged);
  auto token = vpr::session::current_token(app, r);
  if (!token || std::holds_alternative<vpr::session::NoSessionToken>(*token)) {
    return std::unexpected(Result::AccessFailed);
  }
  std::optional<veltrix::platform::SecretText> secret;
  // A token result that is neither the missing token nor a SecretText leaves secret empty, and the
  // resolution then starts without a token.
  if (auto* text = std::get_if<veltrix::platform::SecretText>(&*token)) secret = std::move(*text);
  // Must stay under the lock taken above: the epoch it returns and the status generation read
  // below then describe the same moment as the checks.
  vpr::SessionWatchStart watch = vpr::watch_session_changes(r);
  return Prepared{
      vpr::attribution_selection::SelectionInputs{
          selection, *candidate, *r.origin, data_root, watch.session_epoch, r.status_generation,
          vpr::repository::ResolutionInput{.api_base = vpr::client::rest_base(r.api_base),
                                           .token = std::move(secret),
                                           .expected_origin = ipc::dto::pr::repo_origin_dto(*r.origin),
                                           .clone_dir = data_root,
                                           .lease = lease,
                                           .git = veltrix_lib::git::app_git_runner(app),
                                           .network = lib::placed_test_network(app)}},
      std::move(watch.changes)};
}

}  // namespace

// Copies the snapshot out under the runtime lock, so the answer stays consistent while the poller
// goes on. Its first field tells an empty list that was reconciled from one that was not yet.
std::expected<dto::PrAttributionSnapshotDto, std::string> pr_attribution_choices(repository_access::RepositoryGuard,
                                                                                 lib::App& app) {
  if (auto signed_in = vpr::ensure_signed_in(app); !signed_in) return std::unexpected(std::move(signed_in.error()));
  auto runtime = app.state<vpr::ManagedPrRuntime>();
  if (!runtime) return std::unexpected(std::string(vpr::kPrStateUnavailable));
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(vpr::kPrStateUnavailable));
  dto::PrAttributionSnapshotDto snapshot{(*held)->attribution_reconciled, {}};
  for (const auto& [path, choice] : (*held)->attribution_choices) {
    dto::PrAttributionChoiceDto listed{path, choice.revision, {}};
    for (const auto& candidate : choice.candidates) listed.candidates.push_back(candidate.pull);
    snapshot.choices.push_back(std::move(listed));
  }
  return snapshot;
}

asio::awaitable<Result> pr_select_attribution(repository_access::AdmissionOutcome admission, lib::App& app,
                                              dto::PrAttributionSelectionDto selection) {
  // The limit converts without loss from 120 seconds to 120000 milliseconds.
  co_return co_await select_attribution_within(std::move(admission), app, std::move(selection), kSelectionLimit);
}

asio::awaitable<Result> select_attribution_within(repository_access::AdmissionOutcome admission, lib::App& app,
                                                  dto::PrAttributionSelectionDto selection,
                                                  std::chrono::milliseconds limit) {
  if (!admission.result) {
    // Stale and Recovery both become SessionChanged, as the result type is only asked to tell a
    // held gate from the rest.
    co_return admission.result.error() == repository_access::AdmissionFailure::Busy ? Result::Busy
                                                                                     : Result::SessionChanged;
  }
  auto runtime = app.state<vpr::ManagedPrRuntime>();
  if (!runtime) co_return Result::SessionChanged;
  vpr::WriteGateHandle gate;
  {
    auto held = runtime->lock();
    if (!held) co_return Result::SessionChanged;
    // The handle is copied out so that the gate can be tried after the runtime lock is released.
    gate = (*held)->write_gate;
  }
  // Held to the answer: no create, update, pull or background read runs beside it.
  std::optional<vpr::WriteHold> writing = vpr::try_hold_write(*gate);
  // The pick does not queue behind another write; it answers Busy at once and the user may pick
  // again.
  if (!writing) co_return Result::Busy;
  std::filesystem::path data_root;
  {
    auto workspace = app.state<ManagedWorkspace>();
    if (!workspace) co_return Result::SessionChanged;
    auto held = workspace->lock();
    if (!held) co_return Result::SessionChanged;
    data_root = (*held)->root();
  }
  auto prepared = prepare(app, *runtime, *admission.result, selection, data_root);
  if (!prepared) co_return prepared.error();
  // The clock starts after the local checks, so the limit covers the re-check alone.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto selected = co_await vpr::attribution_selection::select_attribution(app, std::move(prepared->inputs),
                                                                          prepared->changes, deadline);
  if (!selected) co_return Result::SessionChanged;
  co_return *selected;
}

}  // namespace veltrix_lib::commands::pr::attribution
