#include "app/git/cat_file.hpp"

#include <algorithm>
#include <charconv>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>

#include "app/git/files.hpp"
#include "app/git/revisions.hpp"
#include "core/content_hash.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

namespace platform = veltrix::platform;

constexpr std::string_view timeout_text = "git cat-file --batch exceeded its timeout";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct Announced {
  std::string type;
  std::uint64_t size = 0;
};

// "<id> <type> <size>" announces an object; anything else (such as "<name> missing")
// announces none.
std::optional<Announced> parse_header(std::string_view line) {
  std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view id = line.substr(0, first);
  std::string_view type = line.substr(first + 1, second - first - 1);
  std::string_view size = line.substr(second + 1);
  if (id.size() < 40) return std::nullopt;
  for (char c : id) {
    if (!is_hex(c)) return std::nullopt;
  }
  if (size.starts_with('+')) size.remove_prefix(1);
  if (size.empty() || size.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  Announced announced{std::string(type), 0};
  auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), announced.size);
  if (error != std::errc() || end != size.data() + size.size()) return std::nullopt;
  return announced;
}

// What ended a session: the session's own time-out wins over whatever the kill caused.
GitError session_failure(const GitError& error) {
  if (error.kind == GitErrorKind::timed_out) {
    return GitError{GitErrorKind::timed_out, std::string(timeout_text)};
  }
  return error;
}

GitResult<void> read_answers(platform::ChildSession& session,
                                           const std::vector<std::string>& asked,
                                           BatchAnswer& answers, std::set<std::string>* trees) {
  for (const auto& path : asked) {
    auto line = session.read_line();
    if (!line) return std::unexpected(session_failure(line.error()));
    if (line->empty()) {
      return std::unexpected(GitError{GitErrorKind::end_of_file,
                                      "cat-file batch ended before answering every request"});
    }
    std::string header = platform::decode_lossy(*line);
    while (header.ends_with('\n')) header.pop_back();
    auto announced = parse_header(header);
    if (!announced) continue;  // already answered none
    auto content = session.read_exact(static_cast<std::size_t>(announced->size));
    if (!content) return std::unexpected(session_failure(content.error()));
    auto trailer = session.read_exact(1);
    if (!trailer) return std::unexpected(session_failure(trailer.error()));
    if (*trailer != "\n") {
      return std::unexpected(
          GitError{GitErrorKind::invalid_data, "cat-file batch record missing its LF trailer"});
    }
    // A tree or commit read as a file would write raw object bytes into the clone.
    if (announced->type == "blob") {
      answers[path] = std::move(*content);
    } else if (announced->type == "tree" && trees != nullptr) {
      trees->insert(path);
    }
  }
  return GitResult<void>::done();
}

// Past this many paths one listing of the revision's whole tree is cheaper than git
// finding each path from the root tree (a large folder's tree is inflated per question);
// naming the paths to ls-tree costs more than the listing (each is matched to every entry).
constexpr std::size_t kListedFrom = 64;

// A path as the tree names it: no empty, "." or ".." component.
bool is_tree_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(from, slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    from = slash + 1;
  }
  return true;
}

// A full object id: 40 (SHA-1) or 64 (SHA-256) hex digits.
bool is_object_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) && std::ranges::all_of(text, is_hex);
}

// Listings of the last few commits asked, and blob contents by blob id or by
// "<commit id>:<path>": all name immutable objects, so they are kept without any
// invalidation; only their size is bounded.
class ObjectMemo {
 public:
  std::shared_ptr<const TreeListing> listing(std::string_view commit) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, listing] : listings_) {
      if (id == commit) return listing;
    }
    return nullptr;
  }
  void keep_listing(std::string_view commit, std::shared_ptr<const TreeListing> listing) {
    std::lock_guard lock(mutex_);
    if (listings_.size() >= kListings) listings_.pop_front();
    listings_.emplace_back(std::string(commit), std::move(listing));
  }
  std::optional<std::string> blob(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = blobs_.find(id);
    if (found == blobs_.end()) return std::nullopt;
    return found->second;
  }
  void keep_blob(const std::string& id, const std::string& bytes) {
    if (bytes.size() > kBlobBytes / 16) return;
    std::lock_guard lock(mutex_);
    if (blob_bytes_ + bytes.size() > kBlobBytes) {
      blobs_.clear();
      blob_bytes_ = 0;
    }
    if (blobs_.try_emplace(id, bytes).second) blob_bytes_ += bytes.size();
  }

 private:
  static constexpr std::size_t kListings = 2;
  static constexpr std::size_t kBlobBytes = 32u << 20;
  std::mutex mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<const TreeListing>>> listings_;
  std::unordered_map<std::string, std::string> blobs_;
  std::size_t blob_bytes_ = 0;
};

ObjectMemo& object_memo() {
  static ObjectMemo memo;
  return memo;
}

}  // namespace

std::optional<TreeListing> list_tree(const GitRunner& git, const std::filesystem::path& root,
                                     std::string_view revision) {
  if (!is_safe_revision(revision)) return std::nullopt;
  auto output = run_git(git, root,
                        {"ls-tree", "-r", "-t", "-z", "--full-tree", "--end-of-options", std::string(revision)});
  // harmless: without a listing the batch asks git for each path and answers its failure.
  if (!output || !output->status.success()) return std::nullopt;
  TreeListing entries;
  // "<mode> SP <type> SP <id> TAB <path>" per NUL-ended record.
  for (std::string& record : parse_nul_list(output->stdout_bytes)) {
    const std::size_t tab = record.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    const std::string_view head = std::string_view(record).substr(0, tab);
    const std::size_t first = head.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : head.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    entries.insert_or_assign(record.substr(tab + 1),
                             TreeEntry{std::string(head.substr(first + 1, second - first - 1)),
                                       std::string(head.substr(second + 1))});
  }
  return entries;
}

