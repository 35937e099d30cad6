/*
 * Serves artifact texts from the workspace held in memory, reads single files straight from the
 * data folder, and converts front matter between the interface's types and the parser's. `load`
 * and `reload_workspace` both go through `follow_data_folder`, which feeds the watcher's changed
 * paths to the workspace or falls back to a rescan. The watcher slot and the workspace each have a
 * lock, taken here one after the other and not nested.
 */
#include "app/commands/artifact_files.hpp"

#include <cerrno>
#include <limits>
#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/data/paths.hpp"
#include "app/watcher/notify.hpp"
#include "core/parser/front_matter_patch.hpp"
#include "core/parser/front_matter_reading.hpp"
#include "platform/file_time.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;

// Matches a context whose own slug is the global one. A skill that belongs to the global context
// is another alternative of the variant, so `get_if` gives null and the answer is false.
bool is_builtin_context(const ArtifactId& id) {
  const auto* context = std::get_if<ArtifactId::Context>(&id.value);
  return context && context->slug == veltrix::model::context_scope::kGlobalSlug;
}

}  // namespace

std::expected<ipc::dto::LoadedArtifact, std::string> load_artifact_text(const veltrix::workspace::Workspace& workspace,
                                                                        const ArtifactId& id) {
  if (is_builtin_context(id)) return ipc::dto::LoadedArtifact{std::string(kBuiltinContextText), 0.0};
  // Asked before the entry lookup, so that a file with undecodable bytes gets the advice to
  // convert it and not the "artifact not found" text.
  if (workspace.is_non_utf8(id)) {
    return std::unexpected(id.relative_path() + " is not valid UTF-8 text; save it as UTF-8 to open it");
  }
  if (const auto* entry = workspace.get_entry(id)) {
    return ipc::dto::LoadedArtifact{entry->text,
                                    static_cast<double>(veltrix::platform::system_time_to_unix_ms(entry->mtime))};
  }
  return std::unexpected("artifact not found: " + veltrix::model::debug_text(id));
}

std::expected<ipc::dto::LoadedArtifact, std::string> load(repository_access::RepositoryGuard, lib::App& app,
                                                          lib::State<ManagedWorkspace> workspace,
                                                          ipc::dto::ArtifactIdDto id) {
  // A failed catch-up leaves the workspace as it was, and the next one checks everything:
  // the text held is still the answer.
  (void)follow_data_folder(app, workspace);
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return load_artifact_text(**held, artifact_id_from_dto(id));
}

std::expected<ipc::dto::pr::WorkingFileDto, std::string> read_working_file_by_path(
    repository_access::RepositoryGuard, lib::State<ManagedWorkspace> workspace, std::string path) {
  std::filesystem::path root;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    root = (*held)->root();
  }
  auto relative = validate_rel(path);
  if (!relative) return std::unexpected(relative.error());
  // Tests the validated form, while the message quotes the path as it was sent. ".git" and
  // ".git/config" are refused; ".gitignore" passes this test, because the prefix includes the
  // slash.
  if (*relative == ".git" || relative->starts_with(".git/")) {
    return std::unexpected("\"" + path + "\" is not a valid relative path");
  }

  auto bytes = data_files::read(root, *relative);
  if (!bytes) {
    if (bytes.error().code == ENOENT) return ipc::dto::pr::WorkingFileDto{std::string(), false, 0, false};
    if (data_files::is_escape(bytes.error())) return std::unexpected(data_files::escape_message(*relative));
    return std::unexpected("read " + (root / *relative).string() + ": " + data_files::error_text(bytes.error().code));
  }
  ipc::dto::pr::WorkingFileDto file;
  file.exists = true;
  // The count is clamped, not wrapped: 5,000,000,000 bytes are reported as 4,294,967,295, where a
  // bare cast would give 705,032,704.
  file.size_bytes = bytes->size() > std::numeric_limits<std::uint32_t>::max()
                        ? std::numeric_limits<std::uint32_t>::max()
                        : static_cast<std::uint32_t>(bytes->size());
  file.is_binary = bytes->find('\0') != std::string::npos || !veltrix::platform::is_valid_utf8(*bytes);
  // Moves the bytes out, so the size and the binary test must be done before this line.
  if (!file.is_binary) file.text = std::move(*bytes);
  return file;
}

std::expected<void, std::string> reload_workspace_locked(veltrix::workspace::Workspace& workspace) {
  if (auto reloaded = workspace.reload(); !reloaded) {
    return std::unexpected("reload workspace: " + reloaded.error().message());
  }
  return {};
}

