/*
 * Sorts copy failures into kinds and words them for the interface. An errno value becomes a kind,
 * the kind decides whether the failure counts as transient, and that answer travels in the
 * push_failed event. The same event replaces queued success events when their state commit fails,
 * so both routes report failures in one form.
 */
#include "app/sync/copy_failure.hpp"

#include <cerrno>
#include <system_error>
#include <type_traits>
#include <utility>

namespace veltrix_lib::sync {

bool is_transient(FailureKind kind) {
  // There is no default case, so compilers that check enum switches can point out a new kind that
  // is not sorted here. A value outside the listed kinds would reach std::unreachable, which is
  // undefined behaviour.
  switch (kind) {
    case FailureKind::io_may_pass:
    case FailureKind::lock_held:
    case FailureKind::target_busy:
      return true;
    case FailureKind::system:
    case FailureKind::invalid_source:
    case FailureKind::refused_place:
    case FailureKind::policy:
    case FailureKind::source_gone:
      return false;
  }
  std::unreachable();
}

FailureKind kind_of_system_error(int code) {
  switch (code) {
    // Code 0 stands for a refusal made by the program, with no system error behind it;
    // system_copy_failure handles 0 before calling here.
    case 0: return FailureKind::refused_place;
    case EAGAIN: return FailureKind::lock_held;
    case EBUSY:
    case ETXTBSY:
      return FailureKind::target_busy;
    case EINTR:
    case ETIMEDOUT:
    case EIO:
      return FailureKind::io_may_pass;
    default: return FailureKind::system;
  }
}

std::optional<std::string> provider_name(veltrix::sync::Provider provider) {
  if (provider == veltrix::sync::Provider::claude) return std::nullopt;
  return std::string(veltrix::sync::provider_id(provider));
}

void push_failure_event(std::vector<SyncEvent>& events, std::string_view target_id,
                        ipc::dto::ArtifactIdDto artifact_id, veltrix::sync::Provider provider, CopyFailure failure) {
  // Only the text is moved out of `failure`, so its kind can still be read below.
  ipc::dto::sync_events::PushFailed failed{std::string(target_id), std::move(artifact_id), std::move(failure.text),
                                           is_transient(failure.kind), provider_name(provider)};
  failed.not_deployable = failure.kind == FailureKind::invalid_source;
  events.push_back({std::move(failed)});
}

void fail_unrecorded_events(std::vector<SyncEvent>& events, std::string_view error) {
  namespace kinds = ipc::dto::sync_events;
  const std::string text = "Could not record distribution: " + std::string(error);
  for (SyncEvent& event : events) {
    // The new PushFailed is complete, with the strings moved out of `done`, before the assignment
    // replaces the variant's alternative. That assignment destroys the object `done` refers to, so
    // nothing may use `done` after it. Kinds that match neither branch stay as they are.
    std::visit(
        [&](auto& done) {
          using E = std::decay_t<decltype(done)>;
          if constexpr (std::is_same_v<E, kinds::Pushed> || std::is_same_v<E, kinds::OutputRemoved>) {
            event.value = kinds::PushFailed{std::move(done.target_id), std::move(done.artifact_id), text, true,
                                            std::move(done.provider)};
          } else if constexpr (std::is_same_v<E, kinds::PropagatedUpstreamDelete> ||
                               std::is_same_v<E, kinds::UndeployedDraft>) {
            event.value = kinds::PushFailed{std::move(done.target_id), std::move(done.artifact_id), text, true,
                                            std::nullopt};
          }
        },
        event.value);
  }
}

std::string system_error_text(int code) {
  std::string text = std::system_category().message(code);
  if (code == EAGAIN) text += " (would block)";
  if (code == EBUSY || code == ETXTBSY) text += " (in use)";
  return text;
}

std::string system_failure_text(const veltrix::platform::SystemError& error) {
  return error.operation + ": " + system_error_text(error.code);
}

// With the prefix "copy: ", operation "open" and EBUSY, the text is "copy: open: ", the system's
// message and " (in use)", and the kind is target_busy.
CopyFailure system_copy_failure(const veltrix::platform::SystemError& error, std::string_view prefix) {
  // A system error always has a code; 0 would read as our own refusal.
  const FailureKind kind = error.code == 0 ? FailureKind::system : kind_of_system_error(error.code);
  return CopyFailure{kind, std::string(prefix) + system_failure_text(error)};
}

}  // namespace veltrix_lib::sync
