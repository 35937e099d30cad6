#pragma once
// What the creation's tests share: a publication failure printed as its class, kind
// and message, so a failing expectation says what came back; and a bare summary.
#include <cstdint>
#include <ostream>
#include <string>

#include "app/ipc/dto/pr_summaries.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::create {

inline void PrintTo(const PublicationError& error, std::ostream* out) {
  *out << "{class " << error.value.index() << ", kind " << static_cast<int>(error.kind()) << ", \"" << error.message()
       << "\"}";
}

inline PublicationError validation_error(std::string message) {
  return PublicationError{PublicationError::Validation{std::move(message)}};
}

// A summary with only its number, state, creation time and title.
inline ipc::dto::pr::PrSummaryDto summary_of(std::uint32_t number, ipc::dto::pr::PrStateDto state,
                                             std::string created_at, std::string title = "") {
  ipc::dto::pr::PrSummaryDto pr;
  pr.number = number;
  pr.state = state;
  pr.created_at = std::move(created_at);
  pr.title = std::move(title);
  return pr;
}

}  // namespace veltrix_lib::pr::create
