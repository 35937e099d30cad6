#include "workspace/workspace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/flow.hpp"
#include "core/parallel.hpp"
#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix::workspace {
namespace {

using model::ArtifactId;
using model::ArtifactKind;
using model::context_scope::Context;

// The slug of a Markdown artifact's file name, or none for a name that is not one.
std::optional<std::string_view> markdown_stem(std::string_view name) {
  constexpr std::string_view kSuffix = ".md";
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix) || name == "README.md") return std::nullopt;
  return name.substr(0, name.size() - kSuffix.size());
}

Context scope_named(std::string_view folder) {
  if (folder == model::context_scope::kGlobalSlug) return Context::global();
  return Context::named(std::string(folder));
}

// `parts` are the path's components with empty and "." ones already folded away.
std::optional<ArtifactId> classify_components(std::span<const std::string_view> parts) {
  for (const std::string_view part : parts) {
    // A leading "." covers ".." as well as dot-files and dot-folders such as .git.
    if (part.starts_with('.') || part.find('\\') != std::string_view::npos || !platform::is_valid_utf8(part)) {
      return std::nullopt;
    }
  }
  const std::size_t n = parts.size();
  if (n < 2) return std::nullopt;
  const std::string_view top = parts[0];
  if (n == 2 && (top == "contents" || top == "prompts")) {
    const auto stem = markdown_stem(parts[1]);
    if (!stem) return std::nullopt;
    if (top == "contents") return ArtifactId{ArtifactId::Content{std::string(*stem)}};
    return ArtifactId{ArtifactId::Prompt{std::string(*stem)}};
  }
  if (n == 2 && top == "flows") {
    constexpr std::string_view kSuffix = ".yaml";
    const std::string_view name = parts[1];
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
    return ArtifactId{ArtifactId::Flow{std::string(name.substr(0, name.size() - kSuffix.size()))}};
  }
  if (top != "contexts" || n < 3) return std::nullopt;
  const std::string_view folder = parts[1];
  const std::string_view area = parts[2];
  if (n == 3) {
    if (area != "values.yaml") return std::nullopt;
    return ArtifactId{ArtifactId::Context{std::string(folder)}};
  }
  if (n == 4 && (area == "agents" || area == "commands")) {
    const auto stem = markdown_stem(parts[3]);
    if (!stem) return std::nullopt;
    if (area == "agents") return ArtifactId{ArtifactId::Agent{scope_named(folder), std::string(*stem)}};
    return ArtifactId{ArtifactId::Command{scope_named(folder), std::string(*stem)}};
  }
  if (area == "memories") {
    if (parts.back() != "AGENTS.md") return std::nullopt;
    std::string subpath;
    for (std::size_t i = 3; i + 1 < n; ++i) {
      if (!subpath.empty()) subpath += '/';
      subpath += parts[i];
    }
    return ArtifactId{ArtifactId::Memory{scope_named(folder), std::move(subpath)}};
  }
  if (area == "skills" && n >= 5) return ArtifactId{ArtifactId::Skill{scope_named(folder), std::string(parts[3])}};
  return std::nullopt;
}

// The scope of a skill, command, agent or memory; null for the other kinds.
template <class Id>
auto scope_of(Id& id) -> decltype(&std::get<ArtifactId::Skill>(id.value).context) {
  switch (id.kind()) {
    case ArtifactKind::Content:
    case ArtifactKind::Prompt:
    case ArtifactKind::Flow:
    case ArtifactKind::Context: return nullptr;
    case ArtifactKind::Skill: return &std::get<ArtifactId::Skill>(id.value).context;
    case ArtifactKind::Command: return &std::get<ArtifactId::Command>(id.value).context;
    case ArtifactKind::Agent: return &std::get<ArtifactId::Agent>(id.value).context;
    case ArtifactKind::Memory: return &std::get<ArtifactId::Memory>(id.value).context;
  }
  std::unreachable();
}

bool is_named(const Context* scope, std::string_view slug) {
  if (scope == nullptr) return false;
  const auto* named = std::get_if<Context::Named>(&scope->value);
  return named != nullptr && named->slug == slug;
}

