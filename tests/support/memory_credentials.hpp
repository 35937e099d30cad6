#pragma once
// A credential store in memory with the secret store's interface, whose open, read and
// save can be made to fail, for tests that need no keyring.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credentials.hpp"

namespace veltrix::testing {

class MemoryCredentialStore final : public veltrix::platform::credentials::CredentialStore {
 public:
  struct Failures {
    bool open = false;
    bool read = false;
    bool save = false;
  };

  MemoryCredentialStore();

  std::expected<std::unique_ptr<veltrix::platform::credentials::CredentialEntry>,
                veltrix::platform::credentials::StoreError>
  open(std::string_view account) override;

  void put(const std::string& account, const std::string& secret);
  std::optional<std::string> secret(const std::string& account) const;
  void fail(Failures failures);
  // How many entries were opened so far.
  int opened() const;

  struct Shared {
    mutable std::mutex mutex;
    std::map<std::string, std::string> entries;
    Failures failures;
    int opened = 0;
  };

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace veltrix::testing
