#include "core/validate/embedding.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/placeholder.hpp"

namespace veltrix::validate {
namespace {

// A slug seen by the walk: a prompt on the current path (at `path_index`), or one
// searched to the end without a cycle with the depth of the deepest chain below
// it, or a missing prompt (depth 0).
struct Seen {
  bool on_path = true;
  std::size_t path_index = 0;
  std::size_t depth = 0;
};

// One prompt (or the flow at the root) whose blocks are being searched.
struct Frame {
  std::span<const model::FlowBlock> blocks;
  Seen* seen = nullptr;  // null only for a flow at the root: a flow is never embedded
  std::size_t next = 0;
  std::size_t depth = 0;  // deepest chain below the blocks searched so far
};

struct WalkResult {
  std::optional<std::vector<std::string>> cycle;
  std::size_t depth = 0;
};

// Depth first over the prompt_ref blocks, in block order. A prompt searched to
// the end without a cycle cannot lead into one from any other path either (a
// cycle it reached would have been found below it), so it is not searched again
// and its depth is reused; a missing prompt is remembered as depth 0. Frames live
// on the heap, so a chain of any length walks.
WalkResult walk(std::string_view root_slug, bool root_on_path, std::span<const model::FlowBlock> root_blocks,
                const resolve::Corpus& corpus) {
  std::unordered_map<std::string_view, Seen> seen;  // nodes stay put, so frames hold pointers
  std::vector<std::string_view> path;
  std::vector<Frame> stack;
  Seen* root = nullptr;
  if (root_on_path) {
    root = &seen.try_emplace(root_slug, Seen{true, 0, 0}).first->second;
    path.push_back(root_slug);
  }
  stack.push_back(Frame{root_blocks, root});

  while (true) {
    Frame& top = stack.back();
    if (top.next == top.blocks.size()) {
      const std::size_t depth = top.depth;
      if (top.seen != nullptr) {
        *top.seen = Seen{false, 0, depth};
        path.pop_back();
      }
      stack.pop_back();
      if (stack.empty()) return WalkResult{std::nullopt, depth};
      Frame& parent = stack.back();
      parent.depth = std::max(parent.depth, depth + 1);
      continue;
    }
    const model::FlowBlock& block = top.blocks[top.next++];
    if (block.type != model::BlockType::PromptRef || placeholder::is_single_placeholder(block.payload)) continue;
    const std::string_view slug = block.payload;
    auto [entry, first_time] = seen.try_emplace(slug, Seen{false, 0, 0});
    Seen& state = entry->second;
    if (!first_time) {
      if (state.on_path) {
        std::vector<std::string> cycle(path.begin() + static_cast<std::ptrdiff_t>(state.path_index), path.end());
        cycle.emplace_back(slug);
        return WalkResult{std::move(cycle), 0};
      }
      top.depth = std::max(top.depth, state.depth + 1);
      continue;
    }
    const model::Prompt* prompt = corpus.prompt(slug);
    if (prompt == nullptr) {
      top.depth = std::max<std::size_t>(top.depth, 1);
      continue;
    }
    state = Seen{true, path.size(), 0};
    path.push_back(slug);
    stack.push_back(Frame{prompt->body, &state});  // `top` is not used past this point
  }
}

std::string joined(const std::vector<std::string>& slugs, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < slugs.size(); ++i) {
    if (i > 0) text += separator;
    text += slugs[i];
  }
  return text;
}

void add_finding(Findings& findings, WalkResult result) {
  if (result.cycle) {
    Finding finding = make_finding(FindingCode::EmbeddingCycle, ArtifactSite{},
                                   "embedding cycle: " + joined(*result.cycle, " \u2192 ") +
                                       " \u2190 cycle closes here.");
    finding.cycle_path = std::move(result.cycle);
    findings.push_back(std::move(finding));
  } else if (result.depth > resolve::MAX_EMBED_DEPTH) {
    findings.push_back(make_finding(FindingCode::EmbeddingDepthExceeded, ArtifactSite{},
                                    "embedding expansion exceeded depth " + std::to_string(resolve::MAX_EMBED_DEPTH) +
                                        " \u2014 not a cycle, but unusually deep"));
  }
}

bool is_followed(const model::FlowBlock& block) {
  return block.type == model::BlockType::PromptRef && !placeholder::is_single_placeholder(block.payload);
}

// The depth of the deepest chain below `blocks` from the index, or none where a
// followed prompt is not known to reach no cycle.
std::optional<std::size_t> indexed_depth(std::span<const model::FlowBlock> blocks, const resolve::Corpus& corpus,
                                         const EmbeddingIndex& index) {
  std::size_t depth = 0;
  for (const model::FlowBlock& block : blocks) {
    if (!is_followed(block)) continue;
    if (corpus.prompt(block.payload) == nullptr) {
      depth = std::max<std::size_t>(depth, 1);
      continue;
    }
    const std::optional<std::size_t> below = index.depth(block.payload);
    if (!below) return std::nullopt;
    depth = std::max(depth, *below + 1);
  }
  return depth;
}

// One prompt of the index's graph: its followed embeddings of stored prompts, and
// whether it embeds a missing one.
struct Node {
  std::string_view slug;
  std::vector<std::size_t> next;
  bool embeds_missing = false;
  bool embeds_itself = false;
  std::size_t order = 0;  // 0: not visited yet; else the visit number
  std::size_t low = 0;
  bool on_stack = false;
  std::optional<std::size_t> depth;
};

}  // namespace

