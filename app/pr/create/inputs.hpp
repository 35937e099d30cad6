#pragma once
// What one pull-request creation copies out of the workspace and the pull-request
// runtime before it works without their locks, and the two failures the update's own
// gathering shares.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/git/origin.hpp"
#include "app/lib/app.hpp"
#include "app/pr/create/publication_error.hpp"
#include "app/pr/rename_ledger.hpp"
#include "app/pr/write_gate.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::lib {
class PollWake;  // app/lib/poll_wait.hpp
}

namespace veltrix_lib::pr::create {

// A snapshot; move-only (the token).
struct CreateInputs {
  std::string api_base;  // the runtime's REST base, GitHub's when it has none
  std::filesystem::path data_root;
  std::optional<veltrix::platform::SecretText> token;  // none: an Azure DevOps session
  std::optional<git::RepoOrigin> origin;
  std::optional<std::string> branch_prefix;  // "veltrix/<login>/"
  WriteGateHandle write_gate;
  std::shared_ptr<lib::PollWake> poll_notify;
  rename_ledger::RenameLedger rename_ledger;
};

// The access-required failure "No PAT configured. Run the setup wizard first.".
PublicationError missing_token_error();
// The storage failure "PrRuntime lock poisoned".
PublicationError runtime_poisoned_error();

// The inputs, the workspace's lock and the runtime's never held together: storage
// "PrRuntime not managed", "Workspace not managed", "Workspace lock poisoned" or
// "PrRuntime lock poisoned"; repository-unavailable "No data folder is mounted.
// Complete the first-run wizard." for an empty root; access-required "The Veltrix
// session is signed out" while signed out or closing; unavailable with the token
// reader's text; `missing_token_error` without a token. Changes nothing.
std::expected<CreateInputs, PublicationError> gather_create_inputs(lib::App& app);

}  // namespace veltrix_lib::pr::create
