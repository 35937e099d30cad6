/*
 * Spreads the indexes of one batch over a few long-lived threads and the calling thread. The
 * caller publishes the batch under a mutex and raises a generation number to wake the helpers; all
 * of them then draw indexes from one atomic counter. The caller returns only after the helpers
 * taking part have finished, because they use its `work` through a pointer.
 */
#include "app/sync/copy_workers.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrix_lib::sync::copy_workers {
namespace {

constexpr std::size_t kMostWorkers = 4;

class Pool {
 public:
  explicit Pool(std::size_t helpers) {
    threads_.reserve(helpers);
    // Helpers get slots from 1 up, since slot 0 belongs to the calling thread.
    for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this, slot = i + 1] { serve(slot); });
  }

  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void run(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
    // A forked child has none of the threads: it runs alone.
    if (count < 2 || threads_.empty() || ::getpid() != owner_) {
      for (std::size_t i = 0; i < count; ++i) work(i, 0);
      return;
    }
    std::unique_lock batch(batch_mutex_, std::try_to_lock);
    if (!batch.owns_lock()) {
      for (std::size_t i = 0; i < count; ++i) work(i, 0);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      work_ = &work;
      count_ = count;
      next_.store(0);
      error_ = nullptr;
      // The caller takes a share too, so count - 1 helpers are enough: with 3 helpers and count 3,
      // slots 1 and 2 join and slot 3 goes back to waiting. busy_ is set before the wake-up, so
      // the wait below cannot end before a chosen helper has reported.
      wanted_ = std::min(threads_.size(), count - 1);
      busy_ = wanted_;
      ++generation_;
    }
    wake_.notify_all();
    drain(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    work_ = nullptr;
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void drain(std::size_t slot) {
    // fetch_add hands each index to one thread. The counter may run past count_, which only ends
    // the loops.
    for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
      try {
        (*work_)(i, slot);
      } catch (...) {
        std::lock_guard lock(mutex_);
        // A throw does not stop the batch; the remaining indexes still run and later exceptions
        // are dropped.
        if (!error_) error_ = std::current_exception();
      }
    }
  }

  void serve(std::size_t slot) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      // Comparing generations ignores spurious wake-ups and catches a batch published before this
      // thread began to wait.
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (slot > wanted_) continue;
      lock.unlock();
      drain(slot);
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  const pid_t owner_ = ::getpid();
  std::mutex batch_mutex_;  // one batch at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t, std::size_t)>* work_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t wanted_ = 0;
  std::size_t busy_ = 0;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

Pool& pool() {
  static Pool instance(worker_count() - 1);
  return instance;
}

}  // namespace

std::size_t worker_count() {
  const std::size_t cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1, which
  // leaves the pool without helpers and every batch on its caller's thread.
  return std::clamp<std::size_t>(cores, 1, kMostWorkers);
}

void run(std::size_t count, const std::function<void(std::size_t index, std::size_t slot)>& work) {
  pool().run(count, work);
}

}  // namespace veltrix_lib::sync::copy_workers