EmbeddingIndex::EmbeddingIndex(const resolve::Corpus& corpus) {
  std::vector<Node> nodes;
  std::vector<std::span<const model::FlowBlock>> bodies;
  std::unordered_map<std::string_view, std::size_t>& by_slug = positions_;
  std::size_t count = 0;
  corpus.for_each_prompt([&](const model::Prompt&) { ++count; });
  nodes.reserve(count);
  bodies.reserve(count);
  by_slug.reserve(count);
  corpus.for_each_prompt([&](const model::Prompt& prompt) {
    by_slug.emplace(prompt.slug, nodes.size());
    nodes.emplace_back().slug = prompt.slug;
    bodies.emplace_back(prompt.body);
  });
  for (std::size_t v = 0; v < nodes.size(); ++v) {
    for (const model::FlowBlock& block : bodies[v]) {
      if (!is_followed(block)) continue;
      auto found = by_slug.find(block.payload);
      if (found == by_slug.end()) {
        nodes[v].embeds_missing = true;
      } else if (found->second == v) {
        nodes[v].embeds_itself = true;
      } else {
        nodes[v].next.push_back(found->second);
      }
    }
  }

  // Tarjan's components without recursion: a component is closed after every
  // component it reaches, so its successors' depths are known when it closes.
  std::size_t visits = 0;
  std::vector<std::size_t> stack;
  std::vector<std::pair<std::size_t, std::size_t>> calls;  // node, next edge
  auto visit = [&](std::size_t v) {
    nodes[v].order = nodes[v].low = ++visits;
    nodes[v].on_stack = true;
    stack.push_back(v);
    calls.emplace_back(v, 0);
  };
  for (std::size_t root = 0; root < nodes.size(); ++root) {
    if (nodes[root].order != 0) continue;
    visit(root);
    while (!calls.empty()) {
      const std::size_t v = calls.back().first;
      if (calls.back().second < nodes[v].next.size()) {
        const std::size_t w = nodes[v].next[calls.back().second++];
        if (nodes[w].order == 0) {
          visit(w);
        } else if (nodes[w].on_stack) {
          nodes[v].low = std::min(nodes[v].low, nodes[w].order);
        }
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) {
        Node& caller = nodes[calls.back().first];
        caller.low = std::min(caller.low, nodes[v].low);
      }
      if (nodes[v].low != nodes[v].order) continue;
      const bool single = stack.back() == v;
      if (single) {
        stack.pop_back();
        Node& node = nodes[v];
        node.on_stack = false;
        if (node.embeds_itself) continue;  // a cycle: no depth
        std::size_t depth = node.embeds_missing ? 1 : 0;
        bool reaches_cycle = false;
        for (std::size_t w : node.next) {
          if (!nodes[w].depth) {
            reaches_cycle = true;
            break;
          }
          depth = std::max(depth, *nodes[w].depth + 1);
        }
        if (!reaches_cycle) node.depth = depth;
        continue;
      }
      // Several prompts embedding each other: every one of them is on a cycle.
      while (true) {
        const std::size_t w = stack.back();
        stack.pop_back();
        nodes[w].on_stack = false;
        if (w == v) break;
      }
    }
  }
  depths_.reserve(nodes.size());
  for (const Node& node : nodes) depths_.push_back(node.depth);
}

std::optional<std::size_t> EmbeddingIndex::depth(std::string_view slug) const {
  auto found = positions_.find(slug);
  return found == positions_.end() ? std::nullopt : depths_[found->second];
}

void check_embedding_cycles(Findings& findings, const model::ArtifactId& id,
                            std::span<const model::FlowBlock> own_blocks, const resolve::Corpus& corpus) {
  using Id = model::ArtifactId;
  if (const auto* prompt = std::get_if<Id::Prompt>(&id.value)) {
    add_finding(findings, walk(prompt->slug, true, own_blocks, corpus));
  } else if (const auto* flow = std::get_if<Id::Flow>(&id.value)) {
    add_finding(findings, walk(flow->slug, false, own_blocks, corpus));
  }
}

void check_embedding_cycles(Findings& findings, const model::ArtifactId& id,
                            std::span<const model::FlowBlock> own_blocks, const resolve::Corpus& corpus,
                            const EmbeddingIndex& index) {
  using Id = model::ArtifactId;
  std::optional<std::size_t> depth;
  if (const auto* prompt = std::get_if<Id::Prompt>(&id.value)) {
    // The index knows the stored prompt's blocks only.
    const model::Prompt* stored = corpus.prompt(prompt->slug);
    if (stored != nullptr && stored->body.data() == own_blocks.data() && stored->body.size() == own_blocks.size()) {
      depth = index.depth(prompt->slug);
    }
  } else if (std::holds_alternative<Id::Flow>(id.value)) {
    depth = indexed_depth(own_blocks, corpus, index);
  } else {
    return;
  }
  if (!depth) {
    check_embedding_cycles(findings, id, own_blocks, corpus);
    return;
  }
  add_finding(findings, WalkResult{std::nullopt, *depth});
}

}  // namespace veltrix::validate
