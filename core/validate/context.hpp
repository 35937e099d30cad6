#pragma once
// Validation of a context's values file against the rules of its kind and the
// corpus it lives in.
#include "core/model/context.hpp"
#include "core/resolve/corpus.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// The findings of `context`, in the order of the checks: slug (and the reserved
// "global"), title, description, value keys, category, slug-ref values naming no
// content. Never fails.
Findings validate_context(const model::Context& context, const resolve::Corpus& corpus);

}  // namespace veltrix::validate
