#include "app/git/legacy_claim.hpp"

#include <utility>

#include "core/record/list_text.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::git::credentials::LegacyClaim> = record(
    "LegacyClaim", "veltrix_lib::pr::credentials", doc(" The account a legacy credential was claimed for."),
    refuse_unknown_members,
    field("version", &veltrix_lib::git::credentials::LegacyClaim::version, " The claim's format; 1."),
    field("account", &veltrix_lib::git::credentials::LegacyClaim::account, " The account it was claimed for."));

}  // namespace veltrix::record

namespace veltrix_lib::git::credentials {

std::expected<LegacyClaim, std::string> parse_legacy_claim(std::string_view text) {
  // A claim names one account; one whose key repeats is ambiguous, not last-wins.
  auto claim = veltrix::record::decode_text<LegacyClaim>(text);
  if (!claim) return std::unexpected(std::string(kInvalidClaim));
  return std::move(*claim);
}

std::string write_legacy_claim(const LegacyClaim& claim) { return veltrix::record::to_json_text(claim); }

}  // namespace veltrix_lib::git::credentials
