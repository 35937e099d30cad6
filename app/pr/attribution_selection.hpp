#pragma once
// The user's pick among the pull requests that could own a file: re-checked on the
// hosting service (the pull request is still the session's, open on the candidate's
// branch, still carries the file with the bytes the candidate was built from), then
// saved as the file's local attribution. Nothing is committed, pushed or published.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/git/origin.hpp"
#include "app/ipc/dto/pr_attribution.hpp"
#include "app/lib/app.hpp"
#include "app/lib/concurrency.hpp"
#include "app/pr/attribution_choices.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/repository_resolution.hpp"

namespace veltrix_lib::pr::attribution_selection {

using Outcome = ipc::dto::pr_attribution::PrAttributionSelectionResultDto;

inline constexpr std::string_view kServerRejectedSignIn = "The server rejected sign-in";

// session_changed for "the selected repository changed", else access_failed; a 401
// first invalidates the session's authentication while the repository is available.
Outcome outcome_for_remote_error(lib::App& app, std::uint64_t epoch, std::uint64_t generation,
                                 const client::GhError& error);

// A poisoned lock at the commit.
inline Outcome outcome_on_poisoned_lock() { return Outcome::SessionChanged; }

struct SelectionInputs {
  ipc::dto::pr_attribution::PrAttributionSelectionDto selection;
  attribution_choices::AttributionCandidate candidate;
  git::RepoOrigin origin;
  std::filesystem::path data_root;
  std::uint64_t session_epoch = 0;
  std::uint64_t status_generation = 0;
  repository::ResolutionInput resolution;  // the session's credential and REST base
};

// The session is ensured before and after; a session change while the checks run, or
// the failure of either check, is the failure text. The checks give up with
// access_failed once `deadline` passes. The save holds the session-transition lock and
// the runtime mutex; only after it succeeded does the runtime take the new entry, drop
// the choice and wake the poller.
asio::awaitable<std::expected<Outcome, std::string>> select_attribution(
    lib::App& app, SelectionInputs inputs, const lib::WatchSubscription<std::uint64_t>& changes,
    std::chrono::steady_clock::time_point deadline);

}  // namespace veltrix_lib::pr::attribution_selection
