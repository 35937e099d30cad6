#include "app/lib/call_record.hpp"

#include <memory>

#include "app/lib/app.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::lib {

std::expected<void, std::string> CallRecord::enter(std::string_view name) {
  std::lock_guard lock(mutex_);
  calls_.emplace_back(name);
  auto failure = failures_.find(name);
  if (failure != failures_.end()) return std::unexpected(failure->second);
  return {};
}

void CallRecord::fail_with(std::string_view name, std::string text) {
  std::lock_guard lock(mutex_);
  failures_.insert_or_assign(std::string(name), std::move(text));
}

std::vector<std::string> CallRecord::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

CallRecord& call_record(App& app) {
  return *app.state_or_create<CallRecord>([] { return std::make_shared<CallRecord>(); });
}

std::expected<void, std::string> record_call(App& app, std::string_view name) { return call_record(app).enter(name); }

void record_call_or_warn(App& app, std::string_view name, std::string_view target, std::string_view prefix) {
  if (auto entered = record_call(app, name); !entered) {
    veltrix::platform::log_warn(target, "{}{}", prefix, entered.error());
  }
}

}  // namespace veltrix_lib::lib
