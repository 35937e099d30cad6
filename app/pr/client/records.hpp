/*
 * Defines plain structs for the service's JSON and, in the second half, the tables that tie each
 * JSON key to a struct member. `read_record` and `read_record_list` decode a body by its type's
 * table; a member that is itself a record is read by that record's own table, down to the ids,
 * which have a hand-written codec. The structs hold data and equality only, with no checks of
 * their own. A struct and its table belong together: a member added to one needs its entry in the
 * other before it is read.
 */
#pragma once
// The records read from GitHub's REST responses: accounts, repositories, pull requests,
// git data, contents and the rate limit, and the body of a failed response. Each holds
// only the keys the application uses; other keys are skipped, a listed key twice is
// refused. Numeric account and repository ids are held as their decimal text
// (`ProviderId`), so that ids of both hosting services compare as text; the Azure
// DevOps client fills the same records with its own identifier texts.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "core/record/record.hpp"

namespace veltrix_lib::pr::client {

// The module name that every record table below passes to `record`, `sha_record` included.
inline constexpr std::string_view kClientModule = "veltrix_lib::pr::client";
// Used for the id 0 alone; a value of another JSON type gets the type error instead.
inline constexpr std::string_view kInvalidProviderIdText = "Invalid provider account ID";

// A provider's account or repository id. From GitHub: a JSON integer without sign,
// fraction or exponent, 1 to 2^64-1, held as its digits; 0 fails with
// `kInvalidProviderIdText`, any other form as a wrong type.
struct ProviderId {
  // Equality is equality of text, so "7" and "07" are different ids. Decoding yields no leading
  // zeros, since it prints the parsed number; code that fills in the text itself has to keep to
  // one spelling per id.
  std::string text;
  friend bool operator==(const ProviderId&, const ProviderId&) = default;
};

struct GhUser {
  ProviderId id;
  std::optional<std::string> display_name;  // GitHub's `name` is not read
  std::string login;
  std::string avatar_url;
  friend bool operator==(const GhUser&, const GhUser&) = default;
};

// Narrower than `GhUser`: a pull request's author is read without a display name or an avatar
// address, so neither is needed in a pull-request answer.
struct GhPullUser {
  ProviderId id;
  std::string login;
  friend bool operator==(const GhPullUser&, const GhPullUser&) = default;
};

struct GhRepoPermissions {
  // Starts as false, so an answer that doesn't state the right is read as not having it.
  bool push = false;
  friend bool operator==(const GhRepoPermissions&, const GhRepoPermissions&) = default;
};

struct GhRepo {
  ProviderId id;
  std::string default_branch;
  // `private` is a C++ keyword and can't name a member; the table below maps the key to this name.
  bool is_private = false;  // "private"
  // Absent is a different answer from present with `push` false: the first says nothing about the
  // account's rights, the second denies the push. Test for the value before reading `push`.
  std::optional<GhRepoPermissions> permissions{};
  friend bool operator==(const GhRepo&, const GhRepo&) = default;
};

// The id alone is enough to tell whether two branch ends lie in the same repository: compare the
// `id` of the head's and the base's `repo`, once both are known to be present.
struct PullRepository {
  ProviderId id;
  friend bool operator==(const PullRepository&, const PullRepository&) = default;
};

struct GhErrorBody {
  // Optional, so that a JSON error body without a message is still readable;
  // `error_message_from_body` then gives none, and the failure text falls back to the whole body.
  std::optional<std::string> message;
  friend bool operator==(const GhErrorBody&, const GhErrorBody&) = default;
};

struct GhPullHead {
  std::string ref;
  // GitHub sends null here when the fork that held the branch has been deleted, so a pull request
  // can name a branch without a repository. Check it before taking the id.
  std::optional<PullRepository> repo;
  friend bool operator==(const GhPullHead&, const GhPullHead&) = default;
};

// Serves both the read of one pull request and the list of open ones. Members that are not in
// every answer are optional, so that one record fits both.
struct GhPull {
  std::uint32_t number = 0;
  std::string title;
  std::optional<std::string> body;
  std::string state;  // "closed" or any other text
  std::string html_url;
  std::string created_at;
  // Tells a merged pull request from one closed without merging: GitHub gives the state "closed"
  // to both, and only the merged one has a time here.
  std::optional<std::string> merged_at;
  // GitHub gives this for a single pull request but not in its lists, so an absent value means
  // unknown, not free of conflicts.
  std::optional<std::string> mergeable_state;
  GhPullHead head;
  // Has the same type as `head` but is optional, so code that compares the two ends must handle a
  // missing target.
  std::optional<GhPullHead> base;
  GhPullUser user;
  friend bool operator==(const GhPull&, const GhPull&) = default;
};

// What `create_pull` reads from its answer. It leaves out the state, the author and the target
// branch, so it can't stand in for a `GhPull` without another read.
struct GhPullCreated {
  std::uint32_t number = 0;
  std::string title;
  std::optional<std::string> body;
  std::string html_url;
  std::string created_at;
  GhPullHead head;
  friend bool operator==(const GhPullCreated&, const GhPullCreated&) = default;
};

// The element type of `list_pull_files`, both as the pages are decoded and after `pull_file_paths`
// has worked on them.
struct GhPullFile {
  std::optional<std::string> status;
  std::string filename;
  std::string sha;
  // Separate from `filename` because a rename touches two paths: for a move of "a.txt" to "b.txt",
  // `filename` is "b.txt" and this is "a.txt".
  std::optional<std::string> previous_filename;
  friend bool operator==(const GhPullFile&, const GhPullFile&) = default;
};

// Git data, contents and rate limit. Every `sha` is held as received.
struct GhCommitTree {
  std::string sha;
  friend bool operator==(const GhCommitTree&, const GhCommitTree&) = default;
};

// Holds two object names that must not be mixed up: `sha` names the commit, as a child commit's
// parent does, while `tree.sha` names its directory snapshot, on which a new tree can be based.
struct GhCommit {
  std::string sha;
  GhCommitTree tree;
  friend bool operator==(const GhCommit&, const GhCommit&) = default;
};

// Has the same shape as the other records of one `sha`, but a type of its own, so the compiler
// refuses a blob's answer where a tree's or a commit's is expected.
struct GhBlobCreated {
  std::string sha;
  friend bool operator==(const GhBlobCreated&, const GhBlobCreated&) = default;
};

struct GhTreeCreated {
  std::string sha;
  friend bool operator==(const GhTreeCreated&, const GhTreeCreated&) = default;
};

struct GhBranchCommit {
  std::string sha;
  friend bool operator==(const GhBranchCommit&, const GhBranchCommit&) = default;
};

// Follows the nesting of the JSON: {"commit":{"sha":"ab12"}} puts "ab12" in `commit.sha`. The
// branch's name is not kept, so the caller has to remember which branch it asked for.
struct GhBranchResponse {
  GhBranchCommit commit;
  friend bool operator==(const GhBranchResponse&, const GhBranchResponse&) = default;
};

struct GhContentsFile {
  std::string sha;
  friend bool operator==(const GhContentsFile&, const GhContentsFile&) = default;
};

struct GhContentsFileWithBody {
  std::string sha;
  // GitHub breaks its base64 text into lines, and those line breaks are still in here; a decoder
  // has to allow for them.
  std::string content;   // as sent, not decoded
  // Look at this before using `content`: with "none" the body was left out, and
  // `raw::get_raw_contents` is the way to get the bytes.
  std::string encoding;  // empty when absent
  friend bool operator==(const GhContentsFileWithBody&, const GhContentsFileWithBody&) = default;
};

// Only the written file is kept; its `content.sha` is the new blob's name, the one a later update
// of the same file has to give to GitHub.
struct GhContentsPutResponse {
  GhContentsFile content;
  friend bool operator==(const GhContentsPutResponse&, const GhContentsPutResponse&) = default;
};

// The innermost of three nested records: {"resources":{"core":{"remaining":57}}} is read as
// `resources.core.remaining` == 57. The levels in between exist only to follow the JSON.
struct GhRateLimitCore {
  std::uint32_t remaining = 0;
  friend bool operator==(const GhRateLimitCore&, const GhRateLimitCore&) = default;
};

struct GhRateLimitResources {
  GhRateLimitCore core;
  friend bool operator==(const GhRateLimitResources&, const GhRateLimitResources&) = default;
};

struct GhRateLimit {
  GhRateLimitResources resources;
  friend bool operator==(const GhRateLimit&, const GhRateLimit&) = default;
};

}  // namespace veltrix_lib::pr::client

