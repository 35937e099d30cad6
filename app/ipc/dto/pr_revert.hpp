#pragma once
// Reverting files to `main` on the wire: the outcome of `pr_revert_to_main_batch`
// (`RevertBatchOutcomeDto`, tagged by "kind") with one `RevertPathOutcomeDto` row per
// path, and `PrRevertFailureDto`, one failed or skipped path as the batch's event
// carries it. Only the failure row is read back (from the activity log).
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/pr.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr_events {
struct PrEvent;  // app/ipc/dto/pr_events.hpp
}  // namespace veltrix_lib::ipc::dto::pr_events

namespace veltrix_lib::ipc::dto::pr {

struct PrRevertFailureDto {
  std::string path;
  std::string error;  // kept for older readers; empty in every event
  friend bool operator==(const PrRevertFailureDto&, const PrRevertFailureDto&) = default;
};

// Written "wrote", "deleted", "noop", "failed", "skipped".
enum class RevertPathResultDto { Wrote, Deleted, Noop, Failed, Skipped };

struct RevertPathOutcomeDto {
  std::string path;
  RevertPathResultDto result = RevertPathResultDto::Noop;
  std::optional<std::string> error;  // for "failed" and "skipped" only
  friend bool operator==(const RevertPathOutcomeDto&, const RevertPathOutcomeDto&) = default;
};

struct RevertBatchOutcomeDto {
  struct Completed {
    std::vector<RevertPathOutcomeDto> outcomes;  // restores first, deletes last
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  struct AlreadyRunning {
    friend bool operator==(const AlreadyRunning&, const AlreadyRunning&) = default;
  };
  struct OriginMainUnresolved {
    friend bool operator==(const OriginMainUnresolved&, const OriginMainUnresolved&) = default;
  };
  std::variant<Completed, AlreadyRunning, OriginMainUnresolved> value;
  friend bool operator==(const RevertBatchOutcomeDto&, const RevertBatchOutcomeDto&) = default;
};

// The "pr_revert_batch" event of a batch that ran over at least one path: `wrote` rows
// counted as restored, `deleted` rows as deleted, `failed` and `skipped` rows listed in
// row order with an empty error; `noop` rows in neither. None for an empty batch,
// "already_running" and "origin_main_unresolved".
std::optional<pr_events::PrEvent> revert_batch_event(const RevertBatchOutcomeDto& outcome);

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrRevertFailureDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  return record("PrRevertFailureDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One failed or skipped path of a revert batch; never a file body."),
                field("path", &F::path, " The path relative to the data folder."),
                field("error", &F::error,
                      " A diagnostic kept for compatibility; always empty in sent events, in the\n"
                      " activity log and in its views."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::RevertPathResultDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  return closed_set("RevertPathResultDto", veltrix_lib::ipc::dto::pr::kPrModule,
                    doc(" What the revert batch did to one path."), rename_all(snake_case),
                    unit("Wrote", R::Wrote, " `origin/main` carries the path; its bytes were written verbatim."),
                    unit("Deleted", R::Deleted,
                         " `origin/main` lacks the path and the local file existed; it was deleted."),
                    unit("Noop", R::Noop, " `origin/main` lacks the path and nothing was on disk."),
                    unit("Failed", R::Failed,
                         " The write or delete failed; running the batch again converges."),
                    unit("Skipped", R::Skipped,
                         " A delete not carried out because a restore of the same batch failed; the file\n"
                         " is still on disk."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::RevertPathOutcomeDto>
inline const auto record_of<Self> = [] {
  using O = Self;
  return record("RevertPathOutcomeDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One path's row of a revert batch; a skill's own `SKILL.md` expands to one row per\n file."),
                field("path", &O::path, " The path relative to the data folder."),
                field("result", &O::result, " What happened to it."),
                field("error", &O::error, " The failure reason for `failed` and `skipped`; null otherwise."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::RevertBatchOutcomeDto>
inline const auto record_of<Self> = [] {
  using O = Self;
  return tagged_union(
      "RevertBatchOutcomeDto", veltrix_lib::ipc::dto::pr::kPrModule, &O::value, tag("kind"),
      rename_all(snake_case), doc(" The outcome of `pr_revert_to_main_batch`."),
      variant<typename O::Completed>("Completed", " The batch ran; every path has a row, in execution order.",
                            field("outcomes", &O::Completed::outcomes, " One row per path; empty for no paths.")),
      variant<typename O::AlreadyRunning>("AlreadyRunning",
                                 " Another pull-request write holds the write lock; nothing was done."),
      variant<typename O::OriginMainUnresolved>("OriginMainUnresolved",
                                       " `refs/remotes/origin/main` does not resolve; nothing was touched."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_revert_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrRevertFailureDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrRevertFailureDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrRevertFailureDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::RevertPathResultDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::RevertPathResultDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RevertPathResultDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::RevertPathOutcomeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::RevertPathOutcomeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RevertPathOutcomeDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::RevertBatchOutcomeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::RevertBatchOutcomeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RevertBatchOutcomeDto>;
}  // namespace veltrix::record
