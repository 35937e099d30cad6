#pragma once
// Validation of a prompt against the rules of its kind and the corpus it lives in.
#include "core/model/prompt.hpp"
#include "core/resolve/corpus.hpp"
#include "core/validate/embedding.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// The findings of `prompt` (with its blocks), in the order of the checks: slug,
// title, description, tags, category, a body without content, broken
// references, then an embedding cycle or too deep a chain walked from the
// prompt's own blocks. Never fails.
Findings validate_prompt(const model::Prompt& prompt, const resolve::Corpus& corpus);

// The same findings, the embedding check answered from `embeddings` (built from
// `corpus`) where it can: for validating every prompt of one corpus.
Findings validate_prompt(const model::Prompt& prompt, const resolve::Corpus& corpus, const EmbeddingIndex& embeddings);

}  // namespace veltrix::validate
