#include "app/sync/scan.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/data/artifact_validation.hpp"
#include "app/data/data_files.hpp"
#include "app/data/paths.hpp"
#include "app/data/target_layout.hpp"
#include "app/sync/content_memo.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/snapshot_time.hpp"
#include "app/sync/source_reads.hpp"
#include "app/sync/target.hpp"
#include "core/content_hash.hpp"
#include "core/lower_case.hpp"
#include "core/memory_meta.hpp"
#include "core/parallel.hpp"
#include "core/parser/markdown.hpp"
#include "core/sync/key_migration.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/folder_entries.hpp"
#include "platform/path_components.hpp"
#include "platform/temp_sibling.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::scan {
namespace {

using veltrix::equals_ignoring_ascii_case;
using veltrix::model::ArtifactId;
using veltrix::platform::FileDescriptor;
namespace scope = veltrix::model::context_scope;

// "<what> <path>: <the system's text for code>".
std::string failure(std::string_view what, const std::filesystem::path& path, int code) {
  return std::string(what) + " " + path.string() + ": " + system_error_text(code);
}

constexpr std::string_view kSkipNames[] = {
    ".git", "node_modules", "target", "dist",   "build",       ".next",         ".nuxt", ".cache",
    ".svelte-kit", "vendor", ".venv",  "venv",   "__pycache__", ".idea",         ".vscode", ".pytest_cache",
    ".tox", ".mypy_cache",  ".ruff_cache", "bin", "obj",        "out"};

bool is_skip_name(std::string_view name) {
  if (name.size() >= 16) return false;
  for (std::string_view skip : kSkipNames) {
    if (equals_ignoring_ascii_case(name, skip)) return true;
  }
  return false;
}

// The regular file `name` in the open folder `folder`, opened without following a link
// and non-blocking, as the content memo knows it or else read and hashed; `status`
// receives its status and, with `wants_draft`, the answer says whether it is a draft.
// ENOENT, ELOOP and a file that is not regular (EINVAL) fail as the system says.
// `trusted` says whether the memo holds the answer under `status` afterwards; `read`,
// when given, receives the bytes of a file that was read.
std::expected<content_memo::Seen, int> observe_regular_at(int folder, const char* name, struct stat& status,
                                                          bool wants_draft, bool& trusted,
                                                          std::optional<std::string>* read = nullptr) {
  const std::int64_t started = content_memo::read_started();
  // A file the memo knows is only looked at, never opened.
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  if (S_ISLNK(status.st_mode)) return std::unexpected(ELOOP);
  if (!S_ISREG(status.st_mode)) return std::unexpected(EINVAL);
  if (auto known = content_memo::recall(status); known && (!wants_draft || known->draft)) {
    trusted = true;
    return std::move(*known);
  }
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno);
  FileDescriptor file(fd);
  if (::fstat(file.get(), &status) != 0) return std::unexpected(errno);
  if (!S_ISREG(status.st_mode)) return std::unexpected(EINVAL);
  auto bytes = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
  if (!bytes) return std::unexpected(bytes.error().code);
  content_memo::Seen seen{veltrix::file_hash_for_sync(*bytes), std::nullopt, snapshot_time(status)};
  if (wants_draft) seen.draft = veltrix::read_draft_flag_of_bytes(*bytes);
  trusted = content_memo::remember(status, seen, started);
  if (read != nullptr) read->emplace(std::move(*bytes));
  return seen;
}

// An open folder's entries with their kinds, links not followed.
struct Entry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_LNK, DT_REG or another
};

