#pragma once
// Coordination between tasks, blocking jobs and direct commands: a fair asynchronous
// mutex whose guards may be released on any thread, a latest-value watch channel whose
// publications wake subscribers and raise their cancel flags, and per-thread hold marks
// for the plain mutexes that no holder may keep across an await.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/guarded.hpp"

namespace veltrix_lib::lib {

// The lock order of the application, outermost first; a thread takes a lock only while
// every lock it holds comes before it:
//   1. the repository gate's lease (app/repository/access.hpp);
//   2. the pull-request write gate, `in_flight_write` then `background_read`
//      (app/pr/write_gate.hpp);
//   3. the session lock, or the sync side's context lifecycle lock and then its
//      conflict commit lock (no code takes the two sides' locks together);
//   4. the workspace mutex, or the sync runtime mutex and then the pull-request runtime
//      mutex (a sync run asks the pull-request side inside its own);
//   5. the activity-log lock.
// The workspace mutex is never held with a runtime mutex, in either order: its holders
// read and write the data folder for as long as a rename batch or a reload takes, while
// every status question of the interface waits on a runtime mutex. What one side needs
// of the other is copied under one lock, which is released before the other is taken.
//
// The plain mutexes below count each hold on the thread that took it, and the builds
// that check locks stop at a breach of this order among them, and at an await (the
// write gate's, a watch's) under one of them.
enum class HeldLock : std::size_t { pr_runtime, session, activity_log, workspace, sync_runtime };

// How many holds of `lock` the calling thread keeps now.
int holds_on_this_thread(HeldLock lock);

// Counts one hold of its lock on the constructing thread while it lives; the first one
// also notes where the lock was taken, for the report of a breach.
class HoldMark {
 public:
  explicit HoldMark(HeldLock lock, std::source_location taken_at = std::source_location::current());
  HoldMark(HoldMark&& other) noexcept;
  HoldMark& operator=(HoldMark&&) = delete;
  ~HoldMark();

 private:
  HeldLock lock_;
  bool counted_ = true;
};

// Debug builds and builds with the lock checks on (every build of the test suites) stop
// at a breach: `where` awaits, or sends an event, while the thread holds one of `locks`.
// Other builds check nothing.
void expect_not_held(std::initializer_list<HeldLock> locks, std::string_view where);
bool lock_checks_enabled();

// The locks no holder keeps across an await: the write gate, which an await takes, comes
// before each of them, and a resumed task may run on another thread.
inline constexpr std::initializer_list<HeldLock> kNoAwaitUnder{HeldLock::session, HeldLock::workspace,
                                                                HeldLock::sync_runtime, HeldLock::pr_runtime};

// Whether a thread holding `held` may take `taking` (the order above). A second hold of
// one lock is no breach here: the mutex itself would not let a thread take it twice.
bool may_take_while_holding(HeldLock held, HeldLock taking);

// Whether the calling thread may take `taking` now, in any build: it holds none of it,
// and every lock it holds comes before it. For a taker that can do without the lock.
bool may_take_now(HeldLock taking);

// As `expect_not_held`, for taking `taking` at `taken_at`: stops when the thread holds a
// lock that `may_take_while_holding` does not let it keep, naming both places.
void expect_in_order(HeldLock taking, std::source_location taken_at);

// A poisonable guard (platform/guarded.hpp) whose every access marks its hold on the
// thread that took it, after the order is checked. The plain guard stays private, so no
// access can bypass the mark through a reference to it.
template <class T, HeldLock L>
class MarkedGuarded : private veltrix::platform::Guarded<T> {
 public:
  using Base = veltrix::platform::Guarded<T>;

  class Access {
   public:
    Access(typename Base::Access inner, std::source_location taken_at) : inner_(std::move(inner)), mark_(L, taken_at) {}
    T& operator*() const { return *inner_; }
    T* operator->() const { return &*inner_; }

   private:
    typename Base::Access inner_;
    HoldMark mark_;
  };

  MarkedGuarded() = default;
  explicit MarkedGuarded(T value) : Base(std::move(value)) {}

  std::expected<Access, veltrix::platform::Poisoned> lock(std::source_location at = std::source_location::current()) {
    expect_in_order(L, at);
    auto inner = Base::lock();
    if (!inner) return std::unexpected(inner.error());
    return Access(std::move(*inner), at);
  }

  Access lock_even_if_poisoned(std::source_location at = std::source_location::current()) {
    expect_in_order(L, at);
    return Access(Base::lock_even_if_poisoned(), at);
  }

  using Base::is_poisoned;
};

class AsyncMutex;

// Ownership of an AsyncMutex: keeps the mutex alive, moves between threads and
// releases it when destroyed, handing it to the longest waiter.
class AsyncMutexGuard {
 public:
  AsyncMutexGuard(AsyncMutexGuard&&) noexcept = default;
  AsyncMutexGuard& operator=(AsyncMutexGuard&& other) noexcept;
  ~AsyncMutexGuard();

 private:
  friend class AsyncMutex;
  explicit AsyncMutexGuard(std::shared_ptr<AsyncMutex> mutex) : mutex_(std::move(mutex)) {}
  std::shared_ptr<AsyncMutex> mutex_;
};

// One permit, served first come first served: a waiter queued earlier is granted before
// any later request, and `try_lock` refuses while anyone waits. Thread-safe; always
// held by a shared handle (`create`).
class AsyncMutex : public std::enable_shared_from_this<AsyncMutex> {
 public:
  static std::shared_ptr<AsyncMutex> create();

