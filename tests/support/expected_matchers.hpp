#pragma once
// GoogleMock matchers for std::expected that say what came back: the error of a failed
// call, the value of an unexpected success. A test that reads `.error()` of a call that
// in fact succeeded reads garbage.
#include <gmock/gmock.h>

#include <expected>
#include <ostream>
#include <type_traits>

#include "platform/system_error.hpp"

namespace veltrix::platform {

inline void PrintTo(const SystemError& error, std::ostream* out) { *out << '"' << error.message() << '"'; }

}  // namespace veltrix::platform

// Prints a result as its value or its error, not as the bytes of the object.
namespace testing::internal {

template <class T, class E>
class UniversalPrinter<std::expected<T, E>> {
 public:
  static void Print(const std::expected<T, E>& result, std::ostream* out) {
    if (!result.has_value()) {
      *out << "failure " << ::testing::PrintToString(result.error());
    } else if constexpr (std::is_void_v<T>) {
      *out << "success";
    } else {
      *out << "success " << ::testing::PrintToString(*result);
    }
  }
};

}  // namespace testing::internal

namespace veltrix::testing {

// The result itself prints as its value or its error (above), so the matchers only
// explain the inner match.
MATCHER(Succeeds, negation ? "fails" : "succeeds") { return arg.has_value(); }

// Guards the reads of `.error()` that follow it.
MATCHER(Fails, negation ? "succeeds" : "fails") { return !arg.has_value(); }

MATCHER_P(SucceedsWith, value_matcher,
          negation ? "fails or succeeds with another value" : "succeeds with a matching value") {
  return arg.has_value() && ::testing::ExplainMatchResult(value_matcher, *arg, result_listener);
}

MATCHER_P(FailsWith, error_matcher, negation ? "succeeds or fails with another error" : "fails with a matching error") {
  return !arg.has_value() && ::testing::ExplainMatchResult(error_matcher, arg.error(), result_listener);
}

}  // namespace veltrix::testing