std::expected<std::vector<Entry>, std::string> list_folder(int folder, const std::filesystem::path& shown) {
  std::vector<Entry> entries;
  std::string error;
  const bool listed = veltrix::platform::read_folder_entries(folder, [&](std::string_view name, unsigned char type) {
    // A crashed write's temporary is no source and no copy.
    if (!error.empty() || veltrix::platform::is_temp_sibling(name)) return;
    if (type == DT_UNKNOWN) {
      struct stat status {};
      if (::fstatat(folder, name.data(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error = failure("stat", shown / std::string(name), errno);
        return;
      }
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : S_ISREG(status.st_mode) ? DT_REG
                                                                                                         : DT_FIFO;
    }
    entries.push_back(Entry{std::string(name), type});
  });
  if (!listed) return std::unexpected(failure("read_dir", shown, errno));
  if (!error.empty()) return std::unexpected(std::move(error));
  return entries;
}

// A regular file the walk met, read and hashed apart from the walk so the reads can be
// spread over threads; `key` empty for a skill's draft look alone.
struct Look {
  std::shared_ptr<const FileDescriptor> folder;
  std::string name;
  std::string key;
  bool wants_draft = false;
  std::string skill_prefix;  // "skills/<name>/": first look at its SKILL.md for the draft flag
  struct stat status {};
  std::expected<content_memo::Seen, int> seen = std::unexpected(0);
  std::optional<std::string> bytes;  // when the file was read, not recalled
  bool trusted = false;
  bool skill_draft = false;
  bool taken = false;
};

// Looks gathered before they are taken; the folders they name stay open until then.
constexpr std::size_t kLooksPerBatch = 2048;
constexpr std::size_t kFoldersPerBatch = 256;
// A folder with this many sub-folders (skills/) has them walked on several threads.
constexpr std::size_t kSpreadFolders = 32;

// One walk of a context folder.
struct Walk {
  std::filesystem::path folder;  // <data root>/contexts/<slug>, for messages
  std::string slug;
  veltrix::memory_meta::MemoryMeta meta;
  ContextScan scan;
  WalkedBytes* bytes = nullptr;  // the top walk's, when its caller keeps what was read
  std::vector<Look> looks;
  std::size_t folders_held = 0;
  bool on_helper = false;  // a sub-folder's walk on a helper thread takes each look at once
};

void take_look(Look& look) {
  const int folder = look.folder->get();
  const bool skill = !look.skill_prefix.empty();
  if (look.key.empty()) {
    if (!skill) return;
    struct stat status {};
    bool trusted = false;  // the walk of the folder records SKILL.md itself
    auto seen = observe_regular_at(folder, "SKILL.md", status, true, trusted);
    look.skill_draft = seen && *seen->draft;
    return;
  }
  // A skill's draft look is the look at its SKILL.md itself: the file is read once.
  look.seen = observe_regular_at(folder, look.name.c_str(), look.status, look.wants_draft || skill, look.trusted,
                                 &look.bytes);
  if (skill) look.skill_draft = look.seen && *look.seen->draft;
}

void take_now(Look& look) {
  take_look(look);
  look.taken = true;
  look.folder.reset();
}

// Takes the gathered looks, spread over threads, and records them in the order the walk
// met them; fails at the first that fails.
std::expected<void, std::string> take_looks(Walk& walk) {
  std::vector<Look> looks = std::exchange(walk.looks, {});
  walk.folders_held = 0;
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    if (!looks[i].taken) waiting.push_back(i);
  }
  if (!waiting.empty()) {
    veltrix::for_each_index(waiting.size(), 16, [&](std::size_t i) { take_now(looks[waiting[i]]); });
  }
  for (Look& look : looks) {
    if (look.skill_draft) walk.scan.draft_skill_prefixes.insert(look.skill_prefix);
    if (look.key.empty()) continue;
    const std::string& key = look.key;
    auto& seen = look.seen;
    if (!seen) {
      // A file replaced by a link or a FIFO since the listing is no source either.
      if (seen.error() == ELOOP || seen.error() == EINVAL) continue;
      return std::unexpected(failure("read", walk.folder / key, seen.error()));
    }
    if (look.wants_draft && *seen->draft) walk.scan.draft_keys.insert(key);
    if (auto subpath = commands::memory_subpath_of(key)) {
      const auto* found = veltrix::memory_meta::find_entry(walk.meta, walk.slug, *subpath);
      if (found && found->draft) walk.scan.draft_keys.insert(key);
    }
    std::string modified = seen->modified.empty() ? snapshot_time(look.status) : std::move(seen->modified);
    walk.scan.sources.insert_or_assign(
        key, FileObservation{std::move(seen->hash), std::move(modified), veltrix::sync::executable_bits(look.status.st_mode)});
    walk.scan.seen.files.emplace_back(key, content_memo::identity_of(look.status));
    walk.scan.seen.settled = walk.scan.seen.settled && look.trusted;
    if (walk.bytes != nullptr && look.bytes) walk.bytes->insert_or_assign(key, std::move(*look.bytes));
    look.bytes.reset();
  }
  return {};
}

std::expected<void, std::string> add_look(Walk& walk, Look look) {
  if (walk.on_helper) {
    take_now(look);
    walk.looks.push_back(std::move(look));
    return {};
  }
  if (!look.taken && (walk.looks.empty() || walk.looks.back().folder != look.folder)) ++walk.folders_held;
  walk.looks.push_back(std::move(look));
  if (walk.looks.size() < kLooksPerBatch && walk.folders_held < kFoldersPerBatch) return {};
  return take_looks(walk);
}

// Gathers the look at a file of the walk; `skill_prefix`, when not empty, is handed to
// the look (and emptied) so the skill's draft look comes first.
std::expected<void, std::string> walk_file(Walk& walk, const std::shared_ptr<const FileDescriptor>& folder,
                                           const Entry& entry, const std::string& key, std::string& skill_prefix) {
  if (auto current = veltrix::sync::key_migration::legacy_memory_key(key)) {
    walk.scan.legacy_memory_keys.insert(std::move(*current));
  }
  if (!map_for_push(Provider::claude, "contexts/" + walk.slug + "/" + key)) return {};
  Look look;
  look.folder = folder;
  look.name = entry.name;
  look.key = key;
  look.wants_draft = key.starts_with("commands/") || key.starts_with("agents/");
  if (entry.name == "SKILL.md") look.skill_prefix = std::exchange(skill_prefix, {});
  return add_look(walk, std::move(look));
}

std::expected<void, std::string> walk_folder(Walk& walk, const std::shared_ptr<const FileDescriptor>& folder,
                                             const std::string& relative, std::string skill_prefix = {},
                                             std::vector<Entry>* listed = nullptr);

// Opens the sub-folder `entry` of `folder` without following a link and walks it; a
// folder below skills/ without a regular SKILL.md is passed over.
std::expected<void, std::string> walk_subfolder(Walk& walk, const std::shared_ptr<const FileDescriptor>& folder,
                                                const Entry& entry, const std::string& child, bool in_skills) {
  const int fd = ::openat(folder->get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return {};
    return std::unexpected(failure("read_dir", walk.folder / child, errno));
  }
  auto sub = std::make_shared<const FileDescriptor>(fd);
  if (!in_skills) return walk_folder(walk, sub, child);
  // The listing tells whether SKILL.md is a regular file; one that cannot be listed is
  // asked by name, so a folder that is no skill is passed over as before.
  auto entries = list_folder(sub->get(), walk.folder / child);
  if (entries) {
    const auto skill = std::ranges::find(*entries, std::string_view("SKILL.md"), &Entry::name);
    if (skill == entries->end() || skill->type != DT_REG) return {};
    return walk_folder(walk, sub, child, "skills/" + entry.name + "/", &*entries);
  }
  struct stat status {};
  if (::fstatat(sub->get(), "SKILL.md", &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(failure("stat", walk.folder / child / "SKILL.md", errno));
  }
  if (!S_ISREG(status.st_mode)) return {};
  return std::unexpected(std::move(entries.error()));
}

// A sub-folder walked on a helper: its looks, taken, in walk order, what it found of
// legacy memories, and the failure that ended it.
struct SubWalk {
  Walk walk;
  std::optional<std::string> failed;
};

std::expected<void, std::string> walk_folder(Walk& walk, const std::shared_ptr<const FileDescriptor>& folder,
                                             const std::string& relative, std::string skill_prefix,
                                             std::vector<Entry>* listed) {
  std::expected<std::vector<Entry>, std::string> own;
  if (listed == nullptr) {
    own = list_folder(folder->get(), relative.empty() ? walk.folder : walk.folder / relative);
    if (!own) return std::unexpected(std::move(own.error()));
  }
  std::vector<Entry>* entries = listed != nullptr ? listed : &*own;
  const bool in_skills = equals_ignoring_ascii_case(relative, "skills");
  auto child_of = [&](const Entry& entry) { return relative.empty() ? entry.name : relative + "/" + entry.name; };
  // Many sub-folders are walked at once, each on one thread, and joined in listing order.
  std::vector<std::size_t> folders;
  if (!walk.on_helper) {
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const Entry& entry = (*entries)[i];
      if (entry.type == DT_DIR && is_deployable_component(entry.name)) folders.push_back(i);
    }
    if (folders.size() < kSpreadFolders) folders.clear();
  }
  std::vector<SubWalk> walked(folders.size());
  // Asked only with work to do: counting the processors costs a system call.
  if (!folders.empty()) veltrix::for_each_index(folders.size(), 8, [&](std::size_t f) {
    SubWalk& sub = walked[f];
    sub.walk.folder = walk.folder;
    sub.walk.slug = walk.slug;
    sub.walk.on_helper = true;
    const Entry& entry = (*entries)[folders[f]];
    if (auto done = walk_subfolder(sub.walk, folder, entry, child_of(entry), in_skills); !done) {
      sub.failed = std::move(done.error());
    }
  });
  std::size_t next_folder = 0;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Entry& entry = (*entries)[i];
    // A name no target may hold is passed over, never rewritten.
    if (!is_deployable_component(entry.name)) continue;
    if (entry.type == DT_REG) {
      if (auto done = walk_file(walk, folder, entry, child_of(entry), skill_prefix); !done) return done;
      continue;
    }
    if (entry.type != DT_DIR) continue;
    if (next_folder < folders.size() && folders[next_folder] == i) {
      SubWalk& sub = walked[next_folder++];
      walk.scan.legacy_memory_keys.merge(sub.walk.scan.legacy_memory_keys);
      for (Look& look : sub.walk.looks) {
        if (auto done = add_look(walk, std::move(look)); !done) return done;
      }
      if (sub.failed) return std::unexpected(std::move(*sub.failed));
      continue;
    }
    if (auto done = walk_subfolder(walk, folder, entry, child_of(entry), in_skills); !done) return done;
  }
  // No look at SKILL.md itself took the skill's draft look.
  if (skill_prefix.empty()) return {};
  Look look;
  look.folder = folder;
  look.skill_prefix = std::move(skill_prefix);
  return add_look(walk, std::move(look));
}

