#pragma once
// The rules for texts that serve as identifiers in the data folder. Each looks at
// the text as written: nothing is trimmed or folded, and no length is limited.
#include <array>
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

// The agent colours, in the order in which they are shown.
inline constexpr std::array<std::string_view, 8> kAgentColors{"red",    "blue",   "green", "yellow",
                                                              "purple", "orange", "pink",  "cyan"};

// Exactly one of `kAgentColors`, compared byte for byte.
bool is_agent_color(std::string_view text);

}  // namespace veltrix::model
