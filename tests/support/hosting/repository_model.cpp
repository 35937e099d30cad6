/*
 * Answers GitHub-style REST requests for one repository by laying commits, branches and pull
 * requests held in memory over a bare git repository. Main is read from git and is not written
 * through the file and ref routes. Everything a request creates lives in the maps, so a lookup of
 * a commit, tree or blob tries the map first and then asks git. A request enters through answer,
 * which takes the lock and passes the rest of the path to answer_locked, where the first matching
 * route replies. The private helpers take no lock themselves, so they must run under a public
 * method that holds it.
 */
#include "support/hosting/repository_model.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <initializer_list>
#include <set>
#include <utility>

#include <openssl/evp.h>

#include "core/base64.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "platform/child_process.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix::testing::hosting {
namespace {

// The one branch whose tip comes from git. The write routes refuse it by this name.
constexpr std::string_view kMain = "main";
// Compared with the whole Accept header in read_contents. A header that lists further types gets
// the JSON form.
constexpr std::string_view kRawAccept = "application/vnd.github.raw";

// The elements of an initializer list are const, so each value is copied into the object. If a key
// is given twice, the last value wins.
json::Value object(std::initializer_list<std::pair<std::string, json::Value>> members) {
  json::Object out;
  for (const auto& [key, value] : members) out.insert_or_assign(key, value);
  return json::Value(std::move(out));
}

// An unset text is sent as JSON null, so the key is present in the reply either way.
json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

http::Reply json_reply(int status, const json::Value& value) { return respond(status, json::write_compact(value)); }

http::Reply failure(int status, std::string_view message) {
  return json_reply(status, object({{"message", json::Value(message)}}));
}

// Names the blobs, trees and commits made here. The result is 40 lowercase hex digits, the form
// is_object_name accepts and the lookups require.
std::string sha1_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte goes first, so the byte 0xa7 becomes "a7".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// Only object names go to git, never an option or a revision expression.
bool is_object_name(std::string_view text) {
  // The range 4 to 40 also admits abbreviated names. The callers that go on to git demand exactly
  // 40 as well, so that one object is not cached under several names.
  return text.size() >= 4 && text.size() <= 40 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string now_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Null stands both for a missing key and for a value that is not an object. A body such as "[]"
// therefore fails the routes' checks for required members instead of needing a check of its own.
const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

// A member of another type counts as missing, so a number or null sent where text is required gets
// the same refusal as no member.
std::optional<std::string> string_member(const json::Value& value, std::string_view key) {
  const json::Value* found = member(value, key);
  if (!found || !found->is_string()) return std::nullopt;
  return found->as_string();
}

// The bytes of a blob or contents body: base64 (line breaks allowed) or UTF-8 text.
std::optional<std::string> decoded_content(const json::Value& body) {
  const auto content = string_member(body, "content");
  if (!content) return std::nullopt;
  // A missing encoding means base64, which suits the contents route, where clients send none. Any
  // other named encoding takes the content as it stands.
  if (string_member(body, "encoding").value_or("base64") != "base64") return *content;
  std::string packed;
  // Removing the line breaks lets a client send back the text that wrapped_base64 produced.
  std::copy_if(content->begin(), content->end(), std::back_inserter(packed), [](char c) { return c != '\n'; });
  return base64_decode(packed);
}

// Base64 in lines of 60 characters, as GitHub sends a file.
std::string wrapped_base64(std::string_view bytes) {
  const std::string text = base64_encode(bytes);
  std::string out;
  // For example, 100 bytes make 136 characters, sent as lines of 60, 60 and 16. Every line ends in
  // a line break, the last one too, and an empty file gives an empty text.
  for (std::size_t at = 0; at < text.size(); at += 60) out += text.substr(at, 60) + "\n";
  return out;
}

}  // namespace

// Members are initialized in the order the class declares them. prefix_ and web_ must stay
// declared before owner_, because owner is moved from when owner_ is built.
RepositoryModel::RepositoryModel(std::string owner, std::string repo, ModelAccount account,
                                 std::uint64_t repository_id)
    : prefix_("/repos/" + owner + "/" + repo),
      web_("https://github.com/" + owner + "/" + repo),
      owner_(std::move(owner)),
      account_(std::move(account)),
      repository_id_(repository_id) {}

// Until this is called, git() gives nothing, so main has no tip. Commits and trees already cached
// from an earlier path are kept.
void RepositoryModel::set_bare(std::filesystem::path bare) {
  std::lock_guard lock(mutex_);
  bare_ = std::move(bare);
}

// No value means that the request is not for this model, which leaves it to whoever asked.
std::optional<http::Reply> RepositoryModel::answer(const http::Request& request) {
  // The slash after the prefix matters: without it a model for /repos/o/app would also take
  // requests for /repos/o/app2.
  if (request.path != prefix_ && !request.path.starts_with(prefix_ + "/")) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The path is cut after the prefix, so /repos/o/app/pulls arrives as "/pulls" and the repository
  // itself as an empty text. The query is not part of it.
  http::Reply reply = answer_locked(request, request.path.substr(prefix_.size()));
  // A route this model does not know stays unscripted.
  if (const auto* plain = std::get_if<http::Response>(&reply); plain && plain->status == 501) return std::nullopt;
  return reply;
}

// Routes are tried from top to bottom. A route whose path fits but whose method does not falls
// through to the 501 at the end. The caller must hold the lock.
http::Reply RepositoryModel::answer_locked(const http::Request& request, const std::string& rest) {
  const std::string& method = request.method;
  // Parsed once for all routes, so malformed JSON gets 400 whatever the path. An empty body
  // becomes an empty object, which lets the GET routes pass.
  const auto body = json::parse(request.body.empty() ? "{}" : request.body);
  if (!body) return failure(400, "Problems parsing JSON");
  // Returns what follows `start`, slashes included, so a branch named feature/x stays whole. A
  // path that ends right after `start` does not match, which keeps empty names out of the routes.
  auto after = [&](std::string_view start) -> std::optional<std::string> {
    if (!rest.starts_with(start) || rest.size() == start.size()) return std::nullopt;
    return rest.substr(start.size());
  };

  if (rest.empty() && method == "GET") {
    return json_reply(200, object({{"id", json::Value::from_u64(repository_id_)},
                                   {"default_branch", json::Value(kMain)},
                                   {"private", json::Value(true)}}));
  }
  if (const auto name = after("/branches/"); name && method == "GET") {
    const auto sha = tip(*name);
    if (!sha) return failure(404, "Branch not found");
    return json_reply(200, object({{"name", json::Value(*name)}, {"commit", object({{"sha", json::Value(*sha)}})}}));
  }
  if (rest == "/git/refs" && method == "POST") {
    const auto ref = string_member(*body, "ref");
    const auto sha = string_member(*body, "sha");
    // "refs/heads/" has 11 characters, so a length of 11 means an empty branch name.
    if (!ref || !sha || !ref->starts_with("refs/heads/") || ref->size() == 11) return failure(422, "Invalid request.");
    const std::string name = ref->substr(11);
    if (tip(name)) return failure(422, "Reference already exists");
    // commit() also looks in git, so a branch can start at a main commit as well as at one made
    // here.
    if (!commit(*sha)) return failure(422, "Object does not exist");
    branches_[name] = *sha;
    return json_reply(201, object({{"ref", json::Value(*ref)}, {"object", object({{"sha", json::Value(*sha)}})}}));
  }
  if (const auto name = after("/git/refs/heads/")) {
    if (*name == kMain) return failure(422, "Main is not written in this stand-in");
    const auto found = branches_.find(*name);
    if (found == branches_.end()) return failure(422, "Reference does not exist");
    if (method == "DELETE") {
      // pull_json and pull_files fall back to head_sha once the branch is gone. The last tip has
      // to be saved before the erase, or they would report an older one.
      for (Pull& pull : pulls_) {
        if (pull.head == *name) pull.head_sha = found->second;
      }
      branches_.erase(found);
      return respond(204, "");
    }
    if (method == "PATCH") {
      const auto sha = string_member(*body, "sha");
      const json::Value* force = member(*body, "force");
      if (!sha || !commit(*sha)) return failure(422, "Object does not exist");
      // Only a JSON true forces the update. A missing value, false or the text "true" leaves the
      // fast-forward check in place.
      if (!(force && force->is_bool() && force->as_bool()) && !descends_from(*sha, found->second)) {
        return failure(422, "Update is not a fast forward");
      }
      found->second = *sha;
      return json_reply(200, object({{"ref", json::Value("refs/heads/" + *name)},
                                     {"object", object({{"sha", json::Value(*sha)}})}}));
    }
  }
  if (rest == "/git/blobs" && method == "POST") {
    auto bytes = decoded_content(*body);
    if (!bytes) return failure(422, "Invalid request.");
    return json_reply(201, object({{"sha", json::Value(store_blob(std::move(*bytes)))}}));
  }
  if (rest == "/git/trees" && method == "POST") {
    const auto base = string_member(*body, "base_tree");
    // Without base_tree the new tree starts empty and holds just the listed entries. A base_tree
    // that cannot be found is refused below, not treated as empty.
    const Files* base_files = base ? tree(*base) : nullptr;
    const json::Value* entries = member(*body, "tree");
    if ((base && !base_files) || !entries || !entries->is_array()) return failure(422, "Invalid tree info");
    // A copy, because the base tree stays cached under its own hash and other commits may refer to
    // it.
    Files files = base_files ? *base_files : Files{};
    for (const json::Value& entry : entries->as_array()) {
      const auto path = string_member(entry, "path");
      const json::Value* sha = member(entry, "sha");
      if (!path || !sha) return failure(422, "Invalid tree info");
      // A null sha deletes the path, and deleting a path that is not there is accepted. A missing
      // sha was already refused above, so the two cases stay distinct.
      if (sha->is_null()) {
        files.erase(*path);
      } else if (sha->is_string() && blob(sha->as_string())) {
        files[*path] = sha->as_string();
      } else {
        return failure(422, "Invalid tree info");
      }
    }
    return json_reply(201, object({{"sha", json::Value(store_tree(std::move(files)))}}));
  }
  if (rest == "/git/commits" && method == "POST") {
    const auto tree_sha = string_member(*body, "tree");
    const json::Value* parents = member(*body, "parents");
    if (!tree_sha || !tree(*tree_sha) || !parents || !parents->is_array()) return failure(422, "Invalid request.");
    // The third field, on_main, is false for commits made here. branch_messages and fork_point
    // walk until they meet a commit where it is true.
    Commit made{*tree_sha, {}, false, string_member(*body, "message").value_or("")};
    for (const json::Value& parent : parents->as_array()) {
      if (!parent.is_string() || !commit(parent.as_string())) return failure(422, "Parent commit does not exist");
      made.parents.push_back(parent.as_string());
    }
    std::string key = "commit " + made.tree;
    for (const std::string& parent : made.parents) key += " " + parent;
    // The counter keeps two commits with the same tree and parents apart. Without it the second
    // would get the first one's hash and overwrite it.
    const std::string sha = sha1_hex(key + " " + std::to_string(++made_));
    commits_[sha] = made;
    return json_reply(201, object({{"sha", json::Value(sha)}, {"tree", object({{"sha", json::Value(*tree_sha)}})}}));
  }
  if (const auto sha = after("/git/commits/"); sha && method == "GET") {
    const Commit* found = commit(*sha);
    if (!found) return failure(404, "Not Found");
    json::Array parents;
    // A commit read from git is stored without parents, so for those this list is empty.
    for (const std::string& parent : found->parents) parents.push_back(object({{"sha", json::Value(parent)}}));
    return json_reply(200, object({{"sha", json::Value(*sha)},
                                   {"tree", object({{"sha", json::Value(found->tree)}})},
                                   {"parents", json::Value(std::move(parents))}}));
  }
  if (const auto path = after("/contents/")) {
    if (method == "GET") return read_contents(request, *path);
    if (method == "PUT" || method == "DELETE") return write_contents(request, *path);
  }
  if (rest == "/pulls" && method == "POST") return create_pull(request.body);
  if (rest == "/pulls" && method == "GET") {
    // As on GitHub, a list without `state` shows open pull requests. A merged one has the state
    // "closed", so it appears under "closed" or "all".
    const std::string state = request.query_value("state").value_or("open");
    const auto head = request.query_value("head");
    std::vector<std::string> items;
    // Newest first, as GitHub lists them.
    for (auto it = pulls_.rbegin(); it != pulls_.rend(); ++it) {
      if (state != "all" && it->state != state) continue;
      // The filter has the form owner:branch, and a bare branch name matches nothing.
      if (head && *head != owner_ + ":" + it->head) continue;
      items.push_back(pull_json(*it));
    }
    return list_answer(request, items);
  }
  if (const auto tail = after("/pulls/")) {
    const std::size_t slash = tail->find('/');
    // For "7/files" this is "7". Without a slash the position is npos and the whole tail is taken.
    const std::string number_text = tail->substr(0, slash);
    std::uint32_t number = 0;
    for (char c : number_text) {
      // The limit is tested before each new digit, so the largest possible result is
      // 1,000,000,009, which fits 32 bits. An empty number stays 0, which find_pull refuses.
      if (c < '0' || c > '9' || number > 100'000'000) return failure(404, "Not Found");
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    Pull* pull = find_pull(number);
    if (!pull) return failure(404, "Not Found");
    if (slash == std::string::npos && method == "GET") return respond(200, pull_json(*pull));
    if (slash == std::string::npos && method == "PATCH") {
      if (const auto state = string_member(*body, "state")) {
        if (*state != "open" && *state != "closed") return failure(422, "Validation Failed");
        // A merged pull request cannot be opened again, nor one whose head branch is gone. The
        // check comes before any assignment, so a refused request leaves the title and body
        // unchanged too.
        if (*state == "open" && (pull->merged_at || !tip(pull->head))) return failure(422, "Validation Failed");
        pull->state = *state;
      }
      if (const auto title = string_member(*body, "title")) pull->title = *title;
      if (const auto text = string_member(*body, "body")) pull->body = *text;
      return respond(200, pull_json(*pull));
    }
    // Without a slash this takes an empty text from the end of the tail, which cannot equal
    // "/files".
    if (tail->substr(slash == std::string::npos ? tail->size() : slash) == "/files" && method == "GET") {
      return pull_files(request, *pull);
    }
  }
  // The mark for an unknown route, which answer turns into no value. No route may use 501 as a
  // real reply.
  return respond(501, "");
}

http::Reply RepositoryModel::read_contents(const http::Request& request, const std::string& path) {
  // The ref may be a branch or a full commit hash, and main is used when none is given.
  const auto at = resolve_ref(request.query_value("ref").value_or(std::string(kMain)));
  const Commit* found = at ? commit(*at) : nullptr;
  const Files* files = found ? tree(found->tree) : nullptr;
  const auto entry = files ? files->find(path) : Files::const_iterator{};
  // The null test must come first: without a tree, `entry` is an empty iterator that belongs to no
  // container and must not be compared.
  if (!files || entry == files->end()) return failure(404, "Not Found");
  const auto bytes = blob(entry->second);
  if (!bytes) return failure(404, "Not Found");
  const auto accept = request.header("Accept");
  if (accept && *accept == kRawAccept) return http::Response{200, "application/octet-stream", *bytes, {}};
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  return json_reply(200, object({{"type", json::Value("file")},
                                 {"name", json::Value(name)},
                                 {"path", json::Value(path)},
                                 {"sha", json::Value(entry->second)},
                                 {"size", json::Value::from_u64(bytes->size())},
                                 {"encoding", json::Value("base64")},
                                 {"content", json::Value(wrapped_base64(*bytes))}}));
}

// Makes one commit on a branch for one file. All checks come before the first store, apart from
// the content, which is decoded just before it is stored, so a refused request leaves the branch
// where it was.
http::Reply RepositoryModel::write_contents(const http::Request& request, const std::string& path) {
  const auto body = json::parse(request.body);
  if (!body) return failure(400, "Problems parsing JSON");
  const auto branch = string_member(*body, "branch");
  if (!branch || !string_member(*body, "message")) return failure(422, "Invalid request.");
  if (*branch == kMain) return failure(422, "Main is not written in this stand-in");
  const auto at = tip(*branch);
  if (!at) return failure(404, "Branch " + *branch + " not found");
  const Commit* parent = commit(*at);
  const Files* parent_files = parent ? tree(parent->tree) : nullptr;
  if (!parent_files) return failure(404, "Branch " + *branch + " not found");
  Files files = *parent_files;
  const auto existing = files.find(path);
  const auto given = string_member(*body, "sha");
  const bool deleting = request.method == "DELETE";
  // A sha says "replace this version", so giving one for a file that does not exist is a conflict,
  // 409. Deleting a missing file is 404. A new file must come without a sha.
  if (existing == files.end() && (deleting || given)) return failure(deleting ? 404 : 409, "Not Found");
  if (existing != files.end()) {
    if (!given) return failure(422, "Invalid request.\n\n\"sha\" wasn't supplied.");
    // The sha must name the blob the branch holds now. A client that read the file before another
    // write gets 409 instead of overwriting that write.
    if (*given != existing->second) return failure(409, path + " does not match " + *given);
  }
  json::Value content(nullptr);
  // Must be worked out before the map changes, since erasing the path would invalidate `existing`.
  const bool created = existing == files.end();
  if (deleting) {
    files.erase(path);
  } else {
    auto bytes = decoded_content(*body);
    if (!bytes) return failure(422, "Invalid request.");
    const std::string sha = store_blob(std::move(*bytes));
    files[path] = sha;
    content = object({{"path", json::Value(path)}, {"sha", json::Value(sha)}});
  }
  // new_commit leaves the message empty, so it is filled in next. The branch moves last, once the
  // commit is complete.
  const std::string made = new_commit(*at, std::move(files));
  commits_[made].message = *string_member(*body, "message");
  branches_[*branch] = made;
  return json_reply(created ? 201 : 200,
                    object({{"content", std::move(content)},
                            {"commit", object({{"sha", json::Value(made)},
                                               {"tree", object({{"sha", json::Value(commits_[made].tree)}})}})}}));
}

http::Reply RepositoryModel::create_pull(const std::string& text) {
  const auto body = json::parse(text);
  if (!body) return failure(400, "Problems parsing JSON");
  const auto title = string_member(*body, "title");
  const auto head = string_member(*body, "head");
  const auto base = string_member(*body, "base");
  if (!title || !head || !base) return failure(422, "Validation Failed");
  const auto head_tip = tip(*head);
  const auto base_tip = tip(*base);
  // Both branches must exist, and main cannot be the head.
  if (!head_tip || !base_tip || *head == kMain) return failure(422, "Validation Failed");
  for (const Pull& pull : pulls_) {
    // One open pull request per head branch, whatever its base. A closed one does not block a new
    // one.
    if (pull.head == *head && pull.state == "open") {
      return failure(422, "A pull request already exists for " + owner_ + ":" + *head + ".");
    }
  }
  if (*head_tip == *base_tip) return failure(422, "No commits between " + *base + " and " + *head);
  Pull pull;
  // Numbers count up from 1 and match the position in pulls_, which find_pull relies on. An entry
  // must therefore never be removed or reordered.
  pull.number = static_cast<std::uint32_t>(pulls_.size() + 1);
  pull.title = *title;
  pull.body = string_member(*body, "body").value_or("");
  pull.head = *head;
  pull.base = *base;
  pull.head_sha = *head_tip;
  pull.created_at = now_text();
  pulls_.push_back(std::move(pull));
  return respond(201, pull_json(pulls_.back()));
}

// Compares the head's files with those at the commit where its branch left main, not with main's
// present tip. Later pushes to main therefore do not show up as changes.
http::Reply RepositoryModel::pull_files(const http::Request& request, const Pull& pull) {
  const std::string head = tip(pull.head).value_or(pull.head_sha);
  const Commit* head_commit = commit(head);
  const Files* after = head_commit ? tree(head_commit->tree) : nullptr;
  const auto fork = fork_point(head);
  const Commit* base_commit = fork ? commit(*fork) : nullptr;
  const Files* before = base_commit ? tree(base_commit->tree) : nullptr;
  static const Files kNone;
  // A tree that cannot be found counts as empty. If the head itself is unknown, both sides are
  // empty and so is the list.
  if (!after) after = &kNone;
  if (!before) before = &kNone;
  // The union of both sides, because a removed file is only in `before` and an added one only in
  // `after`. The set also gives a sorted order, which keeps the pages stable between requests.
  std::set<std::string> paths;
  for (const auto& [path, sha] : *after) paths.insert(path);
  for (const auto& [path, sha] : *before) paths.insert(path);
  std::vector<std::string> items;
  for (const std::string& path : paths) {
    const auto now = after->find(path);
    const auto then = before->find(path);
    if (now != after->end() && then != before->end() && now->second == then->second) continue;
    const char* status = now == after->end() ? "removed" : then == before->end() ? "added" : "modified";
    // A removed file has no blob on the head side, so its old blob is reported.
    const std::string& sha = now == after->end() ? then->second : now->second;
    items.push_back(json::write_compact(object({{"filename", json::Value(path)},
                                                {"status", json::Value(status)},
                                                {"sha", json::Value(sha)}})));
  }
  return list_answer(request, items);
}

http::Reply RepositoryModel::list_answer(const http::Request& request, const std::vector<std::string>& items) const {
  // Pages as GitHub's: `per_page` items (30 when not asked, at most 100) on page `page`,
  // with a `Link` to the next page while there is one.
  auto number = [&](std::string_view name, std::size_t fallback) {
    const auto text = request.query_value(name);
    // Up to six digits are accepted, which keeps stoul from failing and the product of page and
    // page size small. Anything else uses the fallback, and "0" is raised to 1.
    if (!text || text->empty() || text->size() > 6 || text->find_first_not_of("0123456789") != std::string::npos) {
      return fallback;
    }
    return std::max<std::size_t>(1, std::stoul(*text));
  };
  const std::size_t per_page = std::min<std::size_t>(number("per_page", 30), 100);
  const std::size_t page = number("page", 1);
  // Capped at the item count, so a page past the end gives an empty array. With 45 items and 30
  // per page, page 2 runs from 30 to 45 and gets no Link.
  const std::size_t first = std::min(items.size(), (page - 1) * per_page);
  const std::size_t end = std::min(items.size(), first + per_page);
  std::string body = "[";
  for (std::size_t i = first; i < end; ++i) body += (i > first ? "," : "") + items[i];
  body += "]";
  std::vector<std::pair<std::string, std::string>> headers;
  if (end < items.size()) {
    std::string query;
    for (std::string_view rest = request.query; !rest.empty();) {
      const std::size_t amp = rest.find('&');
      const std::string_view pair = rest.substr(0, amp);
      // Drops the old page and keeps the other pairs as they were sent.
      // "state=all&page=1&per_page=2" becomes "state=all&per_page=2&page=2"; per_page stays
      // because it does not start with "page=".
      if (!pair.starts_with("page=")) query.append(query.empty() ? "" : "&").append(pair);
      rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
    }
    query.append(query.empty() ? "" : "&").append("page=" + std::to_string(page + 1));
    const std::string host(request.header("Host").value_or("localhost"));
    const std::string target = request.target.substr(0, request.target.find('?'));
    headers.emplace_back("Link", "<https://" + host + target + "?" + query + ">; rel=\"next\"");
  }
  return respond(200, std::move(body), std::move(headers));
}

// Takes the pull request by non-const reference because it refreshes the stored head commit while
// writing it out.
std::string RepositoryModel::pull_json(Pull& pull) {
  // While the branch exists its tip counts, even for a closed pull request. After that the last
  // saved hash remains.
  if (const auto head = tip(pull.head)) pull.head_sha = *head;
  const json::Value repository = object({{"id", json::Value::from_u64(repository_id_)}});
  return json::write_compact(object({
      {"number", json::Value::from_u64(pull.number)},
      {"title", json::Value(pull.title)},
      {"body", json::Value(pull.body)},
      {"state", json::Value(pull.state)},
      {"html_url", json::Value(web_ + "/pull/" + std::to_string(pull.number))},
      {"created_at", json::Value(pull.created_at)},
      {"merged_at", text_or_null(pull.merged_at)},
      {"mergeable_state", text_or_null(pull.mergeable_state)},
      {"head", object({{"ref", json::Value(pull.head)}, {"sha", json::Value(pull.head_sha)}, {"repo", repository}})},
      {"base", object({{"ref", json::Value(pull.base)},
                       {"sha", json::Value(tip(pull.base).value_or(""))},
                       {"repo", repository}})},
      {"user", object({{"login", json::Value(account_.login)}, {"id", json::Value::from_u64(account_.id)}})},
  }));
}

// Lets a test set states directly, without the checks of the PATCH route. Fields that are not set
// in `change` stay as they are.
bool RepositoryModel::change_pull(std::uint32_t number, const PullChange& change) {
  std::lock_guard lock(mutex_);
  Pull* pull = find_pull(number);
  if (!pull) return false;
  if (change.created_at) pull->created_at = *change.created_at;
  if (change.mergeable_state) pull->mergeable_state = *change.mergeable_state;
  if (change.body) pull->body = *change.body;
  if (change.state) pull->state = *change.state;
  // Applied after `state`, so a merge time closes the pull request even if the same change asks
  // for "open".
  if (change.merged_at) {
    pull->merged_at = *change.merged_at;
    if (pull->merged_at) pull->state = "closed";
  }
  return true;
}

RepositoryModel::Pull* RepositoryModel::find_pull(std::uint32_t number) {
  // Zero needs its own test, because number - 1 would wrap around to a huge index.
  if (number == 0 || number > pulls_.size()) return nullptr;
  return &pulls_[number - 1];
}

std::optional<std::string> RepositoryModel::tip(const std::string& branch) {
  // Asked from git on each call, so a push to the bare repository is seen by the next request.
  if (branch == kMain) return main_tip();
  const auto found = branches_.find(branch);
  if (found == branches_.end()) return std::nullopt;
  return found->second;
}

// Gives the blob's hash and its bytes at main's present tip, or no value when main, the path or
// the blob is missing.
std::optional<std::pair<std::string, std::string>> RepositoryModel::main_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto at = main_tip();
  const Commit* found = at ? commit(*at) : nullptr;
  const Files* files = found ? tree(found->tree) : nullptr;
  const auto entry = files ? files->find(path) : Files::const_iterator{};
  if (!files || entry == files->end()) return std::nullopt;
  auto bytes = blob(entry->second);
  if (!bytes) return std::nullopt;
  return std::pair{entry->second, std::move(*bytes)};
}

// Newest first, following first parents down to the first commit read from git. A branch that
// still sits on main gives an empty list, while an unknown branch gives no value.
std::optional<std::vector<std::string>> RepositoryModel::branch_messages(const std::string& branch) {
  std::lock_guard lock(mutex_);
  auto at = tip(branch);
  if (!at) return std::nullopt;
  std::vector<std::string> messages;
  for (const Commit* found = commit(*at); found && !found->on_main; ) {
    messages.push_back(found->message);
    found = found->parents.empty() ? nullptr : commit(found->parents.front());
  }
  return messages;
}

std::optional<std::string> RepositoryModel::blob_bytes(const std::string& sha) {
  std::lock_guard lock(mutex_);
  return blob(sha);
}

std::optional<std::string> RepositoryModel::main_tip() {
  // With --quiet a missing branch makes git exit with an error and no message, which git() turns
  // into no value. The line break after the hash must go, or the text would fail the length check
  // of 40.
  auto sha = git({"rev-parse", "--verify", "--quiet", "refs/heads/main"});
  if (!sha) return std::nullopt;
  while (!sha->empty() && sha->back() == '\n') sha->pop_back();
  return sha;
}

std::optional<std::string> RepositoryModel::resolve_ref(const std::string& ref) {
  // Branches come first, so a branch whose name looks like a hash hides the commit of that name.
  if (auto sha = tip(ref)) return sha;
  if (commit(ref)) return ref;
  return std::nullopt;
}

// Finds a commit made here, or loads one from git and keeps it. The null result covers a malformed
// name, an unknown object and a failed git call alike.
const RepositoryModel::Commit* RepositoryModel::commit(const std::string& sha) {
  if (const auto found = commits_.find(sha); found != commits_.end()) return &found->second;
  if (!is_object_name(sha) || sha.size() != 40) return nullptr;
  // The suffix makes git resolve the object to its tree, so the hash of a blob fails here.
  auto tree_sha = git({"rev-parse", "--verify", "--quiet", sha + "^{tree}"});
  if (!tree_sha) return nullptr;
  while (!tree_sha->empty() && tree_sha->back() == '\n') tree_sha->pop_back();
  if (!tree(*tree_sha)) return nullptr;
  // Everything loaded from git is marked on_main and stored without parents. Walks through history
  // therefore end at this commit and do not go further back.
  return &(commits_[sha] = Commit{*tree_sha, {}, true, {}});
}

const RepositoryModel::Files* RepositoryModel::tree(const std::string& sha) {
  if (const auto found = trees_.find(sha); found != trees_.end()) return &found->second;
  if (!is_object_name(sha) || sha.size() != 40) return nullptr;
  // With -r git lists files in subfolders under their full paths, and -z ends each entry with a
  // zero byte and leaves unusual names unquoted.
  const auto listed = git({"ls-tree", "-r", "-z", sha});
  if (!listed) return nullptr;
  // "<mode> <type> <sha>\t<path>\0" per entry.
  Files files;
  for (std::size_t at = 0; at < listed->size();) {
    // If the last entry has no zero byte, it ends where the output ends.
    const std::size_t end = std::min(listed->find('\0', at), listed->size());
    const std::string entry = listed->substr(at, end - at);
    at = end + 1;
    const std::size_t tab = entry.find('\t');
    // Entries that are not blobs, such as submodules, are left out of the file map.
    if (tab == std::string::npos || entry.find(" blob ") == std::string::npos) continue;
    // The hash is the 40 characters before the tab. In "100644 blob <sha>", a tab and then
    // "docs/a.md", the tab is at 52 and the hash starts at 12.
    files[entry.substr(tab + 1)] = entry.substr(tab - 40, 40);
  }
  return &(trees_[sha] = std::move(files));
}

std::optional<std::string> RepositoryModel::blob(const std::string& sha) {
  if (const auto found = blobs_.find(sha); found != blobs_.end()) return found->second;
  if (!is_object_name(sha) || sha.size() != 40) return std::nullopt;
  // Bytes from git are not cached, so each read of a main file that is not in blobs_ runs git
  // again.
  return git({"cat-file", "blob", sha});
}

std::string RepositoryModel::store_blob(std::string bytes) {
  // This is git's own formula: "blob", the size, a zero byte, then the content, so "hi" with a
  // line break hashes "blob 3", zero, "hi" and the break. An unchanged file keeps the name it has
  // in a SHA-1 repository, and pull_files can compare hashes alone.
  const std::string sha = sha1_hex("blob " + std::to_string(bytes.size()) + std::string(1, '\0') + bytes);
  blobs_[sha] = std::move(bytes);
  return sha;
}

// The name is not the one git would compute, as it covers just paths and blob hashes. Such a tree
// is found in trees_ alone, and equal file maps share one entry.
std::string RepositoryModel::store_tree(Files files) {
  std::string key = "tree";
  for (const auto& [path, sha] : files) key += "\n" + path + '\0' + sha;
  const std::string sha = sha1_hex(key);
  trees_.try_emplace(sha, std::move(files));
  return sha;
}

std::string RepositoryModel::new_commit(const std::string& parent, Files files) {
  // The parent is not checked here. The caller passes a tip it has already resolved.
  Commit made{store_tree(std::move(files)), {parent}, false, {}};
  // Uses the same counter as the /git/commits route, so commits from both routes stay distinct.
  const std::string sha = sha1_hex("commit " + made.tree + " " + parent + " " + std::to_string(++made_));
  commits_[sha] = std::move(made);
  return sha;
}

// A commit counts as its own descendant, so moving a branch to where it already is passes as a
// fast forward. All parents are searched, and the search ends at commits loaded from git.
bool RepositoryModel::descends_from(const std::string& sha, const std::string& ancestor) {
  std::vector<std::string> open{sha};
  std::set<std::string> seen;
  while (!open.empty()) {
    const std::string at = open.back();
    open.pop_back();
    if (at == ancestor) return true;
    // Merges can reach a commit by several paths, and each one is expanded only once.
    if (!seen.insert(at).second) continue;
    if (const Commit* found = commit(at)) open.insert(open.end(), found->parents.begin(), found->parents.end());
  }
  return false;
}

// Follows first parents to the first commit that came from git. For a branch with two commits made
// on main's commit M, the second leads to the first and then to M, which is returned.
std::optional<std::string> RepositoryModel::fork_point(std::string sha) {
  for (;;) {
    const Commit* found = commit(sha);
    if (!found) return std::nullopt;
    if (found->on_main) return sha;
    if (found->parents.empty()) return std::nullopt;
    sha = found->parents.front();
  }
}

// Runs git on the bare repository and returns its raw output, line breaks and zero bytes included.
// No repository, a failed start and an error exit all give no value, so callers cannot tell a
// missing object from a failed call.
std::optional<std::string> RepositoryModel::git(const std::vector<std::string>& arguments) {
  if (!bare_) return std::nullopt;
  platform::ChildCommand command;
  command.program = "/usr/bin/git";
  // --git-dir has to come before the subcommand, so it is set first and the caller's arguments are
  // added after it.
  command.arguments = {"--git-dir=" + bare_->string()};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  command.environment = platform::Environment::inherited();
  auto output = platform::run_child(command);
  if (!output || !output->status.success()) return std::nullopt;
  return std::move(output->stdout_bytes);
}

}  // namespace veltrix::testing::hosting
