#pragma once
// Runs a coroutine as a task of an asynchronous runtime and hands its result to a
// future, for tests that wait on it from their own thread.
#include <future>
#include <memory>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/lib/runtime.hpp"

namespace veltrix_lib::testing {

// `body` returns asio::awaitable<T>; it is kept alive until its task ends.
template <class T, class Body>
std::future<T> run_task(lib::AsyncRuntime& runtime, Body body) {
  auto done = std::make_shared<std::promise<T>>();
  std::future<T> future = done->get_future();
  asio::co_spawn(
      runtime.tasks(),
      [done, body = std::move(body)]() mutable -> asio::awaitable<void> { done->set_value(co_await body()); },
      asio::detached);
  return future;
}

}  // namespace veltrix_lib::testing
