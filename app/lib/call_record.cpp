/*
 * Keeps an ordered list of named calls, with a hook and a failure that can be set for each name. A
 * service start goes through record_call, which reaches CallRecord::enter only when the
 * application already holds a record. One mutex guards the list and both maps.
 */
#include "app/lib/call_record.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "app/lib/app.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::lib {

std::expected<void, std::string> CallRecord::enter(std::string_view name, std::string detail) {
  std::function<void()> hook;
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(std::string(name), std::move(detail));
    if (auto found = hooks_.find(name); found != hooks_.end()) hook = found->second;
    if (auto found = failures_.find(name); found != failures_.end()) failure = found->second;
  }
  // Hook and failure were copied under the lock, so the hook may use this record without
  // deadlocking. A failure it sets with fail_with counts from the next call on, not for this one.
  if (hook) hook();
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

void CallRecord::on_enter(std::string_view name, std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  // A second hook for the same name replaces the first.
  hooks_.insert_or_assign(std::string(name), std::move(hook));
}

void CallRecord::fail_with(std::string_view name, std::string text) {
  std::lock_guard lock(mutex_);
  failures_.insert_or_assign(std::string(name), std::move(text));
}

std::vector<std::string> CallRecord::calls() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, detail] : calls_) names.push_back(name);
  return names;
}

std::vector<std::string> CallRecord::details(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  for (const auto& [entered, detail] : calls_) {
    if (entered == name) found.push_back(detail);
  }
  return found;
}

CallRecord& call_record(App& app) {
  return *app.state_or_create<CallRecord>([] { return std::make_shared<CallRecord>(); });
}

std::expected<void, std::string> record_call(App& app, std::string_view name, std::string detail) {
  // Looks the record up with state, not call_record, which would create one and so switch
  // recording on.
  auto record = app.state<CallRecord>();
  if (!record) return {};
  return record->enter(name, std::move(detail));
}

bool record_call_or_warn(App& app, std::string_view name, std::string_view target, std::string_view prefix) {
  auto entered = record_call(app, name);
  if (!entered) veltrix::platform::log_warn(target, "{}{}", prefix, entered.error());
  return entered.has_value();
}

}  // namespace veltrix_lib::lib
