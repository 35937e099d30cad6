#pragma once
// The category keys of `categories.yaml` at the data root, which artifacts and
// memory metadata refer to. Pure.
#include <string_view>

namespace veltrix::categories {

// True when `key` is a category key in form: only "a" to "z", "0" to "9" and "-",
// from 2 to 50 characters. The empty text is not one.
bool is_valid_category_key(std::string_view key);

}  // namespace veltrix::categories
