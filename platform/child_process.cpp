/*
 * Keeps a child's environment as an ordered list of names and values, words its exit status, and
 * runs it to its end with output captured. A run spawns the child, then loops over pumping its
 * pipes until it has exited and both output pipes are closed, and only then reaps it and moves the
 * buffers into the answer. Spawning, pumping and ending the group are left to child_detail.
 */
#include "platform/child_process.hpp"

#include <signal.h>
#include <string.h>

#include <algorithm>

#include "platform/child_spawn.hpp"
#include "platform/wipe.hpp"

extern char** environ;

namespace veltrix::platform {

using child_detail::Clock;

Environment Environment::inherited() {
  Environment environment;
  // environ itself can be null, for example after clearenv().
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    // Only the first "=" splits, so "A=b=c" gives A the value "b=c"; an entry without "=" or with
    // an empty name is dropped.
    if (equals == std::string_view::npos || equals == 0) continue;
    environment.set(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

void Environment::set(std::string_view name, std::string_view value) {
  for (auto& [existing, existing_value] : entries_) {
    if (existing == name) {
      existing_value = value;
      return;
    }
  }
  entries_.emplace_back(std::string(name), std::string(value));
}

void Environment::remove(std::string_view name) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.first == name; });
}

void Environment::remove_prefixed(std::string_view prefix) {
  // An empty prefix matches every name and so clears the list.
  std::erase_if(entries_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
}

// The view points into entries_, so a later set or remove can leave it dangling.
std::optional<std::string_view> Environment::find(std::string_view name) const {
  for (const auto& [existing, value] : entries_) {
    if (existing == name) return value;
  }
  return std::nullopt;
}

std::string ExitStatus::describe() const {
  if (signal == 0) return "exit code: " + std::to_string(code);
  std::string text = "signal: " + std::to_string(signal);
  // sigabbrev_np gives null for a signal it has no name for, and the text then ends at the number.
  if (const char* name = sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
  return text;
}

std::expected<RunOutput, ChildFailure> run_child(const ChildCommand& command,
                                                 RunOptions options) {
  auto spawned = child_detail::spawn(command, options.input.has_value(), true);
  if (!spawned) {
    if (options.input) wipe_bytes(*options.input);
    return std::unexpected(spawned.error());
  }
  auto& [child, pipes] = *spawned;
  if (options.input) {
    pipes.pending = std::move(*options.input);
    wipe_bytes(*options.input);
    pipes.close_when_written = true;
  }
  pipes.secret = options.secret_output;
  if (pipes.secret) {
    // A block of their own from the start, so the answer's moves never copy bytes out
    // of a small-string buffer.
    pipes.output_bytes.reserve(4096);
    pipes.error_bytes.reserve(4096);
  }
  auto fail = [&](ChildFailure failure) {
    pipes.forget_output();
    return std::unexpected(std::move(failure));
  };

  std::optional<Clock::time_point> deadline;
  if (options.time_limit) deadline = Clock::now() + *options.time_limit;
  for (;;) {
    // Tested before the deadline, so a child already done when the limit passes still counts as
    // finished. A descendant holding an output pipe open keeps the loop going after the child's
    // exit.
    if (child.exited() && !pipes.output.is_open() && !pipes.errors.is_open()) break;
    std::optional<Clock::duration> timeout;
    if (deadline) {
      auto now = Clock::now();
      if (now >= *deadline) {
        child_detail::end_group(child, pipes, options.kill_grace);
        return fail(ChildFailure{ChildFailureKind::timed_out, "child process exceeded its time limit"});
      }
      // Positive here: with a 500 ms limit and 480 ms gone, the pump gets 20 ms.
      timeout = *deadline - now;
    }
    if (auto pumped = child_detail::pump(child, pipes, timeout); !pumped) {
      child_detail::end_group(child, pipes, options.kill_grace);
      return fail(pumped.error());
    }
  }
  // The child may have exited without reading all its input.
  pipes.drop_input();
  RunOutput output;
  output.status = child.reap();
  output.stdout_bytes = std::move(pipes.output_bytes);
  output.stderr_bytes = std::move(pipes.error_bytes);
  return output;
}

std::expected<void, ChildFailure> start_detached(const ChildCommand& command) {
  return child_detail::spawn_detached(command);
}

}  // namespace veltrix::platform
