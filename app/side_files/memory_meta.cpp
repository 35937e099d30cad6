/*
 * Reads, saves and edits the memory metadata sidecar, and distributes memories again when their
 * draft flag flips. The interface saves through `guarded_save` under an expected hash, while the
 * hooks for new, deleted and renamed memories read the file, change the document and write it back
 * without one. Both routes end in `write_memory_meta`. `save_memory_meta` has to collect the draft
 * flags before it saves, because afterwards the old ones are gone from the disk. The pull-request
 * functions share one check for a file too broken to push.
 */
#include "app/side_files/memory_meta.hpp"

#include <algorithm>

#include <sys/stat.h>

#include "app/side_files/status.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/repository/access.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/scan.hpp"
#include "app/data/data_files.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::commands::memory_meta {
namespace {

using veltrix::memory_meta::MemoryMeta;
using veltrix::memory_meta::MemoryMetaEntry;
using veltrix::memory_meta::kFileName;

constexpr std::string_view kPushRefusal =
    "The memory metadata sidecar has conflict markers or does not validate — resolve it before pushing.";

std::filesystem::path file_path(const std::filesystem::path& data_root) { return data_root / kFileName; }

// The file for a hook: none when absent. `parse_failure` makes the text of a file
// that does not parse from its display text.
template <class ParseFailure>
std::expected<std::optional<MemoryMeta>, std::string> read_for_hook(const std::filesystem::path& data_root,
                                                                    ParseFailure parse_failure) {
  auto current = side_files::read_current(data_root, kFileName);
  if (!current) return std::unexpected(std::move(current.error()));
  if (!*current) return std::nullopt;
  auto document = veltrix::memory_meta::parse_memory_meta((*current)->text);
  // A broken file is an error here, not an empty document: a hook that went on with an empty one
  // would write it back and lose the rows already there.
  if (!document) return std::unexpected(parse_failure(document.error().message()));
  return std::move(*document);
}

// The shared part of the delete and rename hooks: `change` edits the document and
// says whether it changed anything.
template <class Change>
std::expected<void, std::string> edit_for_hook(const std::filesystem::path& data_root,
                                               fs::self_writes::RecentSelfWrites& self_writes, Change change) {
  // With no data folder bound there is nothing to edit, so deleting and renaming succeed.
  // `record_new_memory` differs: its precondition fails on the same empty root.
  if (data_root.empty()) return {};
  auto document = read_for_hook(data_root, [](std::string message) { return message; });
  if (!document) return std::unexpected(std::move(document.error()));
  // `change` runs only on a document that exists, and its false skips the write. A hook that
  // matches no row therefore neither creates the file nor rewrites it.
  if (!*document || !change(**document)) return {};
  auto written = write_memory_meta(data_root, self_writes, **document);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

// The submitted rows decide content and order, so a previous entry without a row disappears. The
// rows carry no `extra` keys, which is why these are copied over from the previous document, at
// the top level and per entry.
MemoryMeta rebuilt(const std::vector<MemoryMetaEntryDto>& entries, const std::optional<MemoryMeta>& previous) {
  MemoryMeta document;
  if (previous) document.extra = previous->extra;
  document.memories.reserve(entries.size());
  for (const MemoryMetaEntryDto& row : entries) {
    MemoryMetaEntry entry{row.context, row.subpath, row.category, row.featured, row.draft, {}};
    if (previous) {
      // The lookup uses context and sub-path together, so a row whose context or sub-path was
      // changed finds no predecessor under its new identity and starts with an empty `extra`.
      if (const auto* before = veltrix::memory_meta::find_entry(*previous, row.context, row.subpath)) {
        entry.extra = before->extra;
      }
    }
    document.memories.push_back(std::move(entry));
  }
  return document;
}

// The memory file of a flipped memory inside its context.
std::string memory_file(const std::string& subpath) {
  // An empty sub-path is the context's root memory, "memories/AGENTS.md"; "api" gives
  // "memories/api/AGENTS.md". The separate case avoids a doubled slash.
  return subpath.empty() ? "memories/AGENTS.md" : "memories/" + subpath + "/AGENTS.md";
}

// Pushes each memory that maps to a deployable whose identity stays inside the data
// folder: the old half of a flip comes from a file that reading never validates.
void push_flipped(lib::App& app, const std::filesystem::path& data_root, const std::vector<MemoryIdentity>& flipped) {
  auto runtime = app.state<sync::ManagedSyncRuntime>();
  // Without a sync runtime nothing is distributed; the metadata file has already been saved by
  // then.
  if (!runtime) return;
  for (const auto& [context, subpath] : flipped) {
    auto artifact = sync::scan::classify_source_path(context, memory_file(subpath));
    // An identity that can't be classified or has no checked path is skipped, and the remaining
    // ones still get their push. The result of each push is dropped, so one failure doesn't stop
    // the loop either.
    if (!artifact || !artifact->checked_disk_path(data_root)) continue;
    (void)sync::apply::push_file(app, *runtime, data_root, *artifact, artifact->relative_path());
  }
}

// Whether the memory (context, sub-path) has its file beneath the root: AGENTS.md, or
// the legacy CLAUDE.md not migrated yet, a regular file reached through no link.
bool names_a_memory(const std::filesystem::path& data_root, const MemoryMetaEntry& entry) {
  auto artifact = sync::scan::classify_source_path(entry.context, memory_file(entry.subpath));
  if (!artifact) return false;
  std::string relative = artifact->relative_path();
  if (data_files::is_regular_file(data_root, relative)) return true;
  // Swaps the last nine characters, the length of "AGENTS.md", for the legacy name in the same
  // folder. This relies on the relative path ending in the file name that `memory_file` put there.
  relative.replace(relative.size() - std::string_view("AGENTS.md").size(), std::string::npos, "CLAUDE.md");
  return data_files::is_regular_file(data_root, relative);
}

// The page keeps the rows of memories deleted meanwhile and sends them back: they are
// left out of the file rather than refusing the save.
MemoryMeta without_missing_memories(const std::filesystem::path& data_root, MemoryMeta document) {
  // Works on its own copy of the document, so the one that `guarded_save` built and validated
  // stays as it was.
  std::erase_if(document.memories, [&](const MemoryMetaEntry& entry) {
    if (names_a_memory(data_root, entry)) return false;
    veltrix::platform::log_info("veltrix_lib::commands::memory_meta",
                                "memory-meta.yaml: leaving out the row of {} / {}: no such memory", entry.context,
                                entry.subpath.empty() ? "(root)" : entry.subpath);
    return true;
  });
  return document;
}

}  // namespace

std::expected<MemoryMetaRead, std::string> load_memory_meta(const std::filesystem::path& data_root) {
  // Only the entries are taken out of the parsed document; its top-level `extra` doesn't reach the
  // caller. A save therefore reads the previous document again instead of relying on what was
  // loaded.
  return side_files::read_side_file<MemoryMetaEntry>(data_root, kFileName, veltrix::memory_meta::parse_memory_meta,
                                                     [](MemoryMeta document) { return std::move(document.memories); });
}

std::optional<std::string> data_repo_precondition(const std::filesystem::path& data_root) {
  if (data_root.empty()) return "No data folder is bound. Reconfigure your Veltrix data folder to continue.";
  const std::string missing = "The data folder at " + data_root.string() +
                              " is missing or is no longer a git repository. Reconfigure it to continue.";
  struct stat status {};
  if (::stat(data_root.c_str(), &status) != 0) return missing;
  // `.git` has to be a directory. In a linked worktree or a submodule it is usually a plain file,
  // so such a folder gets the same message as one that is missing.
  if (::stat((data_root / ".git").c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return missing;
  return std::nullopt;
}

std::expected<side_files::Saved, std::string> write_memory_meta(const std::filesystem::path& data_root,
                                                                fs::self_writes::RecentSelfWrites& self_writes,
                                                                const MemoryMeta& document) {
  auto text = veltrix::memory_meta::to_yaml(document);
  // Rendering comes before `write_side_file`, so a document that can't be rendered fails before
  // the self-write is recorded or the disk is touched.
  if (!text) return std::unexpected(text.error().message());
  return side_files::write_side_file(data_root, kFileName, self_writes, *text);
}

std::expected<SaveMemoryMetaOutcome, std::string> save_memory_meta_impl(
    const std::filesystem::path& data_root, fs::self_writes::RecentSelfWrites& self_writes,
    const std::vector<MemoryMetaEntryDto>& entries, const std::optional<std::string>& expected_hash) {
  auto outcome = side_files::guarded_save<MemoryMeta>(
      data_root, kFileName, expected_hash, veltrix::memory_meta::parse_memory_meta,
      [&](const std::optional<MemoryMeta>& previous) { return rebuilt(entries, previous); },
      veltrix::memory_meta::validate,
      [&](const MemoryMeta& document) {
        // Missing memories are dropped in the write step, after validation. A row for a deleted
        // memory can thus still fail the save when it is invalid, and the returned hash belongs to
        // the shortened text.
        return write_memory_meta(data_root, self_writes, without_missing_memories(data_root, document));
      });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return side_files::to_outcome_record<SaveMemoryMetaOutcome>(std::move(*outcome));
}

DraftMap draft_flag_map(const std::vector<MemoryMetaEntry>& rows) {
  DraftMap map;
  // When two rows name the same memory, the later one decides its draft flag.
  for (const auto& row : rows) map.insert_or_assign(MemoryIdentity{row.context, row.subpath}, row.draft);
  return map;
}

DraftMap draft_flag_map(const std::vector<MemoryMetaEntryDto>& rows) {
  DraftMap map;
  for (const auto& row : rows) map.insert_or_assign(MemoryIdentity{row.context, row.subpath}, row.draft);
  return map;
}

// Compares the flags by identity, with an absent memory counting as not a draft. Take before {a:
// true, b: false} and after {b: true, c: true, d: false}: a and b come from the first loop, c from
// the second, and d is left out because it was never a draft.
std::vector<MemoryIdentity> flipped_draft_memories(const DraftMap& before, const DraftMap& after) {
  auto draft_in = [](const DraftMap& map, const MemoryIdentity& identity) {
    auto found = map.find(identity);
    return found != map.end() && found->second;
  };
  std::vector<MemoryIdentity> flipped;
  for (const auto& [identity, draft] : before) {
    if (draft != draft_in(after, identity)) flipped.push_back(identity);
  }
  for (const auto& [identity, draft] : after) {
    // Identities present in `before` were settled by the first loop; the `contains` test keeps
    // them from being listed twice.
    if (!before.contains(identity) && draft) flipped.push_back(identity);
  }
  // The two loops append separate runs, so the sort gives one order whichever side an identity
  // came from.
  std::ranges::sort(flipped);
  return flipped;
}

std::expected<MemoryMetaDto, std::string> memory_meta_wrapper(repository_access::RepositoryGuard,
                                                              lib::State<ManagedWorkspace> workspace) {
  // The lock stays held through the read, until the function returns.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  auto read = load_memory_meta((*held)->root());
  if (!read) return std::unexpected(std::move(read.error()));
  // `parse_error` and `hash` are passed on beside the entries, so a caller can tell a broken file
  // from an empty one and has the hash its next save must present.
  MemoryMetaDto out{{}, read->exists, std::move(read->parse_error), std::move(read->hash)};
  out.entries.reserve(read->entries.size());
  for (auto& entry : read->entries) {
    out.entries.push_back(MemoryMetaEntryDto{std::move(entry.context), std::move(entry.subpath),
                                             std::move(entry.category), entry.featured, entry.draft});
  }
  return out;
}

asio::awaitable<std::expected<SaveMemoryMetaOutcome, std::string>> save_memory_meta(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::vector<MemoryMetaEntryDto> entries,
    std::optional<std::string> expected_hash) {
  std::filesystem::path data_root;
  {
    // The inner block releases the workspace lock once the root is copied. It must not reach the
    // `co_await` below, where the coroutine may be suspended for the whole distribution.
    auto held = workspace->lock();
    if (!held) co_return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
  }
  auto before = load_memory_meta(data_root);
  // If this load fails, the old side is an empty map, and each memory submitted as a draft would
  // count as flipped. The failure itself isn't reported here; the save reads the file again and
  // reports its own.
  const DraftMap drafts_before = before ? draft_flag_map(before->entries) : DraftMap{};

  auto outcome = save_memory_meta_impl(data_root, *self_writes, entries, expected_hash);
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  // A disk conflict or a missing repository is an ordinary outcome for the caller. Nothing was
  // written, so there is no flip to distribute.
  if (!std::holds_alternative<SaveMemoryMetaOutcome::Saved>(outcome->value)) co_return std::move(*outcome);

  std::vector<MemoryIdentity> flipped = flipped_draft_memories(drafts_before, draft_flag_map(entries));
  if (flipped.empty()) co_return std::move(*outcome);
  // The root and the identities are owned by the job because it runs outside this coroutine's own
  // steps; only `app` is held by reference and has to outlive it.
  auto job = [&app, data_root, flipped = std::move(flipped)] { push_flipped(app, data_root, flipped); };
  auto pushed = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  // This error means the task itself failed, not a single push. The metadata file is already
  // written at this point.
  if (!pushed) co_return std::unexpected("distribution task failed: " + pushed.error().message);
  co_return std::move(*outcome);
}

std::expected<void, std::string> record_new_memory(const std::filesystem::path& data_root,
                                                   fs::self_writes::RecentSelfWrites& self_writes,
                                                   std::string_view context, std::string_view subpath,
                                                   const std::optional<std::string>& category, bool featured,
                                                   bool draft) {
  // The detailed text of the precondition is replaced by a fixed one. An unbound or missing data
  // folder is thus a failure here and not a silent success.
  if (data_repo_precondition(data_root)) return std::unexpected(std::string("data repo precondition failed"));
  const std::filesystem::path path = file_path(data_root);
  auto current = read_for_hook(data_root, [&](const std::string& message) {
    return "parse " + path.string() + ": " + message;
  });
  if (!current) return std::unexpected(std::move(current.error()));
  MemoryMeta document = current->value_or(MemoryMeta{});  // harmless: no git; a file not there yet is empty
  auto found = std::ranges::find_if(document.memories, [&](const MemoryMetaEntry& entry) {
    return entry.context == context && entry.subpath == subpath;
  });
  if (found != document.memories.end()) {
    // Updating in place keeps the entry's position and its `extra` keys; only a new memory is
    // appended, with an empty `extra`. Recording the same memory twice therefore leaves one row.
    found->category = category;
    found->featured = featured;
    found->draft = draft;
  } else {
    document.memories.push_back(
        MemoryMetaEntry{std::string(context), std::string(subpath), category, featured, draft, {}});
  }
  auto written = write_memory_meta(data_root, self_writes, document);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<void, std::string> forget_memory(const std::filesystem::path& data_root,
                                               fs::self_writes::RecentSelfWrites& self_writes,
                                               std::string_view context, std::string_view subpath) {
  return edit_for_hook(data_root, self_writes, [&](MemoryMeta& document) {
    // The number of erased rows becomes the "changed" answer, so forgetting a memory that has no
    // row leaves the file alone.
    return std::erase_if(document.memories, [&](const MemoryMetaEntry& entry) {
             return entry.context == context && entry.subpath == subpath;
           }) > 0;
  });
}

std::expected<void, std::string> forget_context_memories(const std::filesystem::path& data_root,
                                                         fs::self_writes::RecentSelfWrites& self_writes,
                                                         std::string_view slug) {
  return edit_for_hook(data_root, self_writes, [&](MemoryMeta& document) {
    // Matches on the context alone and so removes its root memory and all its sub-paths in a
    // single write.
    return std::erase_if(document.memories, [&](const MemoryMetaEntry& entry) { return entry.context == slug; }) > 0;
  });
}

std::expected<void, std::string> rename_memory_entries(const std::filesystem::path& data_root,
                                                       fs::self_writes::RecentSelfWrites& self_writes,
                                                       std::string_view old_slug, std::string_view new_slug) {
  // Without this return, equal slugs would still mark matching rows as changed and rewrite the
  // file for nothing.
  if (old_slug == new_slug) return {};
  return edit_for_hook(data_root, self_writes, [&](MemoryMeta& document) {
    bool changed = false;
    for (MemoryMetaEntry& entry : document.memories) {
      if (entry.context == old_slug) {
        entry.context = std::string(new_slug);
        changed = true;
      }
    }
    return changed;
  });
}

std::expected<void, std::string> rename_memory_subpath(const std::filesystem::path& data_root,
                                                       fs::self_writes::RecentSelfWrites& self_writes,
                                                       std::string_view context, std::string_view old_subpath,
                                                       std::string_view new_subpath) {
  // This return protects data: with equal sub-paths the erase below would delete the very rows
  // that are to be renamed.
  if (old_subpath == new_subpath) return {};
  return edit_for_hook(data_root, self_writes, [&](MemoryMeta& document) {
    // Rows already at the target go first, so that the renamed row doesn't end up beside an old
    // one. With rows "a" and "b", renaming "a" to "b" drops the old "b" and leaves one row "b"
    // with the flags of "a". Erasing after the loop would remove the renamed row too.
    const std::size_t stale = std::erase_if(document.memories, [&](const MemoryMetaEntry& entry) {
      return entry.context == context && entry.subpath == new_subpath;
    });
    // Dropping a stale row is a change in itself and must be written even when no row has the old
    // sub-path.
    bool changed = stale > 0;
    for (MemoryMetaEntry& entry : document.memories) {
      if (entry.context == context && entry.subpath == old_subpath) {
        entry.subpath = std::string(new_subpath);
        changed = true;
      }
    }
    return changed;
  });
}

bool memory_meta_push_blocked(const std::filesystem::path& data_root) {
  return root_sidecar_push_blocked(data_root, kFileName, [](std::string_view text) {
    auto document = veltrix::memory_meta::parse_memory_meta(text);
    // Parsing is tested first because validation needs a document; a single validation message is
    // enough to block the push.
    return !document || !veltrix::memory_meta::validate(*document).empty();
  });
}

std::expected<CategoriesRegistryStatusDto, std::string> memory_meta_file_status(const git::GitRunner& git,
                                                    const std::filesystem::path& data_root,
                                                    std::optional<std::uint32_t> in_pr) {
  // The blocked flag is worked out from the disk on each call, so a status asked for after a
  // repair reflects the repaired file.
  return root_sidecar_status(git, data_root, kFileName, in_pr, memory_meta_push_blocked(data_root));
}

std::expected<PushOperation, std::string> memory_meta_push_op(const git::GitRunner& git,
                                                                             const std::filesystem::path& data_root) {
  // The status goes in unopened, failure included, along with the refusal text; this function
  // decides nothing itself. No pull-request number is passed.
  return push_operation(memory_meta_file_status(git, data_root, std::nullopt), kPushRefusal);
}

}  // namespace veltrix_lib::commands::memory_meta