// A context slug that names one folder below contexts/.
bool is_single_component(std::string_view slug) {
  return !slug.empty() && slug != "." && slug != ".." && slug.find('/') == std::string_view::npos &&
         is_deployable_component(slug);
}

std::string context_key(std::string_view context, std::string_view key) {
  return "contexts/" + std::string(context) + "/" + std::string(key);
}

}  // namespace

std::optional<ArtifactId> classify_source_path(std::string_view context, std::string_view key) {
  std::vector<std::string_view> pieces;
  pieces.reserve(static_cast<std::size_t>(std::count(key.begin(), key.end(), '/')) + 1);
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('/', start);
    if (end == std::string_view::npos) end = key.size();
    const std::string_view piece = key.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == ".." || !is_deployable_component(piece)) return std::nullopt;
    pieces.push_back(piece);
    start = end + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  auto owner = context == scope::kGlobalSlug ? scope::Context::global() : scope::Context::named(std::string(context));
  const std::string_view first = pieces[0];
  const std::string_view last = pieces.back();
  auto markdown_stem = [&]() -> std::optional<std::string> {
    if (pieces.size() != 2 || last.size() <= 3 || !last.ends_with(".md")) return std::nullopt;
    return std::string(last.substr(0, last.size() - 3));
  };
  if (first == "skills") return ArtifactId{ArtifactId::Skill{std::move(owner), std::string(pieces[1])}};
  if (first == "commands") {
    if (auto stem = markdown_stem()) return ArtifactId{ArtifactId::Command{std::move(owner), std::move(*stem)}};
    return std::nullopt;
  }
  if (first == "agents") {
    if (auto stem = markdown_stem()) return ArtifactId{ArtifactId::Agent{std::move(owner), std::move(*stem)}};
    return std::nullopt;
  }
  if (first == "memories" && last == "AGENTS.md") {
    std::string subpath;
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
      if (!subpath.empty()) subpath += '/';
      subpath += pieces[i];
    }
    return ArtifactId{ArtifactId::Memory{std::move(owner), std::move(subpath)}};
  }
  return std::nullopt;
}

