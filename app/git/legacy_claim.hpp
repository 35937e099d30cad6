#pragma once
// The legacy credential claim, the whole of "legacy-github-credential-claim.json": which
// account the credential of an older version was claimed for. A plain JSON text, not a
// store file.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace veltrix_lib::git::credentials {

inline constexpr std::string_view kInvalidClaim = "Invalid legacy credential claim";

struct LegacyClaim {
  std::uint32_t version = 1;  // 1 is the only one supported
  std::string account;
  friend bool operator==(const LegacyClaim&, const LegacyClaim&) = default;
};

// Reads a claim's text strictly: {"version":…,"account":…} with no other member and no
// key twice, or [version, account]; only whitespace may follow. Anything else is
// "Invalid legacy credential claim". The version is the caller's to check.
std::expected<LegacyClaim, std::string> parse_legacy_claim(std::string_view text);

// The compact text {"version":…,"account":…}, as the claim file holds it.
std::string write_legacy_claim(const LegacyClaim& claim);

}  // namespace veltrix_lib::git::credentials
