#pragma once
// The leases of the repository gate and the admission results that command signatures
// name, without the gate itself (app/repository_access.hpp), so that a command's header
// pays for neither the asynchronous runtime nor the record framework.
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace veltrix_lib::repository_access {

class RepositoryGate;

// A shared handle of one read permit: copies can be moved into blocking jobs, and the
// permit returns to the gate when the last copy is dropped.
class RepositoryLease {
 public:
  // How many handles share this permit.
  long use_count() const { return permit_.use_count(); }

 private:
  friend class RepositoryGate;
  struct Permit;
  explicit RepositoryLease(std::shared_ptr<Permit> permit) : permit_(std::move(permit)) {}
  std::shared_ptr<Permit> permit_;
};

// All permits of the gate; dropping it gives them all back. Move-only.
class ExclusiveRepositoryLease {
 public:
  ExclusiveRepositoryLease(ExclusiveRepositoryLease&& other) noexcept : gate_(std::move(other.gate_)) {}
  ExclusiveRepositoryLease& operator=(ExclusiveRepositoryLease&& other) noexcept;
  ~ExclusiveRepositoryLease();

 private:
  friend class RepositoryGate;
  explicit ExclusiveRepositoryLease(std::shared_ptr<RepositoryGate> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<RepositoryGate> gate_;
};

// The reason of a refused admission, written as "busy", "stale" or "recovery".
enum class AdmissionFailure { Busy, Stale, Recovery };

// The injected parameters that admissions yield, recognised by the dispatcher by type.
struct RepositoryGuard {  // `repository`: refused also while the boot needs recovery
  RepositoryLease lease;
};
struct InspectionGuard {  // `inspection`: admitted during recovery
  RepositoryLease lease;
};
struct RepositoryRequest {  // `request`: the token captured at admission; no lease
  std::string token;
};
struct AdmissionOutcome {  // `admission`: the outcome itself, for the body to answer
  std::expected<RepositoryLease, AdmissionFailure> result;
};

}  // namespace veltrix_lib::repository_access
