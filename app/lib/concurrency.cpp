/*
 * Checks the order in which threads take the marked mutexes, and does the waking for AsyncMutex
 * and the watch channels. Hold marks keep counts per thread, which the checks read before a lock
 * is taken or a wait begins. AsyncMutex passes one permit along a queue of callbacks: each grant
 * carries a guard, and destroying that guard starts the next grant. The mutex and the watch wakes
 * both collect their callbacks under a lock and run them after its release.
 */
#include "app/lib/concurrency.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/log.hpp"

namespace veltrix_lib::lib {
namespace {

constexpr std::size_t kLocks = 5;

// Indexed by the HeldLock value. Being thread-local, the counts need no lock of their own.
thread_local std::array<int, kLocks> holds{};
// Where the outermost hold of each lock was taken, while it is held.
thread_local std::array<std::source_location, kLocks> taken_at{};

constexpr std::size_t index_of(HeldLock lock) { return static_cast<std::size_t>(lock); }
static_assert(index_of(HeldLock::sync_runtime) + 1 == kLocks, "every lock has its count");

std::string_view name_of(HeldLock lock) {
  switch (lock) {
    case HeldLock::pr_runtime: return "the pull-request runtime lock";
    case HeldLock::session: return "the session lock";
    case HeldLock::activity_log: return "the activity-log lock";
    case HeldLock::workspace: return "the workspace lock";
    case HeldLock::sync_runtime: return "the sync runtime lock";
  }
  return "a lock";
}

// Places in the order, outermost first. The workspace shares the sync runtime's, and
// `may_take_while_holding` keeps it from the pull-request runtime's too.
int place_of(HeldLock lock) {
  switch (lock) {
    case HeldLock::session: return 0;
    case HeldLock::workspace: return 1;
    case HeldLock::sync_runtime: return 1;
    case HeldLock::pr_runtime: return 2;
    case HeldLock::activity_log: return 3;
  }
  return 0;
}

}  // namespace

int holds_on_this_thread(HeldLock lock) { return holds[index_of(lock)]; }

HoldMark::HoldMark(HeldLock lock, std::source_location at) : lock_(lock) {
  if (holds[index_of(lock_)]++ == 0) taken_at[index_of(lock_)] = at;
}

HoldMark::HoldMark(HoldMark&& other) noexcept : lock_(other.lock_), counted_(other.counted_) {
  // The source stops counting, so the one hold is subtracted once, by the mark that now carries
  // it.
  other.counted_ = false;
}

HoldMark::~HoldMark() {
  // This lowers the count of the destroying thread, so a mark has to end on the thread that made
  // it.
  if (counted_) --holds[index_of(lock_)];
}

bool may_take_while_holding(HeldLock held, HeldLock taking) {
  if (held == taking) return true;
  const auto runtime = [](HeldLock lock) { return lock == HeldLock::sync_runtime || lock == HeldLock::pr_runtime; };
  // The places alone would let the pull-request runtime (2) be taken under the workspace (1), so
  // this pair is refused by name.
  if ((held == HeldLock::workspace && runtime(taking)) || (runtime(held) && taking == HeldLock::workspace)) {
    return false;
  }
  // With the session held (0), the activity log (3) may be taken; with the pull-request runtime
  // held (2), the sync runtime (1) may not.
  return place_of(held) < place_of(taking);
}

namespace {

// The first lock this thread holds that `taking` may not be taken under.
std::optional<HeldLock> held_against(HeldLock taking) {
  for (std::size_t i = 0; i < kLocks; ++i) {
    const auto held = static_cast<HeldLock>(i);
    if (holds[i] > 0 && !may_take_while_holding(held, taking)) return held;
  }
  return std::nullopt;
}

}  // namespace

// held_against lets a second hold of the same lock pass, so the thread's own count is tested
// separately.
bool may_take_now(HeldLock taking) { return holds[index_of(taking)] == 0 && !held_against(taking); }

#if !defined(NDEBUG) || defined(VELTRIX_LOCK_CHECKS)
bool lock_checks_enabled() { return true; }

namespace {

[[noreturn]] void stop(std::string_view text) {
  veltrix::platform::log_error("veltrix_lib", "{}", text);
  // The log may be a file: the stop names its cause where the test runner sees it.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::abort();
}

// The source's path from the project's root: a unit build names it through its own folder.
std::string_view source_file(const std::source_location& at) {
  std::string_view path = at.file_name();
  // Cuts after the last "../": "../../app/lib/app.cpp" becomes "app/lib/app.cpp", and a path
  // without one stays whole.
  if (const auto up = path.rfind("../"); up != std::string_view::npos) path.remove_prefix(up + 3);
  return path;
}

}  // namespace

void expect_not_held(std::initializer_list<HeldLock> locks, std::string_view where) {
  for (HeldLock lock : locks) {
    if (holds_on_this_thread(lock) > 0) stop(std::string(where) + " while a synchronous lock is held");
  }
}

void expect_in_order(HeldLock taking, std::source_location at) {
  const std::optional<HeldLock> held = held_against(taking);
  if (!held) return;
  // The count of this lock is above zero, so the entry describes a hold that still lasts.
  const std::source_location& before = taken_at[index_of(*held)];
  stop(fmt::format("{} taken at {}:{} while {} taken at {}:{} is held", name_of(taking), source_file(at), at.line(),
                   name_of(*held), source_file(before), before.line()));
}
#else
bool lock_checks_enabled() { return false; }

void expect_not_held(std::initializer_list<HeldLock>, std::string_view) {}

void expect_in_order(HeldLock, std::source_location) {}
#endif

AsyncMutexGuard& AsyncMutexGuard::operator=(AsyncMutexGuard&& other) noexcept {
  if (this != &other) {
    if (mutex_) mutex_->release();
    mutex_ = std::move(other.mutex_);
  }
  return *this;
}

AsyncMutexGuard::~AsyncMutexGuard() {
  // A guard that was moved from holds no mutex, so the permit is given back once.
  if (mutex_) mutex_->release();
}

// std::make_shared cannot reach the private constructor. The shared handle is required because the
// guards are made with shared_from_this.
std::shared_ptr<AsyncMutex> AsyncMutex::create() { return std::shared_ptr<AsyncMutex>(new AsyncMutex()); }

std::optional<AsyncMutexGuard> AsyncMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return AsyncMutexGuard(shared_from_this());
}

