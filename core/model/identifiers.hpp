#pragma once
// The rules for texts that serve as identifiers in the data folder. Each looks at
// the text as written: nothing is trimmed or folded, and no length is limited.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::model {

// Slugs and the names of skills, commands and agents: not empty; only a-z, 0-9
// and "-", in any position.
bool is_slug_charset(std::string_view text);

// Keys of inputs, context values and placeholders, "^[a-z][a-z0-9_]*$".
bool is_valid_key(std::string_view text);

// Memory sub-paths: empty (the context's root memory), or "/"-separated pieces of
// which none is empty or "..".
bool is_valid_memory_subpath(std::string_view text);

// The longest name from outside that may become a file or folder name: room stays for
// an extension and a temporary sibling's suffix within a file name's 255 bytes.
inline constexpr std::size_t kMaxNewNameBytes = 128;

// The rules for a name that came from outside and is to make something new (a slug, a
// context or category key), answered as the refusal text, none when it passes: the slug
// character set, no leading "-" (it would read as an option), at most
// `kMaxNewNameBytes` bytes. The texts quote the name in its debug form, cut short.
std::optional<std::string> new_name_fault(std::string_view what, std::string_view text);

// The same for a "/"-separated path below a folder (a memory sub-path, a skill asset's
// name), component by component: each one not empty, valid UTF-8 without control
// characters (U+0000 to U+001F, U+007F to U+009F) or "\", not beginning with "-", "."
// (no ".git", no "..") or "~", at most `kMaxNewNameBytes` bytes. The empty path passes.
std::optional<std::string> new_path_fault(std::string_view what, std::string_view text);

// The rules for a free text from outside that is stored or handed on (a folder path, an
// inbox): valid UTF-8, no control character, at most `max_bytes` bytes.
std::optional<std::string> outside_text_fault(std::string_view what, std::string_view text, std::size_t max_bytes);

// The longest display name or label from outside (a target's label, a workflow type's
// name): room for any name a screen shows on one line.
inline constexpr std::size_t kMaxLabelBytes = 256;

// A display name or label that is stored and shown (Activity, the log): an
// `outside_text_fault` of at most `kMaxLabelBytes` bytes.
std::optional<std::string> label_fault(std::string_view what, std::string_view text);

// One folder or repository name from outside: not empty, no "/", and the
// `new_path_fault` rules (no control character, no leading "-", "." or "~", bounded).
std::optional<std::string> single_name_fault(std::string_view what, std::string_view text);

// A folder path from outside must be absolute: a relative one would resolve against the
// process's working folder, another one at each launch. The refusal "<what> <path> is
// not an absolute path", none for a path beginning with "/".
std::optional<std::string> relative_path_fault(std::string_view what, std::string_view path);

// An object id (40 or 64 hex digits) or a plain ref name that git reads as nothing else:
// it begins with a letter or digit (never "-", so never an option), holds only letters,
// digits, ".", "_", "-" and "/", and has no "..", "//", "/.", trailing "/" or "." and no
// component ending in ".lock".
bool is_plain_revision(std::string_view text);

// Whether `text` holds a control character (U+0000 to U+001F, U+007F to U+009F).
bool holds_control_character(std::string_view text);

// The agent colours, in the order in which they are shown.
inline constexpr std::array<std::string_view, 8> kAgentColors{"red",    "blue",   "green", "yellow",
                                                              "purple", "orange", "pink",  "cyan"};

// Exactly one of `kAgentColors`, compared byte for byte.
bool is_agent_color(std::string_view text);

}  // namespace veltrix::model
