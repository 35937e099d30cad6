#pragma once
// The embedding check: follows the prompt_ref embeddings of a prompt or a flow and
// refuses a prompt that embeds itself, directly or through others, or a chain of
// embeddings deeper than the renderer expands.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/artifact_id.hpp"
#include "core/model/flow_block.hpp"
#include "core/resolve/corpus.hpp"
#include "core/resolve/embed_depth.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// Appends at most one finding for the prompt or flow `id` whose blocks are
// `own_blocks`: `EmbeddingCycle` with the first cycle found depth first (its
// `cycle_path` the slugs, the first repeated at the end), else
// `EmbeddingDepthExceeded` when the deepest chain exceeds
// `resolve::MAX_EMBED_DEPTH`, the depth to which rendering expands.
//
// The walk starts from `own_blocks`, not from the corpus's copy of `id`, so a text
// validated before it is stored is judged as it will be; below that it follows
// the corpus's prompts. A prompt_ref whose slug is a single {{context.X}}
// placeholder is not followed, nor one to a missing prompt. Other kinds give
// nothing. Linear in the embeddings reachable, with no recursion, so any data
// folder is safe to walk. Never fails.
void check_embedding_cycles(Findings& findings, const model::ArtifactId& id,
                            std::span<const model::FlowBlock> own_blocks, const resolve::Corpus& corpus);

// The embeddings of every prompt of one corpus, walked once (as strongly connected
// components) for a pass that validates the whole corpus: each prompt that reaches no
// cycle has the depth of its deepest chain. Holds views of the corpus's slugs and
// blocks, so it is valid only while the corpus is unchanged.
class EmbeddingIndex {
 public:
  explicit EmbeddingIndex(const resolve::Corpus& corpus);

  // The depth of the deepest chain below the stored prompt `slug`, or none when a
  // cycle is reachable from it or it is not stored.
  std::optional<std::size_t> depth(std::string_view slug) const;

 private:
  std::unordered_map<std::string_view, std::size_t> positions_;  // slug to its place in depths_
  std::vector<std::optional<std::size_t>> depths_;
};

// The same findings as the check above; the walk is skipped where `index`, built from
// `corpus`, already knows the answer (no cycle reachable).
void check_embedding_cycles(Findings& findings, const model::ArtifactId& id,
                            std::span<const model::FlowBlock> own_blocks, const resolve::Corpus& corpus,
                            const EmbeddingIndex& index);

}  // namespace veltrix::validate
