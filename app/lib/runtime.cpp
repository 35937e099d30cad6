#include "app/lib/runtime.hpp"

namespace veltrix_lib::lib {

AsyncRuntime::AsyncRuntime(RuntimeOptions options)
    : tasks_(options.task_workers),
      blocking_(options.blocking_workers),
      in_order_(asio::make_strand(blocking_.get_executor())) {}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

// Both pools are stopped before either is joined, so neither starts queued work while the other is
// waited for; jobs already running still finish.
void AsyncRuntime::shutdown() {
  tasks_.stop();
  blocking_.stop();
  tasks_.join();
  blocking_.join();
}

std::string panicked_text(std::string_view label, std::string_view message) {
  return std::string(label) + " task panicked: " + std::string(message);
}

std::string current_exception_text() {
  try {
    // Rethrows the exception being handled; with none, this would call std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

}  // namespace veltrix_lib::lib
