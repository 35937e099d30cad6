/*
 * Keeps secrets in a map that the store and the entries it opens share under one mutex. An entry
 * holds only its account name and looks the secret up at each read, so a later `put` or `fail` on
 * the store also reaches entries opened before it.
 */
#include "support/memory_credentials.hpp"

namespace veltrix::testing {
namespace {

using veltrix::platform::SecretText;
using veltrix::platform::credentials::CredentialEntry;
using veltrix::platform::credentials::StoreError;

// Shares ownership of the state, so an entry stays usable after its store is destroyed.
class MemoryEntry final : public CredentialEntry {
 public:
  MemoryEntry(std::shared_ptr<MemoryCredentialStore::Shared> shared, std::string account)
      : shared_(std::move(shared)), account_(std::move(account)) {}

  std::expected<std::optional<SecretText>, StoreError> read() override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->failures.read) return std::unexpected(StoreError{"injected read failure"});
    auto found = shared_->entries.find(account_);
    // An account without a secret is a successful read of nothing, distinct from the injected
    // error.
    if (found == shared_->entries.end()) return std::nullopt;
    return SecretText(found->second);
  }

  std::expected<void, StoreError> save(std::string_view secret) override {
    std::lock_guard lock(shared_->mutex);
    // Checked before the map is touched, so a failed save leaves the previous secret in place.
    if (shared_->failures.save) return std::unexpected(StoreError{"injected save failure"});
    shared_->entries.insert_or_assign(account_, std::string(secret));
    return {};
  }

 private:
  std::shared_ptr<MemoryCredentialStore::Shared> shared_;
  std::string account_;
};

}  // namespace

MemoryCredentialStore::MemoryCredentialStore() : shared_(std::make_shared<Shared>()) {}

std::expected<std::unique_ptr<CredentialEntry>, StoreError> MemoryCredentialStore::open(std::string_view account) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->failures.open) return std::unexpected(StoreError{"injected open failure"});
  // Counted after the failure check: two good opens and one refused give 2. Opening adds nothing
  // to the map.
  ++shared_->opened;
  return std::make_unique<MemoryEntry>(shared_, std::string(account));
}

// Ignores the injected failures, as `secret` does, so a test can arrange and inspect entries while
// reads and saves fail.
void MemoryCredentialStore::put(const std::string& account, const std::string& secret) {
  std::lock_guard lock(shared_->mutex);
  shared_->entries.insert_or_assign(account, secret);
}

std::optional<std::string> MemoryCredentialStore::secret(const std::string& account) const {
  std::lock_guard lock(shared_->mutex);
  auto found = shared_->entries.find(account);
  if (found == shared_->entries.end()) return std::nullopt;
  return found->second;
}

void MemoryCredentialStore::fail(Failures failures) {
  std::lock_guard lock(shared_->mutex);
  // Replaces all three switches at once; passing a default `Failures` turns every failure off.
  shared_->failures = failures;
}

int MemoryCredentialStore::opened() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->opened;
}

}  // namespace veltrix::testing
