#pragma once
// The check of a flow's declared inputs: their names, the fields each type needs,
// the context lists and source contents they name, and inputs no block uses.
#include "core/model/flow.hpp"
#include "core/resolve/corpus.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// Appends the findings of each input in declaration order, every one at the
// input's site: its name, then its type's fields, then `UnusedInput` when no
// block names it (an input_ref, a rich text {{input.X}} or a `visible_when`).
// Context lists are looked up in the flow's `context_ref` context, source
// contents among the corpus's contents. Linear in blocks and inputs; the XML of
// a source content is read only when its default or scope needs checking.
// Never fails.
void check_flow_inputs(Findings& findings, const model::Flow& flow, const resolve::Corpus& corpus);

}  // namespace veltrix::validate
