#pragma once
// A memory's file is AGENTS.md since version 2.0 and was CLAUDE.md before, so main or
// an open pull request may still carry a memory under its legacy name. A pull request
// that publishes such a memory deletes the legacy file in the same change; a revert to
// main refuses a memory that main carries only under the legacy name.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/git/result.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::git {
class GitRunner;  // app/git/runner.hpp
}

namespace veltrix_lib::pr::memory_legacy {

// A memory's files on origin/main by repository path: its AGENTS.md and its legacy
// CLAUDE.md, each with its text, or none when main lacks it.
using MainTexts = std::map<std::string, std::optional<std::string>>;

// Memory identities, such as those main carries only under the legacy name.
using MemoryIds = std::set<veltrix::model::ArtifactId>;

inline constexpr std::string_view kLegacyOnlyRefusal =
    "main still carries this memory as CLAUDE.md; it cannot be reverted until main has its AGENTS.md";

// A memory's repository path with its final "AGENTS.md" written "CLAUDE.md"; none for
// every other kind.
std::optional<std::string> legacy_memory_path(const veltrix::model::ArtifactId& id);

// The memory whose legacy file `path` is ("\" read as "/"): contexts/…/memories/…/CLAUDE.md
// whose AGENTS.md classifies as a memory; none for anything else.
std::optional<veltrix::model::ArtifactId> memory_id_from_legacy_path(std::string_view path);

// Both files of the memory `id` on origin/main, read in one batch; none for any other
// kind; git's failure when it cannot answer.
git::GitResult<std::optional<MainTexts>> read_legacy_memory_at_origin_main(const git::GitRunner& git,
                                                           const std::filesystem::path& data_root,
                                                           const veltrix::model::ArtifactId& id);

// `kLegacyOnlyRefusal` when `path`, as the memory's AGENTS.md or as its legacy
// CLAUDE.md, names a memory of `legacy_only`; none otherwise.
std::optional<std::string> ensure_not_legacy_only(const MemoryIds& legacy_only, std::string_view path);

// For the legacy file `path` of a planned change set whose memory's own path is in
// neither `first` nor `second` (the change set's paths): the memory's repository path
// and the content hash of its AGENTS.md on origin/main, when main has one; else none;
// git's failure when it cannot read main.
git::GitResult<std::optional<std::pair<std::string, std::string>>> legacy_memory_pairing(const git::GitRunner& git,
                                                                         const std::filesystem::path& data_root,
                                                                         const std::vector<std::string>& first,
                                                                         const std::vector<std::string>& second,
                                                                         std::string_view path);

}  // namespace veltrix_lib::pr::memory_legacy
