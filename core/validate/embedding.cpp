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

}  // namespace

void check_embedding_cycles(Findings& findings, const model::ArtifactId& id,
                            std::span<const model::FlowBlock> own_blocks, const resolve::Corpus& corpus) {
  using Id = model::ArtifactId;
  WalkResult result;
  if (const auto* prompt = std::get_if<Id::Prompt>(&id.value)) {
    result = walk(prompt->slug, true, own_blocks, corpus);
  } else if (const auto* flow = std::get_if<Id::Flow>(&id.value)) {
    result = walk(flow->slug, false, own_blocks, corpus);
  } else {
    return;
  }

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

}  // namespace veltrix::validate
