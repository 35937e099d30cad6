/*
 * Pulls libyaml events one at a time and builds a single tree of shared nodes from them without
 * recursion. Open collections wait as frames on a stack while their finished children lie in one
 * common vector; an end event takes its own children off the tail and hands the collection to
 * place, which gives it to the parent or makes it the root. Anchors map to finished nodes, so an
 * alias reuses a node by pointer. Running counts of written and expanded nodes are checked as the
 * events arrive, so an oversized document stops the run early.
 */
#include "core/yaml/parser.hpp"

#include <yaml.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/yaml/type_error.hpp"

namespace veltrix::yaml {
namespace {

Mark mark_of(const yaml_mark_t& mark) { return Mark{mark.line + 1, mark.column + 1}; }

// Serves anchors as well as tags; a null pointer becomes the empty string, which the composer
// reads as "none".
std::string tag_of(const yaml_char_t* tag) {
  return tag ? std::string(reinterpret_cast<const char*>(tag)) : std::string();
}

ScalarStyle style_of(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

// A node with what the limits need to know of it.
struct Sized {
  NodePtr node;
  std::size_t expanded = 1;  // nodes it stands for
  // A scalar has 0, `[a]` has 1 and `[[a], b]` has 2.
  std::size_t height = 0;    // collections nested in it, itself included
};

// A collection whose end event has not come yet; `expanded` starts at 1 for the collection itself
// and grows as children are placed.
struct Frame {
  std::shared_ptr<Node> node;
  std::string anchor;
  std::size_t first_child = 0;  // where its children start in the composer's `children_`
  std::size_t expanded = 1;
  std::size_t max_child_height = 0;
};

class Composer {
 public:
  // libyaml keeps a pointer into `text` and does not copy it, so the text must outlive run().
  Composer(std::string_view text, const Limits& limits) : limits_(limits) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    // Never guess another encoding from a byte-order mark.
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~Composer() { yaml_parser_delete(&parser_); }
  Composer(const Composer&) = delete;
  Composer& operator=(const Composer&) = delete;

  std::expected<NodePtr, std::string> run() {
    bool in_document = false;
    bool had_document = false;
    while (true) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) return std::unexpected(parser_error());
      auto result = handle(event, in_document, had_document);
      // Read before the delete, which clears the event. handle copies the strings it needs,
      // because the delete frees them too.
      bool done = event.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&event);
      if (!result) return std::unexpected(std::move(result.error()));
      if (done) break;
    }
    return root_;
  }

