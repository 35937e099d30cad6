#pragma once
// One rule per field of the files a team publishes (memory-meta.yaml, categories.yaml,
// workflow-type-denylist.yaml, origins.yaml, a context's workflow-type.json) and of the
// profile's own files (sync-targets.json, triage-prefs.json). The command that writes a
// field and the reader of a file that came from a pull, or from a hand edit, ask the
// same rule here. Each answers its refusal text, none when the text keeps the rule, and
// judges the text as given (callers trim where they store trimmed).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::field_rules {

// memory-meta.yaml: a row's context is "global" or a context slug
// (`model::new_name_fault`).
std::optional<std::string> memory_context_fault(std::string_view context);

// A row's sub-path is empty (the context's root memory) or a path below the memories
// folder (`model::new_path_fault`); the global context has only its root memory.
std::optional<std::string> memory_subpath_fault(std::string_view context, std::string_view subpath);

// A category key (of categories.yaml, or a memory row's category): only "a" to "z", "0"
// to "9" and "-", not beginning with "-", from 2 to 50 characters. `what` begins the
// refusal ("<kind>: category key").
inline constexpr std::size_t kCategoryKeyMin = 2;
inline constexpr std::size_t kCategoryKeyMax = 50;
std::optional<std::string> category_key_fault(std::string_view what, std::string_view key);

// A category's label: not blank (or else without a control character: it is shown in
// lists, Activity and the log), and at most 40 characters; each broken part one
// refusal, naming the kind and the key.
inline constexpr std::size_t kCategoryLabelMax = 40;
std::vector<std::string> category_label_faults(std::string_view kind, std::string_view key, std::string_view label);

// A category's description: at most 140 characters.
inline constexpr std::size_t kCategoryDescriptionMax = 140;
std::optional<std::string> category_description_fault(std::string_view kind, std::string_view key,
                                                      std::string_view description);

// The context of a context's side file (origins.yaml), its folder's name: one name
// (`model::single_name_fault`: no control character, no leading "-", "." or "~").
std::optional<std::string> context_folder_fault(std::string_view context);

// workflow-type-denylist.yaml: a blocked context slug, never "global".
std::optional<std::string> blocked_slug_fault(std::string_view slug);

// An origin address of origins.yaml or of a suggested repository: one that git may
// reach (`origins::is_origin_address`). `what` begins the refusal.
std::optional<std::string> origin_address_fault(std::string_view what, std::string_view url);

// workflow-type.json: the type's id and name are labels (`model::label_fault`).
std::optional<std::string> workflow_type_label_fault(std::string_view what, std::string_view text);

// A suggested repository's name: one folder name (`model::single_name_fault`), since the
// companion tool clones into it.
std::optional<std::string> repository_name_fault(std::string_view what, std::string_view name);

// A suggested repository's default base, when set: an object id or a plain ref name
// (`model::is_plain_revision`, so never an option) of at most 255 bytes.
inline constexpr std::size_t kMaxDefaultBaseBytes = 255;
std::optional<std::string> default_base_fault(std::string_view what, std::string_view base);

// sync-targets.json: a target's label is shown in Activity and the log, so one line
// of printable text (`model::label_fault`).
std::optional<std::string> target_label_fault(std::string_view label);

// triage-prefs.json: the inbox folder, valid UTF-8 without a control character, at most
// `kMaxInboxBytes` bytes, an absolute path without a "." or ".." component (a relative
// one would name another folder at each launch). The folder's place (a system folder,
// the clone) is the door's to judge.
inline constexpr std::size_t kMaxInboxBytes = 4096;  // PATH_MAX
std::optional<std::string> inbox_fault(std::string_view inbox);

}  // namespace veltrix::field_rules
