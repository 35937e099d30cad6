/*
 * Carries the repository-change commands from the interface to the switching code and maps its
 * results, refusals and outcomes to DTOs. Preparing stages a candidate on a leased worker and
 * answers with a preview whose id later selects that change. Confirming and recovering share one
 * path, run_switch, which differs only in whether an id is passed. The two queries run
 * synchronously and change no selection here.
 */
#include "app/commands/repository_change.hpp"

#include <filesystem>
#include <utility>
#include <variant>

#include "app/data_folder/change.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::commands::repository_change {
namespace {

namespace switching = data_folder::switching;
using Refused = std::unexpected<RepositoryChangeFailureDto>;

// The switch has no default, so a compiler that warns on unhandled enumerators points here when
// one is added. A value outside the four would reach std::unreachable, which is undefined
// behaviour.
RepositoryChangeFailureDto failure_dto(switching::ChangeFailure failure) {
  switch (failure) {
    case switching::ChangeFailure::invalid_candidate: return RepositoryChangeFailureDto::InvalidCandidate;
    case switching::ChangeFailure::changed: return RepositoryChangeFailureDto::Changed;
    case switching::ChangeFailure::unavailable: return RepositoryChangeFailureDto::Unavailable;
    case switching::ChangeFailure::storage: return RepositoryChangeFailureDto::Storage;
  }
  std::unreachable();
}

// RecoveryRequired is a success value here, not a refusal: the caller gets its path just as for
// Activated. The visitor needs one overload per alternative, so a new alternative without one
// fails to compile.
std::expected<RepositoryChangeResultDto, RepositoryChangeFailureDto> result_dto(const switching::SwitchResult& result) {
  if (!result) return Refused(failure_dto(result.error()));
  struct Dto {
    RepositoryChangeResultDto operator()(const switching::Activated& a) const {
      return {RepositoryChangeResultDto::Activated{a.path}};
    }
    RepositoryChangeResultDto operator()(const switching::RecoveryRequired& r) const {
      return {RepositoryChangeResultDto::RecoveryRequired{r.path}};
    }
  };
  return std::visit(Dto{}, *result);
}

RepositoryChangeOutcomeDto outcome_dto(const switching::ChangeOutcome& outcome) {
  struct Dto {
    RepositoryChangeOutcomeDto operator()(const switching::Selected& s) const {
      // One alternative covers both ways a switch can end with a selection; the flag tells whether
      // recovery is still required.
      return {RepositoryChangeOutcomeDto::Selected{s.path, s.recovery_required}};
    }
    RepositoryChangeOutcomeDto operator()(const switching::NotCommitted&) const {
      return {RepositoryChangeOutcomeDto::NotCommitted{}};
    }
    RepositoryChangeOutcomeDto operator()(const switching::Unknown&) const {
      return {RepositoryChangeOutcomeDto::Unknown{}};
    }
  };
  return std::visit(Dto{}, outcome);
}

}  // namespace

asio::awaitable<std::expected<RepositoryChangePreviewDto, RepositoryChangeFailureDto>> prepare_repository_change(
    repository_access::InspectionGuard inspection, lib::App& app, std::string path) {
  auto job = [&app, candidate = std::filesystem::path(std::move(path))] {
    return switching::stage_prepared_change(app, candidate);
  };
  auto staged = co_await repository_access::spawn_leased_blocking(app, inspection.lease, std::move(job));
  // The result is nested: the outer level fails when the worker itself failed, the inner one when
  // staging refused the candidate. Both must be tested before the double dereference below.
  if (!staged) co_return Refused(RepositoryChangeFailureDto::Unavailable);
  if (!*staged) co_return Refused(failure_dto(staged->error()));
  const switching::Preview& preview = **staged;
  co_return RepositoryChangePreviewDto{preview.id, preview.path, ipc::dto::pr::repo_origin_dto(preview.origin),
                                       preview.target_count};
}

asio::awaitable<std::expected<RepositoryChangeResultDto, RepositoryChangeFailureDto>> run_switch(
    lib::App& app, std::string admitted_token, std::optional<std::string> id) {
  // The wait for exclusivity is a suspension of the coroutine, before a blocking worker is asked
  // for, so waiting requests ties up no worker.
  repository_access::ExclusiveRepositoryLease lease = co_await repository_access::acquire_exclusive(app);
  // The lease travels with the job, so it is released when the worker's state goes,
  // whether the switch returned or threw.
  auto job = [&app, token = std::move(admitted_token), id = std::move(id), lease = std::move(lease)]() mutable {
    return switching::switch_worker(app, token, id, std::move(lease));
  };
  auto switched = co_await lib::spawn_blocking(app.runtime(), std::move(job));
  if (!switched) co_return Refused(RepositoryChangeFailureDto::Unavailable);
  co_return result_dto(*switched);
}

asio::awaitable<std::expected<RepositoryChangeResultDto, RepositoryChangeFailureDto>> confirm_repository_change(
    repository_access::RepositoryRequest request, lib::App& app, std::string id) {
  // The plain id becomes a filled optional, which makes run_switch act on that prepared change.
  co_return co_await run_switch(app, std::move(request.token), std::move(id));
}

asio::awaitable<std::expected<RepositoryChangeResultDto, RepositoryChangeFailureDto>> recover_repository_change(
    repository_access::RepositoryRequest request, lib::App& app) {
  // The empty optional selects the pending journal instead of a prepared change.
  co_return co_await run_switch(app, std::move(request.token), std::nullopt);
}

std::expected<std::optional<std::string>, RepositoryChangeFailureDto> pending_repository_change(
    repository_access::InspectionGuard, lib::App& app) {
  auto pending = switching::pending_change_path(app);
  // An error and an empty answer differ: a refusal means the query failed, while success holding
  // no path means that no change is pending.
  if (!pending) return Refused(failure_dto(pending.error()));
  return std::move(*pending);
}

std::expected<RepositoryChangeOutcomeDto, RepositoryChangeFailureDto> repository_change_outcome(lib::App& app,
                                                                                                 std::string id) {
  auto outcome = switching::change_outcome(app, id);
  if (!outcome) return Refused(failure_dto(outcome.error()));
  return outcome_dto(*outcome);
}

}  // namespace veltrix_lib::commands::repository_change
