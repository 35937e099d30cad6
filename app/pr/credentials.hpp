#pragma once
// What the pull-request code reads from the credential store (service
// "com.veltrix.app"): the token kept for one GitHub repository and the single token of
// earlier versions. Both reads are injectable values, so tests stand in for the store;
// `no_credential_store` is the store until the keyring layer answers: every entry is
// missing. Blocking; callers run them on the blocking worker pool.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/pr/git_cli/origin.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::pr::credentials {

inline constexpr std::string_view service_name = "com.veltrix.app";
// The entry of earlier versions, which kept one token for every repository.
inline constexpr std::string_view legacy_account = "github-pat";

// A stored secret, none when the store has no such entry, or a failure text.
using SecretRead = std::expected<std::optional<veltrix::platform::SecretText>, std::string>;

// Which step of reading one entry failed, with the store's own text.
struct StoreFailure {
  enum class Step { open, read };
  Step step = Step::open;
  std::string text;
};

// One entry's secret, none when there is no such entry, or where reading it failed.
using EntryRead = std::expected<std::optional<veltrix::platform::SecretText>, StoreFailure>;

struct CredentialReads {
  // The token kept for a GitHub repository (owner and repository of the record), none
  // when there is no entry, or "Could not read the repository credential".
  std::function<SecretRead(const git_cli::RepoOrigin& repository)> repository_credential;
  // Opens the entry (`service_name`, `account`) and reads its secret.
  std::function<EntryRead(std::string_view account)> read_entry;
};

// Reads that find no entry at all.
CredentialReads no_credential_store();

// The repository credential of `repository` through `reads`; a read left unset finds
// no entry.
SecretRead read_repository_credential(const CredentialReads& reads,
                                      const git_cli::RepoOrigin& repository);

}  // namespace veltrix_lib::pr::credentials
