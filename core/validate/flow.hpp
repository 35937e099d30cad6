#pragma once
// Validation of a flow against the rules of its kind and the corpus it lives in.
#include "core/model/flow.hpp"
#include "core/resolve/corpus.hpp"
#include "core/validate/embedding.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// The findings of `flow`, in the order of the checks: slug, title, description,
// tags, category, a body without content, a missing `context_ref` that the flow
// needs, `visible_when` conditions, the inputs, broken references, input_ref
// blocks and {{input.X}} placeholders naming undeclared inputs, then an embedding
// cycle or too deep a chain walked from the flow's own blocks. Never fails.
Findings validate_flow(const model::Flow& flow, const resolve::Corpus& corpus);

// The same findings, the embedding check answered from `embeddings` (built from
// `corpus`) where it can: for validating every flow of one corpus.
Findings validate_flow(const model::Flow& flow, const resolve::Corpus& corpus, const EmbeddingIndex& embeddings);

}  // namespace veltrix::validate
