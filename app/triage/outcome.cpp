/*
 * Describes `Outcome` and `OutcomeError` to the record library, and that single description serves
 * both the JSON written by `outcome_line` and the decoding in `read_outcome`. The file also
 * derives the process exit code from the error, so the printed line and the code come from the
 * same value.
 */
#include "app/triage/outcome.hpp"

#include <utility>

#include "core/json/reader.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::triage::OutcomeError> = [] {
  using E = veltrix_lib::triage::OutcomeError;
  return tagged_union("OutcomeError", "veltrix_lib::triage", &E::value, tag("kind"), rename_all(snake_case),
                      variant<E::ClaudeMissing>("ClaudeMissing", ""),
                      variant<E::LaunchFailed>("LaunchFailed", "", field("detail", &E::LaunchFailed::detail)),
                      variant<E::SessionFailed>("SessionFailed", "", field("detail", &E::SessionFailed::detail)));
}();

// Follows the description of `OutcomeError`, which its `error` field needs, and precedes the
// functions below that encode and decode with it.
template <>
inline const auto record_of<veltrix_lib::triage::Outcome> = [] {
  using O = veltrix_lib::triage::Outcome;
  return record("Outcome", "veltrix_lib::triage", object_only, field("session_dir", &O::session_dir),
                field("prompt_file", &O::prompt_file), field("context_file", &O::context_file),
                field("launched", &O::launched), field("error", &O::error));
}();

}  // namespace veltrix::record

namespace veltrix_lib::triage {

std::string outcome_line(const Outcome& outcome) { return veltrix::record::to_json_text(outcome) + "\n"; }

std::uint32_t exit_code(const Outcome& outcome) {
  if (!outcome.error) return 0;
  // `ClaudeMissing` gives 2; `LaunchFailed` and `SessionFailed` both give 1.
  return std::holds_alternative<OutcomeError::ClaudeMissing>(outcome.error->value) ? 2 : 1;
}

// Works in two stages, text to value tree and tree to `Outcome`; the first stage that fails
// supplies the message.
std::expected<Outcome, std::string> read_outcome(std::string_view output) {
  // A repeated key anywhere makes the record unreadable, so the value tree keeps none.
  auto value = veltrix::json::parse(output, {.duplicate_keys = veltrix::json::DuplicateKeys::refuse});
  if (!value) return std::unexpected(value.error().text());
  auto outcome = veltrix::record::decode<Outcome>(*value);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return std::move(*outcome);
}

}  // namespace veltrix_lib::triage
