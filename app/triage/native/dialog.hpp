#pragma once
// The result box of a triage run without the interface whose console did not open: what
// went wrong and, when a session folder exists, the offer to open it in the file
// manager so that the prompt can be pasted into an agent by hand. Texts come from the
// compiled diagnosis catalogue, Spanish or English by the start-up language rule.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lib/profile_instance.hpp"
#include "app/triage/outcome.hpp"

namespace veltrix_lib::triage::native {

using profile_instance::Language;

enum class CatalogKey {
  title,
  claude_missing,
  claude_missing_detail,
  launch_failed,
  launch_failed_detail,
  session_failed,
  session_failed_detail,
  open_folder,
  close,
  open_folder_question,
};

// The text of `key` in `language` with each "{name}" of `placeholders`, in order,
// replaced by its value; a value holding a later placeholder is replaced in turn.
std::string catalog_message(Language language, CatalogKey key,
                            const std::vector<std::pair<std::string_view, std::string_view>>& placeholders = {});

struct DialogTexts {
  std::string title;
  std::string instruction;
  std::string content;
  std::optional<std::string> folder;       // the folder the open button opens
  std::optional<std::string> open_button;  // present exactly when `folder` is
  std::string close_button;
};

// The box for `error`; `session` is the session folder as text (empty when none).
DialogTexts dialog_texts(Language language, const OutcomeError& error, std::string_view session);

// Shows the box and waits until it is closed; the open button (the default) opens the
// folder with `xdg-open`, detached, ignoring a failure. Without a display the
// instruction, an empty line and the content go to the standard error stream instead.
void show_triage_dialog(const OutcomeError& error, std::string_view session);

}  // namespace veltrix_lib::triage::native
