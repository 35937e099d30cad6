/*
 * Serves the session's pull-request commands from the shared runtime state. The direct ones copy
 * what they need under the runtime mutex and leave file work and wake-ups until it is released.
 * The sign-out goes through a fixed sequence: mark the session as closing, wait for the writes,
 * take the session lock, then the runtime mutex, save to disk and finally close in memory.
 */
#include "app/commands/pr/lifecycle.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "app/pr/log.hpp"
#include "app/pr/polling.hpp"
#include "app/pr/pr_files.hpp"
#include "app/pr/session.hpp"
#include "app/pr/session_record.hpp"
#include "app/pr/write_gate.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::commands::pr::lifecycle {
namespace {

namespace pr_log = veltrix_lib::pr::log;
namespace pr_session = veltrix_lib::pr::session;
constexpr const char* kLogModule = "veltrix_lib::commands::pr::lifecycle";

// Returns a copy of the path, so callers read or clear the file without holding the runtime mutex.
std::expected<std::filesystem::path, std::string> log_path(PrRuntimeState& runtime) {
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(veltrix_lib::pr::kPrRuntimeLockPoisoned));
  return (*held)->log_path;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> pr_files_in_others_prs(repository_access::RepositoryGuard,
                                                                            PrRuntimeState runtime) {
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(veltrix_lib::pr::kPrRuntimeLockPoisoned));
  // std::string orders by bytes (char_traits compares as unsigned char), never by locale.
  std::vector<std::string> paths((*held)->files_in_others_prs.begin(), (*held)->files_in_others_prs.end());
  std::ranges::sort(paths);
  return paths;
}

std::expected<std::monostate, std::string> pr_refresh(repository_access::RepositoryGuard, PrRuntimeState runtime) {
  std::shared_ptr<veltrix_lib::lib::PollWake> wake;
  {
    auto held = runtime->lock();
    if (!held) return std::unexpected(std::string(veltrix_lib::pr::kPrRuntimeLockPoisoned));
    // The copied shared pointer keeps the wake object alive once the mutex is released.
    wake = (*held)->poll_notify;
  }
  wake->notify();
  return std::monostate{};
}

std::expected<std::vector<ipc::dto::pr_events::PrLogEntryDto>, std::string> get_pr_log(
    repository_access::RepositoryGuard, lib::App&, PrRuntimeState runtime) {
  auto path = log_path(runtime);
  if (!path) return std::unexpected(std::move(path.error()));
  auto entries = pr_log::read_pr_log_entries(*path);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // Applied to the entries in memory, after the read; nothing is written back.
  for (auto& entry : *entries) entry = pr_log::read_view(std::move(entry));
  return std::move(*entries);
}

std::expected<std::monostate, std::string> clear_pr_log(repository_access::RepositoryGuard, lib::App&,
                                                        PrRuntimeState runtime) {
  auto path = log_path(runtime);
  if (!path) return std::unexpected(std::move(path.error()));
  // Taken after `log_path` has released the runtime mutex, so the two are not held together, and
  // kept until the function returns, so the clearing runs entirely under it.
  auto locked = pr_log::activity_log_lock().lock();
  if (!locked) return std::unexpected(std::string(pr_log::kActivityLockPoisoned));
  if (auto cleared = pr_log::clear_pr_log_file(*path); !cleared) return std::unexpected(std::move(cleared.error()));
  return std::monostate{};
}

std::expected<std::vector<ipc::dto::pr::PrSummaryDto>, std::string> pr_list_mine(repository_access::RepositoryGuard,
                                                                                  lib::App& app) {
  return veltrix_lib::pr::polling::current_my_prs(app);
}

asio::awaitable<std::expected<std::vector<ipc::dto::pr::PrSummaryDto>, std::string>> pr_refresh_now(
    repository_access::RepositoryGuard repository, lib::App& app) {
  namespace polling = veltrix_lib::pr::polling;
  // Best effort: without a runtime, or with a poisoned one, the flags stay as they are and the
  // calls below give the answer. The reset comes before the tick so that it starts without flags
  // left by an earlier one, and the mutex is released before the coroutine suspends.
  if (auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>()) {
    if (auto held = runtime->lock()) {
      (*held)->auth_blocked = false;
      (*held)->git_transport_warned = false;
    }
  }
  auto ticked = (co_await polling::run_poll_tick(app, repository.lease, polling::TickOrigin::requested)).result;
  if (!ticked) co_return std::unexpected(veltrix_lib::pr::client::interface_text(ticked.error()));
  // Read again after the tick, so the answer includes whatever the tick has just cached.
  co_return polling::current_my_prs(app);
}

asio::awaitable<std::expected<std::monostate, std::string>> logout_github(repository_access::RepositoryGuard,
                                                                          lib::App& app, PrRuntimeState runtime) {
  using veltrix_lib::pr::kPrStateUnavailable;
  if (auto closing = veltrix_lib::pr::begin_close(app); !closing) co_return std::unexpected(std::move(closing.error()));
  // Created only once `begin_close` has succeeded, so a second sign-out that is refused above
  // leaves without a guard of its own and does not disturb the one under way.
  veltrix_lib::pr::CloseGuard close_guard(app);
  veltrix_lib::pr::WriteGateHandle gate;
  {
    auto held = runtime->lock();
    if (!held) co_return std::unexpected(std::string(kPrStateUnavailable));
    gate = (*held)->write_gate;
  }
  // Awaited with no mutex held, because the wait can suspend while a write finishes. The hold then
  // stays in the frame to the end, so no new write starts during the sign-out.
  veltrix_lib::pr::WriteHold writes = co_await veltrix_lib::pr::wait_for_writes(gate);
  auto lock = veltrix_lib::pr::session_lock(app);
  if (!lock) co_return std::unexpected(std::move(lock.error()));
  // From here to the end nothing is awaited; keep it so, since this lock would otherwise be held
  // across a suspension.
  auto transition = (*lock)->lock();
  if (!transition) co_return std::unexpected(std::string(veltrix_lib::pr::kSessionStateUnavailable));
  {
    auto held = runtime->lock();
    if (!held) co_return std::unexpected(std::string(kPrStateUnavailable));
    // Disk before memory: a failed save returns with the session still open in memory, matching
    // the file. The other way round, a failed save would leave a session that is closed now but
    // open again after a restart.
    if (auto saved = pr_session::save_session_record((*held)->session_path, true, false); !saved) {
      veltrix::platform::log_warn(kLogModule, "logout_github: {}", saved.error());
      co_return std::unexpected(std::string(pr_session::kCouldNotSaveSession));
    }
    pr_session::close_in_memory(**held);
  }
  // The sign-out is durable by now; only the interface's notice is missing.
  if (auto sent = pr_log::log_and_emit(app, pr_log::PrEvent{ipc::dto::pr_events::SetupCleared{}}); !sent) {
    veltrix::platform::log_warn(kLogModule, "logout_github: setup_cleared was not sent: {}", sent.error());
  }
  co_return std::monostate{};
}

}  // namespace veltrix_lib::commands::pr::lifecycle