bool path_belongs_to(std::string_view context, const ArtifactId& artifact, std::string_view key) {
  auto found = classify_source_path(context, key);
  return found && *found == artifact;
}

std::expected<ContextScan, std::string> scan_context_dir(const std::filesystem::path& data_root,
                                                         std::string_view context, WalkedBytes* bytes) {
  if (!is_single_component(context)) return ContextScan{};
  Walk walk{data_root / "contexts" / std::string(context), std::string(context), {}, {}, bytes, {}, 0, false};
  const std::string folder = "contexts/" + std::string(context);
  auto status = commands::data_files::stat(data_root, folder);
  if (!status) {
    if (status.error().code == ENOENT || status.error().code == ELOOP || status.error().code == ENOTDIR) {
      return ContextScan{};
    }
    return std::unexpected(failure("stat", walk.folder, status.error().code));
  }
  if (!S_ISDIR(status->st_mode)) return ContextScan{};
  auto root = veltrix::platform::open_folder(data_root);
  if (!root) return std::unexpected(failure("read_dir", walk.folder, root.error().code));
  auto opened = veltrix::platform::open_beneath(root->get(), folder, O_RDONLY | O_DIRECTORY);
  if (!opened) return std::unexpected(failure("read_dir", walk.folder, opened.error().code));
  walk.meta = commands::read_memory_meta(data_root);
  auto done = walk_folder(walk, std::make_shared<const FileDescriptor>(std::move(*opened)), "");
  // The looks gathered before a failure of the walk come before it.
  auto looked = take_looks(walk);
  if (!looked || !done) {
    if (bytes != nullptr) bytes->clear();  // nothing partial
    return std::unexpected(std::move(!looked ? looked.error() : done.error()));
  }
  if (testing::after_listing) testing::after_listing(context);
  return std::move(walk.scan);
}

