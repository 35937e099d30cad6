#pragma once
// The artifact file commands: an artifact's text for the editor, a data-folder file by
// path for the diff editor's working side, and a fresh scan of the data folder.
#include <expected>
#include <string>
#include <variant>

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/front_matter.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/save.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "core/model/artifact_id.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands {

// The two lines "slug: global" and "values: []" that the built-in context answers,
// whatever the disk holds.
inline constexpr std::string_view kBuiltinContextText = "slug: global\nvalues: []\n";

// The text and time the workspace holds for `id`: the built-in context's fixed text
// with 0; "<path> is not valid UTF-8 text; save it as UTF-8 to open it"; "artifact not
// found: " and the identity's debug form.
std::expected<ipc::dto::LoadedArtifact, std::string> load_artifact_text(const veltrix::workspace::Workspace& workspace,
                                                                        const veltrix::model::ArtifactId& id);

// The `load` command: `follow_data_folder` first, so that a change made outside shows
// whether or not a page listened to the watcher, then `load_artifact_text` under the
// workspace lock.
std::expected<ipc::dto::LoadedArtifact, std::string> load(repository_access::RepositoryGuard repository, lib::App& app,
                                                          lib::State<ManagedWorkspace> workspace,
                                                          ipc::dto::ArtifactIdDto id);

// Reads any file under the data folder by data-relative path, beneath the root and
// never through a link; the lock is held only to copy the root. A missing file is
// an empty text with `exists` false; a NUL byte or invalid UTF-8 is binary (no text).
// Fails with the `validate_rel` texts (a first segment ".git" is not a valid relative
// path: git's own files can hold credentials), the escape text for a link, or "read
// <path>: <error>".
std::expected<ipc::dto::pr::WorkingFileDto, std::string> read_working_file_by_path(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace, std::string path);

// Rescans the held workspace's root, rereading only what changed since its last scan;
// on failure answers "reload workspace: <error>" and leaves it as it was.
std::expected<void, std::string> reload_workspace_locked(veltrix::workspace::Workspace& workspace);

// Brings the workspace up to the data folder, with the lock held for the whole reload:
// the paths the running watcher of the same root named since the last take
// (`take_changed_paths`), else `reload_workspace_locked`, which also serves when an
// artifact lies in a folder the watcher does not descend into. Fails as
// `reload_workspace_locked` does; the taken paths are then checked again next time.
std::expected<void, std::string> follow_data_folder(lib::App& app, lib::State<ManagedWorkspace> workspace);

// The `reload_workspace` command: `follow_data_folder`.
std::expected<std::monostate, std::string> reload_workspace(repository_access::RepositoryGuard repository,
                                                            lib::App& app, lib::State<ManagedWorkspace> workspace);

// The `read_front_matter` command: the front matter of `text`, an unsaved text of the
// artifact `id`, as the core's reader of its kind reads it. Touches no file.
std::expected<ipc::dto::FrontMatterReadingDto, std::string> read_front_matter(ipc::dto::ArtifactIdDto id, std::string text);

// The `patch_front_matter` command: `text`, an unsaved text of the artifact, with the key
// edits written by the core's one writer of front matter.
std::expected<ipc::dto::FrontMatterPatchDto, std::string> patch_front_matter(ipc::dto::ArtifactIdDto id, std::string text,
                                                                             std::vector<ipc::dto::FrontMatterEditDto> edits);

}  // namespace veltrix_lib::commands
