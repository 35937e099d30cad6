/*
 * Gives each kind of pull-request event its log summary, and records and sends events.
 * `log_and_emit` empties the diagnostic texts, applies the event to the session under the runtime
 * mutex, then hands `log_and_send` a callback that builds the row and appends it under the
 * activity-log lock; it never holds both locks at once. Stored rows pass through `read_view`,
 * which clears and summarises them afresh. Neither visitor has a silent fallback, so a new event
 * kind does not compile until it is placed in both.
 */
#include "app/pr/log.hpp"

#include <type_traits>
#include <utility>

#include "app/lib/events.hpp"
#include "app/lib/util.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/saved_state/activity_log.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::log {
namespace {

namespace events = ipc::dto::pr_events;

// Whether E is one of Ts; lets each visit below name every kind without a default.
template <class E, class... Ts>
constexpr bool is_any = (std::is_same_v<E, Ts> || ...);

std::string pr_number_text(std::uint32_t number) { return "PR #" + std::to_string(number); }

// There is no singular form: "git pull conflict (", 1 and " files)" give "git pull conflict (1
// files)".
std::string counted(std::string_view before, std::size_t count, std::string_view after) {
  return std::string(before) + std::to_string(count) + std::string(after);
}

}  // namespace

void clear_diagnostics(PrEvent& event) {
  std::visit(
      [](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, events::AuthInvalidated>) {
          e.reason.clear();
        } else if constexpr (is_any<E, events::PrPushFailed, events::PrPolledFailed>) {
          e.error.clear();
        } else if constexpr (std::is_same_v<E, events::PrRevertBatch>) {
          // Just the texts go; the rows stay, because `context_summary` counts them.
          for (auto& row : e.failed) row.error.clear();
        } else {
          // The condition depends on E, so it is checked only for the kinds that reach this
          // branch.
          static_assert(
              is_any<E, events::SetupComplete, events::SetupCleared, events::SetupInterrupted, events::PrCreated,
                     events::PrUpdated, events::PrClosed, events::PrExternallyClosed, events::PrMerged,
                     events::PrReopened, events::PrPolledStateChanged, events::PrConflictDetected,
                     events::PrConflictResolved, events::PrPullStarted, events::PrPullHeadAdvanced,
                     events::PrPullCompleted, events::PrPullConflict, events::PrPullBlocked,
                     events::PrPullMainAdvancedDuringPull, events::PrPullPartialFailure,
                     events::PrPullLocalCommitsBlocked, events::PrPullRealigned, events::PrMainAdvanced,
                     events::PrRefreshing, events::PrRefreshComplete>,
              "a kind without legacy texts is listed here");
        }
      },
      event.value);
}

std::string context_summary(const PrEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, events::SetupComplete>) {
          if (e.user.display_name) {
            // The trimmed name is a view into the event and is copied on return. A name of blanks
            // alone trims to nothing and falls through to the login, so "  " with login "ann"
            // gives "@ann".
            const std::string_view name = veltrix::platform::trim_white_space(*e.user.display_name);
            if (!name.empty()) return std::string(name);
          }
          return "@" + e.user.login;
        } else if constexpr (is_any<E, events::SetupCleared, events::SetupInterrupted, events::PrPullHeadAdvanced,
                                    events::PrRefreshing, events::PrRefreshComplete>) {
          // These kinds have an empty summary, which is a valid value and not a failure.
          return {};
        } else if constexpr (std::is_same_v<E, events::AuthInvalidated>) {
          return "auth";
        } else if constexpr (std::is_same_v<E, events::PrCreated>) {
          return pr_number_text(e.pr.number);
        } else if constexpr (is_any<E, events::PrUpdated, events::PrClosed, events::PrExternallyClosed,
                                    events::PrMerged, events::PrReopened, events::PrPushFailed,
                                    events::PrPolledStateChanged>) {
          return pr_number_text(e.pr_number);
        } else if constexpr (std::is_same_v<E, events::PrPolledFailed>) {
          return "polling";
        } else if constexpr (is_any<E, events::PrConflictDetected, events::PrConflictResolved>) {
          return "conflict";
        } else if constexpr (is_any<E, events::PrPullStarted, events::PrPullMainAdvancedDuringPull>) {
          return "git pull";
        } else if constexpr (std::is_same_v<E, events::PrPullCompleted>) {
          // Never singular: "(1 PRs)" is the text the interface knows.
          return e.merged_prs.empty() ? std::string("git pull") : counted("git pull (", e.merged_prs.size(), " PRs)");
        } else if constexpr (std::is_same_v<E, events::PrPullConflict>) {
          return counted("git pull conflict (", e.files.size(), " files)");
        } else if constexpr (std::is_same_v<E, events::PrPullBlocked>) {
          return counted("git pull blocked (", e.files.size(), " files)");
        } else if constexpr (std::is_same_v<E, events::PrPullPartialFailure>) {
          return counted("git pull partial failure (", e.files.size(), " files restored)");
        } else if constexpr (std::is_same_v<E, events::PrPullLocalCommitsBlocked>) {
          return counted("git pull blocked (", e.ahead_count, " local commits)");
        } else if constexpr (std::is_same_v<E, events::PrPullRealigned>) {
          return counted("git pull realigned to rewritten main (", e.dropped_commits, " replaced commits)");
        } else if constexpr (std::is_same_v<E, events::PrRevertBatch>) {
          // The text is left open after the deleted count and closed on the next line. With 3
          // restored and 1 deleted it ends as "revert to main (3 restored, 1 deleted)"; with 2
          // failed rows as "revert to main (3 restored, 1 deleted, 2 failed)".
          std::string text = counted("revert to main (", e.restored, " restored, ") + std::to_string(e.deleted);
          return e.failed.empty() ? text + " deleted)" : counted(text + " deleted, ", e.failed.size(), " failed)");
        } else {
          // The last kind needs no branch of its own; the assertion proves that nothing else
          // arrives here.
          static_assert(std::is_same_v<E, events::PrMainAdvanced>, "every kind has its summary");
          return e.behind.file_count == 0 ? std::string("main up to date")
                                          : counted("behind main (", e.behind.file_count, " files)");
        }
      },
      event.value);
}