// Whether a folder at `parts` (its components from the root) can hold an artifact or a
// folder that does: the walk never enters any other, so an unreadable `.git` or build
// folder cannot fail a load.
bool may_hold_artifacts(std::span<const std::string_view> parts) {
  const std::string_view last = parts.back();
  if (last.starts_with('.') || last.find('\\') != std::string_view::npos || !platform::is_valid_utf8(last)) {
    return false;
  }
  const std::size_t n = parts.size();
  if (n == 1) return last == "contents" || last == "prompts" || last == "flows" || last == "contexts";
  if (parts[0] != "contexts") return false;
  if (n == 2) return true;
  const std::string_view area = parts[2];
  if (n == 3) return area == "agents" || area == "commands" || area == "memories" || area == "skills";
  return area == "memories" || area == "skills";
}

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size), platform::modification_time(status),
          platform::FileTime{status.st_ctim.tv_sec, status.st_ctim.tv_nsec}};
}

// The artifact that the file at `relative` is, when a scan would read it there: an
// identity at its own path, in folders the scan enters.
std::optional<ArtifactId> scanned_artifact_at(std::string_view relative) {
  const std::vector<std::string_view> parts = platform::path_components(relative);
  if (parts.size() < 2) return std::nullopt;
  for (std::size_t n = 1; n < parts.size(); ++n) {
    if (!may_hold_artifacts(std::span(parts).first(n))) return std::nullopt;
  }
  auto id = classify_components(parts);
  if (!id || id->relative_path() != relative) return std::nullopt;
  return id;
}

// One parsed record of the corpus, or none for a kind outside it or a text that does
// not parse; under its identity's slug.
using Parsed = std::variant<std::monostate, model::Content, model::Prompt, model::Flow, model::Context>;

Parsed parse_entry(const ArtifactId& id, const std::string& text) {
  switch (id.kind()) {
    case ArtifactKind::Content:
      if (auto content = read_content(text)) {
        content->slug = std::get<ArtifactId::Content>(id.value).slug;
        return std::move(*content);
      }
      break;
    case ArtifactKind::Prompt:
      if (auto prompt = parser::parse_prompt(text)) {
        prompt->slug = std::get<ArtifactId::Prompt>(id.value).slug;
        return std::move(*prompt);
      }
      break;
    case ArtifactKind::Flow:
      if (auto flow = model::Flow::from_yaml_str(text)) {
        flow->slug = std::get<ArtifactId::Flow>(id.value).slug;
        return std::move(*flow);
      }
      break;
    case ArtifactKind::Context:
      if (auto context = parser::parse_context_values(text)) {
        context->slug = std::get<ArtifactId::Context>(id.value).slug;
        return std::move(*context);
      }
      break;
    // Kept as raw text only: nothing refers to them.
    case ArtifactKind::Skill:
    case ArtifactKind::Command:
    case ArtifactKind::Agent:
    case ArtifactKind::Memory: break;
  }
  return std::monostate{};
}

// The references `parsed`'s record makes, as the corpus finds them.
std::vector<resolve::Reference> references_of(const Parsed& parsed) {
  struct Of {
    std::vector<resolve::Reference> operator()(std::monostate) const { return {}; }
    std::vector<resolve::Reference> operator()(const model::Content& r) const { return resolve::content_references(r); }
    std::vector<resolve::Reference> operator()(const model::Prompt& r) const { return resolve::prompt_references(r); }
    std::vector<resolve::Reference> operator()(const model::Flow& r) const { return resolve::flow_references(r); }
    std::vector<resolve::Reference> operator()(const model::Context& r) const { return resolve::context_references(r); }
  };
  return std::visit(Of{}, parsed);
}

void insert_parsed(resolve::Corpus& corpus, Parsed parsed) {
  std::visit(
      [&corpus]<class R>(R&& record) {
        if constexpr (std::is_same_v<std::decay_t<R>, model::Content>) corpus.insert_content(std::move(record));
        if constexpr (std::is_same_v<std::decay_t<R>, model::Prompt>) corpus.insert_prompt(std::move(record));
        if constexpr (std::is_same_v<std::decay_t<R>, model::Flow>) corpus.insert_flow(std::move(record));
        if constexpr (std::is_same_v<std::decay_t<R>, model::Context>) corpus.insert_context(std::move(record));
      },
      std::move(parsed));
}

