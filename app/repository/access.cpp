/*
 * Guards the repository with a gate that admits many shared leases or one exclusive lease, and
 * builds the admission checks on top of it. Leases release themselves on destruction, and a
 * release that leaves the gate free passes it straight to the longest-waiting exclusive request.
 * Admissions take a shared lease first and then, depending on the entry point, compare the context
 * token and look for a needed recovery; a failed check drops the lease again. Exclusive access
 * either fails at once or suspends a coroutine until the gate grants it.
 */
#include "app/repository/access.hpp"

#include <system_error>
#include <vector>

#include "app/data/boot_recovery.hpp"
#include "app/data/selection.hpp"
#include "app/lib/repository_context.hpp"
#include "app/repository/exclusive_wait.hpp"
#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::repository_access {

// Stands for one counted reader. Copies of a `RepositoryLease` share one permit, so the count
// drops only when the last copy is gone; the `gate` pointer keeps the gate alive until then.
// Copying the permit itself is forbidden, as it would release one reader twice.
struct RepositoryLease::Permit {
  std::shared_ptr<RepositoryGate> gate;
  explicit Permit(std::shared_ptr<RepositoryGate> g) : gate(std::move(g)) {}
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { gate->release_read(); }
};

// Gives up the lease already held before taking over the other. The move leaves `other.gate_`
// empty, so its destructor releases nothing; the self-check keeps a self-assignment from releasing
// a lease still in use.
ExclusiveRepositoryLease& ExclusiveRepositoryLease::operator=(ExclusiveRepositoryLease&& other) noexcept {
  if (this != &other) {
    if (gate_) gate_->release_exclusive();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

ExclusiveRepositoryLease::~ExclusiveRepositoryLease() {
  if (gate_) gate_->release_exclusive();
}

// Meets `grant` in either order: if the lease came first it is delivered now, otherwise the
// callback is stored for `grant`. The mutex is released before the callback runs, so the callback
// may use this waiter without deadlocking.
void ExclusiveWaiter::on_granted(Granted granted) {
  std::unique_lock lock(mutex_);
  if (lease_) {
    ExclusiveRepositoryLease lease = std::move(*lease_);
    lease_.reset();
    lock.unlock();
    granted(std::move(lease));
    return;
  }
  granted_ = std::move(granted);
}

void ExclusiveWaiter::grant(ExclusiveRepositoryLease lease) {
  std::unique_lock lock(mutex_);
  if (granted_) {
    // Clears the stored callback while still locked, so that it runs at most once.
    Granted granted = std::exchange(granted_, nullptr);
    lock.unlock();
    granted(std::move(lease));
    return;
  }
  lease_.emplace(std::move(lease));
}

std::optional<RepositoryLease> RepositoryGate::try_read() {
  std::lock_guard lock(mutex_);
  // Refusing while someone waits for exclusive access keeps a steady flow of new readers from
  // delaying that request forever.
  if (exclusive_ || !waiting_.empty() || readers_ == kPermits) return std::nullopt;
  ++readers_;
  return RepositoryLease(std::make_shared<RepositoryLease::Permit>(shared_from_this()));
}

std::uint32_t RepositoryGate::readers() {
  std::lock_guard lock(mutex_);
  return readers_;
}

std::optional<ExclusiveRepositoryLease> RepositoryGate::try_exclusive() {
  std::lock_guard lock(mutex_);
  // The queue is checked too, so this attempt cannot overtake a request that is already waiting.
  if (exclusive_ || !waiting_.empty() || readers_ != 0) return std::nullopt;
  exclusive_ = true;
  return ExclusiveRepositoryLease(shared_from_this());
}

// Test and enqueueing happen under one lock. Otherwise the last reader could leave between them,
// find an empty queue, and the waiter would have nobody to wake it.
std::variant<ExclusiveRepositoryLease, std::shared_ptr<ExclusiveWaiter>> RepositoryGate::begin_exclusive() {
  std::lock_guard lock(mutex_);
  if (!exclusive_ && waiting_.empty() && readers_ == 0) {
    exclusive_ = true;
    return ExclusiveRepositoryLease(shared_from_this());
  }
  auto waiter = std::make_shared<ExclusiveWaiter>();
  waiting_.push_back(waiter);
  return waiter;
}

void RepositoryGate::release_read() {
  std::unique_lock lock(mutex_);
  --readers_;
  grant_next(lock);
}

void RepositoryGate::release_exclusive() {
  std::unique_lock lock(mutex_);
  exclusive_ = false;
  grant_next(lock);
}

// Expects `lock` to be held and may return with it released. With two readers and one waiter, the
// first release leaves `readers_` at 1 and returns; the second reaches 0 and grants.
void RepositoryGate::grant_next(std::unique_lock<std::mutex>& lock) {
  if (exclusive_ || readers_ != 0 || waiting_.empty()) return;
  std::shared_ptr<ExclusiveWaiter> next = std::move(waiting_.front());
  waiting_.pop_front();
  // Set before unlocking, so the gate passes directly to the waiter and no other request gets in
  // between.
  exclusive_ = true;
  ExclusiveRepositoryLease lease(shared_from_this());
  // The grant may run a callback or drop the lease, which locks `mutex_` again through
  // `release_exclusive`; holding it here would deadlock.
  lock.unlock();
  next->grant(std::move(lease));
}

std::string refusal_value(AdmissionFailure reason) {
  return veltrix::record::to_json_text(
      RepositoryAccessRefusal{RepositoryAccessRefusal::RepositoryAccess{reason}});
}

// The gate has to be owned by a `shared_ptr`, because leases are made with `shared_from_this`.
std::shared_ptr<RepositoryGate> gate_state(lib::App& app) {
  return app.state_or_create<RepositoryGate>([] { return std::make_shared<RepositoryGate>(); });
}

std::optional<std::string_view> context_header(const ipc::Headers& headers) {
  auto value = headers.find(ipc::kRepositoryContextHeader);
  if (!value) return std::nullopt;
  // Accepts tab and the printable ASCII range. The cast makes a byte such as 0xC3 compare as 195
  // instead of a negative number. A refused value looks like a missing header, which `admit`
  // reports as stale.
  for (char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  return value;
}

namespace {

constexpr std::string_view kNeedsRecovery = "The saved repository selection requires recovery";

// The recovery checks of a non-recovery admission: a mounted clone that is no longer
// the activated one marks the boot for recovery; then the flag decides.
bool recovery_needed(lib::App& app) {
  // Without a mounted clone on record, the boot flag alone decides. A mismatch is also written to
  // that flag, so calling this can change state.
  if (auto mounted = app.state<data_folder::selection::MountedClone>()) {
    if (mounted->check() != data_folder::selection::CloneCheck::same) {
      data_folder::boot::mark_boot_recovery(app);
      return true;
    }
  }
  return data_folder::boot::boot_needs_recovery(app);
}

}  // namespace

// Checks only the gate, neither the context token nor the recovery state.
std::expected<RepositoryLease, std::string> read_lease(lib::App& app) {
  auto lease = gate_state(app)->try_read();
  if (!lease) return std::unexpected(std::string(kChangingText));
  return std::move(*lease);
}

std::uint32_t read_leases_out(lib::App& app) { return gate_state(app)->readers(); }

std::expected<RepositoryLease, AdmissionFailure> admit(lib::App& app, const ipc::Headers& headers,
                                                       bool allow_recovery) {
  // Taken before the token is compared, so no exclusive lease can be granted between the checks
  // and the caller's work. The early returns below free it again.
  auto lease = gate_state(app)->try_read();
  if (!lease) return std::unexpected(AdmissionFailure::Busy);
  auto header = context_header(headers);
  if (!header || *header != repository_context::current_token(app)) {
    return std::unexpected(AdmissionFailure::Stale);
  }
  // With `allow_recovery` the check is skipped entirely, including its marking of the boot.
  if (!allow_recovery && recovery_needed(app)) return std::unexpected(AdmissionFailure::Recovery);
  return std::move(*lease);
}

std::expected<RepositoryGuard, AdmissionFailure> admit_repository(lib::App& app, const ipc::Headers& headers) {
  auto lease = admit(app, headers, false);
  if (!lease) return std::unexpected(lease.error());
  return RepositoryGuard{std::move(*lease)};
}

std::expected<InspectionGuard, AdmissionFailure> admit_inspection(lib::App& app, const ipc::Headers& headers) {
  auto lease = admit(app, headers, true);
  if (!lease) return std::unexpected(lease.error());
  return InspectionGuard{std::move(*lease)};
}

std::expected<RepositoryRequest, AdmissionFailure> admit_request(lib::App& app, const ipc::Headers& headers) {
  auto lease = admit(app, headers, true);
  if (!lease) return std::unexpected(lease.error());
  // The token is read while the lease is still held, then the lease is dropped before returning.
  // The request therefore does not block exclusive access; `admit_with_token` can later check that
  // the token is still current.
  RepositoryRequest request{repository_context::current_token(app)};
  { auto released = std::move(*lease); }
  return request;
}

AdmissionOutcome admit_outcome(lib::App& app, const ipc::Headers& headers) {
  return AdmissionOutcome{admit(app, headers, false)};
}

std::expected<RepositoryLease, AdmissionFailure> admit_with_token(lib::App& app, std::string_view token) {
  auto lease = gate_state(app)->try_read();
  if (!lease) return std::unexpected(AdmissionFailure::Busy);
  if (repository_context::current_token(app) != token) return std::unexpected(AdmissionFailure::Stale);
  if (recovery_needed(app)) return std::unexpected(AdmissionFailure::Recovery);
  return std::move(*lease);
}

// Background work has no request headers, so there is no token to compare; gate and recovery are
// still checked.
std::expected<RepositoryLease, std::string> admit_background(lib::App& app) {
  auto lease = gate_state(app)->try_read();
  if (!lease) return std::unexpected(std::string(kChangingText));
  if (recovery_needed(app)) return std::unexpected(std::string(kNeedsRecovery));
  return std::move(*lease);
}

bool is_repository_available(lib::App& app) {
  if (recovery_needed(app)) return false;
  // The probing lease is dropped within this statement, so the answer holds only for that moment.
  // Work that depends on it needs a lease of its own.
  return gate_state(app)->try_read().has_value();
}

std::expected<ExclusiveRepositoryLease, std::string> try_exclusive_lease(lib::App& app) {
  auto lease = gate_state(app)->try_exclusive();
  if (!lease) return std::unexpected(std::string("A repository operation is still running."));
  return std::move(*lease);
}

namespace {

// Plain function-level state shared by the whole process, with no lock of its own; an unset hook
// is skipped.
constinit ExclusiveWaitHooks exclusive_wait_hooks;

}  // namespace

void set_exclusive_wait_hooks(ExclusiveWaitHooks hooks) { exclusive_wait_hooks = hooks; }

void signal_pull_request_work(lib::App& app) {
  if (exclusive_wait_hooks.before_wait) exclusive_wait_hooks.before_wait(app);
}

namespace {

// Suspends until `waiter` is granted; the waiter is then held by the gate's queue
// alone, so an abandoned wait leaves nothing behind.
asio::awaitable<ExclusiveRepositoryLease> wait_for_grant(std::shared_ptr<ExclusiveWaiter> waiter) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(ExclusiveRepositoryLease)>(
      [held = std::move(waiter)](auto handler) mutable {
        std::shared_ptr<ExclusiveWaiter> queued = std::move(held);
        // If the grant already happened, `on_granted` delivers the lease immediately, so nothing
        // is lost between queueing and suspending.
        queued->on_granted([handler = std::move(handler)](ExclusiveRepositoryLease lease) mutable {
          auto executor = asio::get_associated_executor(handler);
          // The grant runs on whichever thread released the gate, so the resumption is posted to
          // the waiting coroutine's executor. The lease travels inside the posted closure; if that
          // is destroyed without running, the lease's destructor frees the gate.
          asio::post(executor, [handler = std::move(handler), lease = std::move(lease)]() mutable {
            std::move(handler)(std::move(lease));
          });
        });
      },
      asio::use_awaitable);
}

void withdraw_open_sign_in(lib::App& app) {
  if (exclusive_wait_hooks.granted) exclusive_wait_hooks.granted(app);
}

}  // namespace

// Takes a free gate without suspending. Otherwise it is queued first and the `before_wait` hook
// runs after, so new readers are already refused when running work is signalled. The `granted`
// hook runs on both paths, with the lease already held.
asio::awaitable<ExclusiveRepositoryLease> acquire_exclusive(lib::App& app) {
  auto begun = gate_state(app)->begin_exclusive();
  if (auto* lease = std::get_if<ExclusiveRepositoryLease>(&begun)) {
    withdraw_open_sign_in(app);
    co_return std::move(*lease);
  }
  signal_pull_request_work(app);
  ExclusiveRepositoryLease lease =
      co_await wait_for_grant(std::get<std::shared_ptr<ExclusiveWaiter>>(std::move(begun)));
  withdraw_open_sign_in(app);
  co_return lease;
}

// Compares the token captured earlier with the current one; it takes no lease, so the caller has
// to keep the context from changing afterwards.
std::expected<void, std::string> ensure_context_unchanged(lib::App& app, std::string_view token) {
  if (repository_context::current_token(app) != token) {
    return std::unexpected(std::string("The repository context changed before activation"));
  }
  return {};
}

}  // namespace veltrix_lib::repository_access
