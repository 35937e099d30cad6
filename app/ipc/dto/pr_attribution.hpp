/*
 * The records here form one exchange: a snapshot lists choices, each choice lists candidate pull
 * requests, and a selection names one of those candidates and is answered by a single result
 * category. `relative_path` and `revision` link the steps, as a selection repeats both from the
 * choice it answers. `PrAttributedPathDto` stands apart and pairs a path with the pull request
 * that has it. Below the types, a `record_of` for each sets the wire keys, and the `Codec`
 * specializations at the end connect them to codecs compiled elsewhere.
 */
#pragma once
// Pull-request attribution records on the wire. `PrAttributionSelectionDto`: the
// `selection` argument of `pr_select_attribution`, the person's choice of one candidate
// pull request for one unresolved path; read from an object only, all three keys
// required. The command rechecks the choice before saving it. The open questions
// (`PrAttributionSnapshotDto` with its choices and candidates), the answer to a
// selection (`PrAttributionSelectionResultDto`, a bare string) and a path already
// tracked by another pull request (`PrAttributedPathDto`), written only. Attribution
// is local: choosing a pull request never commits or pushes.
#include <cstdint>
#include <string>
#include <vector>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr_attribution {

// All six descriptions below pass this same string, so the records stay grouped under one module
// name. `inline` gives every includer the same single object.
inline constexpr const char* kPrAttributionModule = "veltrix_lib::ipc::dto::pr_attribution";

// The first two members are copied from a `PrAttributionChoiceDto` and the number from one of its
// candidates. For a choice "src/a.txt" at revision "r1" with candidates 12 and 15, picking the
// second gives "src/a.txt", "r1", 15.
struct PrAttributionSelectionDto {
  std::string relative_path;  // as listed by the attribution choices
  std::string revision;       // the choice's revision, passed back unchanged
  // The initializer only keeps a default-built record from holding an indeterminate number; on
  // reading, the key is still required.
  std::uint32_t pr_number = 0;
  friend bool operator==(const PrAttributionSelectionDto&, const PrAttributionSelectionDto&) = default;
};

// `pr_number` is the member that a selection sends back; `title` and `branch` do not return with
// it.
struct PrAttributionCandidateDto {
  std::uint32_t pr_number = 0;
  std::string title;
  std::string branch;
  friend bool operator==(const PrAttributionCandidateDto&, const PrAttributionCandidateDto&) = default;
};

struct PrAttributionChoiceDto {
  std::string relative_path;
  std::string revision;  // opaque; the interface sends it back unchanged
  // The order counts in comparisons: the same candidates in another order make two choices
  // unequal, and so the snapshots that hold them.
  std::vector<PrAttributionCandidateDto> candidates;
  friend bool operator==(const PrAttributionChoiceDto&, const PrAttributionChoiceDto&) = default;
};

// A default-built snapshot is unreconciled and has no choices, which claims nothing about open
// questions. Only `reconciled` true together with an empty list says that no path is ambiguous.
struct PrAttributionSnapshotDto {
  bool reconciled = false;  // while false, no choices does not mean none are open
  std::vector<PrAttributionChoiceDto> choices;
  friend bool operator==(const PrAttributionSnapshotDto&, const PrAttributionSnapshotDto&) = default;
};

// The answer is the category alone, without a path or number, so the caller has to remember which
// selection it belongs to.
enum class PrAttributionSelectionResultDto { Applied, Changed, Busy, AccessFailed, StorageFailed, SessionChanged };

// It has the same path and number as a selection but no `revision`, because it reports an existing
// assignment and does not ask for one.
struct PrAttributedPathDto {
  std::string relative_path;
  std::uint32_t pr_number = 0;
  friend bool operator==(const PrAttributedPathDto&, const PrAttributedPathDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr_attribution

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // `object_only` appears on this record alone, the one that is read from a caller. None of the
  // three fields is marked `defaulted`, so a selection that lacks its `revision` is refused
  // instead of being read with an empty one.
  return record("PrAttributionSelectionDto", veltrix_lib::ipc::dto::pr_attribution::kPrAttributionModule,
                object_only, field("relative_path", &S::relative_path), field("revision", &S::revision),
                field("pr_number", &S::pr_number));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_attribution::PrAttributionCandidateDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  return record("PrAttributionCandidateDto", veltrix_lib::ipc::dto::pr_attribution::kPrAttributionModule,
                field("pr_number", &C::pr_number), field("title", &C::title), field("branch", &C::branch));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_attribution::PrAttributionChoiceDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  // The candidates are written as nested records through their own codec, so a change to the keys
  // of `PrAttributionCandidateDto` also shows up inside every choice.
  return record("PrAttributionChoiceDto", veltrix_lib::ipc::dto::pr_attribution::kPrAttributionModule,
                field("relative_path", &C::relative_path),
                field("revision", &C::revision,
                      " An opaque precondition tied to this repository session and to the candidate\n content."),
                field("candidates", &C::candidates));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_attribution::PrAttributionSnapshotDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // Both keys are written even when `choices` is empty, as neither field is marked to be omitted;
  // a reader can thus tell an empty list from an unfinished check by `reconciled`.
  return record("PrAttributionSnapshotDto", veltrix_lib::ipc::dto::pr_attribution::kPrAttributionModule,
                field("reconciled", &S::reconciled,
                      " False after start-up, or after a local attribution release, until polling\n"
                      " finishes; while it is false an empty list does not confirm that no path is\n"
                      " ambiguous."),
                field("choices", &S::choices));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionResultDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  // The strings given to `unit` decide the wire text: "AccessFailed" is written "access_failed"
  // and "Applied" is written "applied". Each of the six enumerators needs its line here.
  return closed_set("PrAttributionSelectionResultDto", veltrix_lib::ipc::dto::pr_attribution::kPrAttributionModule,
                    doc(" Local attribution only; choosing a pull request never commits or pushes."),
                    rename_all(snake_case), unit("Applied", R::Applied), unit("Changed", R::Changed),
                    unit("Busy", R::Busy), unit("AccessFailed", R::AccessFailed),
                    unit("StorageFailed", R::StorageFailed), unit("SessionChanged", R::SessionChanged));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr_attribution::PrAttributedPathDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  return record("PrAttributedPathDto", veltrix_lib::ipc::dto::pr_attribution::kPrAttributionModule,
                doc(" A publication path that already belongs to another tracked pull request."),
                field("relative_path", &P::relative_path), field("pr_number", &P::pr_number));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_attribution_codecs.cpp.
namespace veltrix::record {
// This specialization must come before the first use of the type's codec in any source file, which
// including the header ensures.
template <>
struct Codec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionDto> {};
// The members are instantiated in one source file only; a record added here without its
// counterpart in pr_attribution_codecs.cpp compiles but does not link.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionCandidateDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionCandidateDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionCandidateDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionChoiceDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionChoiceDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionChoiceDto>;
// A snapshot nests choices and these nest candidates, so the specializations run from the
// innermost record outwards.
template <>
struct Codec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSnapshotDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSnapshotDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSnapshotDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionResultDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionResultDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionResultDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr_attribution::PrAttributedPathDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributedPathDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributedPathDto>;
}  // namespace veltrix::record
