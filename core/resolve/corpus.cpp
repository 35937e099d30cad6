/*
 * Stores parsed records in four hash maps keyed by slug and derives the reference graph from them
 * on demand. The functions of refs.hpp extract a record's outgoing references; the reverse index
 * and the dependency closure are both built by walking these through `for_each_referring`. The
 * corpus keeps no index of its own, so a caller that holds one gathers `references_of` for the
 * records about to change, changes them, then calls `update_reference_index`. Context key usage is
 * computed separately, from the placeholders in the flows' blocks and inputs.
 */
#include "core/resolve/corpus.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>

#include "core/placeholder.hpp"

namespace veltrix::resolve {
namespace {

using model::ArtifactId;

// The pointer leads into the map's own node: it survives a rehash but not the record's erasure,
// and after a replacement under the same slug it shows the new record.
template <class Map>
const typename Map::mapped_type* find_in(const Map& map, std::string_view slug) {
  auto found = map.find(slug);
  return found == map.end() ? nullptr : &found->second;
}

void add_key_of(std::string_view text, std::set<std::string>& keys) {
  if (auto key = placeholder::single_context_key(text)) keys.insert(std::move(*key));
}

void add_key_of(const std::optional<std::string>& text, std::set<std::string>& keys) {
  // The explicit view picks the overload above; a plain std::string converts to both parameter
  // types, which would make the call ambiguous.
  if (text) add_key_of(std::string_view(*text), keys);
}

// Only the one-text form of a list source can name a context list.
void add_key_of(const std::optional<model::ListSource>& source, std::set<std::string>& keys) {
  if (!source) return;
  if (const auto* text = std::get_if<std::string>(&*source)) add_key_of(std::string_view(*text), keys);
}

// The context keys that one flow uses, each once.
std::set<std::string> keys_used_by(const model::Flow& flow) {
  std::set<std::string> keys;
  for (const auto& block : flow.body) {
    switch (block.type) {
      case model::BlockType::RichText:
        for (const auto& found : placeholder::scan_placeholders(block.payload).unresolved)
          if (found.kind == placeholder::Placeholder::Kind::Context) keys.insert(found.name);
        break;
      case model::BlockType::ContentRef:
      case model::BlockType::SimpleContentRef:
      case model::BlockType::PromptRef:
        add_key_of(std::string_view(block.payload), keys);
        break;
      case model::BlockType::InputRef:
        break;
    }
  }
  for (const auto& input : flow.inputs) {
    if (const auto* select = std::get_if<model::SelectInput>(&input.kind)) {
      add_key_of(select->options, keys);
      add_key_of(select->default_value, keys);
    } else if (const auto* filter = std::get_if<model::XmlFilterInput>(&input.kind)) {
      add_key_of(filter->from, keys);
    } else if (const auto* choice = std::get_if<model::SimpleContentInput>(&input.kind)) {
      add_key_of(choice->from, keys);
      add_key_of(choice->default_value, keys);
    }
  }
  return keys;
}

}  // namespace

void Corpus::insert_content(model::Content content) {
  // The slug is copied before the call because the record that owns it is moved into the map
  // there.
  std::string slug = content.slug;
  contents_.insert_or_assign(std::move(slug), std::move(content));
}
void Corpus::insert_prompt(model::Prompt prompt) {
  std::string slug = prompt.slug;
  prompts_.insert_or_assign(std::move(slug), std::move(prompt));
}
void Corpus::insert_flow(model::Flow flow) {
  std::string slug = flow.slug;
  flows_.insert_or_assign(std::move(slug), std::move(flow));
}
void Corpus::erase(const model::ArtifactId& id) {
  using model::ArtifactId;
  // Slugs are unique only within a kind, so the kind held by `id` picks the map; an id of another
  // kind changes nothing.
  auto drop = [](auto& map, const std::string& slug) {
    if (auto found = map.find(slug); found != map.end()) map.erase(found);
  };
  if (const auto* content = std::get_if<ArtifactId::Content>(&id.value)) drop(contents_, content->slug);
  if (const auto* prompt = std::get_if<ArtifactId::Prompt>(&id.value)) drop(prompts_, prompt->slug);
  if (const auto* flow = std::get_if<ArtifactId::Flow>(&id.value)) drop(flows_, flow->slug);
  if (const auto* context = std::get_if<ArtifactId::Context>(&id.value)) drop(contexts_, context->slug);
}
void Corpus::insert_context(model::Context context) {
  std::string slug = context.slug;
  contexts_.insert_or_assign(std::move(slug), std::move(context));
}

bool Corpus::has_content(std::string_view slug) const { return contents_.contains(slug); }
const model::Context* Corpus::context(std::string_view slug) const { return find_in(contexts_, slug); }
const model::Content* Corpus::content(std::string_view slug) const { return find_in(contents_, slug); }
const model::Prompt* Corpus::prompt(std::string_view slug) const { return find_in(prompts_, slug); }
const model::Flow* Corpus::flow(std::string_view slug) const { return find_in(flows_, slug); }

// Each visit gets a freshly built reference list, so the visitor may move from it. An artifact
// with no references is visited too, with an empty list.
template <class Visit>
void Corpus::for_each_referring(Visit&& visit) const {
  for (const auto& [slug, flow] : flows_) visit(ArtifactId{ArtifactId::Flow{flow.slug}}, flow_references(flow));
  for (const auto& [slug, prompt] : prompts_)
    visit(ArtifactId{ArtifactId::Prompt{prompt.slug}}, prompt_references(prompt));
  for (const auto& [slug, content] : contents_)
    visit(ArtifactId{ArtifactId::Content{content.slug}}, content_references(content));
  for (const auto& [slug, context] : contexts_)
    visit(ArtifactId{ArtifactId::Context{context.slug}}, context_references(context));
}

ReferenceIndex Corpus::build_reference_index() const {
  ReferenceIndex index;
  for_each_referring([&index](const ArtifactId& artifact, std::vector<Reference> references) {
    index_references(index, artifact, std::move(references));
  });
  return index;
}

void Corpus::index_references(ReferenceIndex& index, const ArtifactId& artifact, std::vector<Reference> references) {
  for (auto& reference : references) index[reference.target].push_back({artifact, reference.kind, std::move(reference.site)});
}

std::vector<Reference> Corpus::references_of(const ArtifactId& id) const {
  auto stored = [](const auto& records, std::string_view slug, auto references) {
    const auto found = records.find(slug);
    return found == records.end() ? std::vector<Reference>{} : references(found->second);
  };
  if (const auto* flow = std::get_if<ArtifactId::Flow>(&id.value)) return stored(flows_, flow->slug, flow_references);
  if (const auto* prompt = std::get_if<ArtifactId::Prompt>(&id.value)) {
    return stored(prompts_, prompt->slug, prompt_references);
  }
  if (const auto* content = std::get_if<ArtifactId::Content>(&id.value)) {
    return stored(contents_, content->slug, content_references);
  }
  if (const auto* context = std::get_if<ArtifactId::Context>(&id.value)) {
    return stored(contexts_, context->slug, context_references);
  }
  return {};
}

// Old entries go out first, then the current references come in. Removal matches on the artifact
// alone, so run after adding it would take the new entries too. Say a flow, the sole referrer of
// content `a`, named it twice and now names `b`: the first old reference clears both entries and
// drops `a`, the second finds no `a` and is skipped, and the second pass lists the flow under `b`.
// An artifact must appear in `before` only once, or its references are added twice.
void Corpus::update_reference_index(
    ReferenceIndex& index, const std::vector<std::pair<ArtifactId, std::vector<Reference>>>& before) const {
  for (const auto& [artifact, references] : before) {
    for (const Reference& reference : references) {
      auto found = index.find(reference.target);
      if (found == index.end()) continue;
      std::erase_if(found->second, [&](const Referrer& referrer) { return referrer.artifact == artifact; });
      // A fresh build holds no target without referrers.
      if (found->second.empty()) index.erase(found);
    }
  }
  // A newly added artifact needs an entry in `before` as well, with an empty list, since only the
  // artifacts listed there are read again; an erased one yields nothing here.
  for (const auto& [artifact, unused] : before) {
    for (auto& reference : references_of(artifact)) {
      index[reference.target].push_back({artifact, reference.kind, std::move(reference.site)});
    }
  }
}

const std::vector<Referrer>& Corpus::referrers(const ReferenceIndex& index, const ArtifactId& target) {
  // A shared empty list lets the result be a reference in both cases; a reference into `index`
  // lasts only until that target's entry is erased.
  static const std::vector<Referrer> kNone;
  auto found = index.find(target);
  return found == index.end() ? kNone : found->second;
}

bool Corpus::is_broken(const Reference& reference) const {
  const auto& target = reference.target.value;
  if (const auto* content = std::get_if<ArtifactId::Content>(&target)) return !contents_.contains(content->slug);
  if (const auto* prompt = std::get_if<ArtifactId::Prompt>(&target)) return !prompts_.contains(prompt->slug);
  // The global context is exempt because it may be absent from the map, as when its values file
  // does not exist.
  if (const auto* context = std::get_if<ArtifactId::Context>(&target))
    return context->slug != model::context_scope::kGlobalSlug && !contexts_.contains(context->slug);
  return false;
}

std::unordered_set<ArtifactId> Corpus::dependency_closure(const ArtifactId& start) const {
  std::unordered_map<ArtifactId, std::vector<ArtifactId>> forward;
  for_each_referring([&forward](const ArtifactId& artifact, std::vector<Reference> references) {
    auto& targets = forward[artifact];
    for (auto& reference : references) targets.push_back(std::move(reference.target));
  });

  std::unordered_set<ArtifactId> reached;
  std::deque<ArtifactId> queue{start};
  while (!queue.empty()) {
    ArtifactId current = std::move(queue.front());
    queue.pop_front();
    auto found = forward.find(current);
    // A missing target, or one of a kind that is not stored here, has no entry: it counts as
    // reached but leads no further.
    if (found == forward.end()) continue;
    for (const auto& target : found->second) {
      // With `a` naming `b` and `b` naming `a`, a start at `a` gives just `b`: the start is
      // refused, and a target already in `reached` is not queued again, which ends the walk on
      // cycles.
      if (target == start || !reached.insert(target).second) continue;
      queue.push_back(target);
    }
  }
  return reached;
}

std::map<std::string, std::vector<KeyUser>> Corpus::context_key_usage(std::string_view context_slug) const {
  std::map<std::string, std::vector<KeyUser>> usage;
  for (const auto& [slug, flow] : flows_) {
    if (!flow.context_ref || *flow.context_ref != context_slug) continue;
    // `keys_used_by` returns a set, so a flow is added once per key however often it uses it; the
    // order of flows under a key follows the hash map.
    for (const auto& key : keys_used_by(flow)) usage[key].push_back({flow.slug, flow.title});
  }
  return usage;
}

}  // namespace veltrix::resolve
