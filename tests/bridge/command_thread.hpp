#pragma once
// The one thread on which the bridge delivers every command to the dispatcher, in the
// order the requests arrived, as the window's main loop does: a direct command runs to
// its end before the next request is delivered; an asynchronous one only starts its
// task here.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace veltrix_bridge {

class CommandThread {
 public:
  CommandThread();
  // Runs what is queued already, then joins the thread.
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Queues `work` behind the work queued before it; false once the thread is stopping.
  bool post(std::move_only_function<void()> work);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace veltrix_bridge
