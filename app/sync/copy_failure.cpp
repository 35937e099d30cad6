#include "app/sync/copy_failure.hpp"

#include <array>
#include <cerrno>
#include <system_error>
#include <type_traits>

#include "core/lower_case.hpp"

namespace veltrix_lib::sync {

bool classify_lock_error(std::string_view error) {
  const std::string folded = veltrix::to_lower_ascii(error);
  static constexpr std::array<std::string_view, 9> kWords = {
      "lock", "locked", "in use", "another process", "sharing violation",
      "would block", "timed out", "timeout", "interrupted"};
  for (std::string_view word : kWords) {
    if (folded.find(word) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> provider_name(veltrix::sync::Provider provider) {
  if (provider == veltrix::sync::Provider::claude) return std::nullopt;
  return std::string(veltrix::sync::provider_id(provider));
}

void push_failure_event(std::vector<SyncEvent>& events, std::string_view target_id,
                        ipc::dto::ArtifactIdDto artifact_id, veltrix::sync::Provider provider, std::string error) {
  const bool transient = classify_lock_error(error);
  events.push_back({ipc::dto::sync_events::PushFailed{std::string(target_id), std::move(artifact_id),
                                                     std::move(error), transient, provider_name(provider)}});
}

void fail_unrecorded_events(std::vector<SyncEvent>& events, std::string_view error) {
  namespace kinds = ipc::dto::sync_events;
  const std::string text = "Could not record distribution: " + std::string(error);
  for (SyncEvent& event : events) {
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

}  // namespace veltrix_lib::sync