 private:
  std::expected<void, std::string> handle(const yaml_event_t& event, bool& in_document,
                                          bool& had_document) {
    switch (event.type) {
      case YAML_DOCUMENT_START_EVENT:
        if (had_document)
          return std::unexpected("the text holds more than one YAML document" +
                                 at(mark_of(event.start_mark)));
        in_document = true;
        had_document = true;
        return {};
      case YAML_DOCUMENT_END_EVENT:
        in_document = false;
        return {};
      case YAML_SCALAR_EVENT: {
        auto node = std::make_shared_for_overwrite<Node>();
        node->kind = NodeKind::kScalar;
        node->tag = tag_of(event.data.scalar.tag);
        node->style = style_of(event.data.scalar.style);
        // The explicit length keeps a text with an embedded NUL, such as "a\0b", whole.
        node->text.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                          event.data.scalar.length);
        node->mark = mark_of(event.start_mark);
        node->end = mark_of(event.end_mark);
        if (auto counted = count(1); !counted) return counted;
        return place(Sized{std::move(node), 1, 0}, tag_of(event.data.scalar.anchor));
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // With the default limit the 128th nested collection opens and the 129th fails. This also
        // bounds the depth of recursive walks over the finished tree, such as to_value.
        if (stack_.size() + 1 > limits_.max_depth)
          return std::unexpected(std::string(kRecursionLimitMessage));
        if (auto counted = count(1); !counted) return counted;
        auto node = std::make_shared_for_overwrite<Node>();
        bool sequence = event.type == YAML_SEQUENCE_START_EVENT;
        node->kind = sequence ? NodeKind::kSequence : NodeKind::kMapping;
        node->tag = tag_of(sequence ? event.data.sequence_start.tag : event.data.mapping_start.tag);
        node->mark = mark_of(event.start_mark);
        stack_.push_back(Frame{std::move(node),
                               tag_of(sequence ? event.data.sequence_start.anchor
                                               : event.data.mapping_start.anchor),
                               children_.size(), 1, 0});
        return {};
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // Popped before place runs, so that the top of the stack is then the parent and not this
        // collection.
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        frame.node->end = mark_of(event.end_mark);
        // The children go in at once, so each collection allocates its list once.
        const auto first = children_.begin() + static_cast<std::ptrdiff_t>(frame.first_child);
        if (frame.node->kind == NodeKind::kSequence) {
          frame.node->items.assign(std::make_move_iterator(first), std::make_move_iterator(children_.end()));
        } else {
          frame.node->entries.reserve((children_.size() - frame.first_child) / 2);
          // Children of a mapping alternate key, value, so the loop steps by two.
          for (auto key = first; key != children_.end() && key + 1 != children_.end(); key += 2) {
            frame.node->entries.emplace_back(std::move(*key), std::move(*(key + 1)));
          }
        }
        // Drops the emptied pointers before place pushes the finished collection onto this same
        // vector.
        children_.erase(first, children_.end());
        return place(Sized{std::move(frame.node), frame.expanded, frame.max_child_height + 1}, std::move(frame.anchor));
      }
      case YAML_ALIAS_EVENT: {
        std::string name = tag_of(event.data.alias.anchor);
        auto found = anchors_.find(name);
        // An anchor is registered only once its node is finished, so `&a [*a]` on its own fails
        // here and the tree cannot hold a cycle.
        if (found == anchors_.end())
          return std::unexpected("unknown anchor `" + name + "`" + at(mark_of(event.start_mark)));
        const Sized& target = found->second;
        // The target's height counts from where the alias stands: under 126 open collections, a
        // target of height 3 would reach 129 and is refused at the default limit.
        if (stack_.size() + target.height > limits_.max_depth)
          return std::unexpected(std::string(kRecursionLimitMessage));
        // Only the expanded count grows, not the written one. The target's size already includes
        // the aliases inside it, so nested aliases multiply.
        expanded_ += target.expanded;
        if (auto checked = check_expansion(); !checked) return checked;
        return place(target, {});
      }
      default:
        return {};
    }
  }

  // Counts `n` nodes written in the text.
  std::expected<void, std::string> count(std::size_t n) {
    parsed_ += n;
    expanded_ += n;
    return check_expansion();
  }

  std::expected<void, std::string> check_expansion() const {
    // With the defaults, 100 written nodes allow 10,000 + 100 * 100 = 20,000 expanded ones; from
    // 9,900 written nodes on, the fixed ceiling of 1,000,000 decides.
    std::size_t relative = limits_.expansion_base + limits_.expansion_factor * parsed_;
    if (expanded_ > std::min(limits_.max_expanded_nodes, relative))
      return std::unexpected(std::string(kAliasLimitMessage));
    return {};
  }

  // Hangs a finished node into its parent, or makes it the root.
  // Takes `sized` by value: the node is moved into its place, sparing a count up and down.
  std::expected<void, std::string> place(Sized sized, std::string anchor) {
    // Must copy `sized` before its node is moved out below. A reused anchor name replaces the
    // earlier entry for later aliases, while aliases already placed keep their node.
    if (!anchor.empty()) anchors_.insert_or_assign(std::move(anchor), sized);
    if (stack_.empty()) {
      root_ = std::move(sized.node);
      return {};
    }
    Frame& parent = stack_.back();
    parent.expanded += sized.expanded;
    parent.max_child_height = std::max(parent.max_child_height, sized.height);
    children_.push_back(std::move(sized.node));
    return {};
  }

  std::string parser_error() const {
    if (parser_.error == YAML_MEMORY_ERROR) return "out of memory while reading YAML";
    std::string message = parser_.problem ? parser_.problem : "unknown YAML error";
    // Reader errors concern raw bytes, so they are located by byte offset instead of line and
    // column.
    if (parser_.error == YAML_READER_ERROR) {
      message += " at byte " + std::to_string(parser_.problem_offset);
      return message;
    }
    message += at(mark_of(parser_.problem_mark));
    if (parser_.context) message += ", " + std::string(parser_.context) + at(mark_of(parser_.context_mark));
    return message;
  }

  yaml_parser_t parser_;
  Limits limits_;
  std::vector<Frame> stack_;
  std::vector<NodePtr> children_;  // of the open collections, innermost last
  std::unordered_map<std::string, Sized> anchors_;
  NodePtr root_;
  std::size_t parsed_ = 0;
  std::size_t expanded_ = 0;
};

}  // namespace

// The nodes own copies of their texts, so the result stays valid after the composer and `text` are
// gone.
std::expected<NodePtr, std::string> parse_document(std::string_view text, const Limits& limits) {
  Composer composer(text, limits);
  return composer.run();
}

}  // namespace veltrix::yaml
