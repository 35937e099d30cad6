#pragma once
// The desktop's secret store, addressed by service and account: open an entry, read
// its secret text, store a new one. There is no delete, and no fallback to a file. It
// never asks the user to unlock anything: its callers hold locks that every command
// waits on, so a locked keyring is a failure to retry after unlocking, not a prompt.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wipe.hpp"

namespace veltrix::platform::credentials {

// The store's own account of a failure, for logs only; never a secret.
struct StoreError {
  std::string text;
  friend bool operator==(const StoreError&, const StoreError&) = default;
};

// One (service, account) entry, opened afresh for each use.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // The secret as UTF-8 text, none when the store holds no such entry. An item that is
  // still locked, or a secret that is not UTF-8, is a failure and never none.
  virtual std::expected<std::optional<SecretText>, StoreError> read() = 0;
  // Stores `secret` for the entry, replacing what it held.
  virtual std::expected<void, StoreError> save(std::string_view secret) = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry `account` of the store's service; fails when the store cannot be reached.
  virtual std::expected<std::unique_ptr<CredentialEntry>, StoreError> open(std::string_view account) = 0;
};

// The Secret Service of the session bus (libsecret), with entries whose attributes
// "service" and "account" match whatever schema wrote them: an entry stored with
// `secret-tool store service S account A` is found. Open reaches the service; read
// searches without unlocking; save goes into the default collection, and only while it
// is unlocked. Every copy of a secret it held is wiped.
std::shared_ptr<CredentialStore> secret_service_store(std::string service);

}  // namespace veltrix::platform::credentials
