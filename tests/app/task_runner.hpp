#pragma once
// Runs a task of the application to its end from a test thread.
#include <future>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/lib/app.hpp"

namespace veltrix_lib::testing {

// Runs `task` on the application's task workers and waits for its value.
template <class T>
T run_task(lib::App& app, asio::awaitable<T> task) {
  std::promise<T> done;
  std::future<T> result = done.get_future();
  asio::co_spawn(
      app.runtime().tasks(),
      [&done, task = std::move(task)]() mutable -> asio::awaitable<void> { done.set_value(co_await std::move(task)); },
      asio::detached);
  return result.get();
}

}  // namespace veltrix_lib::testing
