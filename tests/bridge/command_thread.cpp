/*
 * Work queued under one mutex runs on a single thread outside that lock, so a running item can
 * itself post more.
 */
#include "command_thread.hpp"

#include <utility>

namespace veltrix_bridge {

// thread_ is declared last, so the members run() uses exist before it starts.
CommandThread::CommandThread() : thread_([this] { run(); }) {}

CommandThread::~CommandThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool CommandThread::post(std::move_only_function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(work));
  }
  changed_.notify_one();
  return true;
}

void CommandThread::run() {
  for (;;) {
    std::move_only_function<void()> work;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping alone does not end the loop; work accepted earlier still runs first.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace veltrix_bridge
