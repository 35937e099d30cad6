#pragma once
// The validation findings on the wire: `FindingDto` with its severity `SeverityDto`
// and site `FindingSiteDto`. Written only, inside save outcomes; their JSON text,
// debug text and typed descriptions come from the descriptors below.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "core/record/record.hpp"
#include "core/validate/findings.hpp"

namespace veltrix_lib::ipc::dto {

// Written as "hard" or "soft".
enum class SeverityDto { Hard, Soft };

// Where a finding sits, tagged by "kind".
struct FindingSiteDto {
  struct Field {
    std::string name;
    friend bool operator==(const Field&, const Field&) = default;
  };
  struct Block {
    std::uint32_t index;
    friend bool operator==(const Block&, const Block&) = default;
  };
  struct ContextValue {
    std::string key;
    friend bool operator==(const ContextValue&, const ContextValue&) = default;
  };
  struct Input {
    std::string name;
    std::uint32_t index;
    friend bool operator==(const Input&, const Input&) = default;
  };
  struct Artifact {
    friend bool operator==(const Artifact&, const Artifact&) = default;
  };
  std::variant<Field, Block, ContextValue, Input, Artifact> value;
  friend bool operator==(const FindingSiteDto&, const FindingSiteDto&) = default;
};

struct FindingDto {
  std::string code;  // the rule's declared name, "EmbeddingCycle"
  SeverityDto severity = SeverityDto::Hard;
  FindingSiteDto site;
  std::string message;
  std::optional<std::vector<std::string>> cycle_path;  // only for an embedding cycle
  friend bool operator==(const FindingDto&, const FindingDto&) = default;
};

// The validator's finding as the interface receives it: the rule by its name, the
// rest member for member (an index past the 32-bit range is capped at its top).
FindingDto to_finding_dto(const veltrix::validate::Finding& finding);
std::vector<FindingDto> to_finding_dtos(const veltrix::validate::Findings& findings);

}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::SeverityDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  return closed_set("SeverityDto", veltrix_lib::ipc::dto::kArtifactsModule,
                    doc(" A validation finding's severity — mirrors `validate::Severity`."), rename_all(snake_case),
                    unit("Hard", S::Hard, " Blocks save."), unit("Soft", S::Soft, " A warning; save is still allowed."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::FindingSiteDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  return tagged_union("FindingSiteDto", veltrix_lib::ipc::dto::kArtifactsModule, &S::value,
                      doc(" Where a finding originates — mirrors `validate::FindingSite`."), rename_all(snake_case),
                      tag("kind"),
                      variant<typename S::Field>("Field", " A frontmatter field, by name.",
                                        field("name", &S::Field::name, " The field name.")),
                      variant<typename S::Block>("Block", " A body block, by index.",
                                        field("index", &S::Block::index, " The block index.")),
                      variant<typename S::ContextValue>("ContextValue", " A context value, by key.",
                                               field("key", &S::ContextValue::key, " The context value's key.")),
                      variant<typename S::Input>("Input", " A declared flow input.",
                                        field("name", &S::Input::name, " The input name."),
                                        field("index", &S::Input::index, " The input's index in the declared list.")),
                      variant<typename S::Artifact>("Artifact", " The artifact as a whole."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::FindingDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  return record("FindingDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" One validation finding — mirrors `validate::Finding`."),
                field("code", &F::code, " The `Debug` name of the violated rule's `FindingCode`."),
                field("severity", &F::severity, " Whether the finding blocks save."),
                field("site", &F::site, " Where the finding originates."),
                field("message", &F::message, " A display-ready message."),
                field("cycle_path", &F::cycle_path, " The cycle path, set only for an embedding-cycle finding."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in findings_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::SeverityDto> : CompiledCodec<veltrix_lib::ipc::dto::SeverityDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::SeverityDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::FindingSiteDto> : CompiledCodec<veltrix_lib::ipc::dto::FindingSiteDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::FindingSiteDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::FindingDto> : CompiledCodec<veltrix_lib::ipc::dto::FindingDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::FindingDto>;
}  // namespace veltrix::record