std::expected<bool, std::string> is_skill_folder(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "SKILL.md";
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(failure("stat", file, errno));
  }
  return S_ISREG(status.st_mode);
}

std::expected<bool, std::string> memory_keeps_claude_md(const std::filesystem::path& data_root,
                                                        std::string_view context, std::string_view key) {
  constexpr std::string_view kFolder = "memories/";
  constexpr std::string_view kFile = "AGENTS.md";
  if (!key.starts_with(kFolder) || !key.ends_with(kFile) || key.size() < 18) return false;
  const std::string_view middle = key.substr(kFolder.size(), key.size() - kFolder.size() - kFile.size());
  const std::string relative = context_key(context, kFolder) + std::string(middle);
  auto root = veltrix::platform::open_folder(data_root);
  if (!root) {
    if (root.error().code == ENOENT) return false;
    return std::unexpected("inspect source: " + system_error_text(root.error().code));
  }
  auto folder = veltrix::platform::open_beneath(root->get(), relative, O_RDONLY | O_DIRECTORY);
  if (!folder) {
    if (folder.error().code == ENOENT) return false;
    return std::unexpected("inspect source: " + system_error_text(folder.error().code));
  }
  auto entries = list_folder(folder->get(), data_root / relative);
  if (!entries) return std::unexpected("inspect source: " + entries.error());
  for (const Entry& entry : *entries) {
    if (entry.name == "CLAUDE.md") return true;
  }
  return false;
}

namespace {

// `walked`, when given, holds the bytes the walk just read from the source's file.
SourceRead read_source_now(const std::filesystem::path& data_root, std::string_view context, std::string_view key,
                           std::optional<std::string>* walked = nullptr) {
  const auto refused = [](FailureKind kind, std::string text) { return std::unexpected(CopyFailure{kind, std::move(text)}); };
  auto artifact = classify_source_path(context, key);
  if (!artifact) return refused(FailureKind::invalid_source, "The source is not a deployable artifact");
  auto keeps = memory_keeps_claude_md(data_root, context, key);
  if (!keeps) return refused(FailureKind::system, std::move(keeps.error()));
  if (*keeps) {
    return refused(FailureKind::policy,
                   "The memory still has its CLAUDE.md; its installed copies are kept as they are");
  }
  const std::string relative = context_key(context, key);
  std::expected<std::string, veltrix::platform::SystemError> bytes = std::string();
  if (walked != nullptr && *walked) {
    *bytes = std::move(**walked);
    walked->reset();
  } else {
    bytes = commands::data_files::read(data_root, relative);
  }
  // A file that vanished since the listing (an editor's temporary one) is no source of this pass.
  const auto kind_of = [](int code) { return code == ENOENT ? FailureKind::source_gone : kind_of_system_error(code); };
  if (!bytes) return refused(kind_of(bytes.error().code), "read source: " + system_error_text(bytes.error().code));
  std::string skill_text;
  const std::string* text = &*bytes;
  const std::string artifact_path = artifact->relative_path();
  if (std::holds_alternative<ArtifactId::Skill>(artifact->value) &&
      !veltrix::platform::same_path(relative, artifact_path)) {
    auto skill = commands::data_files::read(data_root, artifact_path);
    if (!skill) {
      return refused(kind_of(skill.error().code), "read source SKILL.md: " + system_error_text(skill.error().code));
    }
    skill_text = std::move(*skill);
    text = &skill_text;
  }
  if (!veltrix::platform::is_valid_utf8(*text)) return refused(FailureKind::invalid_source, std::string(kNotUtf8Source));
  if (auto message = commands::validate_deployable_text(*artifact, *text)) {
    return refused(FailureKind::invalid_source,
                   std::string(kInvalidKept) + *message);
  }
  return std::move(*bytes);
}

// A source's key in the cycle's readings: one file of one data folder.
std::string reading_key(const std::filesystem::path& data_root, std::string_view context, std::string_view key) {
  std::string reading = data_root.native();
  reading.append(1, '\0').append(context).append(1, '\0').append(key);
  return reading;
}

}  // namespace