namespace {

// The paths the watcher of `root` named since the last take, or none when it is not
// running there. Takes only the slot's lock.
std::optional<std::vector<std::string>> watched_changes(lib::App& app, const std::filesystem::path& root) {
  // An empty list and no list differ: an empty one means that the watcher runs on this root and
  // named nothing, while `nullopt` makes the caller rescan.
  auto slot = app.state<watcher::notify::WatcherSlot>();
  if (!slot || root.empty()) return std::nullopt;
  auto held = slot->lock();
  if (!held || !**held || (**held)->root() != root) return std::nullopt;
  return (**held)->take_changed_paths();
}

}  // namespace

std::expected<void, std::string> follow_data_folder(lib::App& app, lib::State<ManagedWorkspace> workspace) {
  std::filesystem::path root;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    root = (*held)->root();
  }
  // Taken before the workspace lock, never under it.
  const std::optional<std::vector<std::string>> changed = watched_changes(app, root);
  std::expected<void, std::string> reloaded;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    veltrix::workspace::Workspace& loaded = **held;
    // The root is compared again because the lock was free between the two blocks, and paths taken
    // for one root say nothing about another. Dropping the taken paths in this branch loses
    // nothing, since the rescan covers the whole root.
    if (!changed || loaded.root() != root || watcher::notify::watch_misses_artifacts(loaded)) {
      reloaded = reload_workspace_locked(loaded);
    } else if (auto read = loaded.reload_paths(*changed); !read) {
      reloaded = std::unexpected("reload workspace: " + read.error().message());
    }
  }
  if (!reloaded) {
    // The taken paths are not in the workspace: the next reload checks everything.
    if (auto slot = app.state<watcher::notify::WatcherSlot>()) {
      // Runs after the block that held the workspace lock has closed, which keeps the two locks
      // apart. With no watcher in the slot there is nothing to mark: `watched_changes` then
      // answers `nullopt`, and the next call rescans anyway.
      if (auto held = slot->lock(); held && **held) (**held)->check_whole_next();
    }
    return std::unexpected(std::move(reloaded.error()));
  }
  return {};
}

std::expected<std::monostate, std::string> reload_workspace(repository_access::RepositoryGuard, lib::App& app,
                                                            lib::State<ManagedWorkspace> workspace) {
  if (auto followed = follow_data_folder(app, workspace); !followed) return std::unexpected(std::move(followed.error()));
  return std::monostate{};
}

std::expected<ipc::dto::FrontMatterReadingDto, std::string> read_front_matter(ipc::dto::ArtifactIdDto id, std::string text) {
  auto reading = veltrix::parser::read_front_matter(artifact_id_from_dto(id).kind(), text);
  // Line numbers narrow from `size_t` by saturating at `UINT32_MAX` instead of wrapping to a
  // small, wrong line.
  auto line = [](std::size_t value) { return static_cast<std::uint32_t>(std::min<std::size_t>(value, UINT32_MAX)); };
  ipc::dto::FrontMatterReadingDto answer{reading.found, {}, std::nullopt, std::move(reading.rewrite)};
  answer.keys.reserve(reading.keys.size());
  for (auto& key : reading.keys) {
    answer.keys.push_back({std::move(key.key), std::move(key.type), std::move(key.text), std::move(key.items),
                           line(key.first_line), line(key.last_line), std::move(key.rewrite)});
  }
  // A refusal travels inside a successful answer, next to whatever keys were read, and its line
  // stays empty when the reader gave none.
  if (reading.refusal) {
    auto& refusal = *reading.refusal;
    answer.refusal = ipc::dto::FrontMatterRefusalDto{std::move(refusal.message), std::nullopt, std::move(refusal.key)};
    if (refusal.line) answer.refusal->line = line(*refusal.line);
  }
  return answer;
}

std::expected<ipc::dto::FrontMatterPatchDto, std::string> patch_front_matter(ipc::dto::ArtifactIdDto id, std::string text,
                                                                             std::vector<ipc::dto::FrontMatterEditDto> edits) {
  std::vector<veltrix::parser::FrontMatterEdit> core_edits;
  core_edits.reserve(edits.size());
  for (auto& edit : edits) {
    veltrix::parser::FrontMatterEdit one{std::move(edit.key), {}};
    // The first field present wins, in the order json, yaml, items, text: an edit with both yaml
    // and text set is written as typed YAML. `json_base` counts only beside json, and with none of
    // the four the value keeps its default.
    if (edit.json) one.value = veltrix::parser::StructuredValue{std::move(*edit.json), std::move(edit.json_base)};
    else if (edit.yaml) one.value = veltrix::parser::TypedYaml{std::move(*edit.yaml)};
    else if (edit.items) one.value = std::move(*edit.items);
    else if (edit.text) one.value = std::move(*edit.text);
    core_edits.push_back(std::move(one));
  }
  auto patched = veltrix::parser::patch_front_matter(artifact_id_from_dto(id).kind(), text, core_edits);
  if (!patched) return std::unexpected(std::move(patched.error()));
  return ipc::dto::FrontMatterPatchDto{std::move(patched->text), std::move(patched->rewrite)};
}

}  // namespace veltrix_lib::commands
