/*
 * Checks the declared inputs of a flow one after another against their names, their use in the
 * blocks and the rules of their kind. Before the first input, the names used by the blocks and the
 * values of the active context are collected once. Each input then passes through the name check,
 * the check of its kind and the unused check, in that order. Names already seen and XML sources
 * already read carry over from one input to the next, so a single checker must serve the whole
 * flow.
 */
#include "core/validate/flow_inputs.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/model/identifiers.hpp"
#include "core/placeholder.hpp"
#include "core/xml/reader.hpp"
#include "core/xml/tag_tree.hpp"

namespace veltrix::validate {
namespace {

using model::FlowInput;
using placeholder::Placeholder;

// The input names that the flow's blocks use.
std::unordered_set<std::string> referenced_names(const model::Flow& flow) {
  // Owns its strings, because the placeholder names are moved out of a scan result that is gone
  // after the loop.
  std::unordered_set<std::string> names;
  for (const model::FlowBlock& block : flow.body) {
    if (block.type == model::BlockType::InputRef) {
      names.insert(block.payload);
    } else if (block.type == model::BlockType::RichText) {
      for (Placeholder& found : placeholder::scan_placeholders(block.payload).unresolved)
        if (found.kind == Placeholder::Kind::Input) names.insert(std::move(found.name));
    }
    // A condition counts as a use whatever the block's type, so a boolean that only controls
    // visibility is not reported as unused.
    if (block.visible_when) names.insert(block.visible_when->input);
  }
  return names;
}

// What the xml_filter checks need of a source content's body, read once per
// source however many inputs name it.
struct SourceShape {
  xml::PathSet paths;                          // every dotted path the filter can select
  std::unordered_set<std::string_view> names;  // every element name, at any depth
};

// Reads the body twice: once as a tree for the dotted paths, once as a flat run of tags for the
// names. The names are views, so the shape must not outlive the body.
SourceShape shape_of(std::string_view body) {
  SourceShape shape;
  xml::collect_paths(xml::child_elements(body, {0, body.size()}, 1), "", shape.paths);
  xml::XmlReader reader(body);
  while (true) {
    const xml::XmlEvent event = reader.next();
    if (event.kind == xml::XmlEventKind::start_tag || event.kind == xml::XmlEventKind::empty_tag) {
      shape.names.insert(event.name);
    } else if (event.kind == xml::XmlEventKind::end_of_text || event.kind == xml::XmlEventKind::malformed) {
      // Malformed text ends the reading without an error; the names met before that point are
      // kept.
      return shape;
    }
  }
}

// Without a dot `find` gives `npos` and the whole path is returned: "rules.style" gives "rules",
// and "rules" stays "rules".
std::string_view first_segment(std::string_view path) { return path.substr(0, path.find('.')); }

// Must not outlive the flow's corpus, to which it holds a reference and views.
class InputChecker {
 public:
  InputChecker(Findings& findings, const model::Flow& flow, const resolve::Corpus& corpus)
      : findings_(findings), corpus_(corpus), referenced_(referenced_names(flow)) {
    // Null both when the flow names no context and when the corpus lacks it. The map then stays
    // empty, and each context list looked up later counts as missing.
    const model::Context* active = flow.context_ref ? corpus.context(*flow.context_ref) : nullptr;
    if (active == nullptr) return;
    // The first entry of a key decides; later entries of the key never count.
    for (const model::ContextValue& value : active->values) first_values_.try_emplace(value.key, &value);
  }

  void check(const FlowInput& input, std::size_t index) {
    // Set before any check, since `add` stamps this site on the findings it makes.
    site_ = InputSite{input.name, index};
    check_name(input.name);
    std::visit([&](const auto& kind) { check_kind(kind); }, input.kind);
    // An input without a name has already been reported for that, and nothing could refer to it,
    // so it is not called unused as well.
    if (!input.name.empty() && !referenced_.contains(input.name)) {
      add(FindingCode::UnusedInput, "input " + in_quotes(input.name) + " is referenced by no block");
    }
  }

 private:
  void add(FindingCode code, std::string message) { findings_.push_back(make_finding(code, site_, std::move(message))); }

  void check_name(const std::string& name) {
    if (name.empty()) {
      add(FindingCode::InputNameEmpty, "an input name is required");
      return;
    }
    if (!model::is_valid_key(name)) {
      add(FindingCode::InputNameInvalid, "input name " + in_quotes(name) + " must match ^[a-z][a-z0-9_]*$");
    }
    // Invalid names are recorded too: two inputs named "Foo" give two InputNameInvalid findings,
    // and the second also gives InputNameDuplicate.
    if (!declared_.insert(name).second) {
      add(FindingCode::InputNameDuplicate, "input name " + in_quotes(name) + " is declared more than once");
    }
  }

  // The active context's first value for the context list that `text` names, when
  // `text` is a single {{context.X}} placeholder. `named` tells whether it is one.
  const model::ContextValue* context_list(std::string_view text, bool& named) const {
    // A null result has two meanings, which `named` separates: false means that the text is no
    // context placeholder, true that the context has no such key. Callers must test `named` first.
    const std::optional<std::string> key = placeholder::single_context_key(text);
    named = key.has_value();
    if (!key) return nullptr;
    auto found = first_values_.find(*key);
    return found == first_values_.end() ? nullptr : found->second;
  }

