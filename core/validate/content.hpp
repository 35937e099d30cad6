#pragma once
// Validation of a content against the rules of its kind and the corpus it lives in.
#include "core/model/content.hpp"
#include "core/resolve/corpus.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// The findings of `content` (with its body), in the order of the checks: slug,
// title, description, tags, category, an empty body, a `context` soft tag naming
// no context. Never fails.
Findings validate_content(const model::Content& content, const resolve::Corpus& corpus);

}  // namespace veltrix::validate
