#include "app/lib/poll_wait.hpp"

#include <cstdint>
#include <system_error>

#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace veltrix_lib::lib {

void PollWake::notify() { wake(nullptr); }

void PollWake::notify_changed(std::vector<std::filesystem::path> paths) { wake(&paths); }

void PollWake::wake(const std::vector<std::filesystem::path>* paths) {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
    for (const auto& [id, listener] : listeners_) listener();
    for (const auto& [id, listener] : change_listeners_) listener(paths);
  }
  changed_.notify_one();
}

std::uint64_t PollWake::listen(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_listener_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

std::uint64_t PollWake::listen_to_changes(std::function<void(const std::vector<std::filesystem::path>*)> listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_listener_++;
  change_listeners_.emplace_back(id, std::move(listener));
  return id;
}

void PollWake::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  std::erase_if(change_listeners_, [id](const auto& entry) { return entry.first == id; });
}

bool PollWake::listened() {
  std::lock_guard lock(mutex_);
  return !listeners_.empty();
}

bool PollWake::try_take() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, false);
}

bool PollWake::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return pending_; });
  return std::exchange(pending_, false);
}

namespace {

// Whichever of the timer and the wake-up comes first posts one value; the other finds
// the channel full. (A signature of the error code alone is ambiguous to this asio's
// channel traits.)
using Ended = asio::experimental::concurrent_channel<void(std::error_code, int)>;

void end(const std::weak_ptr<Ended>& ended) {
  if (auto channel = ended.lock()) (void)channel->try_send(std::error_code{}, 0);
}

// Stops listening when the wait ends or is dropped unfinished (the runtime shuts down);
// a listener that runs meanwhile finds the channel gone.
class Listening {
 public:
  Listening(std::shared_ptr<PollWake> wake, const std::shared_ptr<Ended>& ended)
      : wake_(std::move(wake)), id_(wake_->listen([ended = std::weak_ptr<Ended>(ended)] { end(ended); })) {}
  ~Listening() { wake_->unlisten(id_); }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

 private:
  std::shared_ptr<PollWake> wake_;
  std::uint64_t id_;
};

}  // namespace

asio::awaitable<void> wait_for_tick_or_wake(std::shared_ptr<PollWake> wake, std::chrono::milliseconds period) {
  auto executor = co_await asio::this_coro::executor;
  if (wake->try_take()) co_return;
  auto ended = std::make_shared<Ended>(executor, 1);
  const Listening listening(wake, ended);
  // A wake-up between the first look and the listening is kept, not heard.
  if (wake->try_take()) co_return;
  asio::steady_timer timer(executor, period);
  timer.async_wait([ended = std::weak_ptr<Ended>(ended)](const std::error_code& error) {
    if (!error) end(ended);
  });
  std::error_code ignored;
  co_await ended->async_receive(asio::redirect_error(asio::use_awaitable, ignored));
  // The wake-up that ended the wait, or one that came with the period's end.
  (void)wake->try_take();
}

}  // namespace veltrix_lib::lib
