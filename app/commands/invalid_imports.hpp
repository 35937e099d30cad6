#pragma once
// Deployables that reached the data folder without the editor's save (a pull, a hand
// copy): the scan behind the interface's import-invalid badges, rebuilt from the disk
// because no live event announces them, and the one-click rewrite of one such file
// into the canonical format.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/sync.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands {

// Every skill (its SKILL.md only), command, agent and memory under `<data_root>/contexts`
// whose text fails the import test, or whose bytes are not UTF-8. Contexts come in the
// order their folder lists them, files within one in byte order of their path. Links are
// never followed. Any read failure rejects the whole answer: "read contexts: <error>",
// a listing entry's bare error, the context scan's text, or "read imported artifact:
// <error>". Reads only; takes no lock.
std::expected<std::vector<ipc::dto::sync::ImportInvalidDto>, std::string> scan_invalid_imports(
    const std::filesystem::path& data_root);

// `scan_invalid_imports` of the mounted data folder, whose root is copied under the
// workspace lock ("workspace lock poisoned") and scanned without it; an empty list
// when no data folder is mounted. A scan's answer is kept in the application's git
// answers while the folder does not change (`git::GitAnswerCache`), unless the
// watcher misses changes of an artifact there.
std::expected<std::vector<ipc::dto::sync::ImportInvalidDto>, std::string> list_invalid_imports(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);

// Rewrites the skill, command or agent `id` with its kind's reader and writer (a memory
// keeps its text) and saves the result through the save core with no editor baseline,
// all under the workspace lock. Answers whether the saved text passes the import test;
// false when the save refused it for a parse or validation failure, so nothing was
// written. Fails with "workspace lock poisoned", the escape text, "read <path>: <error>",
// "only skills, commands, agents, and memories can be format-fixed", the reader's or
// writer's text, the save core's text, "the file changed on disk since it was loaded;
// nothing was written", or the missing-clone text (which also marks the boot for
// recovery, as `save` does).
std::expected<bool, std::string> fix_import_format(repository_access::RepositoryGuard repository, lib::App& app,
                                                   lib::State<ManagedWorkspace> workspace,
                                                   lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                                   ipc::dto::ArtifactIdDto id);

}  // namespace veltrix_lib::commands
