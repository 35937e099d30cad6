#pragma once
// The kind of a failed copy, set where the failure happens, and whether that kind may
// pass by itself: the one answer to "is a retry worth it", never read from a message.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace veltrix_lib::sync {

// What kind of failure stopped a copy, decided where it happened, never from its text.
enum class FailureKind : std::uint8_t {
  io_may_pass,     // an interrupted or timed-out input/output, an unrecorded success
  lock_held,       // another process holds the file (a non-blocking lock or open refused)
  target_busy,     // the target file is busy (in use by the system)
  system,          // any other system failure: it stays until someone acts
  invalid_source,  // the source cannot be deployed: its validation refuses it
  refused_place,   // the writer refuses the copy's place (a link, a clone, a changed folder)
  policy,          // a rule of ours keeps the copy as it is
  source_gone,     // the source vanished between the listing and its read: left out of the pass
};

// Whether a failure of `kind` may pass by itself, so the next cycle's retry may succeed:
// the first three kinds.
bool is_transient(FailureKind kind);

// The kind of a system failure with `code`: EAGAIN (EWOULDBLOCK) a held lock, EBUSY and
// ETXTBSY a busy target, EINTR, ETIMEDOUT and EIO a passing input/output failure, 0
// (no system code: the writer's own refusal) a refused place, anything else `system`.
FailureKind kind_of_system_error(int code);

// A failed copy: its kind and the text the user reads.
struct CopyFailure {
  FailureKind kind = FailureKind::system;
  std::string text;
  friend bool operator==(const CopyFailure&, const CopyFailure&) = default;
  // Tests and logs compare and print the text.
  friend bool operator==(const CopyFailure& failure, std::string_view text) { return failure.text == text; }
  friend std::ostream& operator<<(std::ostream& out, const CopyFailure& failure) { return out << failure.text; }
};

}  // namespace veltrix_lib::sync
