#pragma once
// The undeclared keys of a YAML record: every top-level key that is not one of the
// record's own, kept with its value in file order and written back after the
// declared keys, so that keys of other tools and people survive an edit.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/yaml/value.hpp"

namespace veltrix::model {

// Keys read from a file are always texts; a value is any generic YAML value.
using Extra = yaml::Mapping;

// One undeclared key set aside while a record is read, in file order.
using PendingExtra = std::pair<std::string, yaml::Value>;

// `extra` from the set-aside pairs, in the order in which the keys first appear.
// Fails with "duplicate entry with key \"<key>\"" when a key comes twice.
std::expected<Extra, std::string> collect_extra_fields(std::vector<PendingExtra> pending);

// Appends every entry of `extra`, in order, to the mapping being written.
void serialize_extra_fields(const Extra& extra, yaml::Mapping& into);

// A new `extra` holding `key` mapped to true when `flag` is set; empty otherwise.
Extra new_extra_with_flag(std::string_view key, bool flag);

// `extra` with `key` mapped to true when `flag` is set; unchanged otherwise. A
// present key keeps its place.
Extra extra_with_flag(Extra extra, std::string_view key, bool flag);

// `extra` with `key` mapped to `text` when it is given (the empty text included);
// unchanged otherwise.
Extra extra_with_string(Extra extra, std::string_view key, const std::optional<std::string>& text);

// The `category` key of a front matter, trimmed of White_Space, when it holds a YAML
// string that is not blank; none for an absent key, null, a number or any other
// value. The text's form is not checked.
std::optional<std::string> front_matter_category(const Extra& extra);

// True only when `key` holds the YAML boolean true: the string "true" is not a flag.
bool extra_flag(const Extra& extra, std::string_view key);

}  // namespace veltrix::model
