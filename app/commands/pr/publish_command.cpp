/*
 * Holds the two ends of a publishing command. At the start an admission becomes a grant, made of
 * the lease and a stamp of the session; at the end a failure is logged as an event and reduced to
 * the category the caller receives. The stamp links the two, tying a refused sign-in to the
 * session the command began with.
 */
#include "app/commands/pr/publish_command.hpp"

#include <string>
#include <variant>

#include "app/ipc/dto/pr_events.hpp"
#include "app/pr/log.hpp"
#include "app/pr/session_token.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::commands::pr::lifecycle {
namespace {

constexpr const char* kLogModule = "veltrix_lib::commands::pr::lifecycle";

}  // namespace

PrPublicationFailure admission_failure(repository_access::AdmissionFailure reason) {
  switch (reason) {
    case repository_access::AdmissionFailure::Busy:
      return PrPublicationFailure::Busy;
    case repository_access::AdmissionFailure::Stale:
      return PrPublicationFailure::RepositoryChanged;
    case repository_access::AdmissionFailure::Recovery:
      return PrPublicationFailure::RepositoryUnavailable;
  }
  // Reached only by a value without a case above; it is refused like a recovery.
  return PrPublicationFailure::RepositoryUnavailable;
}

std::expected<PublicationGrant, PrPublicationFailure> grant_publication(repository_access::AdmissionOutcome admission,
                                                                        lib::App& app) {
  if (!admission.result) return std::unexpected(admission_failure(admission.result.error()));
  if (!app.state<veltrix_lib::pr::ManagedPrRuntime>()) return std::unexpected(PrPublicationFailure::Storage);
  // Taken before any publishing work, so it names the session as it was at the start.
  auto stamp = veltrix_lib::pr::session_stamp(app);
  if (!stamp) return std::unexpected(PrPublicationFailure::Storage);
  return PublicationGrant{std::move(*admission.result), *stamp};
}

PrPublicationFailure report_publication_failure(lib::App& app, const veltrix_lib::pr::SessionStamp& stamp,
                                                std::uint32_t pr_number,
                                                const veltrix_lib::pr::create::PublicationError& error) {
  using veltrix_lib::pr::create::PublicationError;
  // Only an authentication failure touches the session; other errors leave it signed in. The epoch
  // and generation come from the grant's stamp, not from the current runtime, which may have moved
  // on meanwhile.
  if (std::holds_alternative<PublicationError::Authentication>(error.value)) {
    veltrix_lib::pr::session::invalidate_auth(app, stamp.session_epoch, stamp.status_generation, error.message());
  }
  namespace events = ipc::dto::pr_events;
  auto sent = veltrix_lib::pr::log::log_and_emit(
      app, events::PrEvent{events::PrPushFailed{pr_number, error.message(), false}});
  // A lost event does not change the answer: the publication's own failure is still returned.
  if (!sent) veltrix::platform::log_warn(kLogModule, "pr_push_failed was not sent: {}", sent.error());
  return error.kind();
}

}  // namespace veltrix_lib::commands::pr::lifecycle
