#pragma once
// The hosting credentials of the pull-request side in the desktop's secret store: one
// entry per GitHub repository, and the single token of earlier versions, which one
// repository takes over once through "legacy-github-credential-claim.json". The store
// is the application's managed one (`credential_store`). Blocking, and no lock of their
// own: callers run them on the blocking pool, or under the session lock where the
// transition needs it. No text here carries a store diagnostic or a token.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/git/origin.hpp"
#include "app/lib/app.hpp"
#include "platform/credentials.hpp"
#include "platform/system_error.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::git::credentials {

using veltrix::platform::credentials::CredentialEntry;
using veltrix::platform::credentials::CredentialStore;

// The entry of earlier versions, which kept one token for every repository.
inline constexpr std::string_view legacy_account = "github-pat";
inline constexpr std::string_view kClaimFileName = "legacy-github-credential-claim.json";

inline constexpr std::string_view kGithubRepositoryRequired = "A GitHub repository is required";
inline constexpr std::string_view kCouldNotOpen = "Could not open the repository credential";
inline constexpr std::string_view kCouldNotRead = "Could not read the repository credential";
inline constexpr std::string_view kCouldNotSave = "Could not save the repository credential";
inline constexpr std::string_view kCouldNotReadLegacyClaim = "Could not read the legacy credential claim";
inline constexpr std::string_view kUnsupportedClaim = "Unsupported legacy credential claim";
inline constexpr std::string_view kCouldNotSaveClaim = "Could not save credential claim";
inline constexpr std::string_view kCouldNotReadClaim = "Could not read credential claim";
inline constexpr std::string_view kClaimedElsewhere =
    "The legacy credential is already associated with another repository";

// A stored secret, none when the store has no such entry, or a failure text.
using SecretRead = std::expected<std::optional<veltrix::platform::SecretText>, std::string>;

// The application's store: the one placed in `app`, else the Secret Service under the
// application's identifier, placed on first use.
std::shared_ptr<CredentialStore> credential_store(lib::App& app);

// "github-repository-" and the content hash of "github.com/<owner>/<repository>"
// lower-cased, so every spelling of one repository finds one entry; "A GitHub repository
// is required" for an Azure DevOps identity or an empty owner or repository.
std::expected<std::string, std::string> repository_credential_account(const git::RepoOrigin& repository);

// The repository's entry, freshly opened: the account's text, or "Could not open the
// repository credential".
std::expected<std::unique_ptr<CredentialEntry>, std::string> open_repository_credential(
    CredentialStore& store, const git::RepoOrigin& repository);

// The token kept for the repository, none without an entry; else the open texts or
// "Could not read the repository credential".
SecretRead read_repository_credential(CredentialStore& store, const git::RepoOrigin& repository);

// Stores `token` for the repository: the open texts or "Could not save the repository
// credential".
std::expected<void, std::string> save_repository_credential(CredentialStore& store,
                                                            const git::RepoOrigin& repository,
                                                            std::string_view token);

// The legacy token when `repository` may use it: no claim file yet, or a claim that
// names this repository's account. None when another repository claimed it or no legacy
// token is stored. Fails with "Could not read the legacy credential claim", "Invalid
// legacy credential claim", "Unsupported legacy credential claim", the account's text,
// or the legacy entry's texts (`git::read_legacy_token`).
SecretRead read_legacy_credential_claim(CredentialStore& store, const git::RepoOrigin& repository,
                                        const std::filesystem::path& claim_file);

// Writes the claim's bytes to the open file and flushes them; tests put a failing one in.
using ClaimWriter = std::function<std::expected<void, veltrix::platform::SystemError>(int fd, std::string_view bytes)>;
std::expected<void, veltrix::platform::SystemError> write_and_flush(int fd, std::string_view bytes);

// Claims the legacy token for `repository`, then stores `token` under its entry. The
// claim is created once: written whole to a flushed temporary file beside it, moved into
// place only while the name is free, the folder flushed; a failure removes the temporary
// file, so a torn claim never blocks a later try. An existing claim for this account
// only stores the token again. Fails with the account's text, "Could not save
// credential claim", "Could not read credential claim", "Invalid legacy credential claim", "The legacy credential is already
// associated with another repository", or the save's texts.
std::expected<void, std::string> migrate_legacy_credential(CredentialStore& store,
                                                           const git::RepoOrigin& repository,
                                                           const std::filesystem::path& claim_file,
                                                           std::string_view token,
                                                           const ClaimWriter& write_claim = write_and_flush);

}  // namespace veltrix_lib::git::credentials
