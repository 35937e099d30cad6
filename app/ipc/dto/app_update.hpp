/*
 * Gives two plain value types their wire form through descriptors. Each type has a `record_of`
 * specialisation that ties its C++ members to wire names, and a `Codec` that inherits the compiled
 * implementation. The `extern template` lines keep includers from instantiating that
 * implementation themselves.
 */
#pragma once
// Update installation records on the wire: the progress messages of
// `install_app_update`, sent on its progress channel in the order of a run, and the
// failure kinds it answers, each a bare string.
#include <cstdint>
#include <variant>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::app_update {

inline constexpr const char* kAppUpdateModule = "veltrix_lib::ipc::dto::app_update";

// A default-built progress is `Downloading` with `pct` 0, because a variant starts as its first
// alternative; moving another struct to the front would change that.
struct UpdateInstallProgress {
  struct Downloading {
    std::uint8_t pct = 0;
    friend bool operator==(const Downloading&, const Downloading&) = default;
  };
  struct WaitingForWrites {
    friend bool operator==(const WaitingForWrites&, const WaitingForWrites&) = default;
  };
  struct Installing {
    friend bool operator==(const Installing&, const Installing&) = default;
  };
  std::variant<Downloading, WaitingForWrites, Installing> value;
  friend bool operator==(const UpdateInstallProgress&, const UpdateInstallProgress&) = default;
};

enum class UpdateInstallFailure { DevelopmentBuild, Busy, Unavailable, Download, RepositoryChanged, Install };

}  // namespace veltrix_lib::ipc::dto::app_update

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::app_update::UpdateInstallProgress>
inline const auto record_of<Self> = [] {
  using P = Self;
  // The wire name comes from the quoted name put into snake case: `WaitingForWrites` is sent with
  // `kind` set to `waiting_for_writes` and no other key, while `Downloading` at 40 also carries
  // `pct` 40.
  return tagged_union("UpdateInstallProgress", veltrix_lib::ipc::dto::app_update::kAppUpdateModule, &P::value,
                      rename_all(snake_case), tag("kind"),
                      variant<typename P::Downloading>("Downloading", "", field("pct", &P::Downloading::pct)),
                      variant<typename P::WaitingForWrites>("WaitingForWrites", ""),
                      variant<typename P::Installing>("Installing", ""));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::app_update::UpdateInstallFailure>
inline const auto record_of<Self> = [] {
  using F = Self;
  // Each enumerator needs its own `unit` line. `RepositoryChanged` travels as the string
  // `repository_changed`, so renaming the quoted name changes what the interface receives.
  return closed_set("UpdateInstallFailure", veltrix_lib::ipc::dto::app_update::kAppUpdateModule,
                    rename_all(snake_case), unit("DevelopmentBuild", F::DevelopmentBuild), unit("Busy", F::Busy),
                    unit("Unavailable", F::Unavailable), unit("Download", F::Download),
                    unit("RepositoryChanged", F::RepositoryChanged), unit("Install", F::Install));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in app_update_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::app_update::UpdateInstallProgress>
    : CompiledCodec<veltrix_lib::ipc::dto::app_update::UpdateInstallProgress> {};
// For this type app_update_codecs.cpp instantiates `write`, `to_value`, `describe` and `debug`,
// member by member. Code that needs another codec function for it must add the instantiation
// there.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::app_update::UpdateInstallProgress>;
template <>
struct Codec<veltrix_lib::ipc::dto::app_update::UpdateInstallFailure>
    : CompiledCodec<veltrix_lib::ipc::dto::app_update::UpdateInstallFailure> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::app_update::UpdateInstallFailure>;
}  // namespace veltrix::record
