#pragma once
// UUID texts: the one reader of the forms a stored token may take, and the one maker
// of random (version 4) UUIDs for tokens and ids.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix {

// The hyphenated lower-case form of `text` when it is a UUID in one of four forms,
// hexadecimal digits in either case: 32 digits; 8-4-4-4-12 digits with hyphens; that
// form in braces; that form after "urn:uuid:". None for anything else.
std::optional<std::string> read_uuid(std::string_view text);

// A fresh random version 4 UUID, hyphenated and lower-case.
std::string random_uuid_v4();

// `count` fresh random version 4 UUIDs in that form, the kernel asked once per few hundred.
std::vector<std::string> random_uuids_v4(std::size_t count);

}  // namespace veltrix
