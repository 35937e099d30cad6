/*
 * Describes diagnosis data twice: as plain structs without logic, and as `record_of` descriptors
 * that give the type name, the keys, the tag and a member pointer for each key. The outcome holds
 * an optional failure, and the failure holds a variant over the structs of namespace `failure`.
 * The last section ties each struct to a codec built from its descriptor, so a member added to a
 * struct also needs a `field` entry to reach the wire.
 */
#pragma once
// Diagnosis records on the wire. `TriageReportDto`: the `report` argument of
// `start_triage`, the error on screen when the person opened the diagnosis; read from
// an object only. The argument is optional: absent or null, the diagnosis opens
// without a report. `TriageOutcomeDto`: what `start_triage` answers, every key always
// written; its `error` is tagged by "kind".
#include <optional>
#include <string>
#include <variant>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::triage {

// Spelled out by hand, so renaming the namespace does not change this text.
inline constexpr const char* kTriageModule = "veltrix_lib::ipc::dto::triage";

struct TriageReportDto {
  std::string message;
  // Null and an empty string stay different values: they compare unequal.
  std::optional<std::string> details;
  friend bool operator==(const TriageReportDto&, const TriageReportDto&) = default;
};

namespace failure {
struct ClaudeMissing {
  friend bool operator==(const ClaudeMissing&, const ClaudeMissing&) = default;
};
// Has the same shape as `SessionFailed`; inside the variant the type alone tells them apart, so
// equal details under different kinds are unequal.
struct LaunchFailed {
  std::string detail;
  friend bool operator==(const LaunchFailed&, const LaunchFailed&) = default;
};
struct SessionFailed {
  std::string detail;
  friend bool operator==(const SessionFailed&, const SessionFailed&) = default;
};
}  // namespace failure

struct TriageFailureDto {
  // A default-constructed failure holds `ClaudeMissing`, the first alternative, so the kind has to
  // be set explicitly for anything else.
  std::variant<failure::ClaudeMissing, failure::LaunchFailed, failure::SessionFailed> value;
  friend bool operator==(const TriageFailureDto&, const TriageFailureDto&) = default;
};

struct TriageOutcomeDto {
  std::optional<std::string> session_dir;
  std::optional<std::string> prompt_file;
  bool launched = false;
  // Nothing here ties `error` to `launched`: a default outcome has `launched` false and no error,
  // so whoever fills the record must keep the two in agreement.
  std::optional<TriageFailureDto> error;
  friend bool operator==(const TriageOutcomeDto&, const TriageOutcomeDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::triage

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::triage::TriageReportDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("TriageReportDto", veltrix_lib::ipc::dto::triage::kTriageModule,
                doc(" The error that was on screen when the person opened the diagnosis; it is written\n"
                    " to `report.md` of the diagnosis session."),
                object_only, field("message", &R::message), field("details", &R::details));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::triage::TriageFailureDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  namespace f = veltrix_lib::ipc::dto::triage::failure;
  // The snake-case rule turns `LaunchFailed` into {"kind": "launch_failed", "detail": "..."},
  // while `ClaudeMissing` has no fields and carries the tag alone.
  return tagged_union("TriageFailureDto", veltrix_lib::ipc::dto::triage::kTriageModule, &F::value, tag("kind"),
                      rename_all(snake_case),
                      doc(" Why the console did not open. A session folder exists for every kind but\n"
                          " `SessionFailed`."),
                      variant<f::ClaudeMissing>("ClaudeMissing", ""),
                      variant<f::LaunchFailed>("LaunchFailed", "", field("detail", &f::LaunchFailed::detail)),
                      variant<f::SessionFailed>("SessionFailed", "", field("detail", &f::SessionFailed::detail)));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::triage::TriageOutcomeDto>
inline const auto record_of<Self> = [] {
  using O = Self;
  return record("TriageOutcomeDto", veltrix_lib::ipc::dto::triage::kTriageModule, doc(" The outcome of `start_triage`."),
                field("session_dir", &O::session_dir), field("prompt_file", &O::prompt_file),
                field("launched", &O::launched), field("error", &O::error));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in triage_codecs.cpp.
namespace veltrix::record {
// The specialization has to be visible before the first use of `Codec` for this type, otherwise
// the primary template would be instantiated.
template <>
struct Codec<veltrix_lib::ipc::dto::triage::TriageReportDto>
    : CompiledCodec<veltrix_lib::ipc::dto::triage::TriageReportDto> {};
// Stops includers from instantiating the codec's members themselves; the linker takes them from
// the explicit instantiation in triage_codecs.cpp.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::triage::TriageReportDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::triage::TriageFailureDto>
    : CompiledCodec<veltrix_lib::ipc::dto::triage::TriageFailureDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::triage::TriageFailureDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::triage::TriageOutcomeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::triage::TriageOutcomeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::triage::TriageOutcomeDto>;
}  // namespace veltrix::record