  // The permit without waiting, or none while it is held or waited for.
  std::optional<AsyncMutexGuard> try_lock();

  // Waits for the permit; the caller resumes on its own executor. Must not be awaited
  // while the thread holds one of `kNoAwaitUnder`.
  asio::awaitable<AsyncMutexGuard> lock();

  bool is_locked();

 private:
  friend class AsyncMutexGuard;
  AsyncMutex() = default;
  void enqueue(std::move_only_function<void(AsyncMutexGuard)> grant);
  void release();

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::move_only_function<void(AsyncMutexGuard)>> waiters_;
};

namespace watch_detail {

struct State {
  std::mutex mutex;
  std::uint64_t version = 0;  // publications so far
  bool closed = false;
  std::vector<std::move_only_function<void(bool)>> waiters;  // given true for a publication
  std::vector<std::weak_ptr<std::atomic<bool>>> cancel_flags;
};

// What a publication (`published`) or the close wakes, taken with `state.mutex` held
// and run after its release.
struct Wakes {
  bool published = false;
  std::vector<std::move_only_function<void(bool)>> waiters;
  std::vector<std::shared_ptr<std::atomic<bool>>> flags;
  void run();
};
Wakes take_wakes(State& state, bool published);

}  // namespace watch_detail

template <class T>
class WatchChannel;

// A receiver of a WatchChannel, positioned at the publication it has seen last.
// Thread-safe for one user at a time.
template <class T>
class WatchSubscription {
 public:
  // Without waiting: a publication came after the position, or the channel closed.
  bool has_changed() const {
    std::lock_guard lock(state_->mutex);
    return state_->version != seen_ || state_->closed;
  }

  // The latest value; moves the position to it.
  T borrow_and_mark_seen() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return *value_;
  }

  // Waits for a publication after the position (true, position moved to it) or for the
  // close (false). Must not be awaited while the thread holds one of `kNoAwaitUnder`.
  asio::awaitable<bool> changed() {
    expect_not_held(kNoAwaitUnder, "a watch wait");
    std::shared_ptr<watch_detail::State> state = state_;
    const std::uint64_t seen = seen_;
    // Named first: g++ 12 destroys a capturing lambda made inside co_await twice.
    auto initiation = [state, seen](auto handler) {
      std::unique_lock lock(state->mutex);
      auto executor = asio::get_associated_executor(handler);
      if (state->version != seen || state->closed) {
        const bool result = state->version != seen;
        lock.unlock();
        asio::post(executor, [handler = std::move(handler), result]() mutable { std::move(handler)(result); });
        return;
      }
      state->waiters.push_back([executor, handler = std::move(handler)](bool result) mutable {
        asio::post(executor, [handler = std::move(handler), result]() mutable { std::move(handler)(result); });
      });
    };
    const bool published = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(bool)>(
        std::move(initiation), asio::use_awaitable);
    if (published) {
      std::lock_guard lock(state->mutex);
      seen_ = state->version;
    }
    co_return published;
  }

  // A flag raised by the next publication or the close (at once when one came after
  // the position already); the HTTP layer polls it to drop a request.
  std::shared_ptr<std::atomic<bool>> cancel_flag() {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(state_->mutex);
    if (state_->version != seen_ || state_->closed) {
      flag->store(true);
    } else {
      state_->cancel_flags.push_back(flag);
    }
    return flag;
  }

 private:
  friend class WatchChannel<T>;
  WatchSubscription(std::shared_ptr<watch_detail::State> state, std::shared_ptr<T> value, std::uint64_t seen)
      : state_(std::move(state)), value_(std::move(value)), seen_(seen) {}

  std::shared_ptr<watch_detail::State> state_;
  std::shared_ptr<T> value_;  // read under `state_->mutex`
  std::uint64_t seen_;
};

// A latest-value broadcast: every publication, also of an unchanged value, wakes every
// waiting subscriber and raises every cancel flag handed out since. Destroying the
// channel closes it. Thread-safe; movable.
template <class T>
class WatchChannel {
 public:
  explicit WatchChannel(T initial = T{})
      : state_(std::make_shared<watch_detail::State>()), value_(std::make_shared<T>(std::move(initial))) {}
  WatchChannel(WatchChannel&&) noexcept = default;
  WatchChannel& operator=(WatchChannel&&) = delete;
  ~WatchChannel() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    watch_detail::Wakes wakes = watch_detail::take_wakes(*state_, false);
    lock.unlock();
    wakes.run();
  }

  void publish(T value) {
    std::unique_lock lock(state_->mutex);
    *value_ = std::move(value);
    ++state_->version;
    watch_detail::Wakes wakes = watch_detail::take_wakes(*state_, true);
    lock.unlock();
    wakes.run();
  }

  // A subscription positioned at the latest publication.
  WatchSubscription<T> subscribe() const {
    std::lock_guard lock(state_->mutex);
    return WatchSubscription<T>(state_, value_, state_->version);
  }

  T value() const {
    std::lock_guard lock(state_->mutex);
    return *value_;
  }
  // How many publications there were.
  std::uint64_t publications() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
  }

 private:
  std::shared_ptr<watch_detail::State> state_;
  std::shared_ptr<T> value_;
};

}  // namespace veltrix_lib::lib
