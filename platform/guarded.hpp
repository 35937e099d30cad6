#pragma once
// Shared state behind a lock that remembers a failure: when an exception unwinds
// through a writer's access, the value may be half-changed, so the state is marked
// poisoned and every later lock reports it instead of handing out the value. Callers
// turn `Poisoned` into their own text, such as "sync runtime lock poisoned". Nothing
// here aborts the process.
#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace veltrix::platform {

// A lock found the state poisoned; the lock was not kept.
struct Poisoned {
  bool operator==(const Poisoned&) const = default;
};

namespace guarded_detail {

// Holds `Lock` and gives access to the value while it lives. With `Poisons`, being
// destroyed by an exception's unwinding marks the state poisoned (checked against
// the number of exceptions in flight when the access began, so an access made inside
// a destructor during unwinding still ends cleanly).
template <class Value, class Lock, bool Poisons>
class Access {
 public:
  Access(Lock lock, Value& value, std::atomic<bool>& poisoned)
      : lock_(std::move(lock)), value_(&value), poisoned_(&poisoned),
        exceptions_(std::uncaught_exceptions()) {}
  Access(Access&&) noexcept = default;
  Access& operator=(Access&&) = delete;
  ~Access() {
    if constexpr (Poisons) {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) poisoned_->store(true);
    }
  }

  Value& operator*() const { return *value_; }
  Value* operator->() const { return value_; }

 private:
  Lock lock_;
  Value* value_;
  std::atomic<bool>* poisoned_;
  int exceptions_;
};

}  // namespace guarded_detail

// A value behind a mutex. Thread-safe; not copyable or movable.
template <class T>
class Guarded {
 public:
  using Access = guarded_detail::Access<T, std::unique_lock<std::mutex>, true>;

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the lock; Poisoned when an earlier access ended by an exception.
  std::expected<Access, Poisoned> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_.load()) return std::unexpected(Poisoned{});
    return Access(std::move(lock), value_, poisoned_);
  }

  // Waits for the lock and gives the value as it is, poisoned or not, for state whose
  // every value is usable.
  Access lock_even_if_poisoned() { return Access(std::unique_lock(mutex_), value_, poisoned_); }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};  // only ever turns true, under mutex_; atomic for is_poisoned
  T value_{};
};

// A value behind a read-write lock: many readers or one writer. Only a writer's
// access poisons, since a reader cannot leave the value half-changed. Thread-safe;
// not copyable or movable.
template <class T>
class RwGuarded {
 public:
  using ReadAccess = guarded_detail::Access<const T, std::shared_lock<std::shared_mutex>, false>;
  using WriteAccess = guarded_detail::Access<T, std::unique_lock<std::shared_mutex>, true>;

  RwGuarded() = default;
  explicit RwGuarded(T value) : value_(std::move(value)) {}
  RwGuarded(const RwGuarded&) = delete;
  RwGuarded& operator=(const RwGuarded&) = delete;

  // Wait for the lock; Poisoned when an earlier write ended by an exception.
  std::expected<ReadAccess, Poisoned> read() {
    std::shared_lock lock(mutex_);
    if (poisoned_.load()) return std::unexpected(Poisoned{});
    return ReadAccess(std::move(lock), value_, poisoned_);
  }
  std::expected<WriteAccess, Poisoned> write() {
    std::unique_lock lock(mutex_);
    if (poisoned_.load()) return std::unexpected(Poisoned{});
    return WriteAccess(std::move(lock), value_, poisoned_);
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace veltrix::platform
