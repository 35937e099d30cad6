#pragma once
// One command request as a front (the window's web view, the test bridge) hands it to
// the dispatcher: the command name, the body bytes (the JSON arguments), the request
// headers, and the responder that carries the one answer back.
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrix_lib::ipc {

// The header that carries the repository-context token of a gated request.
inline constexpr std::string_view kRepositoryContextHeader = "x-veltrix-repository-context";

// Request headers as received: names compared without regard to ASCII case, values
// kept as raw bytes.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<std::pair<std::string, std::string>> entries) : entries_(entries) {}

  void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
  // The first value given under `name`, or none.
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// A command's answer: success with the result's JSON text, or failure with the error
// value's JSON text.
struct Answer {
  bool ok = false;
  std::string json;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// "ok <json>" or "failed <json>", for test output and logs.
std::string debug_text(const Answer& answer);
inline void PrintTo(const Answer& answer, std::ostream* out) { *out << debug_text(answer); }

// Carries exactly one answer to the front's callback, which may run on any thread (a
// direct command answers on the delivering thread, an asynchronous one on a worker).
// A responder dropped without answering answers with a failure, so that the front's
// call never stays pending.
class Responder {
 public:
  using Callback = std::move_only_function<void(Answer)>;

  Responder() = default;
  Responder(std::string command, Callback callback)
      : command_(std::move(command)), callback_(std::move(callback)) {}
  Responder(Responder&& other) noexcept
      : command_(std::move(other.command_)), callback_(std::exchange(other.callback_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  ~Responder();

  // Answers once; a later call does nothing.
  void answer(Answer answer);
  bool answered() const { return !callback_; }

 private:
  std::string command_;
  Callback callback_;
};

struct Request {
  std::string command;
  std::string body;
  Headers headers;
  Responder responder;
};

// The error value of a plain-text failure: the JSON string holding the text (bytes that
// are not UTF-8 become U+FFFD).
std::string error_value_from_text(std::string_view text);

// "Command <name> not found", the front's answer to a name that is not a command.
Answer command_not_found(std::string_view name);

}  // namespace veltrix_lib::ipc
