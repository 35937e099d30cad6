#pragma once
// The parsed set of the artifacts that can be referred to (contents, prompts, flows,
// contexts), kept by slug, and the reference graph over it: who refers to an
// artifact, whether a reference resolves, what an artifact reaches, and which
// context keys the flows bound to a context use. Lookups are by hash; nothing here
// relies on the order in which the maps enumerate. Pure: no file access, no locks.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/model/artifact_id.hpp"
#include "core/model/content.hpp"
#include "core/model/context.hpp"
#include "core/model/flow.hpp"
#include "core/model/prompt.hpp"
#include "core/resolve/refs.hpp"

namespace veltrix::resolve {

// Target identity to every site that names it: one entry per site, so an artifact
// that names a target twice is listed twice.
using ReferenceIndex = std::unordered_map<model::ArtifactId, std::vector<Referrer>>;

// A flow that uses a context key.
struct KeyUser {
  std::string flow_slug;
  std::string flow_title;
  friend bool operator==(const KeyUser&, const KeyUser&) = default;
};

class Corpus {
 public:
  Corpus() = default;

  // Each stores the record under its slug, replacing a record stored there before.
  void insert_content(model::Content content);
  void insert_prompt(model::Prompt prompt);
  void insert_flow(model::Flow flow);
  void insert_context(model::Context context);
  // Drops the record that `id` names (a content, prompt, flow or context), if stored.
  void erase(const model::ArtifactId& id);

  bool has_content(std::string_view slug) const;
  // The context stored under `slug`, or null. The built-in context is here only
  // when its values file exists and parses.
  const model::Context* context(std::string_view slug) const;
  const model::Content* content(std::string_view slug) const;
  const model::Prompt* prompt(std::string_view slug) const;
  const model::Flow* flow(std::string_view slug) const;

  // Calls `visit(prompt)` for every stored prompt, in no particular order.
  template <class Visit>
  void for_each_prompt(Visit&& visit) const {
    for (const auto& [slug, prompt] : prompts_) visit(prompt);
  }

  // The reverse index: flows, then prompts, contents and contexts, each artifact's
  // references in their own order.
  ReferenceIndex build_reference_index() const;
  // Adds the sites of `references`, which `artifact`'s record makes, to `index`: what
  // `build_reference_index` does for each record, for references gathered elsewhere.
  static void index_references(ReferenceIndex& index, const model::ArtifactId& artifact,
                               std::vector<Reference> references);

  // The references of the record that `id` names (a content, prompt, flow or
  // context), in its own order; none when it is not stored.
  std::vector<Reference> references_of(const model::ArtifactId& id) const;

  // Brings `index`, built from this corpus as it was, up to date after the records of
  // `changed` were erased, replaced or added: `before` holds each one's references as
  // they were (`references_of` before the change). Referrers of a target keep no
  // particular order.
  void update_reference_index(ReferenceIndex& index,
                              const std::vector<std::pair<model::ArtifactId, std::vector<Reference>>>& before) const;

  // The referrers of `target` in `index`, empty when it has none.
  static const std::vector<Referrer>& referrers(const ReferenceIndex& index, const model::ArtifactId& target);

  // True when the target is a content, prompt or named context that is not here. A
  // reference to the context "global" is never broken, nor one to any other kind.
  bool is_broken(const Reference& reference) const;

  // Every identity the start reaches through one or more references, missing
  // targets included, the start itself never (also through a cycle); each once.
  std::unordered_set<model::ArtifactId> dependency_closure(const model::ArtifactId& start) const;

  // For the flows whose `context_ref` is exactly `context_slug` (the soft tag does
  // not count): each {{context.X}} key they use, in byte order, with those flows
  // once each. A key is used by a rich_text placeholder, or by a ref block's slug,
  // a select's text `options` or `default`, an xml_filter's `from` or a
  // simple_content's text `from` or `default` that is a single {{context.X}}.
  std::map<std::string, std::vector<KeyUser>> context_key_usage(std::string_view context_slug) const;

 private:
  struct SlugHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view slug) const noexcept { return std::hash<std::string_view>{}(slug); }
  };
  template <class R>
  using BySlug = std::unordered_map<std::string, R, SlugHash, std::equal_to<>>;

  BySlug<model::Content> contents_;
  BySlug<model::Prompt> prompts_;
  BySlug<model::Flow> flows_;
  BySlug<model::Context> contexts_;

  // Calls `visit(identity, references)` for every artifact, in the index's order.
  template <class Visit>
  void for_each_referring(Visit&& visit) const;
};

}  // namespace veltrix::resolve