std::string never_deployed(std::string_view refusal) {
  if (!refusal.starts_with(kInvalidKept)) return std::string(refusal);
  return std::string(kInvalidNeverDeployed) + std::string(refusal.substr(kInvalidKept.size()));
}

SourceRead read_source(const std::filesystem::path& data_root, std::string_view context, std::string_view key) {
  return read_once(reading_key(data_root, context, key), [&] { return read_source_now(data_root, context, key); });
}

SourceRead read_source_last(const std::filesystem::path& data_root, std::string_view context, std::string_view key) {
  return read_last(reading_key(data_root, context, key), [&] { return read_source_now(data_root, context, key); });
}

void expect_last_read(const std::filesystem::path& data_root, std::string_view context, std::string_view key) {
  expect_last_read(reading_key(data_root, context, key));
}

void read_sources(const std::filesystem::path& data_root, std::string_view context,
                  const std::vector<std::string>& keys,
                  const std::function<void(std::size_t, const SharedRead&)>& take, WalkedBytes* walked) {
  std::vector<std::string> readings;
  readings.reserve(keys.size());
  // Taken out here, on this thread, so a key named twice has its bytes once.
  std::vector<std::optional<std::string>> read(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    readings.push_back(reading_key(data_root, context, keys[i]));
    if (walked == nullptr) continue;
    if (auto found = walked->extract(keys[i])) read[i].emplace(std::move(found.mapped()));
  }
  const SourcesAt at{data_root, context, keys};
  read_each(readings, [&](std::size_t i) { return read_source_now(data_root, context, keys[i], &read[i]); }, take, &at);
}

