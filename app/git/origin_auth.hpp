#pragma once
// The credentials git gets for a GitHub origin, and the legacy token of earlier
// versions. Blocking: both may read the credential store.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/runner.hpp"
#include "platform/wipe.hpp"

namespace veltrix::platform::credentials {
class CredentialStore;
}

namespace veltrix_lib::git {

// The environment that authenticates git for the GitHub `origin` (`auth_header_env`):
// with `token` when one is given (the store is then never read), else with the
// repository credential `store` holds for the owner and repository the origin names.
// None for an origin that is not an HTTPS address of the GitHub web host, and when no
// credential is stored or the read fails (that failure is not reported).
std::optional<std::vector<EnvironmentPair>> git_auth_for_origin(
    veltrix::platform::credentials::CredentialStore& store, std::string_view origin,
    std::optional<std::string_view> token);

// The token of the legacy entry ("com.veltrix.app", "github-pat"); none when there is
// no such entry. Fails with "keyring open failed: " or "keyring read failed: " and the
// store's own text.
std::expected<std::optional<veltrix::platform::SecretText>, std::string> read_legacy_token(
    veltrix::platform::credentials::CredentialStore& store);

}  // namespace veltrix_lib::git
