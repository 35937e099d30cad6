#pragma once
// Damaged copies of a file the application wrote: every prefix (a write cut short) and
// every one-bit flip of a structural character of its JSON (a bad sector). Characters
// inside strings are left alone: changing one gives another valid file.
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::testing {

struct DamagedText {
  std::string what;  // "prefix of 12 bytes", "bit flip at byte 7 ('{')"
  std::string text;
};

std::vector<DamagedText> damaged_json_texts(std::string_view whole);

}  // namespace veltrix::testing
