/*
 * Turns the validator's findings into wire records that own their data. A list is converted
 * element by element in its order, and each finding has its rule named, its severity mapped and
 * its site variant translated by `site_dto`.
 */
#include "app/ipc/dto/findings.hpp"

#include <limits>

#include "core/record/enum_name.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace validate = veltrix::validate;

std::uint32_t capped_index(std::uint64_t index) {
  constexpr std::uint64_t top = std::numeric_limits<std::uint32_t>::max();
  // 4294967295 stays as it is and 4294967296 becomes 4294967295; a bare cast would wrap the latter
  // to 0 and point at the first element.
  return static_cast<std::uint32_t>(index < top ? index : top);
}

FindingSiteDto site_dto(const validate::FindingSite& site) {
  using S = FindingSiteDto;
  return std::visit(
      [](const auto& s) -> FindingSiteDto {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, validate::FieldSite>) {
          return S{S::Field{s.name}};
        } else if constexpr (std::is_same_v<T, validate::BlockSite>) {
          return S{S::Block{capped_index(s.index)}};
        } else if constexpr (std::is_same_v<T, validate::ContextValueSite>) {
          return S{S::ContextValue{s.key}};
        } else if constexpr (std::is_same_v<T, validate::InputSite>) {
          return S{S::Input{s.name, capped_index(s.index)}};
        } else {
          // Makes a site type added to the validator a compile error here; without it the new type
          // would silently be sent as `Artifact`.
          static_assert(std::is_same_v<T, validate::ArtifactSite>);
          return S{S::Artifact{}};
        }
      },
      site);
}

}  // namespace

FindingDto to_finding_dto(const validate::Finding& finding) {
  // Only `soft` maps to `Soft`; every other severity becomes `Hard` and so blocks the save.
  return FindingDto{std::string(veltrix::record::enum_name(finding.code)),
                    finding.severity == validate::Severity::soft ? SeverityDto::Soft : SeverityDto::Hard,
                    site_dto(finding.site), finding.message, finding.cycle_path};
}

std::vector<FindingDto> to_finding_dtos(const validate::Findings& findings) {
  std::vector<FindingDto> out;
  out.reserve(findings.size());
  for (const validate::Finding& f : findings) out.push_back(to_finding_dto(f));
  return out;
}

}  // namespace veltrix_lib::ipc::dto
