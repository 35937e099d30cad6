#pragma once
// The recovery of lost attributions at the end of a refresh: a file of the user's open
// pull requests that no local entry attributes is attributed at once when one pull
// request alone carries it, and otherwise left as a choice the user makes, marked with
// a revision that changes whenever the mount, the session or a candidate changes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/pr_attribution.hpp"
#include "app/pr/pr_state.hpp"

namespace veltrix_lib::pr::attribution_choices {

// One pull request that carries a path, with the content hash of the file on its
// branch (none when the pull request removes it).
struct AttributionCandidate {
  ipc::dto::pr_attribution::PrAttributionCandidateDto pull;
  std::optional<std::string> last_pushed_sha;
  friend bool operator==(const AttributionCandidate&, const AttributionCandidate&) = default;
};

// The open choice for one path: candidates in ascending number, one per number.
struct AttributionChoice {
  std::string revision;
  std::vector<AttributionCandidate> candidates;
  friend bool operator==(const AttributionChoice&, const AttributionChoice&) = default;
};

// Data-relative path to its candidates, in the order they were found.
using CandidatesByPath = std::map<std::string, std::vector<AttributionCandidate>>;
using ChoicesByPath = std::map<std::string, AttributionChoice>;

struct AttributionResult {
  ChoicesByPath choices;
  std::map<std::uint32_t, std::uint32_t> attributed;  // pull-request number to files attributed now
};

// For every path of `candidates` without a pending pull request in `files`: one
// candidate number attributes it in `files` ({number, its hash, no conflict}); two or
// more make a choice. `token` is the repository-context token, `session_number` the
// session epoch. Never fails.
AttributionResult build_attribution_choices(CandidatesByPath candidates, pr_state::FilePrStates& files,
                                            std::string_view token, std::uint64_t session_number);

// The file hash of the compact JSON array [token, session number, path, candidates as
// {"pull":{"pr_number","title","branch"},"last_pushed_sha":hash or null}].
std::string attribution_revision(std::string_view token, std::uint64_t session_number, std::string_view path,
                                 const std::vector<AttributionCandidate>& candidates);

}  // namespace veltrix_lib::pr::attribution_choices
