#pragma once
// The depth-limited tree of element names of a markdown body, and the filter that
// cuts out the elements named by dotted tag paths ("rules", "rules.rule"). Two
// siblings of one name share a path. Nothing here fails: malformed markup ends the
// scan of the text or range it is in, keeping what was complete (see elements.hpp).
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/elements.hpp"

namespace veltrix::xml {

// Top-level elements are depth 1; elements below depth 3 are not in the tree and
// cannot be selected.
inline constexpr std::size_t XML_FILTER_MAX_DEPTH = 3;

// An element with offsets into the whole body and the elements found inside it.
struct XmlSpanNode {
  XmlElementSpan span;
  std::vector<XmlSpanNode> children;
};

// The tree as the interface shows it: names only, document order.
struct XmlTagNode {
  std::string name;
  std::vector<XmlTagNode> children;

  friend bool operator==(const XmlTagNode&, const XmlTagNode&) = default;
};

struct XmlFilterResult {
  std::string text;
  // Requested paths naming no element of the tree, in request order, repeats kept.
  std::vector<std::string> missing;

  friend bool operator==(const XmlFilterResult&, const XmlFilterResult&) = default;
};

using PathSet = std::set<std::string, std::less<>>;

// The top-level elements of `body`'s `range`, scanned as a text of its own, as nodes
// at `depth` with absolute offsets; each node above XML_FILTER_MAX_DEPTH that has an
// inner range gets the nodes of that range as children, one level deeper.
std::vector<XmlSpanNode> child_elements(std::string_view body, ByteRange range,
                                        std::size_t depth);

// The name tree of `body`, down to XML_FILTER_MAX_DEPTH.
std::vector<XmlTagNode> tag_tree(std::string_view body);

// Adds the dotted path of every node of `nodes`, at every level, to `paths`;
// `prefix` is the path of their parent, empty at the top level.
void collect_paths(const std::vector<XmlSpanNode>& nodes, std::string_view prefix,
                   PathSet& paths);

// The emissions of `nodes` for the `requested` paths: a node named exactly is
// emitted whole as written; a node on the way to a requested path is emitted as its
// start tag, a line break, the emissions of its children joined by line breaks, a
// line break and its end tag, when at least one child emitted something; any other
// node gives nothing.
std::vector<std::string> walk_paths(std::string_view body, const std::vector<XmlSpanNode>& nodes,
                                    std::string_view prefix, const PathSet& requested);

// The elements of `body` named by `paths`, top-level emissions joined by "\n\n",
// and the paths that name nothing.
XmlFilterResult filter_by_paths(std::string_view body, const std::vector<std::string>& paths);

}  // namespace veltrix::xml