bool is_corpus_kind(ArtifactKind kind) {
  return kind == ArtifactKind::Content || kind == ArtifactKind::Prompt || kind == ArtifactKind::Flow ||
         kind == ArtifactKind::Context;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// One load's walk. `parts` and `relative` describe the folder being listed; each
// string_view in `parts` points at a name that a caller frame up the walk holds.
class Scan {
 public:
  // With `previous`, a file whose identity that scan saw unchanged (and not racily) is
  // taken from it instead of being read again: its entry moves out of `kept`, the
  // previous workspace's entries, until `give_back` returns it.
  Scan(const std::filesystem::path& root, const Workspace* previous, Entries* kept, std::mutex* kept_mutex,
       std::int64_t previous_start_ns)
      : root_text_(root.native()),
        previous_(previous),
        kept_(kept),
        kept_mutex_(kept_mutex),
        previous_start_ns_(previous_start_ns) {
    if (!root_text_.empty() && root_text_.back() != '/') root_text_ += '/';
  }

  // A folder whose walk is left to another scan, named beneath the folder that lists it.
  struct Subtree {
    std::shared_ptr<const platform::FileDescriptor> parent;  // the folder that lists it
    std::vector<std::string> above;                          // that folder's names
    std::string name;
    // Set for a run of a large folder's files instead: `parent` is that folder itself,
    // `above` its names, and these its regular files to read.
    std::optional<std::vector<std::string>> files{};
  };

  // Instead of walking them, hands each artifact folder of the top level and each
  // context's folder to `deferred`, for scans on other threads.
  void defer_subtrees(std::vector<Subtree>* deferred) { deferred_ = deferred; }
  // Tells `visits` (outliving the scan) of every folder met, the deferred ones' too.
  void tell(FolderVisits* visits) { visits_ = visits; }

  // The scan of a deferred folder, started in the folder that lists it (so that its
  // errors name it alike); `subtree` outlives it (its names back `parts_`).
  Scan(const Scan& parent, const Subtree& subtree)
      : Scan(std::filesystem::path(parent.root_text_), parent.previous_, parent.kept_, parent.kept_mutex_,
             parent.previous_start_ns_) {
    visits_ = parent.visits_;
    for (const std::string& name : subtree.above) {
      if (!relative_.empty()) relative_ += '/';
      relative_ += name;
      parts_.push_back(name);
    }
  }

  // Takes in the entries the scan of a deferred folder read, then the rest it saw.
  void merge_entries(Scan& other) { entries.merge(other.entries); }
  void merge_seen(Scan& other) {
    non_utf8.merge(other.non_utf8);
    identities.merge(other.identities);
    reread.merge(other.reread);
  }

  // Moves every entry taken from the previous workspace back into it.
  void give_back() {
    if (kept_ == nullptr) return;
    for (auto it = entries.begin(); it != entries.end();) {
      const auto next = std::next(it);
      if (!reread.contains(it->first)) kept_->insert(entries.extract(it));
      it = next;
    }
  }

  std::expected<void, platform::SystemError> walk(Dir dir) {
    const int fd = ::dirfd(dir.get());
    // Deferred folders are opened on their scan's thread, beneath a copy of this one.
    std::shared_ptr<const platform::FileDescriptor> shared;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) return std::unexpected(platform::last_system_error("list", absolute("")));
        return {};
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat status {};
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;  // gone since the listing
          return std::unexpected(platform::last_system_error("stat", absolute(name)));
        }
        type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      // Links, pipes, sockets and devices are never opened.
      if (type == DT_DIR) {
        auto walked = deferred_ != nullptr ? defer_child(fd, std::string(name), shared)
                                           : walk_child(fd, std::string(name));
        if (!walked) return walked;
      } else if (type == DT_REG) {
        if (collect_files_ != nullptr) {
          collect_files_->emplace_back(name);
          continue;
        }
        auto read = read_candidate(fd, entry->d_name);
        if (!read) return read;
      }
    }
  }

  // Reads the regular files `names` of the folder `folder` (the one this scan stands in).
  std::expected<void, platform::SystemError> read_files(int folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (auto read = read_candidate(folder, name.c_str()); !read) return read;
    }
    return {};
  }

  Entries entries;
  IdSet non_utf8;
  Identities identities;
  IdSet reread;  // of a rescan: the ids read from disk, not taken from the previous scan
  // A fresh scan's corpus records, parsed by the thread that read their texts, and the
  // references each makes.
  std::vector<Parsed> parsed;
  std::vector<std::pair<ArtifactId, std::vector<resolve::Reference>>> references;
  // Of a fresh scan, once `scan_root` is done: every record parsed, and their references.
  resolve::Corpus corpus;
  resolve::ReferenceIndex reference_index;

 private:
  std::expected<void, platform::SystemError> walk_child(int parent, std::string name) {
    parts_.push_back(name);
    const bool enter = may_hold_artifacts(parts_);
    parts_.pop_back();
    if (!enter) return pass(parent, name);
    return walk_child_entered(parent, name);
  }

  std::expected<void, platform::SystemError> pass(int parent, const std::string& name) {
    if (visits_ != nullptr) visits_->passing(parent, name, child_relative(name));
    return {};
  }

  std::string child_relative(std::string_view name) const {
    return relative_.empty() ? std::string(name) : relative_ + "/" + std::string(name);
  }

  // The top level's folders but `contexts`, and each context's, go to scans on other
  // threads: a folder's open is slow on some systems, and few files lie outside them.
  std::expected<void, platform::SystemError> defer_child(int parent, std::string name,
                                                         std::shared_ptr<const platform::FileDescriptor>& shared) {
    const bool split = parts_.empty() ? name != "contexts" : parts_.size() == 1;
    if (!split) return walk_child(parent, std::move(name));
    parts_.push_back(name);
    const bool enter = may_hold_artifacts(parts_);
    parts_.pop_back();
    if (!enter) return pass(parent, name);
    // A top-level folder holds thousands of files but no folder the walk enters: it is
    // listed here and its files are read in runs, so that one folder is not one thread's.
    if (parts_.empty()) return defer_file_runs(parent, name);
    if (!shared) {
      platform::FileDescriptor copy(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
      if (!copy.is_open()) return std::unexpected(platform::last_system_error("open", absolute(name)));
      shared = std::make_shared<const platform::FileDescriptor>(std::move(copy));
    }
    deferred_->push_back(Subtree{shared, std::vector<std::string>(parts_.begin(), parts_.end()), std::move(name)});
    return {};
  }

 public:
  // Walks the folder `name` of `parent` (the listed one), whose artifacts it may hold.
  std::expected<void, platform::SystemError> walk_child_entered(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Turned into a link or a file, or gone (git's gc packs and removes object
      // folders at any time), since the listing: nothing to walk.
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) return {};
      return std::unexpected(platform::last_system_error("open", absolute(name)));
    }
    // Watched before it is listed, so a change after the listing raises an event.
    if (visits_ != nullptr) visits_->listing(fd, child_relative(name));
    Dir dir(::fdopendir(fd));
    if (!dir) {
      auto failed = platform::last_system_error("list", absolute(name));
      ::close(fd);
      return std::unexpected(std::move(failed));
    }
    const std::size_t relative_size = relative_.size();
    if (!relative_.empty()) relative_ += '/';
    relative_ += name;
    parts_.push_back(name);
    auto walked = walk(std::move(dir));
    parts_.pop_back();
    relative_.resize(relative_size);
    return walked;
  }

 private:
  std::expected<void, platform::SystemError> defer_file_runs(int parent, const std::string& name) {
    constexpr std::size_t kRun = 256;
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) return {};
      return std::unexpected(platform::last_system_error("open", absolute(name)));
    }
    auto folder = std::make_shared<const platform::FileDescriptor>(fd);
    if (visits_ != nullptr) visits_->listing(fd, child_relative(name));
    platform::FileDescriptor listing_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!listing_fd.is_open()) return std::unexpected(platform::last_system_error("open", absolute(name)));
    Dir dir(::fdopendir(listing_fd.get()));
    if (!dir) return std::unexpected(platform::last_system_error("list", absolute(name)));
    listing_fd.release();
    std::vector<std::string> files;
    const std::size_t relative_size = relative_.size();
    relative_ += name;
    parts_.push_back(name);
    collect_files_ = &files;
    auto walked = walk(std::move(dir));
    collect_files_ = nullptr;
    parts_.pop_back();
    relative_.resize(relative_size);
    if (!walked) return walked;
    for (std::size_t first = 0; first < files.size(); first += kRun) {
      const auto from = files.begin() + static_cast<std::ptrdiff_t>(first);
      const auto to = files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), first + kRun));
      deferred_->push_back(Subtree{folder, {name}, {}, std::vector<std::string>(from, to)});
    }
    return walked;
  }

  // Reads the file `name` of the folder `parent` when it is an artifact at its own path.
  std::expected<void, platform::SystemError> read_candidate(int parent, const char* c_name) {
    const std::string_view name = c_name;
    parts_.push_back(name);
    auto id = classify_components(parts_);
    parts_.pop_back();
    if (!id || !at_canonical_path(*id, name)) return {};
    if (previous_ != nullptr && kept_from_previous(parent, c_name, *id)) return {};

    const int opened = ::openat(parent, c_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) {
      if (errno == ELOOP || errno == ENOENT) return {};  // a link, or gone, since the listing
      return std::unexpected(platform::last_system_error("open", absolute(name)));
    }
    const platform::FileDescriptor file(opened);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
      return std::unexpected(platform::last_system_error("stat", absolute(name)));
    }
    if (!S_ISREG(status.st_mode)) return {};
    auto text = platform::read_regular_to_end(file.get(), static_cast<std::size_t>(status.st_size));
    if (!text) {
      return std::unexpected(platform::SystemError{.code = text.error().code, .operation = "read " + absolute(name)});
    }
    identities.insert_or_assign(*id, identity_of(status));
    if (previous_ != nullptr) reread.insert(*id);
    if (!platform::is_valid_utf8(*text)) {
      non_utf8.insert(std::move(*id));
      return {};
    }
    if (previous_ == nullptr && is_corpus_kind(id->kind())) {
      if (Parsed record = parse_entry(*id, *text); !std::holds_alternative<std::monostate>(record)) {
        if (auto made = references_of(record); !made.empty()) references.emplace_back(*id, std::move(made));
        parsed.push_back(std::move(record));
      }
    }
    entries.insert_or_assign(std::move(*id), WorkspaceEntry{std::move(*text), platform::modification_time(status)});
    return {};
  }

  // Takes the file from the previous scan when its identity is the one that scan saw
  // and that scan did not read it racily; false sends it to the read.
  bool kept_from_previous(int parent, const char* c_name, const ArtifactId& id) {
    const auto seen = previous_->identities().find(id);
    if (seen == previous_->identities().end()) return false;
    struct stat status {};
    if (::fstatat(parent, c_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return false;
    const FileIdentity now = identity_of(status);
    if (now != seen->second || is_racy(now)) return false;
    if (previous_->is_non_utf8(id)) {
      non_utf8.insert(id);
    } else if (auto entry = extract_kept(id); !entry.empty()) {
      entries.insert(std::move(entry));
    } else {
      return false;
    }
    identities.insert_or_assign(id, now);
    return true;
  }

  Entries::node_type extract_kept(const ArtifactId& id) {
    const std::lock_guard lock(*kept_mutex_);
    return kept_->extract(id);
  }

  bool is_racy(const FileIdentity& identity) const {
    const auto ns = [](platform::FileTime time) { return time.seconds * 1'000'000'000 + time.nanoseconds; };
    const std::int64_t trusted_before = previous_start_ns_ - kRacyWindowNanoseconds;
    return ns(identity.modified) >= trusted_before || ns(identity.changed) >= trusted_before;
  }

  // A skill's asset classifies to its skill but lies elsewhere than its SKILL.md.
  bool at_canonical_path(const ArtifactId& id, std::string_view name) const {
    const std::string canonical = id.relative_path();
    // Every component here is a real, non-empty name, so comparing the joined texts
    // compares component by component.
    const std::size_t prefix = relative_.size();
    return canonical.size() == prefix + 1 + name.size() && canonical.starts_with(relative_) &&
           canonical[prefix] == '/' && std::string_view(canonical).substr(prefix + 1) == name;
  }

  std::string absolute(std::string_view name) const {
    std::string out = root_text_ + relative_;
    if (!name.empty()) {
      if (!relative_.empty()) out += '/';
      out += name;
    } else if (relative_.empty() && out.size() > 1 && out.back() == '/') {
      out.pop_back();
    }
    return out;
  }

  std::string root_text_;  // the root as given, with one trailing "/"
  const Workspace* previous_;
  Entries* kept_;
  std::mutex* kept_mutex_;  // scans on several threads take from `kept_`
  std::int64_t previous_start_ns_;
  std::vector<Subtree>* deferred_ = nullptr;
  FolderVisits* visits_ = nullptr;
  std::vector<std::string>* collect_files_ = nullptr;  // set: `walk` lists regular files here
  std::string relative_;   // the listed folder below the root, "" for the root
  std::vector<std::string_view> parts_;
};

}  // namespace

std::optional<ArtifactId> classify_path(std::string_view relative) {
  // An inner "." folds away; one at the start does not make a data-relative path.
  if (relative.starts_with('/') || relative == "." || relative.starts_with("./")) return std::nullopt;
  return classify_components(platform::path_components(relative));
}

namespace {

std::int64_t now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The scan of `root`, or none for a missing root or one that is not a folder.
std::expected<std::optional<Scan>, platform::SystemError> scan_root(const std::filesystem::path& root,
                                                                   const Workspace* previous, Entries* kept,
                                                                   std::int64_t previous_start_ns,
                                                                   FolderVisits* visits = nullptr) {
  auto folder = platform::open_folder(root);
  if (!folder) {
    if (folder.error().code == ENOENT || folder.error().code == ENOTDIR) return std::nullopt;
    return std::unexpected(std::move(folder.error()));
  }
  if (visits != nullptr) visits->listing(folder->get(), "");
  Dir dir(::fdopendir(folder->get()));
  if (!dir) return std::unexpected(platform::last_system_error("list", root.native()));
  folder->release();
  std::mutex kept_mutex;
  std::optional<Scan> scan(std::in_place, root, previous, kept, &kept_mutex, previous_start_ns);
  std::vector<Scan::Subtree> subtrees;
  scan->defer_subtrees(&subtrees);
  scan->tell(visits);
  auto walked = scan->walk(std::move(dir));
  // The folders below on as many threads as the machine has: a scan is mostly waiting
  // on the kernel, and a fresh one parses what it read.
  std::vector<std::optional<Scan>> parts(subtrees.size());
  std::vector<std::expected<void, platform::SystemError>> results(subtrees.size());
  if (walked) {
    // The runs of files first: each costs as much as dozens of context folders, and
    // taken last they would leave one thread reading while the others wait.
    std::vector<std::size_t> order(subtrees.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_partition(order, [&](std::size_t i) { return subtrees[i].files.has_value(); });
    for_each_uneven(
        order.size(),
        [&](std::size_t at) {
          const std::size_t i = order[at];
          parts[i].emplace(*scan, subtrees[i]);
          const Scan::Subtree& subtree = subtrees[i];
          results[i] = subtree.files ? parts[i]->read_files(subtree.parent->get(), *subtree.files)
                                     : parts[i]->walk_child_entered(subtree.parent->get(), subtree.name);
        },
        Width::wide);
    // The first failure in the walk's order, as one thread's walk would meet it.
    for (auto& result : results) {
      if (!result) {
        walked = std::unexpected(std::move(result.error()));
        break;
      }
    }
  }
  // The entries, the rest of what the parts saw, and a fresh scan's records and their
  // reference index are apart: each is gathered on a thread of its own.
  const bool index = walked && previous == nullptr;
  std::vector<Scan*> all{&*scan};
  for (auto& part : parts) {
    if (part) all.push_back(&*part);
  }
  for_each_index(index ? 4 : 2, 1, [&](std::size_t task) {
    if (task == 0) {
      std::size_t found = scan->entries.size();
      for (const auto& part : parts) found += part ? part->entries.size() : 0;
      scan->entries.reserve(found);
      for (auto& part : parts) {
        if (part) scan->merge_entries(*part);
      }
    } else if (task == 1) {
      std::size_t found = scan->identities.size();
      for (const auto& part : parts) found += part ? part->identities.size() : 0;
      scan->identities.reserve(found);
      for (auto& part : parts) {
        if (part) scan->merge_seen(*part);
      }
    } else if (task == 2) {
      for (Scan* from : all) {
        for (Parsed& record : from->parsed) insert_parsed(scan->corpus, std::move(record));
      }
    } else {
      // No more targets than references: the index never grows on the way.
      std::size_t sites = 0;
      for (const Scan* from : all) {
        for (const auto& [artifact, made] : from->references) sites += made.size();
      }
      scan->reference_index.reserve(sites);
      // Kind by kind in the order `build_reference_index` keeps.
      for (const ArtifactKind kind : {ArtifactKind::Flow, ArtifactKind::Prompt, ArtifactKind::Content,
                                      ArtifactKind::Context}) {
        for (Scan* from : all) {
          for (auto& [artifact, made] : from->references) {
            if (artifact.kind() == kind) {
              resolve::Corpus::index_references(scan->reference_index, artifact, std::move(made));
            }
          }
        }
      }
    }
  });
  if (!walked) {
    scan->give_back();
    return std::unexpected(std::move(walked.error()));
  }
  return scan;
}

// Parses the texts of `ids` (each an id of `entries`) into the corpus, on a few threads
// when there are many (a reload's changed texts; a load parses as it reads).
void parse_into(resolve::Corpus& corpus, const Entries& entries, const std::vector<const ArtifactId*>& ids) {
  std::vector<Parsed> parsed(ids.size());
  for_each_index(ids.size(), 512, [&](std::size_t i) { parsed[i] = parse_entry(*ids[i], entries.at(*ids[i]).text); });
  for (Parsed& record : parsed) insert_parsed(corpus, std::move(record));
}

}  // namespace

std::uint64_t Workspace::next_version() {
  static std::atomic<std::uint64_t> last = 0;
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::expected<Workspace, platform::SystemError> Workspace::load(std::filesystem::path root, FolderVisits* visits) {
  Workspace workspace;
  const std::int64_t started = now_ns();
  auto scan = scan_root(root, nullptr, nullptr, 0, visits);
  if (!scan) return std::unexpected(std::move(scan.error()));
  workspace.root_ = std::move(root);
  workspace.scan_started_ns_ = started;
  if (!*scan) return workspace;
  workspace.entries_ = std::move((*scan)->entries);
  workspace.non_utf8_ = std::move((*scan)->non_utf8);
  workspace.identities_ = std::move((*scan)->identities);
  workspace.corpus_ = std::move((*scan)->corpus);
  workspace.reference_index_ = std::move((*scan)->reference_index);
  workspace.indexed_ = true;
  return workspace;
}

std::expected<void, platform::SystemError> Workspace::reload() {
  const std::int64_t started = now_ns();
  // Unchanged entries move into the scan; a failed scan moves them back.
  auto scan = scan_root(root_, this, &entries_, scan_started_ns_);
  if (!scan) return std::unexpected(std::move(scan.error()));
  Entries entries;
  IdSet non_utf8;
  Identities identities;
  IdSet reread;
  if (*scan) {
    entries = std::move((*scan)->entries);
    non_utf8 = std::move((*scan)->non_utf8);
    identities = std::move((*scan)->identities);
    reread = std::move((*scan)->reread);
  }
  // What the corpus must learn: a text that is new, changed or gone.
  bool moved = !reread.empty();
  for (const auto& [id, entry] : entries_) {
    if (entries.contains(id)) continue;
    moved = true;
    if (is_corpus_kind(id.kind())) stale_.insert(id);
  }
  if (moved) version_ = next_version();
  for (const ArtifactId& id : reread) {
    if (!is_corpus_kind(id.kind())) continue;
    const auto now = entries.find(id);
    const WorkspaceEntry* before = get_entry(id);
    const bool same = now != entries.end() && before != nullptr && before->text == now->second.text;
    if (!same) stale_.insert(id);
  }
  entries_ = std::move(entries);
  non_utf8_ = std::move(non_utf8);
  identities_ = std::move(identities);
  scan_started_ns_ = started;
  reindex();
  return {};
}

std::expected<void, platform::SystemError> Workspace::reload_paths(std::span<const std::string> changed) {
  auto root = platform::open_folder(root_);
  if (!root) return reload();
  struct Read {
    ArtifactId id;
    std::optional<std::string> text;  // none: no file a scan would read
    struct stat status {};
  };
  std::vector<Read> reads;
  // Whether a path no scan reads as a file stands for a folder that holds artifacts.
  auto is_folder_change = [&](const std::string& path) {
    auto status = platform::stat_beneath(root->get(), path);
    if (status) return S_ISDIR(status->st_mode);
    const std::string prefix = path + "/";
    return std::ranges::any_of(entries_, [&](const auto& item) { return item.first.relative_path().starts_with(prefix); }) ||
           std::ranges::any_of(non_utf8_, [&](const ArtifactId& id) { return id.relative_path().starts_with(prefix); });
  };
  for (const std::string& path : changed) {
    std::optional<ArtifactId> id = scanned_artifact_at(path);
    if (!id) {
      if (is_folder_change(path)) return reload();
      continue;
    }
    Read read{std::move(*id), std::nullopt, {}};
    auto text = platform::read_file_beneath(root->get(), path, &read.status);
    if (text) {
      read.text = std::move(*text);
    } else if (text.error().code == EISDIR) {
      return reload();
    } else if (text.error().code != ENOENT && text.error().code != ELOOP && text.error().code != ENOTDIR &&
               text.error().code != EINVAL) {
      text.error().operation = "read " + (root_ / path).string();
      return std::unexpected(std::move(text.error()));
    }
    reads.push_back(std::move(read));
  }
  // Every read is done: nothing fails from here, so a failure above kept all.
  for (Read& read : reads) {
    const WorkspaceEntry* before = get_entry(read.id);
    const bool corpus = is_corpus_kind(read.id.kind());
    if (!read.text) {
      if (before == nullptr && !non_utf8_.contains(read.id)) continue;
      remove(read.id);
      continue;
    }
    const bool utf8 = platform::is_valid_utf8(*read.text);
    if (utf8 && before != nullptr && before->text == *read.text &&
        before->mtime == platform::modification_time(read.status)) {
      identities_.insert_or_assign(read.id, identity_of(read.status));
      continue;
    }
    version_ = next_version();
    if (corpus) stale_.insert(read.id);
    identities_.insert_or_assign(read.id, identity_of(read.status));
    if (!utf8) {
      entries_.erase(read.id);
      non_utf8_.insert(read.id);
      continue;
    }
    non_utf8_.erase(read.id);
    entries_.insert_or_assign(read.id, WorkspaceEntry{std::move(*read.text), platform::modification_time(read.status)});
  }
  reindex();
  return {};
}

void Workspace::reindex() {
  if (!indexed_) {
    resolve::Corpus corpus;
    std::vector<const ArtifactId*> ids;
    for (const auto& [id, entry] : entries_) {
      if (is_corpus_kind(id.kind())) ids.push_back(&id);
    }
    parse_into(corpus, entries_, ids);
    reference_index_ = corpus.build_reference_index();
    corpus_ = std::move(corpus);
    indexed_ = true;
    stale_.clear();
    return;
  }
  if (stale_.empty()) return;
  std::vector<const ArtifactId*> reparse;
  // Only the stale records' references move in the index: rebuilding it whole would
  // cost as much as the rest of a one-file reload.
  std::vector<std::pair<ArtifactId, std::vector<resolve::Reference>>> before;
  for (const ArtifactId& id : stale_) {
    before.emplace_back(id, corpus_.references_of(id));
    corpus_.erase(id);
    if (const auto found = entries_.find(id); found != entries_.end()) reparse.push_back(&found->first);
  }
  parse_into(corpus_, entries_, reparse);
  corpus_.update_reference_index(reference_index_, before);
  stale_.clear();
}

const WorkspaceEntry* Workspace::get_entry(const model::ArtifactId& id) const {
  const auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : &found->second;
}

void Workspace::put_text(model::ArtifactId id, SharedText text, platform::FileTime mtime) {
  version_ = next_version();
  non_utf8_.erase(id);
  identities_.erase(id);
  if (is_corpus_kind(id.kind())) stale_.insert(id);
  entries_.insert_or_assign(std::move(id), WorkspaceEntry{std::move(text), mtime});
}

std::optional<WorkspaceEntry> Workspace::remove(const model::ArtifactId& id) {
  version_ = next_version();
  non_utf8_.erase(id);
  identities_.erase(id);
  if (is_corpus_kind(id.kind())) stale_.insert(id);
  auto node = entries_.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

void Workspace::remove_context(std::string_view slug) {
  version_ = next_version();
  const auto doomed = [slug](const ArtifactId& id) {
    if (const auto* context = std::get_if<ArtifactId::Context>(&id.value)) return context->slug == slug;
    return is_named(scope_of(id), slug);
  };
  std::erase_if(entries_, [&](const auto& item) { return doomed(item.first); });
  std::erase_if(non_utf8_, doomed);
  std::erase_if(identities_, [&](const auto& item) { return doomed(item.first); });
  stale_.insert(ArtifactId{ArtifactId::Context{std::string(slug)}});
}

void Workspace::rename_context_scope(std::string_view old_slug, std::string_view new_slug) {
  if (old_slug == new_slug) return;
  version_ = next_version();
  // The moved files are read again by the next reload.
  std::erase_if(identities_, [&](const auto& item) {
    return is_named(scope_of(item.first), old_slug) || is_named(scope_of(item.first), new_slug);
  });
  // Nodes move without copying the texts. Taken out first, put back after, so the
  // loop never meets an id it already re-keyed.
  std::vector<Entries::node_type> entry_nodes;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto next = std::next(it);
    if (is_named(scope_of(it->first), old_slug)) entry_nodes.push_back(entries_.extract(it));
    it = next;
  }
  std::vector<IdSet::node_type> id_nodes;
  for (auto it = non_utf8_.begin(); it != non_utf8_.end();) {
    const auto next = std::next(it);
    if (is_named(scope_of(*it), old_slug)) id_nodes.push_back(non_utf8_.extract(it));
    it = next;
  }
  // A re-keyed entry replaces one already under the new scope: it is the file that
  // the caller has moved there.
  for (auto& node : entry_nodes) {
    *scope_of(node.key()) = Context::named(std::string(new_slug));
    auto put = entries_.insert(std::move(node));
    if (!put.inserted) put.position->second = std::move(put.node.mapped());
  }
  for (auto& node : id_nodes) {
    *scope_of(node.value()) = Context::named(std::string(new_slug));
    non_utf8_.insert(std::move(node));
  }
}

}  // namespace veltrix::workspace