// Works on its own copy, so the caller's row keeps its stored texts unless it is moved in.
PrLogEntryDto read_view(PrLogEntryDto entry) {
  clear_diagnostics(entry.event);
  entry.context_summary = context_summary(entry.event);
  return entry;
}

std::expected<std::vector<PrLogEntryDto>, std::string> read_pr_log_entries(const std::filesystem::path& path) {
  return saved_state::read_activity_log<PrLogEntryDto>(path);
}

// Takes no lock itself: the caller must hold `activity_log_lock` around the call, as
// `log_and_emit` does.
std::expected<void, std::string> append_pr_log_entry(const std::filesystem::path& path,
                                                     const PrLogEntryDto& entry, std::size_t cap) {
  return saved_state::append_activity_entry(path, entry, cap);
}

// Takes no lock either, so the same rule holds for its callers.
std::expected<void, std::string> clear_pr_log_file(const std::filesystem::path& path) {
  return saved_state::clear_activity_values(path);
}

ActivityLogLock& activity_log_lock() {
  // A function-local static is built once, on the first call, even when several threads arrive
  // together.
  static ActivityLogLock lock;
  return lock;
}

std::expected<void, std::string> log_and_emit(lib::App& app, PrEvent event) {
  // Both locks are taken further down, so a caller already holding one would be locking it a
  // second time.
  lib::expect_not_held({lib::HeldLock::pr_runtime, lib::HeldLock::activity_log}, "log_and_emit");
  // Comes before everything else, so the session, the log row and the sent event all see the
  // emptied texts.
  clear_diagnostics(event);
  auto runtime = app.state<ManagedPrRuntime>();
  if (runtime) {
    // A poisoned runtime lock skips the session update but not the send. The guard ends with this
    // statement, which matters because the callback below locks the runtime again.
    if (auto held = runtime->lock()) session::apply_session_event(**held, event);
  }
  return lib::events::log_and_send(app, event, [&](const PrEvent& logged) -> std::expected<void, std::string> {
    std::optional<std::filesystem::path> path;
    if (runtime) {
      // The path is copied out so that the runtime mutex is free again before the activity-log
      // lock is taken and the file is written.
      if (auto held = runtime->lock()) path = (*held)->log_path;
    }
    if (!path) {
      veltrix::platform::log_warn(kLogModule, "pr-log: PrRuntime not managed; append skipped");
      // Reported as success: the warning has been written, and the event is still to be sent.
      return {};
    }
    auto locked = activity_log_lock().lock();
    if (!locked) {
      veltrix::platform::log_warn(kLogModule, "{}", kActivityLockPoisoned);
      return {};
    }
    // The time is taken with the lock held, so two threads append their rows in the order they
    // stamped them.
    return append_pr_log_entry(*path, PrLogEntryDto{util::now_rfc3339(), logged, context_summary(logged)}, kLogCap);
  });
}

}  // namespace veltrix_lib::pr::log
