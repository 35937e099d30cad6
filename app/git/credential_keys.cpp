#include "app/git/credential_keys.hpp"

#include "core/lower_case.hpp"
#include "core/text_lines.hpp"

namespace veltrix_lib::commands::pr {

bool credential_line_matches(std::string_view listing, std::string_view prefix,
                             std::string_view candidate) {
  if (!candidate.starts_with(prefix)) return false;
  std::string_view variable = candidate.substr(prefix.size());
  for (std::string_view line : veltrix::text_lines(listing)) {
    if (line.size() == candidate.size() && line.starts_with(prefix) &&
        veltrix::equals_ignoring_ascii_case(line.substr(prefix.size()), variable)) {
      return true;
    }
  }
  return false;
}

}  // namespace veltrix_lib::commands::pr
