#include "app/lib/concurrency.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/log.hpp"

namespace veltrix_lib::lib {
namespace {

thread_local std::array<int, 3> holds{};

}  // namespace

int holds_on_this_thread(HeldLock lock) { return holds[static_cast<std::size_t>(lock)]; }

HoldMark::HoldMark(HeldLock lock) : lock_(lock) { ++holds[static_cast<std::size_t>(lock_)]; }

HoldMark::HoldMark(HoldMark&& other) noexcept : lock_(other.lock_), counted_(other.counted_) {
  other.counted_ = false;
}

HoldMark::~HoldMark() {
  if (counted_) --holds[static_cast<std::size_t>(lock_)];
}

#if !defined(NDEBUG) || defined(VELTRIX_LOCK_CHECKS)
bool lock_checks_enabled() { return true; }

void expect_not_held(std::initializer_list<HeldLock> locks, std::string_view where) {
  for (HeldLock lock : locks) {
    if (holds_on_this_thread(lock) > 0) {
      veltrix::platform::log_error("veltrix_lib", "{} while a synchronous lock is held", where);
      // The log may be a file: the stop names its cause where the test runner sees it.
      std::fprintf(stderr, "%.*s while a synchronous lock is held\n", static_cast<int>(where.size()), where.data());
      std::abort();
    }
  }
}
#else
bool lock_checks_enabled() { return false; }

void expect_not_held(std::initializer_list<HeldLock>, std::string_view) {}
#endif

AsyncMutexGuard& AsyncMutexGuard::operator=(AsyncMutexGuard&& other) noexcept {
  if (this != &other) {
    if (mutex_) mutex_->release();
    mutex_ = std::move(other.mutex_);
  }
  return *this;
}

AsyncMutexGuard::~AsyncMutexGuard() {
  if (mutex_) mutex_->release();
}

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
    lock.unlock();
    grant(AsyncMutexGuard(shared_from_this()));
    return;
  }
  waiters_.push_back(std::move(grant));
}

void AsyncMutex::release() {
  std::unique_lock lock(mutex_);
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
  expect_not_held({HeldLock::pr_runtime, HeldLock::session}, "an asynchronous lock");
  std::shared_ptr<AsyncMutex> self = shared_from_this();
  return asio::async_initiate<const asio::use_awaitable_t<>, void(AsyncMutexGuard)>(
      [self](auto handler) {
        self->enqueue([handler = std::move(handler)](AsyncMutexGuard guard) mutable {
          auto executor = asio::get_associated_executor(handler);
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
  state.waiters.clear();
  for (std::weak_ptr<std::atomic<bool>>& flag : state.cancel_flags) {
    if (auto alive = flag.lock()) wakes.flags.push_back(std::move(alive));
  }
  state.cancel_flags.clear();
  return wakes;
}

void Wakes::run() {
  for (auto& flag : flags) flag->store(true);
  for (auto& waiter : waiters) waiter(published);
}

}  // namespace watch_detail

}  // namespace veltrix_lib::lib
