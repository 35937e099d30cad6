#pragma once
// Reads a YAML text into one composed document with libyaml's event parser, under
// limits that a hostile text cannot get past: a document from a shared repository
// must not exhaust the stack or memory.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/yaml/node.hpp"

namespace veltrix::yaml {

inline constexpr std::size_t kMaxDepth = 128;
inline constexpr std::string_view kRecursionLimitMessage = "recursion limit exceeded";
inline constexpr std::string_view kAliasLimitMessage = "alias expansion limit exceeded";

struct Limits {
  // Collections nested deeper than this fail, aliases counted where they stand.
  std::size_t max_depth = kMaxDepth;
  // The nodes of the expanded document (every alias counted as the nodes it stands
  // for) may be at most this many, and at most `base + factor` times the nodes
  // actually written.
  std::size_t max_expanded_nodes = 1'000'000;
  std::size_t expansion_base = 10'000;
  std::size_t expansion_factor = 100;
};

// Parses `text` (UTF-8) as at most one YAML document. Gives its root node, or null
// when the text holds no document (empty, white space or comments only). Fails with
// the reader's message and position on a syntax or encoding error, on a second
// document, an unknown anchor, or a limit. Duplicate keys are not checked here.
std::expected<NodePtr, std::string> parse_document(std::string_view text,
                                                   const Limits& limits = {});

}  // namespace veltrix::yaml