std::shared_ptr<const TreeListing> commit_tree_listing(const GitRunner& git, const std::filesystem::path& root,
                                                       std::string_view commit) {
  const bool keepable = is_object_id(commit);
  if (keepable) {
    if (auto kept = object_memo().listing(commit)) return kept;
  }
  auto listed = list_tree(git, root, commit);
  if (!listed) return nullptr;
  auto shared = std::make_shared<const TreeListing>(std::move(*listed));
  if (keepable) object_memo().keep_listing(commit, shared);
  return shared;
}

GitResult<BatchAnswer> git_cat_file_batch(const GitRunner& git,
                                                        const std::filesystem::path& root,
                                                        std::string_view revision,
                                                        const std::vector<std::string>& paths,
                                                        std::set<std::string>* trees, const TreeListing* listed) {
  BatchAnswer answers;
  std::vector<std::string> asked;
  for (const auto& path : paths) {
    if (answers.contains(path)) continue;
    answers.emplace(path, std::nullopt);
    bool askable = !path.empty() && path.find('\n') == std::string::npos &&
                   path.find('\0') == std::string::npos;
    if (askable) asked.push_back(path);
  }
  if (asked.empty() || !is_safe_revision(revision)) return answers;

  // Each request line of the batch: the blob's id when the listing named it.
  std::vector<std::string> requests(asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i) requests[i] = std::string(revision) + ":" + git_path(asked[i]);
  std::shared_ptr<const TreeListing> own;
  if (listed == nullptr) {
    // A kept listing is used whatever the number of paths: its blobs may be kept too.
    if (asked.size() >= kListedFrom) {
      own = commit_tree_listing(git, root, revision);
    } else if (is_object_id(revision)) {
      own = object_memo().listing(revision);
    }
    listed = own.get();
  }
  if (listed != nullptr) {
    std::vector<std::string> still;
    std::vector<std::string> still_requests;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      const std::string path = git_path(asked[i]);
      if (!is_tree_path(path)) {
        still.push_back(asked[i]);
        still_requests.push_back(std::move(requests[i]));
        continue;
      }
      const auto found = listed->find(path);
      if (found == listed->end()) continue;  // not in the revision
      if (found->second.type == "blob") {
        still.push_back(asked[i]);
        still_requests.push_back(found->second.id);
      } else if (found->second.type == "tree" && trees != nullptr) {
        trees->insert(asked[i]);
      }
    }
    asked = std::move(still);
    requests = std::move(still_requests);
  }
  // A blob id, or any path of a commit named by its id, always reads the same bytes.
  const bool immutable = is_object_id(revision);
  auto keepable = [&](const std::string& request) { return immutable || is_object_id(request); };
  {
    std::vector<std::string> still;
    std::vector<std::string> still_requests;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      // A path of a commit may have been read by name before its listing was kept.
      std::optional<std::string> kept;
      if (keepable(requests[i])) kept = object_memo().blob(requests[i]);
      if (!kept && immutable) kept = object_memo().blob(std::string(revision) + ":" + git_path(asked[i]));
      if (kept) {
        answers[asked[i]] = std::move(*kept);
        continue;
      }
      still.push_back(std::move(asked[i]));
      still_requests.push_back(std::move(requests[i]));
    }
    asked = std::move(still);
    requests = std::move(still_requests);
  }
  if (asked.empty()) return answers;

  GitCommand command = git_command(git, root, {"cat-file", "--batch"});
  scrub_git_environment(command);
  if (!command.program) return std::unexpected(GitError{GitErrorKind::spawn, command.program.error()});
  platform::ChildCommand child;
  child.program = *command.program;
  child.arguments = std::move(command.arguments);
  child.environment = std::move(command.environment);
  child.working_folder = std::move(command.working_folder);
  platform::SessionOptions options;
  options.time_limit = git.limits().cat_file_session;
  options.kill_grace = git.limits().kill_grace;
  auto session = platform::ChildSession::start(child, options);
  if (!session) return std::unexpected(session.error());

  std::string lines;
  for (const std::string& request : requests) lines += request + "\n";
  session->send(lines);
  session->close_input();
  auto read = read_answers(*session, asked, answers, trees);
  auto finished = session->finish();
  if (!read) return std::unexpected(read.error());
  if (!finished && finished.error().kind == GitErrorKind::timed_out) {
    return std::unexpected(session_failure(finished.error()));
  }
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto& bytes = answers[asked[i]];
    if (bytes && keepable(requests[i])) object_memo().keep_blob(requests[i], *bytes);
  }
  return answers;
}

GitResult<std::map<std::string, bool>> working_files_match_revision(
    const GitRunner& git, const std::filesystem::path& root, std::string_view revision,
    const std::vector<std::string>& paths, const TreeListing* listed) {
  auto batch = git_cat_file_batch(git, root, revision, paths, nullptr, listed);
  if (!batch) return std::unexpected(std::move(batch.error()));
  std::map<std::string, bool> matches;
  for (const auto& [path, blob] : *batch) {
    bool equal = false;
    if (blob) {
      auto disk = read_working_entry(root, path);
      equal = disk && veltrix::file_hash_for_sync(*disk) == veltrix::file_hash_for_sync(*blob);
    }
    matches[path] = equal;
  }
  return matches;
}

}  // namespace veltrix_lib::git
