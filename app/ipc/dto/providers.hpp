#pragma once
// What the provider passes and the origins check report to the interface: an
// `EclipsedProviderCopyDto` (a deployed `AGENTS.md` that an override beside it makes
// inert), the `OriginsDiagnosticKindDto` of an origins problem, and the historical
// `ProviderDivergenceDto`, read back only from older activity-log entries. Their JSON
// forms, readers, debug texts and typed descriptions come from the descriptors below.
#include <optional>
#include <string>

#include "app/ipc/dto/artifacts.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::providers {

inline constexpr const char* kProvidersModule = "veltrix_lib::ipc::dto::providers";

// One deployed `AGENTS.md` that Codex ignores because an `AGENTS.override.md` in the
// same folder wins. A lasting, informational state: not a divergence.
struct EclipsedProviderCopyDto {
  std::string provider;
  std::string context;
  std::string relative_path;
  std::string deployed_relative_path;  // `<subpath>/AGENTS.md`
  std::string target_id;
  std::string override_relative_path;
  friend bool operator==(const EclipsedProviderCopyDto&, const EclipsedProviderCopyDto&) = default;
};

// The `diagnostic` of an "origins_diagnostic" event.
enum class OriginsDiagnosticKindDto { Collision, Broken };

// A provider copy that differed from its expected form, as earlier versions logged it.
// Nothing produces one any more.
struct ProviderDivergenceDto {
  std::string provider;
  std::string context;
  std::string relative_path;
  std::string deployed_relative_path;
  ArtifactIdDto artifact_id;
  std::string target_id;
  std::optional<std::string> target_label;  // none for the global auto-target
  std::string target_path;
  std::optional<std::string> expected_text;
  std::optional<std::string> actual_text;  // display text, never imported
  bool was_accepted = false;
  bool adoptable = false;  // read from older entries only; false when they lack it
  friend bool operator==(const ProviderDivergenceDto&, const ProviderDivergenceDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::providers

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::providers::EclipsedProviderCopyDto>
inline const auto record_of<Self> = [] {
  using E = Self;
  return record(
      "EclipsedProviderCopyDto", veltrix_lib::ipc::dto::providers::kProvidersModule,
      doc(" One eclipsed deployed `AGENTS.md`: a sibling `AGENTS.override.md` wins, so the\n"
          " deployed file is inert for Codex. Not a conflict: the file does not diverge.\n"
          " Informational, never red."),
      field("provider", &E::provider, " The provider id (such as \"codex\")."),
      field("context", &E::context, " The context slug."),
      field("relative_path", &E::relative_path,
            " The source path, relative to its context's folder in the data folder."),
      field("deployed_relative_path", &E::deployed_relative_path,
            " The deployed copy's path, relative to the target (`<subpath>/AGENTS.md`)."),
      field("target_id", &E::target_id, " The target holding the eclipsed copy."),
      field("override_relative_path", &E::override_relative_path,
            " The path of the sibling `AGENTS.override.md` that wins, relative to the target."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::providers::OriginsDiagnosticKindDto>
inline const auto record_of<Self> = [] {
  using K = Self;
  return closed_set(
      "OriginsDiagnosticKindDto", veltrix_lib::ipc::dto::providers::kProvidersModule,
      doc(" The discriminant of the sync event `SyncEvent::OriginsDiagnostic`, held in its\n"
          " field `diagnostic` (`kind` is the event's own tag)."),
      rename_all(snake_case),
      unit("Collision", K::Collision,
           " A normalised origin URL is registered by two contexts; the context with the\n"
           " smaller slug keeps it."),
      unit("Broken", K::Broken, " A context's `origins.yaml` could not be parsed."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::providers::ProviderDivergenceDto>
inline const auto record_of<Self> = [] {
  using D = Self;
  return record(
      "ProviderDivergenceDto", veltrix_lib::ipc::dto::providers::kProvidersModule,
      doc(" One provider copy that differed from its expected form, as older activity entries\n"
          " carry it; nothing produces one any more."),
      field("provider", &D::provider, " The provider id (such as \"codex\")."),
      field("context", &D::context, " The context slug."),
      field("relative_path", &D::relative_path,
            " The source path, relative to its context's folder in the data folder (such as\n"
            " `agents/foo.md` or a memory's `AGENTS.md` under `memories/`)."),
      field("deployed_relative_path", &D::deployed_relative_path,
            " The provider-side path, relative to the target, at which the copy lives (such as\n"
            " `src/Api/AGENTS.md` or `.codex/agents/foo.toml`)."),
      field("artifact_id", &D::artifact_id, " The artifact the divergence is on."),
      field("target_id", &D::target_id, " The target holding the divergent copy."),
      field("target_label", &D::target_label,
            " The target's label when the divergence was detected; null for the global\n"
            " automatic target."),
      field("target_path", &D::target_path, " The target's absolute root folder."),
      field("expected_text", &D::expected_text,
            " The deployed form the data folder would produce, normalised for display; null\n"
            " when the source no longer maps to a copy."),
      field("actual_text", &D::actual_text,
            " The copy's text on disk, normalised for display; null when it could not be read.\n"
            " For display only: its trailing newline is trimmed, so writing it into the data\n"
            " folder would not reproduce the copy, and it is never imported."),
      field("was_accepted", &D::was_accepted,
            " Whether the divergence had been accepted (the user chose to keep the foreign copy\n"
            " and it came back because the data folder moved); false for a fresh divergence."),
      field("adoptable", &D::adoptable,
            " A compatibility field of older entries; importing copies is unavailable. False\n"
            " when an entry lacks it.",
            defaulted));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in providers_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::providers::EclipsedProviderCopyDto>
    : CompiledCodec<veltrix_lib::ipc::dto::providers::EclipsedProviderCopyDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::providers::EclipsedProviderCopyDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::providers::OriginsDiagnosticKindDto>
    : CompiledCodec<veltrix_lib::ipc::dto::providers::OriginsDiagnosticKindDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::providers::OriginsDiagnosticKindDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::providers::ProviderDivergenceDto>
    : CompiledCodec<veltrix_lib::ipc::dto::providers::ProviderDivergenceDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::providers::ProviderDivergenceDto>;
}  // namespace veltrix::record