bool AsyncMutex::is_locked() {
  std::lock_guard lock(mutex_);
  return locked_;
}

void AsyncMutex::enqueue(std::move_only_function<void(AsyncMutexGuard)> grant) {
  std::unique_lock lock(mutex_);
  if (!locked_) {
    locked_ = true;
    // The grant runs unlocked: if it drops its guard at once, release locks mutex_ again, which
    // would deadlock here.
    lock.unlock();
    grant(AsyncMutexGuard(shared_from_this()));
    return;
  }
  waiters_.push_back(std::move(grant));
}

void AsyncMutex::release() {
  std::unique_lock lock(mutex_);
  // locked_ turns false only when nobody waits, so try_lock and enqueue keep the queue's order by
  // testing locked_ alone.
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  // The permit passes straight to the longest waiter, so nobody can take it between.
  std::move_only_function<void(AsyncMutexGuard)> next = std::move(waiters_.front());
  waiters_.pop_front();
  lock.unlock();
  next(AsyncMutexGuard(shared_from_this()));
}

asio::awaitable<AsyncMutexGuard> AsyncMutex::lock() {
  // A coroutine body starts when it is awaited, so this checks the awaiting thread, and the mutex
  // must still be alive by then.
  expect_not_held(kNoAwaitUnder, "an asynchronous lock");
  std::shared_ptr<AsyncMutex> self = shared_from_this();
  return asio::async_initiate<const asio::use_awaitable_t<>, void(AsyncMutexGuard)>(
      [self](auto handler) {
        self->enqueue([handler = std::move(handler)](AsyncMutexGuard guard) mutable {
          auto executor = asio::get_associated_executor(handler);
          // release may run on another thread, so the waiter resumes through its own executor. The
          // guard travels inside the posted work and frees the permit even if that work is
          // destroyed without running.
          asio::post(executor, [handler = std::move(handler), guard = std::move(guard)]() mutable {
            std::move(handler)(std::move(guard));
          });
        });
      },
      asio::use_awaitable);
}

namespace watch_detail {

Wakes take_wakes(State& state, bool published) {
  Wakes wakes;
  wakes.published = published;
  wakes.waiters = std::move(state.waiters);
  // A moved-from vector has no guaranteed content; clearing it ensures that each waiter is called
  // for one wake only.
  state.waiters.clear();
  for (std::weak_ptr<std::atomic<bool>>& flag : state.cancel_flags) {
    // Flags whose users have let go of them are skipped.
    if (auto alive = flag.lock()) wakes.flags.push_back(std::move(alive));
  }
  state.cancel_flags.clear();
  return wakes;
}

void Wakes::run() {
  // Flags are raised before the waiters are called, so a task resumed by this wake already sees
  // them set.
  for (auto& flag : flags) flag->store(true);
  for (auto& waiter : waiters) waiter(published);
}

}  // namespace watch_detail

}  // namespace veltrix_lib::lib
