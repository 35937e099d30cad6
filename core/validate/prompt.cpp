/*
 * Validates a prompt in two stages that fill one list: a shared helper runs the field, body and
 * reference checks, then each overload appends the embedding check. The overloads differ just in
 * whether that check gets a prebuilt index, so a check added to the helper reaches both.
 */
#include "core/validate/prompt.hpp"

#include "core/resolve/refs.hpp"
#include "core/validate/embedding.hpp"
#include "core/validate/fields.hpp"
#include "core/validate/references.hpp"

namespace veltrix::validate {
namespace {

// Every check before the embedding check.
Findings checked_prompt(const model::Prompt& prompt, const resolve::Corpus& corpus) {
  Findings findings;
  check_slug(findings, prompt.slug);
  require_field(findings, "title", prompt.title);
  require_field(findings, "description", prompt.description);
  check_tags(findings, prompt.tags);
  check_category(findings, prompt.extra);
  check_blocks_have_content(findings, prompt.body);
  check_references(findings, resolve::prompt_references(prompt), corpus);
  return findings;
}

}  // namespace

Findings validate_prompt(const model::Prompt& prompt, const resolve::Corpus& corpus) {
  Findings findings = checked_prompt(prompt, corpus);
  // The walk starts from the blocks passed in, not from whatever the corpus holds under the same
  // slug.
  check_embedding_cycles(findings, model::ArtifactId{model::ArtifactId::Prompt{prompt.slug}}, prompt.body, corpus);
  return findings;
}

Findings validate_prompt(const model::Prompt& prompt, const resolve::Corpus& corpus, const EmbeddingIndex& embeddings) {
  Findings findings = checked_prompt(prompt, corpus);
  check_embedding_cycles(findings, model::ArtifactId{model::ArtifactId::Prompt{prompt.slug}}, prompt.body, corpus,
                         embeddings);
  return findings;
}

}  // namespace veltrix::validate