namespace veltrix::record {

// Written by hand because the two forms differ: GitHub's ids are numbers in JSON but text in
// memory, which a field table can't express.
template <>
struct Codec<veltrix_lib::pr::client::ProviderId> {
  using Id = veltrix_lib::pr::client::ProviderId;
  // Decides between the number and the string form. The test for emptiness is needed because
  // `find_first_not_of` finds nothing wrong in an empty text, yet a JSON number needs at least one
  // digit.
  static bool digits(const Id& v) {
    return !v.text.empty() && v.text.find_first_not_of("0123456789") == std::string::npos;
  }
  // The digits as a JSON number; another provider's text as a string.
  static void write(const Id& v, std::string& out) {
    // The text "42" is written as 42 without quotes, "a1-b2" as a quoted and escaped string.
    if (digits(v)) {
      out += v.text;
    } else {
      json::append_string(out, v.text);
    }
  }
  static json::Value to_value(const Id& v) {
    std::uint64_t n = 0;
    const char* end = v.text.data() + v.text.size();
    if (digits(v) && std::from_chars(v.text.data(), end, n).ptr == end) return json::Value::from_u64(n);
    return json::Value(v.text);
  }
  // Reads the number form only: 583231 becomes the text "583231", while a quoted "583231" is a
  // type error, and so is the string that `write` makes of an id that isn't all digits.
  static Decoded<Id> decode(const Input& in) {
    const json::Value& v = in.value();
    // Must come before `as_u64`: it lets only unsigned integers through, so the zero test and the
    // conversion below work on a value of the right kind.
    if (v.kind() != json::Value::Kind::unsigned_integer) return std::unexpected(invalid_type(in.describe(), "u64"));
    if (v.as_u64() == 0) return std::unexpected(std::string(veltrix_lib::pr::client::kInvalidProviderIdText));
    return Id{std::to_string(v.as_u64())};
  }
  // Describes the type as a number, in line with what `decode` accepts, although the member is a
  // string.
  static TypeDesc describe(TypeCollection&) { return primitive(Primitive::u64); }
  static void debug(const Id& v, std::string& out) { out += json::quote_debug(v.text); }
};

// The pattern of the tables below: a variable template constrained to one type, whose lambda runs
// at once and returns the table. The quoted name is the JSON key and `&T::` the member it fills,
// so renaming a member leaves the JSON as it is, while changing the quoted name changes what is
// read. `inline` lets several source files include the header and share one table.
template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhUser>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhUser", veltrix_lib::pr::client::kClientModule, doc(" The signed-in GitHub account."),
                field("id", &T::id, " The account's stable provider account ID, as decimal text."),
                field("display_name", &T::display_name, " The account's display name, when it has one."),
                field("login", &T::login, " The account's login."),
                field("avatar_url", &T::avatar_url, " The address of the account's avatar picture."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhPullUser>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhPullUser", veltrix_lib::pr::client::kClientModule, doc(" The account that opened a pull request."),
                field("id", &T::id, " The account's provider ID."), field("login", &T::login, " The account's login."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhRepoPermissions>
inline const auto record_of<Self> = [] {
  using T = Self;
  // `defaulted` goes with the member's initializer: without the key, `push` stays false.
  return record("GhRepoPermissions", veltrix_lib::pr::client::kClientModule,
                doc(" What the signed-in account may do in a repository."),
                field("push", &T::push, " Whether the account may push; false when absent.", defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhRepo>
inline const auto record_of<Self> = [] {
  using T = Self;
  // The one table here in which a key and its member have different names: "private" fills
  // `is_private`. `permissions` is itself a record and is read by the table above.
  return record("GhRepo", veltrix_lib::pr::client::kClientModule, doc(" A GitHub repository."),
                field("id", &T::id, " The repository's stable ID, as decimal text."),
                field("default_branch", &T::default_branch, " The repository's default branch."),
                field("private", &T::is_private, " Whether the repository is private; false when absent.", defaulted),
                field("permissions", &T::permissions, " The signed-in account's rights, when the service names them."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::PullRepository>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("PullRepository", veltrix_lib::pr::client::kClientModule,
                doc(" The repository that holds a pull request's branch."),
                field("id", &T::id, " The repository's provider ID."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhErrorBody>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhErrorBody", veltrix_lib::pr::client::kClientModule, doc(" The body of a failed GitHub response."),
                field("message", &T::message, " The service's description of the failure."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhPullHead>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Used for both ends of a pull request, so a change here affects `head` and `base` alike.
  return record("GhPullHead", veltrix_lib::pr::client::kClientModule, doc(" One branch end of a pull request."),
                field("ref", &T::ref, " The branch name."),
                field("repo", &T::repo, " The repository that holds the branch, when the service names it."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhPull>
inline const auto record_of<Self> = [] {
  using T = Self;
  // `head`, `base` and `user` are read by the tables of `GhPullHead` and `GhPullUser`; a failure
  // inside one of them fails the whole pull request, and in a list the whole page.
  return record("GhPull", veltrix_lib::pr::client::kClientModule,
                doc(" A pull request, of GitHub or converted from Azure DevOps."),
                field("number", &T::number, " The pull request's number in its repository."),
                field("title", &T::title, " The title."), field("body", &T::body, " The description, when it has one."),
                field("state", &T::state, " The service's state; \"closed\" or another text."),
                field("html_url", &T::html_url, " The address of the pull request's web page."),
                field("created_at", &T::created_at, " The creation time as the service writes it."),
                field("merged_at", &T::merged_at, " The merge time, once merged."),
                field("mergeable_state", &T::mergeable_state, " The merge state; \"dirty\" means a conflict."),
                field("head", &T::head, " The branch the pull request brings in."),
                field("base", &T::base, " The branch the pull request targets."),
                field("user", &T::user, " The account that opened the pull request."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhPullCreated>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Repeats entries of `GhPull` instead of sharing them, so a key changed for one of the two must
  // be changed in the other as well.
  return record("GhPullCreated", veltrix_lib::pr::client::kClientModule, doc(" A pull request just opened."),
                field("number", &T::number, " The new pull request's number."), field("title", &T::title, " Its title."),
                field("body", &T::body, " Its description, when it has one."),
                field("html_url", &T::html_url, " The address of its web page."),
                field("created_at", &T::created_at, " Its creation time as the service writes it."),
                field("head", &T::head, " Its head branch."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhPullFile>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhPullFile", veltrix_lib::pr::client::kClientModule, doc(" One file a pull request changes."),
                field("status", &T::status, " The kind of change, such as \"renamed\"."),
                field("filename", &T::filename, " The file's path after the change."),
                field("sha", &T::sha, " The object name of the file's blob after the change."),
                field("previous_filename", &T::previous_filename, " The path before a rename."));
}();

// The records of one `sha`.
template <class T>
inline auto sha_record(TypeName name, std::string_view what) {
  // Works for any T with a member called `sha`. The result type depends on T, since the member
  // pointer is part of the table, hence the `auto` return.
  return record(name, veltrix_lib::pr::client::kClientModule, doc(what), field("sha", &T::sha, " The git object name."));
}

// The type stands twice, in the constraint and as the argument of `sha_record`, and the two must
// agree: otherwise one type would be given a table that points into another. The same holds for
// the four that follow.
template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhCommitTree>
inline const auto record_of<Self> =
    sha_record<veltrix_lib::pr::client::GhCommitTree>("GhCommitTree", " The root tree of a commit.");
template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhBlobCreated>
inline const auto record_of<Self> =
    sha_record<veltrix_lib::pr::client::GhBlobCreated>("GhBlobCreated", " The answer to a blob creation.");
template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhTreeCreated>
inline const auto record_of<Self> =
    sha_record<veltrix_lib::pr::client::GhTreeCreated>("GhTreeCreated", " The answer to a tree creation.");
template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhBranchCommit>
inline const auto record_of<Self> =
    sha_record<veltrix_lib::pr::client::GhBranchCommit>("GhBranchCommit", " The tip commit of a branch.");
// Also reached from inside `GhContentsPutResponse`, whose `content` is of this type.
template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhContentsFile>
inline const auto record_of<Self> =
    sha_record<veltrix_lib::pr::client::GhContentsFile>("GhContentsFile", " The blob of a file at a reference.");

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhCommit>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Not made with `sha_record`, which builds tables of a single field; this one needs `tree` too.
  return record("GhCommit", veltrix_lib::pr::client::kClientModule, doc(" A commit read or created."),
                field("sha", &T::sha, " The commit's object name."), field("tree", &T::tree, " The commit's root tree."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhBranchResponse>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhBranchResponse", veltrix_lib::pr::client::kClientModule, doc(" A branch read."),
                field("commit", &T::commit, " The branch's tip commit."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhContentsFileWithBody>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Only `encoding` is marked `defaulted`, so an answer that doesn't name an encoding is still
  // read, with the member left empty.
  return record("GhContentsFileWithBody", veltrix_lib::pr::client::kClientModule,
                doc(" A file at a reference, with its body."),
                field("sha", &T::sha, " The object name of the file's blob."),
                field("content", &T::content, " The file's body, encoded as `encoding` names."),
                field("encoding", &T::encoding, " The encoding of `content`; empty when absent.", defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhContentsPutResponse>
inline const auto record_of<Self> = [] {
  using T = Self;
  // This `content` is an object with a `sha`, unlike the `content` of `GhContentsFileWithBody`,
  // which is the body text itself.
  return record("GhContentsPutResponse", veltrix_lib::pr::client::kClientModule, doc(" The answer to a file write."),
                field("content", &T::content, " The file as written."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhRateLimitCore>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhRateLimitCore", veltrix_lib::pr::client::kClientModule, doc(" The limit of core REST requests."),
                field("remaining", &T::remaining, " The core requests the token may still make."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhRateLimitResources>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Names only the `core` group; the other groups in GitHub's answer are skipped as unlisted keys.
  return record("GhRateLimitResources", veltrix_lib::pr::client::kClientModule, doc(" The rate limits by resource."),
                field("core", &T::core, " The limit of core REST requests."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhRateLimit>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhRateLimit", veltrix_lib::pr::client::kClientModule, doc(" The answer to the rate-limit read."),
                field("resources", &T::resources, " The limits by resource."));
}();

}  // namespace veltrix::record
