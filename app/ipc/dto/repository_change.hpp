/*
 * Carries the answers of the repository-change commands out to the interface. Each top-level type
 * is a plain value with memberwise equality, a `record_of` specialisation that ties wire names to
 * its members, and a `Codec` that inherits the separately compiled `CompiledCodec`. A new member
 * must also be listed in its record. A new type also needs its `Codec`, its `extern template` line
 * and an explicit instantiation in repository_change_codecs.cpp.
 */
#pragma once
// The records of a repository change: the preview of a prepared change, the result of
// confirming or recovering one, the outcome of a change id, and the one failure code
// of all five commands, written as a bare string. Written only; they carry no text
// beyond paths, so the interface picks its messages by tag and code.
#include <cstdint>
#include <string>
#include <variant>

#include "app/ipc/dto/pr_origin.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::repository_change {

inline constexpr const char* kRepositoryChangeModule = "veltrix_lib::ipc::dto::repository_change";

// Equality compares all four members, so `pr::RepoOriginDto` must itself be comparable; otherwise
// this defaulted operator is deleted and its first use fails to compile.
struct RepositoryChangePreviewDto {
  std::string id;    // the change id, a version-4 UUID
  std::string path;  // the destination, U+FFFD for what is not UTF-8
  pr::RepoOriginDto origin;
  std::uint32_t target_count = 0;
  friend bool operator==(const RepositoryChangePreviewDto&, const RepositoryChangePreviewDto&) = default;
};

// Both ends carry a single path, so only the alternative held tells them apart: `Activated{"/a"}`
// and `RecoveryRequired{"/a"}` are unequal, because std::variant compares the index before the
// value.
struct RepositoryChangeResultDto {
  struct Activated {
    std::string path;
    friend bool operator==(const Activated&, const Activated&) = default;
  };
  struct RecoveryRequired {
    std::string path;
    friend bool operator==(const RecoveryRequired&, const RecoveryRequired&) = default;
  };
  // A default-constructed result holds the first alternative, `Activated` with an empty path, so
  // code that builds a result must assign `value`, and reordering the list changes that default.
  std::variant<Activated, RecoveryRequired> value;
  friend bool operator==(const RepositoryChangeResultDto&, const RepositoryChangeResultDto&) = default;
};

struct RepositoryChangeOutcomeDto {
  // Has no data but still needs its own equality: std::variant can be compared only when each of
  // its alternatives can.
  struct NotCommitted {
    friend bool operator==(const NotCommitted&, const NotCommitted&) = default;
  };
  struct Selected {
    std::string path;
    // Recovery is a flag beside the path here, while `RepositoryChangeResultDto` makes it an
    // alternative of its own.
    bool recovery_required = false;
    friend bool operator==(const Selected&, const Selected&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<NotCommitted, Selected, Unknown> value;
  friend bool operator==(const RepositoryChangeOutcomeDto&, const RepositoryChangeOutcomeDto&) = default;
};

// Names go out in snake case, so `InvalidCandidate` is written as "invalid_candidate". A new
// enumerator also needs its `unit` in the closed set below.
enum class RepositoryChangeFailureDto { InvalidCandidate, Changed, Unavailable, Storage };

}  // namespace veltrix_lib::ipc::dto::repository_change

namespace veltrix::record {

// The constraint admits a single type, yet the specialisation remains a template, so its
// initialiser is instantiated only where the record is used.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::repository_change::RepositoryChangePreviewDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  return record("RepositoryChangePreviewDto", veltrix_lib::ipc::dto::repository_change::kRepositoryChangeModule,
                field("id", &P::id), field("path", &P::path), field("origin", &P::origin),
                field("target_count", &P::target_count));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::repository_change::RepositoryChangeResultDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  // The unqualified `variant` describes one alternative and is not std::variant; `typename` is
  // needed because `R` depends on the template parameter.
  return tagged_union("RepositoryChangeResultDto", veltrix_lib::ipc::dto::repository_change::kRepositoryChangeModule,
                      &R::value, rename_all(snake_case), tag("kind"),
                      variant<typename R::Activated>("Activated", "", field("path", &R::Activated::path)),
                      variant<typename R::RecoveryRequired>("RecoveryRequired", "",
                                                   field("path", &R::RecoveryRequired::path)));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::repository_change::RepositoryChangeOutcomeDto>
inline const auto record_of<Self> = [] {
  using O = Self;
  // The `kind` values are "not_committed", "selected" and "unknown"; the first and last have no
  // fields, so the tag alone tells them apart.
  return tagged_union("RepositoryChangeOutcomeDto", veltrix_lib::ipc::dto::repository_change::kRepositoryChangeModule,
                      &O::value, rename_all(snake_case), tag("kind"), variant<typename O::NotCommitted>("NotCommitted", ""),
                      variant<typename O::Selected>("Selected", "", field("path", &O::Selected::path),
                                           field("recovery_required", &O::Selected::recovery_required)),
                      variant<typename O::Unknown>("Unknown", ""));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::repository_change::RepositoryChangeFailureDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  return closed_set("RepositoryChangeFailureDto", veltrix_lib::ipc::dto::repository_change::kRepositoryChangeModule,
                    rename_all(snake_case), unit("InvalidCandidate", F::InvalidCandidate),
                    unit("Changed", F::Changed), unit("Unavailable", F::Unavailable), unit("Storage", F::Storage));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in repository_change_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::repository_change::RepositoryChangePreviewDto>
    : CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangePreviewDto> {};
// Keeps includers from generating the non-inline members themselves; the linker takes them from
// the one explicit instantiation.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangePreviewDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeResultDto>
    : CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeResultDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeResultDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeOutcomeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeOutcomeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeOutcomeDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeFailureDto>
    : CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeFailureDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeFailureDto>;
}  // namespace veltrix::record
