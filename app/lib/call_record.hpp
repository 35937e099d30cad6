#pragma once
// The one record of calls into the background services that set-up and activation
// start (the file watcher's start and root refresh, the catalog publication, the
// pollers and request watchers): each enters its name here when it is called, in call
// order, so that tests see what set-up and activation started and in which order. A test can make a call fail with a text of its
// choice, or run code of its own at the moment a call is entered. Managed state that a
// test places (`call_record`); without it the calls record nothing. Thread-safe.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lib/app.hpp"

namespace veltrix_lib::lib {

class CallRecord {
 public:
  // Enters `name` with what the call captured (`detail`), then runs the hook set for it
  // (outside the record's lock); fails with the text set by `fail_with` for it.
  std::expected<void, std::string> enter(std::string_view name, std::string detail = {});
  // Makes every later call of `name` fail with `text`.
  void fail_with(std::string_view name, std::string text);
  // Runs `hook` at every later call of `name`, before it answers.
  void on_enter(std::string_view name, std::function<void()> hook);
  // The names entered so far, oldest first.
  std::vector<std::string> calls() const;
  // The details of the calls of `name`, oldest first.
  std::vector<std::string> details(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> calls_;  // name, detail
  std::map<std::string, std::string, std::less<>> failures_;
  std::map<std::string, std::function<void()>, std::less<>> hooks_;
};

// The application's record, placed on first use: from then on the calls are recorded.
CallRecord& call_record(App& app);

// Enters `name` (with `detail`) in the application's record, if one is placed.
std::expected<void, std::string> record_call(App& app, std::string_view name, std::string detail = {});

// For a start that logs its own failures: enters `name`, and logs a failure made for it
// at warning level under `target` as `prefix` followed by the text. True on success.
bool record_call_or_warn(App& app, std::string_view name, std::string_view target, std::string_view prefix);

}  // namespace veltrix_lib::lib
