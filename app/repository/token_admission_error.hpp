#pragma once
// The error of the commands that re-admit with a repository-context token captured
// before long work done without a lease: the refusal object of the gate, or a plain
// text written as a JSON string. Described to the interface as text.
#include <string>
#include <utility>
#include <variant>

#include "app/repository/access.hpp"
#include "core/record/untagged.hpp"

namespace veltrix_lib::repository_access {

struct TokenAdmissionError {
  std::variant<RepositoryAccessRefusal, std::string> value;
  friend bool operator==(const TokenAdmissionError&, const TokenAdmissionError&) = default;

  static TokenAdmissionError refused(AdmissionFailure reason) {
    return {RepositoryAccessRefusal{RepositoryAccessRefusal::RepositoryAccess{reason}}};
  }
  static TokenAdmissionError text(std::string message) { return {std::move(message)}; }
};

}  // namespace veltrix_lib::repository_access

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::repository_access::TokenAdmissionError>
inline const auto record_of<Self> =
    untagged("TokenAdmissionError", "veltrix_lib::repository_access",
             &Self::value, described_as<std::string>);

}  // namespace veltrix::record
