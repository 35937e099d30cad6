#pragma once
// The repository gate and the admissions that pass it. Every piece of work that reads
// or writes the data folder holds a lease of one process-wide read-write gate:
// commands and poller cycles share it (one read permit each, never waited for);
// switching the data folder, remounting the workspace, installing an update and the
// start-up catalog activation take it exclusively. An admission of an interface request
// also checks that the request was issued against the repository mounted now (the
// repository-context header) and that the boot does not need recovery. Busy wins over
// stale, and stale over recovery; a refused admission leaves no permit taken.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/associated_executor.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/lib/runtime.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::repository_access {

// An exclusive request queued at the gate; it receives the lease when every permit is
// free. Thread-safe.
class ExclusiveWaiter {
 public:
  using Granted = std::move_only_function<void(ExclusiveRepositoryLease)>;
  // Runs `granted` with the lease once it is granted (at once when it already is).
  void on_granted(Granted granted);

 private:
  friend class RepositoryGate;
  void grant(ExclusiveRepositoryLease lease);
  std::mutex mutex_;
  std::optional<ExclusiveRepositoryLease> lease_;
  Granted granted_;
};

// The fair gate of 536,870,911 permits: a read lease is one permit, the exclusive lease
// all of them. While an exclusive holder has the gate, or an exclusive request waits
// for it, no read permit is handed out; queued exclusive requests are served in order.
// Thread-safe; always held by a shared_ptr.
class RepositoryGate : public std::enable_shared_from_this<RepositoryGate> {
 public:
  static constexpr std::uint32_t kPermits = 536'870'911;

  // One read permit, or none while exclusive work holds or waits for the gate.
  std::optional<RepositoryLease> try_read();
  // All permits at once, or none.
  std::optional<ExclusiveRepositoryLease> try_exclusive();
  // All permits at once, or a place in the exclusive queue: from this moment every
  // permit that becomes free is kept for the queue.
  std::variant<ExclusiveRepositoryLease, std::shared_ptr<ExclusiveWaiter>> begin_exclusive();
  // The read permits out now: a snapshot, for waiting until work has been admitted.
  std::uint32_t readers();

