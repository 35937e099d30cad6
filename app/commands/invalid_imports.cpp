/*
 * Finds artifacts on disk whose text fails the import test, and rewrites a single one on request.
 * The scan lists the context folders, walks them in parallel, classifies each source path, reads
 * the files that count and merges the rows in listing order. list_invalid_imports holds the
 * workspace lock only to copy what it needs and may answer from the cache, whereas
 * fix_import_format keeps the lock from the path check to the end of the save. Both judge with
 * fails_import_test against an empty corpus, so a repaired file meets the same test that flagged
 * it.
 */
#include "app/commands/invalid_imports.hpp"

#include <optional>
#include <utility>
#include <variant>

#include <fcntl.h>

#include "app/commands/save.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/data_folder/boot.hpp"
#include "app/git/answer_cache.hpp"
#include "app/sync/scan.hpp"
#include "app/watcher/notify.hpp"
#include "core/parallel.hpp"
#include "core/parser/markdown.hpp"
#include "core/resolve/corpus.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/folder_entries.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;
using veltrix::model::ArtifactKind;
using ipc::dto::sync::ImportInvalidDto;

constexpr std::string_view kNotFixable = "only skills, commands, agents, and memories can be format-fixed";
constexpr std::string_view kConflict = "the file changed on disk since it was loaded; nothing was written";

// The names of the real folders directly under `contexts`, in listing order; links
// (and anything else that is no folder) are passed over.
std::expected<std::vector<std::string>, std::string> context_folders(const std::filesystem::path& data_root) {
  auto listing_failure = [](int code) { return "read contexts: " + data_files::error_text(code); };
  auto root = veltrix::platform::open_folder(data_root);
  if (!root) return std::unexpected(listing_failure(root.error().code));
  // O_DIRECTORY makes the open fail when `contexts` is something other than a folder. A missing or
  // misplaced `contexts` therefore rejects the scan instead of reading as a data folder with no
  // contexts.
  auto contexts = veltrix::platform::open_beneath(root->get(), "contexts", O_RDONLY | O_DIRECTORY);
  if (!contexts) return std::unexpected(listing_failure(contexts.error().code));
  auto entries = veltrix::platform::list_folder_entries(contexts->get());
  if (!entries) {
    // Only a failure to open the listing gets the "read contexts: " prefix; one met while going
    // through the entries is passed on bare.
    if (entries.error().operation == "opendir") return std::unexpected(listing_failure(entries.error().code));
    return std::unexpected(data_files::error_text(entries.error().code));
  }
  std::vector<std::string> names;
  for (auto& entry : *entries) {
    if (entry.type == veltrix::platform::FolderEntry::Type::folder) names.push_back(std::move(entry.name));
  }
  return names;
}

// A skill is judged by its own SKILL.md alone; its other files are assets. Scan keys
// hold no empty or "." pieces, so comparing the texts compares component by component.
bool is_judged_file(const ArtifactId& artifact, std::string_view data_relative) {
  return artifact.kind() != ArtifactKind::Skill || artifact.relative_path() == data_relative;
}

// The text in its kind's canonical written form: the front matter decoded and written
// again, the body as read. A memory has no front matter and stays as it is.
std::expected<std::string, std::string> canonical_text(const ArtifactId& id, std::string text) {
  // Runs one kind's reader and then its writer, turning the message of whichever step fails into
  // the error. The two error types may differ between kinds, which is why both parameters are
  // generic.
  auto rewritten = [](auto record, auto format) -> std::expected<std::string, std::string> {
    if (!record) return std::unexpected(record.error().message());
    auto written = format(*record);
    if (!written) return std::unexpected(written.error().message());
    return std::move(*written);
  };
  switch (id.kind()) {
    case ArtifactKind::Skill:
      return rewritten(veltrix::read_skill(text), [](const auto& r) { return veltrix::format_skill_frontmatter(r); });
    case ArtifactKind::Command:
      return rewritten(veltrix::read_command(text),
                       [](const auto& r) { return veltrix::format_command_frontmatter(r); });
    case ArtifactKind::Agent:
      return rewritten(veltrix::read_agent(text), [](const auto& r) { return veltrix::format_agent_frontmatter(r); });
    case ArtifactKind::Memory: return text;
    case ArtifactKind::Content:
    case ArtifactKind::Prompt:
    case ArtifactKind::Flow:
    case ArtifactKind::Context: return std::unexpected(std::string(kNotFixable));
  }
  // The switch has no default and each listed kind returns, so control gets here only with a kind
  // that has no case. That would be undefined behaviour: a new ArtifactKind needs its own case
  // above.
  std::unreachable();
}

}  // namespace

