/*
 * Reduces each path's candidates to one per pull request, then either writes a lone candidate
 * straight into the file states or returns the rest as a choice stamped with a hash. The hash is
 * taken after sorting, so the order in which different pull requests were found does not alter a
 * revision.
 */
#include "app/pr/attribution_choices.hpp"

#include <algorithm>
#include <utility>

#include "core/content_hash.hpp"
#include "core/json/writer.hpp"

namespace veltrix_lib::pr::attribution_choices {

std::string attribution_revision(std::string_view token, std::uint64_t session_number, std::string_view path,
                                 const std::vector<AttributionCandidate>& candidates) {
  namespace json = veltrix::json;
  // Written by hand: the keys go in this order, not in the byte order of a value.
  std::string text = "[";
  json::append_string(text, token);
  text += ',';
  json::append_u64(text, session_number);
  text += ',';
  json::append_string(text, path);
  text += ",[";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) text += ',';
    const AttributionCandidate& candidate = candidates[i];
    // Both writers append to the same `text`, so the inner object has to be closed before the
    // outer one takes its next key.
    json::ObjectWriter entry(text);
    json::ObjectWriter pull(entry.key("pull"));
    json::append_u64(pull.key("pr_number"), candidate.pull.pr_number);
    json::append_string(pull.key("title"), candidate.pull.title);
    json::append_string(pull.key("branch"), candidate.pull.branch);
    pull.close();
    std::string& sha = entry.key("last_pushed_sha");
    if (candidate.last_pushed_sha) {
      json::append_string(sha, *candidate.last_pushed_sha);
    } else {
      // A removed file is written as a bare null, which no quoted hash can equal.
      sha += "null";
    }
    entry.close();
  }
  text += "]]";
  return veltrix::file_hash_for_sync(text);
}

AttributionResult build_attribution_choices(CandidatesByPath candidates, pr_state::FilePrStates& files,
                                            std::string_view token, std::uint64_t session_number) {
  AttributionResult result;
  for (auto& [path, found] : candidates) {
    const auto entry = files.find(path);
    if (entry != files.end() && entry->second.pending_pr) continue;
    // The sort must be stable and come before `unique`, which drops only adjacent repeats. Found
    // as 12 (first), 7, 12 (second), the list becomes 7, 12 (first): the earliest find of a number
    // survives.
    std::ranges::stable_sort(found, {}, [](const AttributionCandidate& c) { return c.pull.pr_number; });
    const auto repeats = std::ranges::unique(found, {}, [](const AttributionCandidate& c) { return c.pull.pr_number; });
    found.erase(repeats.begin(), repeats.end());
    if (found.size() == 1) {
      const AttributionCandidate& only = found.front();
      // This also replaces an existing entry that has no pending pull request.
      files.insert_or_assign(path, pr_state::FilePrState{only.pull.pr_number, only.last_pushed_sha, false});
      ++result.attributed[only.pull.pr_number];
    } else if (found.size() > 1) {
      // Computed before `found` is moved into the choice.
      std::string revision = attribution_revision(token, session_number, path, found);
      result.choices.emplace(path, AttributionChoice{std::move(revision), std::move(found)});
    }
  }
  return result;
}

}  // namespace veltrix_lib::pr::attribution_choices
