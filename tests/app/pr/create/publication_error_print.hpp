#pragma once
// A publication failure prints as its kind's index and message, so a failing
// expectation says what came back.
#include <ostream>

#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::create {

inline void PrintTo(const PublicationError& error, std::ostream* out) {
  *out << "{class " << error.value.index() << ", kind " << static_cast<int>(error.kind()) << ", \"" << error.message()
       << "\"}";
}

inline PublicationError validation_error(std::string message) {
  return PublicationError{PublicationError::Validation{std::move(message)}};
}

}  // namespace veltrix_lib::pr::create
