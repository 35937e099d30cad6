#pragma once
// Where each deployable file of the data folder lands in a target, per provider layout,
// and the pointer file that stands for a named context's memory in the native layout.
// Every writer, remover and lister of target copies asks `map_for_push`, so a push, a
// withdrawal, the list of synced files and the snapshot keys agree on every path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/provider.hpp"

namespace veltrix_lib::sync {

using veltrix::sync::Provider;

// How a copy's bytes come from its source.
enum class CopyConversion : std::uint8_t { verbatim, codex_agent_toml, antigravity_agent };

struct PushMapping {
  std::string context;                   // the slug ("global" for the built-in context)
  std::filesystem::path target_relative;  // the copy's path below the target root
  std::string relative;                  // the context-relative key, "/"-separated
  CopyConversion conversion = CopyConversion::verbatim;
  friend bool operator==(const PushMapping&, const PushMapping&) = default;
};

// Whether one path component may reach a target: valid UTF-8 without "\", a control
// character (U+0000 to U+001F) or U+007F. Only "/" separates on Linux, so "\" is an
// ordinary name character that another system would read as a separator.
bool is_deployable_component(std::string_view name);

// `parts[from, to)` joined with "/".
std::string join_components(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to);

// The place of the data-relative `key` ("contexts/<slug>/<kind>/...") in `provider`'s
// layout, or none when that layout has none. Only "/" separates; empty and inner "."
// components are dropped. A key that is absolute, starts with ".", holds a ".." or a
// component with "\", a control character or bytes that are not UTF-8 maps nowhere, so
// no such name reaches a target, an exclude file or a log. Touches no file.
std::optional<PushMapping> map_for_push(Provider provider, std::string_view key);

// The 11-byte text of a named context's memory copy in the native layout, and its
// content hash (computed once, thread-safe).
inline constexpr std::string_view kAgentsPointerText = "@AGENTS.md\n";
const std::string& agents_pointer_hash();

// The data-side hash a native copy's snapshot records: the pointer's for a named
// context's memory (`is_context_memory_path`), `source_hash` for every other key.
std::string expected_claude_copy_hash(std::string_view context, std::string_view relative,
                                      std::string_view source_hash);

// True for every key but a named context's memory; for one, whether the file beside
// the copy named AGENTS.md is a regular file (links followed). The pointer copy is
// placed only beside its memory's text.
bool agents_md_sibling_present(std::string_view context, std::string_view relative,
                               const std::filesystem::path& target_root,
                               const std::filesystem::path& target_relative);

// False for every key but a named context's memory; for one, whether `file` is a
// regular file (opened without following a link, non-blocking) whose content hash is
// the pointer's. An unreadable file gives false.
bool is_agents_pointer_copy(std::string_view context, std::string_view relative, const std::filesystem::path& file);

}  // namespace veltrix_lib::sync
