#pragma once
// The asynchronous runtime: task workers on which asynchronous commands and pollers run
// as coroutines, and a separate pool of blocking workers for their disk, git and
// network work, so that a long job never holds up the tasks. A job that throws is
// caught by the pool and reported to its awaiter as a panic.
#include <cstddef>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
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
  // One lane of the blocking pool: its jobs run one at a time, in the order they were
  // posted, each on whichever blocking worker is free.
  asio::any_io_executor in_order() { return in_order_; }

  // Stops both pools and waits for their threads; queued work is dropped unrun.
  void shutdown();

 private:
  asio::thread_pool tasks_;
  asio::thread_pool blocking_;
  asio::strand<asio::thread_pool::executor_type> in_order_;
};

// A blocking job ended by an exception; `message` is the exception's text.
struct JobPanicked {
  std::string message;
};

// "<label> task panicked: <message>", the failure text of a command whose job panicked.
std::string panicked_text(std::string_view label, std::string_view message);

// The text of the exception being handled ("an exception that is not a
// std::exception" for other thrown values); call only inside a catch block.
std::string current_exception_text();

namespace runtime_detail {

template <class R>
using JobValue = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

template <class F>
using JobResult = std::expected<JobValue<std::invoke_result_t<F&>>, JobPanicked>;

template <class F>
JobResult<F> run_caught(F& job) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      job();
      return std::monostate{};
    } else {
      return job();
    }
  } catch (...) {
    return std::unexpected(JobPanicked{current_exception_text()});
  }
}

// Posts the job to the blocking pool, and its result back to the awaiter's executor.
struct BlockingStart {
  AsyncRuntime* runtime;
  template <class Handler, class F>
  void operator()(Handler handler, F job) const {
    asio::post(runtime->blocking(), [handler = std::move(handler), job = std::optional<F>(std::move(job))]() mutable {
      JobResult<F> result = run_caught(*job);
      // What the job holds (a repository lease) goes before its awaiter resumes.
      job.reset();
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  }
};

}  // namespace runtime_detail

// Runs `job` on a blocking worker and resumes the caller with its result, or with
// JobPanicked when it threw; the job and what it captured are destroyed before the
// caller resumes. A void job yields std::monostate.
//
// g++ 12 destroys a class temporary that is aggregate-initialised inside a co_await
// expression twice (a lambda with a capture that owns memory, `Tmp{text}`), so name the
// job first: `auto job = [text] {..}; co_await spawn_blocking(runtime, std::move(job));`.
// The same holds for every argument of that kind in coroutine code.
template <class F>
asio::awaitable<runtime_detail::JobResult<F>> spawn_blocking(AsyncRuntime& runtime, F job) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(runtime_detail::JobResult<F>)>(
      runtime_detail::BlockingStart{&runtime}, asio::use_awaitable, std::move(job));
}

}  // namespace veltrix_lib::lib
