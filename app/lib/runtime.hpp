#pragma once
// The asynchronous runtime: task workers on which asynchronous commands and pollers run
// as coroutines, and a separate pool of blocking workers for their disk, git and
// network work, so that a long job never holds up the tasks. A job that throws is
// caught by the pool and reported to its awaiter as a panic.
#include <cstddef>
#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace veltrix_lib::lib {

struct RuntimeOptions {
  std::size_t task_workers = 2;
  std::size_t blocking_workers = 4;
};

class AsyncRuntime {
 public:
  explicit AsyncRuntime(RuntimeOptions options = {});
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  asio::any_io_executor tasks() { return tasks_.get_executor(); }
  asio::any_io_executor blocking() { return blocking_.get_executor(); }

  // Stops both pools and waits for their threads; queued work is dropped unrun.
  void shutdown();

 private:
  asio::thread_pool tasks_;
  asio::thread_pool blocking_;
};

// A blocking job ended by an exception; `message` is the exception's text.
struct JobPanicked {
  std::string message;
};

// "<label> task panicked: <message>", the failure text of a command whose job panicked.
std::string panicked_text(std::string_view label, std::string_view message);

// The text of the exception being handled; call only inside a catch block.
std::string current_exception_text();

namespace runtime_detail {
template <class R>
using JobValue = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
}

// Runs `job` on a blocking worker and resumes the caller with its result, or with
// JobPanicked when it threw. A void job yields std::monostate.
template <class F>
auto spawn_blocking(AsyncRuntime& runtime, F job)
    -> asio::awaitable<std::expected<runtime_detail::JobValue<std::invoke_result_t<F&>>, JobPanicked>> {
  using R = std::invoke_result_t<F&>;
  using Result = std::expected<runtime_detail::JobValue<R>, JobPanicked>;
  co_return co_await asio::co_spawn(
      runtime.blocking(),
      [job = std::move(job)]() mutable -> asio::awaitable<Result> {
        Result result = std::unexpected(JobPanicked{});
        try {
          if constexpr (std::is_void_v<R>) {
            job();
            result = std::monostate{};
          } else {
            result = job();
          }
        } catch (...) {
          result = std::unexpected(JobPanicked{current_exception_text()});
        }
        co_return result;
      },
      asio::use_awaitable);
}

}  // namespace veltrix_lib::lib
