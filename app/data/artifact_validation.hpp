#pragma once
// The per-kind validation of an artifact's text that the save, creation, the import
// test, the sync scan and the pull-request checks share: parsing happens only to
// validate.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/artifact_id.hpp"
#include "core/resolve/corpus.hpp"
#include "core/validate/findings.hpp"

namespace veltrix_lib::pr::support {
struct ValidationSnapshot;  // app/data/validation_snapshot.hpp
}

namespace veltrix_lib::commands {

// Parses `text` with the reader of the identity's kind and runs the kind's validator
// against `corpus`: the findings in validation order, or the parser's message. A
// memory never fails to parse.
std::expected<veltrix::validate::Findings, std::string> validate_artifact_text(const veltrix::model::ArtifactId& id,
                                                                               std::string_view text,
                                                                               const veltrix::resolve::Corpus& corpus);

// The import test: a hard finding or a parse failure (a missing field included), the
// same verdict as the sync's refusal of a deployable source.
bool fails_import_test(const veltrix::model::ArtifactId& id, std::string_view text,
                       const veltrix::resolve::Corpus& corpus);

// Whether a deployable source may be installed, validated against an empty corpus:
// none, the first hard finding's message, or the parser's message.
std::optional<std::string> validate_deployable_text(const veltrix::model::ArtifactId& id, std::string_view text);

// The code name of the first hard finding, "ParseError" for a parse failure other
// than a missing field, or none.
std::optional<std::string> first_hard_finding_code(const veltrix::model::ArtifactId& id, std::string_view text,
                                                   const veltrix::resolve::Corpus& corpus);
// The same against the corpus of a snapshot taken under the workspace lock, so that it
// runs without the lock.
std::optional<std::string> first_hard_finding_code(const veltrix::model::ArtifactId& id, std::string_view text,
                                                   const veltrix_lib::pr::support::ValidationSnapshot& snapshot);

}  // namespace veltrix_lib::commands
