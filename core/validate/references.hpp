#pragma once
// The reference check: every outgoing reference of a prompt, flow, content or
// context whose target the corpus does not hold becomes a finding.
#include <vector>

#include "core/resolve/corpus.hpp"
#include "core/resolve/refs.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// Appends one finding per broken reference (`Corpus::is_broken`), in the order of
// `references`: the kind gives the code and severity (contents, prompts and
// context values hard; `context_ref` and soft tags soft), the reference's site the
// finding's site. Never fails.
void check_references(Findings& findings, std::vector<resolve::Reference> references, const resolve::Corpus& corpus);

}  // namespace veltrix::validate
