/*
 * Fills one list from three checks: two look at the context alone, the last holds its references
 * against the corpus.
 */
#include "core/validate/context.hpp"

#include "core/resolve/refs.hpp"
#include "core/validate/fields.hpp"
#include "core/validate/references.hpp"

namespace veltrix::validate {

Findings validate_context(const model::Context& context, const resolve::Corpus& corpus) {
  Findings findings;
  check_context_slug(findings, context);
  check_category(findings, context.extra);
  check_references(findings, resolve::context_references(context), corpus);
  return findings;
}

}  // namespace veltrix::validate
