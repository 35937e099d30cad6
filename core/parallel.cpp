#include "core/parallel.hpp"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace veltrix::parallel_detail {
namespace {

constexpr std::size_t kHelpers = kWideThreads - 1;  // beside the caller

// Set on the pool's helpers and on a caller while its job runs: a call from inside a
// job must not wait for the pool it is part of.
thread_local bool inside_job = false;

struct Job {
  std::size_t count = 0;
  std::size_t chunk = 1;
  IndexCall call = nullptr;
  const void* work = nullptr;
  std::atomic<std::size_t> next{0};
  std::mutex error_mutex;
  std::exception_ptr error;

  // Takes runs of indices until none is left; the first exception stops every thread.
  void run() {
    while (true) {
      const std::size_t first = next.fetch_add(chunk, std::memory_order_relaxed);
      if (first >= count) return;
      const std::size_t last = std::min(count, first + chunk);
      try {
        for (std::size_t i = first; i < last; ++i) call(work, i);
      } catch (...) {
        const std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        next.store(count, std::memory_order_relaxed);
        return;
      }
    }
  }
};

class HelperPool {
 public:
  HelperPool() : owner_(::getpid()) {
    for (std::size_t t = 0; t < kHelpers; ++t) threads_.emplace_back([this] { serve(); });
  }
  // Never destroyed: helpers idle on a condition variable until the process ends.
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  pid_t owner() const { return owner_; }
  std::mutex& user() { return user_; }

  // Runs `job` on the caller and `helpers` of the pool; the caller holds `user()`.
  void run(Job& job, std::size_t helpers) {
    {
      const std::lock_guard lock(mutex_);
      job_ = &job;
      wanted_ = helpers;
      ++generation_;
    }
    // Only as many as wanted wake: a few-thread spread leaves the other helpers asleep.
    for (std::size_t woken = 0; woken < helpers; ++woken) wake_.notify_one();
    job.run();
    std::unique_lock lock(mutex_);
    // No helper joins once the caller is done; the ones that joined finish their runs.
    wanted_ = 0;
    done_.wait(lock, [&] { return working_ == 0; });
    job_ = nullptr;
  }

 private:
  void serve() {
    inside_job = true;
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return generation_ != seen && wanted_ > 0; });
      seen = generation_;
      --wanted_;
      ++working_;
      Job* job = job_;
      lock.unlock();
      job->run();
      lock.lock();
      if (--working_ == 0) done_.notify_all();
    }
  }

  const pid_t owner_;
  std::mutex user_;  // one caller at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Job* job_ = nullptr;
  std::uint64_t generation_ = 0;
  std::size_t wanted_ = 0;
  std::size_t working_ = 0;
  std::vector<std::thread> threads_;
};

HelperPool& pool() {
  static std::mutex guard;
  static HelperPool* current = nullptr;
  const std::lock_guard lock(guard);
  // A forked child has the parent's pool object but none of its threads.
  if (current == nullptr || current->owner() != ::getpid()) current = new HelperPool();
  return *current;
}

void run_on_own_threads(Job& job, std::size_t threads) {
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back([&job] { job.run(); });
  job.run();
}

}  // namespace

void run_indexed(std::size_t count, std::size_t threads, IndexCall call, const void* work, std::size_t chunk) {
  Job job;
  job.count = count;
  // Several runs per thread even out uneven items; a run keeps one thread's writes together.
  job.chunk = chunk != 0 ? chunk : std::max<std::size_t>(1, count / (threads * 16));
  job.call = call;
  job.work = work;
  if (inside_job) {
    run_on_own_threads(job, threads);
  } else {
    HelperPool& helpers = pool();
    std::unique_lock user(helpers.user(), std::try_to_lock);
    if (user.owns_lock()) {
      inside_job = true;
      helpers.run(job, std::min(threads - 1, kHelpers));
      inside_job = false;
    } else {
      run_on_own_threads(job, threads);
    }
  }
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace veltrix::parallel_detail

namespace veltrix {

std::size_t usable_cores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace veltrix
