/*
 * Gives a data folder its standard folders and seed files, then scans it into a workspace.
 * Start-up enters at `load_selected_workspace`, which migrates memories and hands over to
 * `scaffold_and_scan`; that one consults the change journal, scaffolds only without one, runs the
 * caller's hook and loads. The order matters, since each step works on what the previous one left
 * on disk. Scaffolding can be repeated, because existing seeds are kept.
 */
#include "app/data_folder/layout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "app/data_folder/switching.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"

namespace veltrix_lib::data_folder {
namespace {

using veltrix::platform::SystemError;

// `contexts` and `contexts/global` have no entry of their own: they come into being as parents of
// the last four. The seeds placed in them rely on that, so those entries cannot simply be dropped.
constexpr std::array<std::string_view, 7> kFolders = {
    "contents",
    "prompts",
    "flows",
    "contexts/global/skills",
    "contexts/global/commands",
    "contexts/global/agents",
    "contexts/global/memories",
};

// Both views point at string literals, which live as long as the process. `path` is relative to
// the data root.
struct Seed {
  std::string_view path;
  std::string_view text;
};

// In the `.gitattributes` text a later matching line overrides an earlier one, so the general `*`
// rule has to stay above the `*.bat`, `*.cmd` and binary lines.
constexpr std::array<Seed, 6> kSeeds = {{
    {"contents/README.md", "Reusable content fragments, embeddable from prompts and flows via content_ref.\n"},
    {"prompts/README.md", "Block-based prompt compositions, embeddable from flows via prompt_ref.\n"},
    {"flows/README.md", "Block-based prompt flows with declared inputs and context references.\n"},
    {"contexts/README.md",
     "Each context unifies typed values (in `values.yaml`) with its own Claude Code config (skills, commands, "
     "agents, memories). The built-in `global` context holds user-level config; named contexts (e.g., "
     "`brennick`) hold per-project config.\n"},
    {"contexts/global/README.md", "The built-in global context. Auto-synced to ~/.claude/.\n"},
    {".gitattributes",
     "# Normalize line endings: LF in the repository and in working copies, so the\n"
     "# files Veltrix writes (always LF) never phantom-diff against a CRLF checkout.\n"
     "* text=auto eol=lf\n"
     "\n"
     "# Windows shell scripts must stay CRLF.\n"
     "*.bat text eol=crlf\n"
     "*.cmd text eol=crlf\n"
     "\n"
     "# Binary assets (git also auto-detects via `text=auto`; pin the common ones).\n"
     "*.png binary\n"
     "*.ico binary\n"
     "*.icns binary\n"
     "*.jpg binary\n"
     "*.jpeg binary\n"
     "*.gif binary\n"},
}};

// Creates `seed` unless any entry of its name exists. O_EXCL refuses an existing name,
// a link included, without following it.
std::expected<void, SystemError> plant(int root, const Seed& seed) {
  auto file = veltrix::platform::open_beneath(root, seed.path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!file) {
    // An existing entry is success, not failure: a README the user has edited stays as it is, and
    // a second scaffold passes over it.
    if (file.error().code == EEXIST) return {};
    return std::unexpected(std::move(file.error()));
  }
  return veltrix::platform::write_all(file->get(), seed.text, seed.path);
}

}  // namespace

std::expected<void, SystemError> scaffold_data_folder(const std::filesystem::path& root) {
  // Folders and seeds are all resolved from this one descriptor, so they land in the same
  // directory even if the root's path is renamed or relinked meanwhile.
  auto folder = veltrix::platform::open_folder(root);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Folders come before seeds, because opening a seed with O_CREAT creates the file but not its
  // parent folder.
  for (std::string_view path : kFolders) {
    auto made = veltrix::platform::make_folders_beneath(folder->get(), path);
    if (!made) {
      SystemError error = std::move(made.error());
      // A link where a folder belongs is as much not a folder as a file is.
      if (error.code == ELOOP) error.code = ENOTDIR;
      return std::unexpected(std::move(error));
    }
  }
  for (const Seed& seed : kSeeds) {
    if (auto planted = plant(folder->get(), seed); !planted) return planted;
  }
  return {};
}

std::expected<veltrix::workspace::Workspace, std::string> scaffold_and_scan(const std::filesystem::path& selection_file,
                                                                            const std::filesystem::path& root,
                                                                            const BeforeScan& before_scan) {
  // Read before anything is created: a journal that cannot be read ends the load with the folder
  // not scaffolded.
  auto journal = switching::load_outcome_record(selection_file);
  if (!journal) return std::unexpected(std::string(saved_state::failure_message(journal.error())));
  // With a journal the scan takes the clone as it stands, and missing standard folders are not
  // added.
  if (!*journal) {
    if (auto scaffolded = scaffold_data_folder(root); !scaffolded) return std::unexpected(scaffolded.error().message());
  }
  // Stays null without a hook, and `load` is then called with null; a hook may return null as
  // well.
  veltrix::workspace::FolderVisits* visits = nullptr;
  if (before_scan) {
    auto ready = before_scan();
    if (!ready) return std::unexpected(std::move(ready.error()));
    visits = *ready;
  }
  auto loaded = veltrix::workspace::Workspace::load(root, visits);
  if (!loaded) return std::unexpected(loaded.error().message());
  return std::move(*loaded);
}

std::expected<veltrix::workspace::Workspace, std::string> load_selected_workspace(const LoadContext& context,
                                                                                  const std::filesystem::path& folder,
                                                                                  const BeforeScan& before_scan) {
  const std::filesystem::path selection_file = context.profile_folder / selection::kSelectionFile;
  // Runs before the scan so that the workspace is built from the migrated files, and before the
  // journal is read, so a journal does not hold it back. `outcomes` is a reference member, so the
  // caller's vector is replaced although `context` is const, and it keeps the records even when
  // the load then fails.
  context.outcomes = memory_rename::run_migration(folder, context.self_writes);
  return scaffold_and_scan(selection_file, folder, before_scan);
}

}  // namespace veltrix_lib::data_folder
