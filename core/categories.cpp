#include "core/categories.hpp"

#include "core/model/identifiers.hpp"

namespace veltrix::categories {

bool is_valid_category_key(std::string_view key) {
  // The character set is ASCII, so bytes count characters.
  return key.size() >= 2 && key.size() <= 50 && model::is_slug_charset(key);
}

}  // namespace veltrix::categories
