#pragma once
// Questions about paths inside the data folder, for the artifact commands and their
// neighbours: an artifact's guarded disk path, relative names from the interface,
// which context a side file belongs to, whether a deployable file is a draft, and a
// memory file's sub-path. They never write.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/memory_meta.hpp"
#include "core/model/artifact_id.hpp"
#include "core/sync/provider.hpp"

namespace veltrix_lib::commands {

// The absolute path of the artifact's file (of its folder for a skill), or "artifact
// path escapes the data folder: " and the relative path unless every component of the
// identity is a single plain name.
std::expected<std::filesystem::path, std::string> artifact_disk_path(const std::filesystem::path& data_root,
                                                                     const veltrix::model::ArtifactId& id);

// A "/"-separated relative name from the interface, checked: "the path is empty";
// "\"<rel>\" must use `/` separators, not `\`"; "\"<rel>\" is not a valid relative
// path" for an empty, "." or ".." segment or one beginning with a letter and ":".
// Answers the name, which joined to a folder stays inside it.
std::expected<std::string, std::string> validate_rel(std::string_view rel);

// The context slug of "contexts/<slug>/<file_name>" (split on "/" only), or none.
std::optional<std::string> context_slug_of_sidecar_path(std::string_view path, std::string_view file_name);

// Whether a deployable file of a context is a draft.
enum class DraftAnswer { absent, draft, present };

// For a context-relative path: a skill's file is a draft when its SKILL.md says so
// (assets included); an agent or command by its own front matter; a memory by its
// entry in memory-meta.yaml. Unreadable or missing files are absent.
DraftAnswer is_draft_context_file(const std::filesystem::path& data_root, std::string_view context_slug,
                                  std::string_view context_relative);

// The sub-path of "memories/[<sub-path>/]AGENTS.md", trailing "/" removed; none for
// any other path.
std::optional<std::string> memory_subpath_of(std::string_view context_relative);

// Where `provider` deploys the file `context_relative` of the context `context_slug`,
// relative to a target's root (the layout of `sync::map_for_push`), or none.
std::optional<std::filesystem::path> target_path_of_context_file(veltrix::sync::Provider provider,
                                                                 std::string_view context_slug,
                                                                 std::string_view context_relative);

// The same in the native Claude Code layout.
std::optional<std::filesystem::path> claude_target_path_of_context_file(std::string_view context_slug,
                                                                        std::string_view context_relative);

// memory-meta.yaml of the data root; missing, unreadable or broken gives no entries.
veltrix::memory_meta::MemoryMeta read_memory_meta(const std::filesystem::path& data_root);

namespace protected_contexts {

// False only for the contexts "global", "brennick" and "kodashops" themselves; every
// artifact inside them is deletable.
bool is_deletable(const veltrix::model::ArtifactId& id);

}  // namespace protected_contexts

}  // namespace veltrix_lib::commands
