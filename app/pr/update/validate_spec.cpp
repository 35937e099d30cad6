/*
 * Checks an update request from its fields alone and reports the first rule it breaks as a
 * validation error.
 */
#include "app/pr/update/validate_spec.hpp"

#include <string>

#include "app/pr/create/validate_spec.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::update {
namespace {

std::unexpected<create::PublicationError> refused(std::string message) {
  return std::unexpected(create::PublicationError{create::PublicationError::Validation{std::move(message)}});
}

// A request with just one origins slug and no file changes counts as selecting something. A new
// kind of side file has to be added to this condition, or a request for it alone is refused.
bool selects_files(const ipc::dto::pr::PrUpdateSpec& spec) {
  return !spec.file_changes.empty() || spec.include_registry || spec.include_memory_meta ||
         spec.include_workflow_denylist || !spec.include_workflow_types.empty() || !spec.include_origins.empty();
}

}  // namespace

std::expected<void, create::PublicationError> validate_update_spec(const ipc::dto::pr::PrUpdateSpec& spec) {
  if (spec.pr_number == 0) return refused("PrUpdateSpec.pr_number must be > 0.");
  if (!selects_files(spec)) return refused("PrUpdateSpec.file_changes must not be empty.");
  // An absent message is accepted; one made only of blanks is refused.
  if (spec.commit_message && veltrix::platform::is_blank(*spec.commit_message)) {
    return refused("PrUpdateSpec.commit_message, when present, must not be empty.");
  }
  // The slugs become "contexts/<slug>/…" paths that are read and pushed.
  for (const auto* list : {&spec.include_workflow_types, &spec.include_origins}) {
    for (const std::string& slug : *list) {
      // One bad slug refuses the whole request, and the text names it.
      if (!create::names_a_context(slug)) return refused("PrUpdateSpec names an invalid context: " + slug + ".");
    }
  }
  return {};
}

}  // namespace veltrix_lib::pr::update