std::expected<void, CopyFailure> inspect_source(const std::filesystem::path& data_root, std::string_view context,
                                                std::string_view key) {
  const auto refused = [](FailureKind kind, std::string text) { return std::unexpected(CopyFailure{kind, std::move(text)}); };
  auto artifact = classify_source_path(context, key);
  if (!artifact) return refused(FailureKind::invalid_source, "Unknown source");
  auto keeps = memory_keeps_claude_md(data_root, context, key);
  if (!keeps) return refused(FailureKind::system, std::move(keeps.error()));
  if (*keeps) {
    return refused(FailureKind::policy,
                   "The memory still has its CLAUDE.md; its installed copies are kept as they are");
  }
  const std::string artifact_path = artifact->relative_path();
  auto status = commands::data_files::stat(data_root, artifact_path);
  if (!status) {
    if (status.error().code == ENOENT) return {};
    return refused(kind_of_system_error(status.error().code), "inspect source: " + system_error_text(status.error().code));
  }
  const std::string prefix = "contexts/" + std::string(context) + "/";
  if (!artifact_path.starts_with(prefix)) return refused(FailureKind::invalid_source, "Invalid source path");
  auto read = read_source(data_root, context, std::string_view(artifact_path).substr(prefix.size()));
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

CopyResolution::CopyResolution(std::filesystem::path root, std::string_view context,
                               std::vector<std::string> worktree_dirs, bool skill_folder_check)
    : root_(std::move(root)),
      global_(context == scope::kGlobalSlug),
      worktree_dirs_(std::move(worktree_dirs)),
      skill_folder_check_(skill_folder_check) {}

std::expected<const CopyResolution::Listing*, std::string> CopyResolution::listing(const std::string& folder) {
  if (auto found = listings_.find(folder); found != listings_.end()) return &found->second;
  const std::filesystem::path path = folder.empty() ? root_ : root_ / folder;
  auto opened = veltrix::platform::open_folder(path);
  if (!opened) return std::unexpected(failure("read_dir", path, opened.error().code));
  auto entries = list_folder(opened->get(), path);
  if (!entries) return std::unexpected(std::move(entries.error()));
  Listing listing;
  listing.reserve(entries->size());
  for (Entry& entry : *entries) {
    const Mark mark = entry.type == DT_DIR   ? Mark::folder
                      : entry.type == DT_LNK ? Mark::link
                      : entry.type == DT_REG ? Mark::regular
                                             : Mark::other;
    listing.emplace(std::move(entry.name), mark);
  }
  return &listings_.emplace(folder, std::move(listing)).first->second;
}

std::expected<std::optional<std::filesystem::path>, std::string> resolve_copy_path(
    CopyResolution& resolution, const std::filesystem::path& target_relative) {
  const auto components = veltrix::platform::path_components(target_relative.native());
  if (components.empty()) return std::nullopt;
  std::vector<std::string_view> resolved;
  std::string folder;  // `resolved` joined with "/"
  auto in_folder = [&](std::string_view name) {
    return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
  };
  auto starts_with = [&](std::string_view first, std::string_view second) {
    return resolved.size() >= 2 && equals_ignoring_ascii_case(resolved[0], first) &&
           equals_ignoring_ascii_case(resolved[1], second);
  };
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string_view name = components[i];
    const bool last = i + 1 == components.size();
    if (name == "..") return std::nullopt;
    // The home folder of the global target is never listed; its first two levels
    // (such as a linked .claude) are checked by name.
    if (resolution.global() && resolved.size() <= 1) {
      const std::filesystem::path path = resolution.root() / in_folder(name);
      struct stat status {};
      if (last) {
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
        return path;
      }
      if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
      resolved.push_back(name);
      folder = in_folder(name);
      continue;
    }
    auto listing = resolution.listing(folder);
    if (!listing) return std::unexpected(std::move(listing.error()));
    auto entry = (*listing)->find(std::string(name));
    if (entry == (*listing)->end()) return std::nullopt;
    if (last) {
      if (entry->second != CopyResolution::Mark::regular) return std::nullopt;
      return resolution.root() / in_folder(name);
    }
    if (entry->second != CopyResolution::Mark::folder) return std::nullopt;
    const bool skill_tree =
        starts_with(".claude", "skills") ||
        (resolution.global() && !resolved.empty() && equals_ignoring_ascii_case(resolved[0], "skills"));
    if (skill_tree) {
      if (name == ".git") return std::nullopt;
    } else if (is_skip_name(name)) {
      return std::nullopt;
    }
    const std::string_view top = resolved.empty() ? name : resolved[0];
    if (!resolution.global() && !target::is_agent_tool_dir_name(top)) {
      if (resolved.empty() && target::name_in_list(std::string(name), resolution.worktree_dirs())) return std::nullopt;
      if (target::has_git_dir(resolution.root() / in_folder(name))) return std::nullopt;
    }
    if (resolution.skill_folder_check() && resolved.size() == 2 && starts_with(".claude", "skills")) {
      auto skill = is_skill_folder(resolution.root() / in_folder(name));
      if (!skill) return std::unexpected(std::move(skill.error()));
      if (!*skill) return std::nullopt;
    }
    resolved.push_back(name);
    folder = in_folder(name);
  }
  return std::nullopt;
}