 private:
  friend struct RepositoryLease::Permit;
  friend class ExclusiveRepositoryLease;
  void release_read();
  void release_exclusive();
  // Hands the gate to the first queued request if it is free; takes `lock` held.
  void grant_next(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;            // under it: readers_ <= kPermits, and readers_ == 0 while exclusive_;
  std::uint32_t readers_ = 0;  // waiting_ holds requests only while the gate is taken, since the
  bool exclusive_ = false;     // release that frees it hands it to the first waiter at once
  std::deque<std::shared_ptr<ExclusiveWaiter>> waiting_;
};

// The error value of a refused `repository`, `inspection` or `request` parameter:
// {"kind":"repository_access","reason":"<reason>"}.
struct RepositoryAccessRefusal {
  struct RepositoryAccess {
    AdmissionFailure reason = AdmissionFailure::Busy;
    friend bool operator==(const RepositoryAccess&, const RepositoryAccess&) = default;
  };
  std::variant<RepositoryAccess> value;
  friend bool operator==(const RepositoryAccessRefusal&, const RepositoryAccessRefusal&) = default;
};

// The refusal object's JSON text.
std::string refusal_value(AdmissionFailure reason);

// The application's gate, created on first use.
std::shared_ptr<RepositoryGate> gate_state(lib::App& app);

// The context header of a request, or none when it is absent or holds a byte other than
// tab or the visible ASCII range from space to tilde.
std::optional<std::string_view> context_header(const ipc::Headers& headers);

// One read permit without waiting, or "The data repository is changing. Retry when the
// change finishes."
std::expected<RepositoryLease, std::string> read_lease(lib::App& app);

// The admission of one interface request: a read permit (else Busy), the header against
// the current token (else Stale), then, unless `allow_recovery`, the mounted clone's
// identity (a changed or unreadable clone marks the boot for recovery) and the
// boot-recovery flag (else Recovery). Never waits.
std::expected<RepositoryLease, AdmissionFailure> admit(lib::App& app, const ipc::Headers& headers,
                                                       bool allow_recovery);
std::expected<RepositoryGuard, AdmissionFailure> admit_repository(lib::App& app, const ipc::Headers& headers);
std::expected<InspectionGuard, AdmissionFailure> admit_inspection(lib::App& app, const ipc::Headers& headers);
// Admits with recovery allowed, reads the token once more and gives the permit back at
// once, so that the command can later wait for the exclusive lease.
std::expected<RepositoryRequest, AdmissionFailure> admit_request(lib::App& app, const ipc::Headers& headers);
AdmissionOutcome admit_outcome(lib::App& app, const ipc::Headers& headers);

// Re-admission after long work done without a lease, with the token captured before
// it: Busy, Stale when the token changed since, then the recovery checks (recovery is
// never allowed here).
std::expected<RepositoryLease, AdmissionFailure> admit_with_token(lib::App& app, std::string_view token);

inline constexpr std::string_view kChangingText = "The data repository is changing. Retry when the change finishes.";

// The admission of one background cycle (the pollers'); no token. Fails with
// `kChangingText` or "The saved repository selection requires recovery".
std::expected<RepositoryLease, std::string> admit_background(lib::App& app);

// Whether repository work could be admitted now; takes no lease. A changed or
// unreadable mounted clone marks the boot for recovery.
bool is_repository_available(lib::App& app);

// The read leases out now (a snapshot).
std::uint32_t read_leases_out(lib::App& app);

// All permits at once, or "A repository operation is still running."
std::expected<ExclusiveRepositoryLease, std::string> try_exclusive_lease(lib::App& app);

// Running pull-request work is asked to stop before an exclusive request waits: under
// the pull-request runtime's lock the current session epoch is published again and a
// running sign-in is cancelled. It interrupts nothing: work stops at its own checks.
// Without a runtime, or with a poisoned one, it does nothing. The pull-request side
// registers the work (app/repository/exclusive_wait.hpp).
void signal_pull_request_work(lib::App& app);

// Waits for all permits on the asynchronous runtime. Granted at once, it signals
// nothing; otherwise it queues first (from then on every new read admission is busy),
// signals running pull-request work and waits. Once granted either way, a sign-in that
// has not been claimed is cancelled and leaves the runtime's slot.
asio::awaitable<ExclusiveRepositoryLease> acquire_exclusive(lib::App& app);

// Proves that no activation happened since `token` was captured: "The repository
// context changed before activation" otherwise.
std::expected<void, std::string> ensure_context_unchanged(lib::App& app, std::string_view token);

// Runs `job` on the blocking pool with a copy of `lease`, dropped when the job returns
// or throws, so that an exclusive request also waits for the job.
template <class F>
auto spawn_leased_blocking(lib::App& app, const RepositoryLease& lease, F job) {
  return lib::spawn_blocking(app.runtime(), [held = lease, job = std::move(job)]() mutable { return job(); });
}

}  // namespace veltrix_lib::repository_access

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::repository_access::AdmissionFailure>
inline const auto record_of<Self> = closed_set(
    "AdmissionFailure", "veltrix_lib::repository_access",
    doc(" Why the repository gate refused a request."), rename_all(snake_case),
    unit("Busy", Self::Busy,
         " Exclusive repository work holds the gate or waits for it."),
    unit("Stale", Self::Stale,
         " The request's repository context is missing or belongs to an earlier mount."),
    unit("Recovery", Self::Recovery,
         " The saved repository selection needs recovery."));

template <class Self>
  requires std::same_as<Self, veltrix_lib::repository_access::RepositoryAccessRefusal>
inline const auto record_of<Self> = [] {
  using R = Self;
  return tagged_union("RepositoryAccessRefusal", "veltrix_lib::repository_access", &R::value,
                      doc(" The error of a command refused by the repository gate."), rename_all(snake_case),
                      tag("kind"),
                      variant<typename R::RepositoryAccess>("RepositoryAccess", " The gate refused the request.",
                                                   field("reason", &R::RepositoryAccess::reason, " Why.")));
}();

}  // namespace veltrix::record
