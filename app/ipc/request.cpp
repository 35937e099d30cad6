/*
 * Finds request headers by name and delivers a command's answer through its responder, with plain
 * failure texts turned into JSON strings first.
 */
#include "app/ipc/request.hpp"

#include "core/json/writer.hpp"
#include "core/lower_case.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::ipc {

std::optional<std::string_view> Headers::find(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    // The view points into entries_, so it holds only while that list is neither changed nor
    // destroyed.
    if (veltrix::equals_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The callback held so far gets its failure before it is overwritten; otherwise its call would
    // stay pending.
    if (callback_) answer(Answer{false, error_value_from_text(command_ + " was dropped before it answered")});
    command_ = std::move(other.command_);
    callback_ = std::exchange(other.callback_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (callback_) answer(Answer{false, error_value_from_text(command_ + " was dropped before it answered")});
}

void Responder::answer(Answer answer) {
  if (!callback_) return;
  // The member is emptied before the call, so a callback that reaches this responder again finds
  // it answered and does not run twice.
  Callback callback = std::exchange(callback_, nullptr);
  callback(std::move(answer));
}

std::string debug_text(const Answer& answer) { return (answer.ok ? "ok " : "failed ") + answer.json; }

std::string error_value_from_text(std::string_view text) {
  std::string out;
  veltrix::json::append_string(out, veltrix::platform::is_valid_utf8(text) ? std::string(text)
                                                                           : veltrix::platform::decode_lossy(text));
  return out;
}

Answer command_not_found(std::string_view name) {
  return Answer{false, error_value_from_text("Command " + std::string(name) + " not found")};
}

}  // namespace veltrix_lib::ipc
