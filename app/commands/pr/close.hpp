#pragma once
// The close command: one open pull request of the session closed without merging it
// (abandoned on Azure DevOps), its branch deleted, its local state forgotten, one
// "pr_closed" logged. A publication: the close is recorded before it is sent, and from
// then on the answer is a receipt, never a failure. It waits for a running write
// instead of refusing, since closing twice still leaves the pull request closed.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/git/origin.hpp"
#include "app/ipc/dto/pr_publication.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/runtime.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::commands::pr::lifecycle {

// What the close copies out of the runtime at its start. Move-only (the token).
struct CloseClientContext {
  std::string api_base;                                // the runtime's, else GitHub's
  std::optional<veltrix::platform::SecretText> token;  // none: an Azure DevOps session
  veltrix_lib::git::RepoOrigin origin;
  veltrix_lib::pr::SessionStamp stamp;
  veltrix_lib::pr::WriteGateHandle write_gate;
  std::shared_ptr<veltrix_lib::lib::PollWake> poll_notify;
};

// Under one runtime lock: `Storage` for an unplaced or poisoned runtime;
// `AccessRequired` while signed out or closing, without a token or without an origin;
// `Unavailable` when the token cannot be read.
std::expected<CloseClientContext, ipc::dto::pr_publication::PrPublicationFailure> close_client_auth(lib::App& app);

// The close of pull request `pr_number`, in this order. Before anything is recorded a
// refusal answers its category and changes nothing: the admission; 0 (`Validation`);
// `close_client_auth`; then, after waiting for the write gate and holding it to the
// end, the session (signed out or closing, another origin or session epoch than at the
// start; the context is then taken again, so a poll cycle or probe waited for does not
// refuse the close); the
// repository; a pending publication of any pull request, whose inspection is the answer
// (nothing is closed); the binding and the live pull request (a 401 raises the sign-in
// gate); a pull request that is not the session's or whose head differs from the cached
// branch (`Validation`). Then the close record, the close, the deletion of the cached
// branch (a failure only logs "pr_close: failed to delete branch <branch>: <error>"),
// the forgetting, "pr_closed", the poller's wake-up and the record cleared: the
// receipt "applied". A failure after the record answers the record's inspection.
asio::awaitable<std::expected<ipc::dto::pr_publication::PrPublicationReview,
                              ipc::dto::pr_publication::PrPublicationFailure>>
close_pull_request(repository_access::AdmissionOutcome admission, lib::App& app, std::uint32_t pr_number);

// The command `pr_close`: `close_pull_request`.
asio::awaitable<std::expected<ipc::dto::pr_publication::PrPublicationReview,
                              ipc::dto::pr_publication::PrPublicationFailure>>
pr_close(repository_access::AdmissionOutcome admission, lib::App& app, std::uint32_t pr_number);

}  // namespace veltrix_lib::commands::pr::lifecycle