  // Overload resolution prefers the non-template versions below when the type matches exactly. A
  // new kind lands here and goes unchecked until it gets its own overload.
  template <class Kind>
  void check_kind(const Kind&) {}  // text, long_text, file and boolean need nothing

  void check_kind(const model::SelectInput& select) {
    if (!select.options) {
      add(FindingCode::SelectNoOptions, "a select input needs at least one option");
      return;
    }
    if (const auto* list = std::get_if<std::vector<std::string>>(&*select.options)) {
      if (list->empty()) add(FindingCode::SelectNoOptions, "a select input needs at least one option");
      return;
    }
    const std::string& text = std::get<std::string>(*select.options);
    bool named = false;
    const model::ContextValue* value = context_list(text, named);
    if (!named) return;
    // A select accepts either sort of list, whereas simple_content below accepts only a list of
    // slug references.
    const bool is_list = value != nullptr && (std::holds_alternative<model::ContextValue::List>(value->value) ||
                                              std::holds_alternative<model::ContextValue::ListOfSlugRef>(value->value));
    if (!is_list) add(FindingCode::SelectContextListBroken, "the context list for " + text + " is missing or not a list");
  }

  void check_kind(const model::SimpleContentInput& choice) {
    if (!choice.from) {
      add(FindingCode::SimpleContentNoSource, "a simple_content input needs a `from` source");
      return;
    }
    if (const auto* list = std::get_if<std::vector<std::string>>(&*choice.from)) {
      if (list->empty()) add(FindingCode::SimpleContentNoSource, "a simple_content input needs at least one slug");
      return;
    }
    const std::string& text = std::get<std::string>(*choice.from);
    bool named = false;
    const model::ContextValue* value = context_list(text, named);
    if (!named) return;
    if (value == nullptr || !std::holds_alternative<model::ContextValue::ListOfSlugRef>(value->value)) {
      add(FindingCode::SimpleContentContextListBroken,
          text + " does not resolve to a list-of-slug-ref on the active context");
    }
  }

  void check_kind(const model::XmlFilterInput& filter) {
    if (!filter.from) {
      add(FindingCode::XmlFilterNoSource, "an xml_filter input needs a `from` source");
      return;
    }
    if (placeholder::is_single_placeholder(*filter.from)) return;  // known only when rendered
    const model::Content* source = corpus_.content(*filter.from);
    if (source == nullptr) {
      add(FindingCode::XmlFilterSourceBroken, "xml_filter source content " + in_quotes(*filter.from) + " not found");
      return;
    }
    // An empty scope is treated like an absent one. With no default either, there is nothing to
    // compare, and the source is not parsed.
    const bool check_scope = filter.scope && !filter.scope->empty();
    if (!filter.default_value && !check_scope) return;
    const SourceShape& shape = shape_for(*source);
    // The paths that the XML filter would report as naming no element.
    if (filter.default_value && !std::ranges::all_of(*filter.default_value, [&](const std::string& path) {
          return shape.paths.contains(path);
        })) {
      // Added once however many paths are missing. An empty default selection passes, since
      // `all_of` is true for no items.
      add(FindingCode::XmlFilterDefaultPartial, "the default tag selection includes paths absent from the source");
    }
    if (check_scope && !scope_is_valid(*filter.scope, filter.default_value, shape)) {
      add(FindingCode::XmlFilterScopeInvalid,
          "the xml_filter scope names groups absent from the source, or its default selects outside the scope");
    }
  }

  const SourceShape& shape_for(const model::Content& source) {
    // Keyed by the content's address, so a second input with the same source reuses the shape.
    // References to map entries survive later insertions, which makes returning one sound.
    auto [entry, first_time] = shapes_.try_emplace(&source);
    if (first_time) entry->second = shape_of(source.body);
    return entry->second;
  }

  // Scope names may match an element at any depth, but a default path is judged by its first
  // segment. With scope "rules", the default "rules.style" passes and "intro.rules" fails, because
  // its first segment is "intro".
  static bool scope_is_valid(const std::vector<std::string>& scope,
                             const std::optional<std::vector<std::string>>& default_paths, const SourceShape& shape) {
    if (!std::ranges::all_of(scope, [&](const std::string& group) { return shape.names.contains(group); }))
      return false;
    if (!default_paths) return true;
    const std::unordered_set<std::string_view> groups(scope.begin(), scope.end());
    return std::ranges::all_of(*default_paths,
                               [&](const std::string& path) { return groups.contains(first_segment(path)); });
  }

  Findings& findings_;
  const resolve::Corpus& corpus_;
  // Keys and values point into the active context held by the corpus; nothing is copied.
  std::unordered_map<std::string_view, const model::ContextValue*> first_values_;
  std::unordered_map<const model::Content*, SourceShape> shapes_;
  std::unordered_set<std::string> referenced_;
  // Grows as inputs are checked, so of two equal names the later one is reported.
  std::unordered_set<std::string> declared_;
  InputSite site_;
};

}  // namespace

void check_flow_inputs(Findings& findings, const model::Flow& flow, const resolve::Corpus& corpus) {
  InputChecker checker(findings, flow, corpus);
  // Goes in declaration order, and the position passed becomes the index in the finding's site.
  for (std::size_t i = 0; i < flow.inputs.size(); ++i) checker.check(flow.inputs[i], i);
}

}  // namespace veltrix::validate
