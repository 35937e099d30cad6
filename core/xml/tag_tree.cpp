/*
 * Builds a tree of elements with offsets into the body, then derives names, dotted paths or
 * filtered text from it. `filter_by_paths` scans the body once, collects the paths present to find
 * the missing ones, and walks the same tree to cut the text. The recursive steps all form paths
 * through the tree's parent names, so a path tested in the walk equals the one collected. Offsets
 * must be absolute, because the walk slices the original body at every level.
 */
#include "core/xml/tag_tree.hpp"

namespace veltrix::xml {
namespace {

std::string child_path(std::string_view prefix, std::string_view name) {
  std::string path;
  if (!prefix.empty()) {
    path.append(prefix);
    path.push_back('.');
  }
  path.append(name);
  return path;
}

// True when some requested path lies below `path`, i.e. begins with `path` + ".".
bool leads_below(const PathSet& requested, const std::string& path) {
  // The dot keeps "rules" from matching "rules2.x". Strings sharing a prefix are adjacent in the
  // sorted set, so looking at the first entry not less than the prefix is enough.
  const std::string below = path + ".";
  const auto it = requested.lower_bound(below);
  return it != requested.end() && it->starts_with(below);
}

std::vector<XmlTagNode> names_of(const std::vector<XmlSpanNode>& nodes) {
  std::vector<XmlTagNode> names;
  names.reserve(nodes.size());
  for (const XmlSpanNode& node : nodes) names.push_back({node.span.name, names_of(node.children)});
  return names;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

std::string_view slice(std::string_view body, std::size_t from, std::size_t to) {
  return body.substr(from, to - from);
}

}  // namespace

std::vector<XmlSpanNode> child_elements(std::string_view body, ByteRange range,
                                        std::size_t depth) {
  std::vector<XmlSpanNode> nodes;
  for (XmlElementSpan span : top_level_elements(slice(body, range.start, range.end))) {
    // The scan saw a slice, so its offsets count from `range.start`. In "ab<r><i/></r>" the inner
    // range starts at 5, and i, found at 0 to 4, becomes 5 to 9.
    span.start += range.start;
    span.end += range.start;
    if (span.inner) {
      span.inner->start += range.start;
      span.inner->end += range.start;
    }
    XmlSpanNode node{std::move(span), {}};
    // Elements at depth 3 still become nodes but get no children, which also bounds the recursion.
    if (depth < XML_FILTER_MAX_DEPTH && node.span.inner) {
      node.children = child_elements(body, *node.span.inner, depth + 1);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::vector<XmlTagNode> tag_tree(std::string_view body) {
  return names_of(child_elements(body, {0, body.size()}, 1));
}

void collect_paths(const std::vector<XmlSpanNode>& nodes, std::string_view prefix,
                   PathSet& paths) {
  for (const XmlSpanNode& node : nodes) {
    std::string path = child_path(prefix, node.span.name);
    // Runs before the insert because the children need `path` as their prefix and the insert moves
    // it away.
    collect_paths(node.children, path, paths);
    paths.insert(std::move(path));
  }
}

std::vector<std::string> walk_paths(std::string_view body, const std::vector<XmlSpanNode>& nodes,
                                    std::string_view prefix, const PathSet& requested) {
  std::vector<std::string> emitted;
  for (const XmlSpanNode& node : nodes) {
    const XmlElementSpan& span = node.span;
    const std::string path = child_path(prefix, span.name);
    if (requested.contains(path)) {
      emitted.emplace_back(slice(body, span.start, span.end));
      // The whole element already holds its descendants, so requesting both "rules" and
      // "rules.rule" does not emit the inner one twice.
      continue;
    }
    if (!leads_below(requested, path)) continue;
    const std::vector<std::string> children = walk_paths(body, node.children, path, requested);
    // A requested path may exist under a sibling of the same name and not here; such a node leaves
    // no empty shell.
    if (!span.inner || children.empty()) continue;
    // Keeps the start tag with its attributes but drops prose and unrequested children. For "r.i",
    // "<r>x<i>1</i>y</r>" becomes the start tag, the i element and the end tag on three lines.
    std::string text(slice(body, span.start, span.inner->start));
    text.push_back('\n');
    text.append(join(children, "\n"));
    text.push_back('\n');
    text.append(slice(body, span.inner->end, span.end));
    emitted.push_back(std::move(text));
  }
  return emitted;
}

XmlFilterResult filter_by_paths(std::string_view body, const std::vector<std::string>& paths) {
  const std::vector<XmlSpanNode> tree = child_elements(body, {0, body.size()}, 1);
  PathSet present;
  collect_paths(tree, "", present);

  XmlFilterResult result;
  for (const std::string& path : paths) {
    if (!present.contains(path)) result.missing.push_back(path);
  }
  // The set merges repeated requests, and the output follows document order, not the order of
  // `paths`.
  const PathSet requested(paths.begin(), paths.end());
  result.text = join(walk_paths(body, tree, "", requested), "\n\n");
  return result;
}

}  // namespace veltrix::xml