namespace {

// What one look at a copy found: nothing (no regular file), its observation, or why it
// could not be read.
using CopyLook = std::expected<std::optional<FileObservation>, std::string>;

CopyLook look_at_copy(const std::filesystem::path& file) {
  const std::int64_t started = content_memo::read_started();
  // A copy the memo knows is only looked at; any other is opened and read.
  struct stat looked {};
  if (::lstat(file.c_str(), &looked) == 0 && S_ISREG(looked.st_mode)) {
    if (auto known = content_memo::recall(looked)) {
      std::string modified = known->modified.empty() ? snapshot_time(looked) : std::move(known->modified);
      return FileObservation{std::move(known->hash), std::move(modified), veltrix::sync::executable_bits(looked.st_mode)};
    }
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(failure("read", file, errno));
  FileDescriptor opened(fd);
  struct stat status {};
  if (::fstat(opened.get(), &status) != 0) return std::unexpected(failure("stat", file, errno));
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  auto bytes = veltrix::platform::read_to_end(opened.get(), static_cast<std::size_t>(status.st_size));
  if (!bytes) return std::unexpected(failure("read", file, bytes.error().code));
  std::string hash = veltrix::file_hash_for_sync(*bytes);
  std::string modified = snapshot_time(status);
  content_memo::remember(status, content_memo::Seen{hash, std::nullopt, modified}, started);
  return FileObservation{std::move(hash), std::move(modified), veltrix::sync::executable_bits(status.st_mode)};
}

}  // namespace

std::expected<void, std::string> observe_target_file(const std::filesystem::path& file, std::string_view key,
                                                     ObservationMap& copies) {
  auto looked = look_at_copy(file);
  if (!looked) return std::unexpected(std::move(looked.error()));
  if (*looked) copies.insert_or_assign(std::string(key), std::move(**looked));
  return {};
}

namespace {

// The keys of one slice of an observation, resolved in key order up to the first that
// fails, with a look at each copy found; a slice lists the folders it needs itself.
struct ObservedSlice {
  std::vector<std::pair<std::string_view, CopyLook>> looks;
  std::optional<std::string> unresolved;
};

// Slices of at least this many keys, about this many per observation.
constexpr std::size_t kKeysPerSlice = 64;
constexpr std::size_t kSlices = 16;

template <class Keys>
std::expected<ObservationMap, std::string> observe(const std::filesystem::path& target_root, std::string_view context,
                                                   const std::vector<std::string>& worktree_dirs, const Keys& keys,
                                                   bool skill_folder_check) {
  ObservationMap copies;
  struct stat status {};
  if (::stat(target_root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return copies;
  const std::vector<std::string_view> ordered(std::begin(keys), std::end(keys));
  // The slices are resolved and looked at spread over threads; taken in key order, the
  // answer is the one thread's: the copies up to the first key that cannot be resolved,
  // and the first failure met that way.
  const std::size_t size = std::max(kKeysPerSlice, (ordered.size() + kSlices - 1) / kSlices);
  std::vector<ObservedSlice> slices((ordered.size() + size - 1) / size);
  veltrix::for_each_index(slices.size(), 2, [&](std::size_t s) {
    CopyResolution resolution(target_root, context, worktree_dirs, skill_folder_check);
    ObservedSlice& slice = slices[s];
    std::string key_text;
    for (std::size_t i = s * size; i < std::min(ordered.size(), (s + 1) * size); ++i) {
      const std::string_view key = ordered[i];
      key_text.assign("contexts/").append(context).append("/").append(key);
      auto mapping = map_for_push(Provider::claude, key_text);
      if (!mapping) continue;
      auto path = resolve_copy_path(resolution, mapping->target_relative);
      if (!path) {
        slice.unresolved = std::move(path.error());
        break;
      }
      if (*path) slice.looks.emplace_back(key, look_at_copy(**path));
    }
  });
  for (ObservedSlice& slice : slices) {
    for (auto& [key, looked] : slice.looks) {
      if (!looked) return std::unexpected(std::move(looked.error()));
      if (*looked) copies.insert_or_assign(std::string(key), std::move(**looked));
    }
    if (slice.unresolved) return std::unexpected(std::move(*slice.unresolved));
  }
  return copies;
}

}  // namespace

std::expected<ObservationMap, std::string> observe_copies(const std::filesystem::path& target_root,
                                                          std::string_view context,
                                                          const std::vector<std::string>& worktree_dirs,
                                                          const KeySet& keys, bool skill_folder_check) {
  return observe(target_root, context, worktree_dirs, keys, skill_folder_check);
}

std::expected<ObservationMap, std::string> context_source_paths(const std::filesystem::path& target_root,
                                                                std::string_view context,
                                                                const std::vector<std::string>& worktree_dirs,
                                                                std::string_view key, bool skill_folder_check) {
  return observe(target_root, context, worktree_dirs, std::vector<std::string_view>{key}, skill_folder_check);
}

}  // namespace veltrix_lib::sync::scan