std::expected<std::vector<ImportInvalidDto>, std::string> scan_invalid_imports(
    const std::filesystem::path& data_root) {
  // One empty corpus serves the tests of all contexts. The workers reach it by reference, so it is
  // const and declared outside the parallel loop.
  const veltrix::resolve::Corpus empty;
  auto folders = context_folders(data_root);
  if (!folders) return std::unexpected(std::move(folders.error()));
  // One context's rows, or the failure that ends the scan.
  auto scan_context = [&](const std::string& name) -> std::expected<std::vector<ImportInvalidDto>, std::string> {
    std::vector<ImportInvalidDto> rows;
    const std::string slug = veltrix::platform::decode_lossy(name);
    auto scan = sync::scan::scan_context_dir(data_root, slug);
    if (!scan) return std::unexpected(std::move(scan.error()));
    for (const auto& [key, observation] : scan->sources) {
      auto artifact = sync::scan::classify_source_path(slug, key);
      // A path that belongs to no artifact is passed over without being read, so it can neither
      // produce a row nor fail the scan.
      if (!artifact) continue;
      const std::string data_relative = "contexts/" + slug + "/" + key;
      // Decided before the read, so an unreadable asset inside a skill's folder does not reject
      // the whole answer at this step.
      if (!is_judged_file(*artifact, data_relative)) continue;
      auto bytes = data_files::read(data_root, data_relative);
      if (!bytes) return std::unexpected("read imported artifact: " + data_files::error_text(bytes.error().code));
      const bool utf8 = veltrix::platform::is_valid_utf8(*bytes);
      // The order matters: the short circuit keeps bytes that are not UTF-8 away from the import
      // test, and they fall through to become a row.
      if (utf8 && !fails_import_test(*artifact, *bytes, empty)) continue;
      // The validator supplies the reason for readable text. For other bytes it is not called, and
      // the empty reason selects the fixed not-UTF-8 text in the row below.
      std::optional<std::string> reason = utf8 ? validate_deployable_text(*artifact, *bytes) : std::nullopt;
      rows.push_back(ImportInvalidDto{slug, key, artifact_id_to_dto(*artifact),
                                      reason ? std::move(*reason) : std::string(sync::scan::kNotUtf8Source)});
    }
    return rows;
  };
  // The contexts on a few threads (the walk mostly waits on the kernel), the rows and
  // the first failure in listing order.
  std::vector<std::expected<std::vector<ImportInvalidDto>, std::string>> scanned(folders->size());
  // Each call writes only the slot of its own index, and the vector already has its full size, so
  // the workers need no lock and the result does not depend on which finishes first.
  veltrix::for_each_index(folders->size(), 32, [&](std::size_t i) { scanned[i] = scan_context((*folders)[i]); });
  std::vector<ImportInvalidDto> invalid;
  for (auto& rows : scanned) {
    // The first failed slot in listing order decides the error, not the first failure in time:
    // with contexts a, b and c, if c fails early and b later, b's text is returned and a's rows
    // are dropped.
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (ImportInvalidDto& row : *rows) invalid.push_back(std::move(row));
  }
  return invalid;
}

std::expected<std::vector<ImportInvalidDto>, std::string> list_invalid_imports(repository_access::RepositoryGuard,
                                                                             lib::App& app,
                                                                             lib::State<ManagedWorkspace> workspace) {
  std::filesystem::path data_root;
  bool missed = false;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
    // Asked while the lock is held because it looks into the workspace itself; only the resulting
    // flag leaves the block.
    missed = watcher::notify::watch_misses_artifacts(**held);
  }
  // Without a mounted data folder there is nothing to badge.
  if (data_root.empty()) return std::vector<ImportInvalidDto>{};
  if (missed) return scan_invalid_imports(data_root);
  return git::cached_answer(app.state<git::GitAnswerCache>().get(), "invalid_imports", data_root,
                                    [&] { return scan_invalid_imports(data_root); });
}

std::expected<bool, std::string> fix_import_format(repository_access::RepositoryGuard, lib::App& app,
                                                   lib::State<ManagedWorkspace> workspace,
                                                   lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                                   ipc::dto::ArtifactIdDto dto) {
  const ArtifactId id = artifact_id_from_dto(dto);
  // Held until the function returns: `loaded` refers into the guarded workspace, and the read, the
  // rewrite and the save must count as one step for other holders of this lock.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  veltrix::workspace::Workspace& loaded = **held;

  // The identity came from outside: its path is checked before anything is read.
  auto path = id.checked_disk_path(loaded.root());
  if (!path) return std::unexpected(std::move(path.error()));
  const std::string relative = id.relative_path();
  auto bytes = data_files::read(loaded.root(), relative);
  if (!bytes) {
    // Tested first because an escaping path has its own message, without the "read <path>" prefix.
    if (data_files::is_escape(bytes.error())) return std::unexpected(data_files::escape_message(relative));
    return std::unexpected("read " + path->string() + ": " + data_files::error_text(bytes.error().code));
  }
  // Checked ahead of canonical_text, whose readers take text; a memory passes through there
  // without any reader that could object.
  if (!veltrix::platform::is_valid_utf8(*bytes)) {
    return std::unexpected("read " + path->string() + ": stream did not contain valid UTF-8");
  }

  // The bytes are moved out here, so from now on `text` is the only copy; the same string is saved
  // and then tested.
  auto text = canonical_text(id, std::move(*bytes));
  if (!text) return std::unexpected(std::move(text.error()));
  auto saved = save_checked(loaded, *self_writes, id, *text, std::nullopt, std::nullopt);
  if (!saved) return std::unexpected(std::move(saved.error()));

  using Outcome = ipc::dto::SaveOutcome;
  // A missing clone and a conflict become errors, Saved goes on to the test, and any other outcome
  // answers false.
  if (const auto* missing = std::get_if<Outcome::RepoMissing>(&saved->value)) {
    data_folder::boot::mark_boot_recovery(app);
    return std::unexpected(missing->message);
  }
  if (std::holds_alternative<Outcome::Conflict>(saved->value)) return std::unexpected(std::string(kConflict));
  if (!std::holds_alternative<Outcome::Saved>(saved->value)) return false;
  // Judges the text as written, not as it was found. False therefore also covers a save that went
  // through but left the text failing, which a memory can do since its text is not changed.
  return !fails_import_test(id, *text, veltrix::resolve::Corpus{});
}

}  // namespace veltrix_lib::commands
