#include "app/pr/credentials.hpp"

namespace veltrix_lib::pr::credentials {

CredentialReads no_credential_store() {
  return CredentialReads{
      .repository_credential = [](const git_cli::RepoOrigin&) -> SecretRead { return std::nullopt; },
      .read_entry = [](std::string_view) -> EntryRead { return std::nullopt; },
  };
}

SecretRead read_repository_credential(const CredentialReads& reads,
                                      const git_cli::RepoOrigin& repository) {
  // Calling an empty std::function throws std::bad_function_call, so an unset read is answered
  // here.
  if (!reads.repository_credential) return std::nullopt;
  return reads.repository_credential(repository);
}

}  // namespace veltrix_lib::pr::credentials
