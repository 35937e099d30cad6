/*
 * Sorts a pull outcome by the type its variant holds, to tell whether HEAD moved and which event,
 * if any, ends the pull.
 */
#include "app/ipc/dto/pr_pull.hpp"

#include <type_traits>

#include "app/ipc/dto/pr_events.hpp"

namespace veltrix_lib::ipc::dto::pr {

// No compile-time check guards this list: a new outcome type gives false until it is added here.
bool advanced_head(const PrPullOutcomeDto& outcome) {
  return std::visit(
      [](const auto& o) {
        using O = std::decay_t<decltype(o)>;
        return std::is_same_v<O, PrPullOutcomeDto::Synced> || std::is_same_v<O, PrPullOutcomeDto::MergeConflicts> ||
               std::is_same_v<O, PrPullOutcomeDto::PartialMergeFailed>;
      },
      outcome.value);
}

// EditsKept gives none, as AlreadyRunning does; the other seven types give one event each. `if
// constexpr` discards the branches that do not fit, which is needed because `files` and
// `merged_prs` exist in only some types. The static_assert stops the build for a type without a
// branch.
std::optional<pr_events::PrEvent> pull_terminal_event(const PrPullOutcomeDto& outcome) {
  namespace e = pr_events;
  using P = PrPullOutcomeDto;
  // The return type is spelled out because std::visit needs the same type from every alternative,
  // while the branches return an event or nullopt.
  return std::visit(
      [](const auto& o) -> std::optional<e::PrEvent> {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, P::Synced>) {
          return e::PrEvent{e::PrPullCompleted{o.merged_prs}};
        } else if constexpr (std::is_same_v<O, P::Conflict>) {
          return e::PrEvent{e::PrPullConflict{o.files}};
        } else if constexpr (std::is_same_v<O, P::WorkingTreeBlocked> || std::is_same_v<O, P::MergeConflicts>) {
          // Merge conflicts carry rows too, which only the blocked event can hold.
          return e::PrEvent{e::PrPullBlocked{o.files}};
        } else if constexpr (std::is_same_v<O, P::MainAdvancedDuringPull>) {
          return e::PrEvent{e::PrPullMainAdvancedDuringPull{}};
        } else if constexpr (std::is_same_v<O, P::PartialMergeFailed>) {
          return e::PrEvent{e::PrPullPartialFailure{o.files}};
        } else if constexpr (std::is_same_v<O, P::LocalCommitsBlocked>) {
          return e::PrEvent{e::PrPullLocalCommitsBlocked{o.ahead_count}};
        } else {
          // Both refuse before the pull starts.
          static_assert(std::is_same_v<O, P::AlreadyRunning> || std::is_same_v<O, P::EditsKept>,
                        "every outcome has its event");
          return std::nullopt;
        }
      },
      outcome.value);
}

}  // namespace veltrix_lib::ipc::dto::pr
