/*
 * Turns an error into one line of text; `invalid_input` shows its message as it is, `transport`
 * puts a prefix before it, and a status of 503 reads "Azure DevOps returned HTTP 503".
 */
#include "azure_devops/error.hpp"

#include <utility>

namespace veltrix::azure_devops {

std::string DevOpsError::display() const {
  switch (kind) {
    case DevOpsErrorKind::invalid_input: return message;
    case DevOpsErrorKind::rejected_token: return "Azure DevOps rejected the token saved in Git";
    case DevOpsErrorKind::forbidden: return "Azure DevOps denied permission for this operation";
    case DevOpsErrorKind::not_found: return "Azure DevOps resource not found (404)";
    case DevOpsErrorKind::conflict: return "The remote branch changed; refresh before retrying";
    case DevOpsErrorKind::cancelled: return "The repository request was cancelled";
    case DevOpsErrorKind::http_status: return "Azure DevOps returned HTTP " + std::to_string(status);
    case DevOpsErrorKind::tls_failure: return "Azure DevOps TLS verification failed";
    case DevOpsErrorKind::transport: return "Azure DevOps transport: " + message;
  }
  // Reached only by a value outside the enumerators, which is undefined behaviour, so a new kind
  // needs its own returning case above.
  std::unreachable();
}

}  // namespace veltrix::azure_devops
