/*
 * Pairs each request struct with a `record_of` specialization that lists its JSON keys, so a body
 * is filled as plain data and serialized from that description. The key is the string given to
 * `field`, not the member's name, and the `field` calls follow the order of the members. A member
 * added without a `field` call is absent from the description. The git bodies build on one another
 * through object ids: a blob's id goes into a tree entry, the tree's id into a commit, and the
 * commit's id into a ref, so the requests must run in that order.
 */
#pragma once
// The bodies of the GitHub REST writes, each written compact in its declaration order
// (`record::to_json_text`). Optional keys are left out, except a tree entry's "sha",
// whose null removes the path from the new tree. Included by the request files only.
#include <optional>
#include <string>
#include <vector>

#include "app/git/identity.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::pr::client {

// The `record_of` descriptions below all name this one module, so the bodies stay grouped under
// it.
inline constexpr std::string_view kBodiesModule = "veltrix_lib::pr::client::bodies";

// Used twice in a commit body, as author and as committer, which may be different people.
struct GitPerson {
  std::string name;
  std::string email;
};

// Converts a git identity to the pair the commit bodies take; the result owns its strings and does
// not depend on `ident` staying alive.
GitPerson git_person(const git::GitIdent& ident);

// Creates a branch. GitHub wants the full reference here, so branch "fix/a" is sent as
// "refs/heads/fix/a", and the commit must already exist in the repository.
struct GhNewRef {
  std::string ref;  // "refs/heads/<branch>"
  std::string sha;
};

// Moves an existing branch. The body does not say which one, since GitHub takes the reference from
// the request path.
struct GhRefUpdate {
  std::string sha;
  // With false, GitHub refuses an update that is not a fast-forward, so commits pushed by someone
  // else in the meantime are not dropped from the branch.
  bool force = false;
};

// The two members must agree: the bytes "hi" go as content "aGk=" with encoding "base64".
struct GhNewBlob {
  std::string content;  // standard base64 with padding
  std::string encoding = "base64";
};

// One changed path. With a `sha` it adds or replaces the file, without one it removes it.
struct GhTreeEntry {
  std::string path;
  // Git's mode of a regular file that is not executable; a script that must keep its executable
  // bit needs "100755" set by the caller.
  std::string mode = "100644";
  std::string type = "blob";
  std::optional<std::string> sha;  // null removes `path`
};

// Describes a tree as a difference: paths of `base_tree` that `tree` does not mention stay as they
// are, so only the changes are sent.
struct GhNewTree {
  std::string base_tree;
  std::vector<GhTreeEntry> tree;
};

// Creating the commit moves no branch; a ref request has to point at it afterwards.
struct GhNewCommit {
  GitPerson author;
  GitPerson committer;
  std::string message;
  std::string tree;
  // One id for an ordinary commit, two for a merge; an empty list makes a root commit without
  // history.
  std::vector<std::string> parents;
};

// Changes a single file and commits it in one request, without separate blob, tree, commit and ref
// requests.
struct GhContentsPut {
  GitPerson author;
  GitPerson committer;
  std::string message;
  std::string content;  // base64, as the caller gives it
  std::string branch;
  // When a file is replaced, this must be the id of the blob now on the branch; GitHub rejects the
  // write if the file has changed since.
  std::optional<std::string> sha;  // left out when creating
};

// Unlike in `GhContentsPut`, `sha` is not optional here, because a deletion always has an existing
// blob to name.
struct GhContentsDelete {
  GitPerson author;
  GitPerson committer;
  std::string message;
  std::string branch;
  std::string sha;
};

struct GhNewPull {
  std::string title;
  std::string body;
  // No owner prefix here, in contrast to the "owner:branch" form of the pull request search.
  std::string head;  // the bare branch name
  std::string base;
};

// Carries the state alone, so the pull request's title, description and base stay untouched.
struct GhPullStateChange {
  std::string state;
};

}  // namespace veltrix_lib::pr::client

namespace veltrix::record {

// The constraint picks this specialization for exactly this type; the ones below work the same
// way.
template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GitPerson>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GitPerson", veltrix_lib::pr::client::kBodiesModule, doc(" A commit's author or committer."),
                field("name", &T::name, " The person's name."), field("email", &T::email, " The e-mail address."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhNewRef>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhNewRef", veltrix_lib::pr::client::kBodiesModule, doc(" A branch to create."),
                field("ref", &T::ref, " The full reference name."), field("sha", &T::sha, " The commit it starts at."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhRefUpdate>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhRefUpdate", veltrix_lib::pr::client::kBodiesModule, doc(" A branch moved to a commit."),
                field("sha", &T::sha, " The new tip."), field("force", &T::force, " Whether history may be lost."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhNewBlob>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhNewBlob", veltrix_lib::pr::client::kBodiesModule, doc(" A blob to create."),
                field("content", &T::content, " The bytes, encoded."),
                field("encoding", &T::encoding, " The encoding of `content`."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhTreeEntry>
inline const auto record_of<Self> = [] {
  using T = Self;
  // `sha` deliberately lacks `omit_if_none`: an empty optional has to be written as "sha":null,
  // since leaving the key out would lose the removal.
  return record("GhTreeEntry", veltrix_lib::pr::client::kBodiesModule, doc(" One path of a tree to create."),
                field("path", &T::path, " The repository path."), field("mode", &T::mode, " The file mode."),
                field("type", &T::type, " The object type."),
                field("sha", &T::sha, " The blob; null removes the path."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhNewTree>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhNewTree", veltrix_lib::pr::client::kBodiesModule, doc(" A tree to create over a base tree."),
                field("base_tree", &T::base_tree, " The tree whose other paths carry over."),
                field("tree", &T::tree, " The changed paths."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhNewCommit>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhNewCommit", veltrix_lib::pr::client::kBodiesModule, doc(" A commit to create."),
                field("author", &T::author, " The author."), field("committer", &T::committer, " The committer."),
                field("message", &T::message, " The commit message."), field("tree", &T::tree, " The root tree."),
                field("parents", &T::parents, " The parent commits."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhContentsPut>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Here an empty `sha` is dropped instead of written as null, so a body that creates a file has
  // no such key at all.
  return record("GhContentsPut", veltrix_lib::pr::client::kBodiesModule, doc(" A file written as one commit."),
                field("author", &T::author, " The author."), field("committer", &T::committer, " The committer."),
                field("message", &T::message, " The commit message."),
                field("content", &T::content, " The new bytes in base64."),
                field("branch", &T::branch, " The branch that receives the commit."),
                field("sha", &T::sha, " The blob replaced; left out when creating.", omit_if_none));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhContentsDelete>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhContentsDelete", veltrix_lib::pr::client::kBodiesModule, doc(" A file deleted as one commit."),
                field("author", &T::author, " The author."), field("committer", &T::committer, " The committer."),
                field("message", &T::message, " The commit message."),
                field("branch", &T::branch, " The branch that receives the commit."),
                field("sha", &T::sha, " The blob deleted."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhNewPull>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhNewPull", veltrix_lib::pr::client::kBodiesModule, doc(" A pull request to open."),
                field("title", &T::title, " The title."), field("body", &T::body, " The description."),
                field("head", &T::head, " The branch with the changes."),
                field("base", &T::base, " The branch to merge into."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::client::GhPullStateChange>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("GhPullStateChange", veltrix_lib::pr::client::kBodiesModule, doc(" A pull request's new state."),
                field("state", &T::state, " The state, such as \"closed\"."));
}();

}  // namespace veltrix::record
