#pragma once
// What git answered, or why it did not: the only form in which a git run, or a reading of
// one, reaches its caller. Unlike `std::expected` it has no `value_or` and no default
// value, so a failure cannot turn into an empty answer without the caller naming it:
// `if (!answer) return std::unexpected(answer.error());`, or a comment that says why the
// failure is harmless there beside an explicit `if (!answer)`.
#include <expected>
#include <type_traits>
#include <utility>

#include "platform/child_process.hpp"

namespace veltrix_lib::git {

// A run that did not finish, or a finished one a reader refused: the program could not
// start, a pipe failed, the time limit passed (kind `timed_out`), or git's status.
using GitError = veltrix::platform::ChildFailure;
using GitErrorKind = veltrix::platform::ChildFailureKind;

template <class T>
class [[nodiscard]] GitResult {
 public:
  GitResult() = delete;
  GitResult(T value) : answer_(std::move(value)) {}  // NOLINT: a success converts
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, GitResult>)
  GitResult(U&& value) : answer_(T(std::forward<U>(value))) {}  // NOLINT
  GitResult(std::unexpected<GitError> failure) : answer_(std::move(failure)) {}  // NOLINT

  bool has_value() const { return answer_.has_value(); }
  explicit operator bool() const { return answer_.has_value(); }

  // Defined only on a success, as for `std::expected`.
  T& operator*() & { return *answer_; }
  const T& operator*() const& { return *answer_; }
  T&& operator*() && { return *std::move(answer_); }
  T* operator->() { return answer_.operator->(); }
  const T* operator->() const { return answer_.operator->(); }
  T& value() & { return answer_.value(); }
  const T& value() const& { return answer_.value(); }
  T&& value() && { return std::move(answer_).value(); }

  // Defined only on a failure.
  GitError& error() & { return answer_.error(); }
  const GitError& error() const& { return answer_.error(); }
  GitError&& error() && { return std::move(answer_).error(); }

  // A success equals its value; a failure equals none.
  friend bool operator==(const GitResult& answer, const T& value) { return answer.has_value() && *answer == value; }

 private:
  std::expected<T, GitError> answer_;
};

// A step that answers nothing on success: `GitResult<void>::done()` names it.
template <>
class [[nodiscard]] GitResult<void> {
 public:
  GitResult() = delete;
  GitResult(std::unexpected<GitError> failure) : answer_(std::move(failure)) {}  // NOLINT
  static GitResult done() { return GitResult(std::expected<void, GitError>()); }

  bool has_value() const { return answer_.has_value(); }
  explicit operator bool() const { return answer_.has_value(); }
  GitError& error() & { return answer_.error(); }
  const GitError& error() const& { return answer_.error(); }
  GitError&& error() && { return std::move(answer_).error(); }

 private:
  explicit GitResult(std::expected<void, GitError> answer) : answer_(std::move(answer)) {}
  std::expected<void, GitError> answer_;
};

}  // namespace veltrix_lib::git
