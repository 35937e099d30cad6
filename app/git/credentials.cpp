#include "app/git/credentials.hpp"

#include <unistd.h>

#include <utility>

#include "app/git/legacy_claim.hpp"
#include "app/git/origin_auth.hpp"
#include "app/lib/app.hpp"
#include "app/lib/product.hpp"
#include "app/saved_state/atomic_write.hpp"
#include "app/saved_state/store.hpp"
#include "core/content_hash.hpp"
#include "core/github_origin.hpp"
#include "core/lower_case.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/log.hpp"
#include "platform/rename.hpp"

namespace veltrix_lib::git::credentials {
namespace {

constexpr const char* kLogModule = "veltrix_lib::pr::credentials";

std::string fixed(std::string_view text) { return std::string(text); }

std::expected<void, std::string> save_to(CredentialEntry& entry, std::string_view token) {
  if (auto saved = entry.save(token); !saved) {
    veltrix::platform::log_warn(kLogModule, "the repository credential was not saved: {}", saved.error().text);
    return std::unexpected(fixed(kCouldNotSave));
  }
  return {};
}

// The claim at `claim_file` when one exists: none without a file, else the read's text
// or the parse's.
std::expected<std::optional<LegacyClaim>, std::string> read_claim(const std::filesystem::path& claim_file,
                                                                  std::string_view unreadable) {
  auto bytes = saved_state::read_saved_state(claim_file);
  if (!bytes) return std::unexpected(fixed(unreadable));
  if (!*bytes) return std::nullopt;
  auto claim = parse_legacy_claim(**bytes);
  if (!claim) return std::unexpected(std::move(claim.error()));
  return std::move(*claim);
}

enum class Creation { created, exists, failed };

// The claim moved into place whole, or why not. The temporary file never outlives a
// failure: a torn claim would refuse every later migration.
Creation create_claim(const std::filesystem::path& claim_file, std::string_view bytes,
                      const ClaimWriter& write_claim) {
  const std::string name = claim_file.filename().string();
  const std::filesystem::path parent = claim_file.parent_path();
  auto folder = veltrix::platform::open_folder(parent.empty() ? std::filesystem::path(".") : parent);
  if (!folder) return Creation::failed;
  auto temp = saved_state::create_temp_sibling(folder->get(), name, 0600);
  if (!temp) return Creation::failed;
  auto discard = [&] { ::unlinkat(folder->get(), temp->name.c_str(), 0); };
  if (auto written = write_claim(temp->file.get(), bytes); !written) {
    discard();
    return Creation::failed;
  }
  temp->file = {};
  if (auto moved = veltrix::platform::rename_no_replace(folder->get(), temp->name, folder->get(), name); !moved) {
    discard();
    return moved.error().code == EEXIST ? Creation::exists : Creation::failed;
  }
  if (!veltrix::platform::sync_to_disk(folder->get())) return Creation::failed;
  return Creation::created;
}

}  // namespace

std::shared_ptr<CredentialStore> credential_store(lib::App& app) {
  return app.state_or_create<CredentialStore>(
      [] { return veltrix::platform::credentials::secret_service_store(std::string(lib::product::kIdentifier)); });
}

std::expected<std::string, std::string> repository_credential_account(const git::RepoOrigin& repository) {
  if (repository.azure_url || repository.owner.empty() || repository.repo.empty()) {
    return std::unexpected(fixed(kGithubRepositoryRequired));
  }
  const std::string named = std::string(veltrix::github_web_host) + "/" + repository.owner + "/" + repository.repo;
  return "github-repository-" + veltrix::file_hash_for_sync(veltrix::to_lower_full(named));
}

std::expected<std::unique_ptr<CredentialEntry>, std::string> open_repository_credential(
    CredentialStore& store, const git::RepoOrigin& repository) {
  auto account = repository_credential_account(repository);
  if (!account) return std::unexpected(std::move(account.error()));
  auto entry = store.open(*account);
  if (!entry) {
    veltrix::platform::log_warn(kLogModule, "the credential store did not open: {}", entry.error().text);
    return std::unexpected(fixed(kCouldNotOpen));
  }
  return std::move(*entry);
}

SecretRead read_repository_credential(CredentialStore& store, const git::RepoOrigin& repository) {
  auto entry = open_repository_credential(store, repository);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto secret = (*entry)->read();
  if (!secret) {
    veltrix::platform::log_warn(kLogModule, "the repository credential was not read: {}", secret.error().text);
    return std::unexpected(fixed(kCouldNotRead));
  }
  return std::move(*secret);
}

std::expected<void, std::string> save_repository_credential(CredentialStore& store,
                                                            const git::RepoOrigin& repository,
                                                            std::string_view token) {
  auto entry = open_repository_credential(store, repository);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return save_to(**entry, token);
}

SecretRead read_legacy_credential_claim(CredentialStore& store, const git::RepoOrigin& repository,
                                        const std::filesystem::path& claim_file) {
  auto claim = read_claim(claim_file, kCouldNotReadLegacyClaim);
  if (!claim) return std::unexpected(std::move(claim.error()));
  if (*claim) {
    if ((*claim)->version != 1) return std::unexpected(fixed(kUnsupportedClaim));
    auto account = repository_credential_account(repository);
    if (!account) return std::unexpected(std::move(account.error()));
    if ((*claim)->account != *account) return std::nullopt;
  }
  return git::read_legacy_token(store);
}

std::expected<void, veltrix::platform::SystemError> write_and_flush(int fd, std::string_view bytes) {
  if (auto written = veltrix::platform::write_all(fd, bytes, "legacy credential claim"); !written) return written;
  return veltrix::platform::sync_to_disk(fd);
}

std::expected<void, std::string> migrate_legacy_credential(CredentialStore& store,
                                                           const git::RepoOrigin& repository,
                                                           const std::filesystem::path& claim_file,
                                                           std::string_view token, const ClaimWriter& write_claim) {
  auto account = repository_credential_account(repository);
  if (!account) return std::unexpected(std::move(account.error()));
  switch (create_claim(claim_file, write_legacy_claim(LegacyClaim{1, *account}), write_claim)) {
    case Creation::created:
      return save_repository_credential(store, repository, token);
    case Creation::failed:
      return std::unexpected(fixed(kCouldNotSaveClaim));
    case Creation::exists:
      break;
  }
  auto claim = read_claim(claim_file, kCouldNotReadClaim);
  if (!claim) return std::unexpected(std::move(claim.error()));
  // A claim that vanished again is not ours either.
  if (!*claim || (*claim)->version != 1 || (*claim)->account != *account) {
    return std::unexpected(fixed(kClaimedElsewhere));
  }
  return save_repository_credential(store, repository, token);
}

}  // namespace veltrix_lib::git::credentials
