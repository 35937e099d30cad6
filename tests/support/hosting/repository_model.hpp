#pragma once
// One GitHub repository held in memory, for a hosting stand-in: branches, blobs, trees,
// commits and pull requests, changed by the REST writes the application sends (a branch
// created or moved, a file written or deleted, a Git data commit, a pull request opened
// or closed) and read back by the poll, the publication inspection and the contents
// reads. Main is the bare repository's own, read with git at every request, so what a
// colleague pushes shows at once; every other branch lives here only and never reaches
// the bare repository. Blob names are git's, so they compare with the clone's; trees
// and commits made here get names of their own. A pull request's files are its head
// against the main commit its branch left from; there are no renames. Thread-safe.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/http_server.hpp"

namespace veltrix::testing::hosting {

// The account that opens every pull request.
struct ModelAccount {
  std::string login;
  std::uint64_t id = 0;
};

// A pull request's fields as a test sets them; each absent one stays as it is. A
// `merged_at` closes the pull request; `state` "closed" closes it unmerged.
struct PullChange {
  std::optional<std::string> created_at{};
  std::optional<std::optional<std::string>> mergeable_state{};  // inner none: null
  std::optional<std::optional<std::string>> merged_at{};
  std::optional<std::string> body{};
  std::optional<std::string> state{};
};

class RepositoryModel {
 public:
  RepositoryModel(std::string owner, std::string repo, ModelAccount account, std::uint64_t repository_id = 77);

  // The bare repository whose main this one shows; none: main is absent.
  void set_bare(std::filesystem::path bare);

  // The answer to a request for this repository; none for any other request.
  std::optional<http::Reply> answer(const http::Request& request);

  // Changes pull request `number`; false when there is none.
  bool change_pull(std::uint32_t number, const PullChange& change);

  // The blob name and the bytes of `path` on main; none when main or the file is absent.
  // For a stand-in of another service over the same repository.
  std::optional<std::pair<std::string, std::string>> main_file(const std::string& path);
  // The bytes of blob `sha`, of main's history or written here; none when unknown.
  std::optional<std::string> blob_bytes(const std::string& sha);
  // The messages of the commits made here on `branch`, its tip first, along first
  // parents down to main's history; none when there is no such branch.
  std::optional<std::vector<std::string>> branch_messages(const std::string& branch);

 private:
  struct Commit {
    std::string tree;
    std::vector<std::string> parents;
    bool on_main = false;  // read from the bare repository
    std::string message;   // of a commit made here
  };
  struct Pull {
    std::uint32_t number = 0;
    std::string title;
    std::string body;
    std::string head;
    std::string base;
    std::string head_sha;  // the head branch's last tip
    std::string state = "open";
    std::string created_at;
    std::optional<std::string> merged_at;
    std::optional<std::string> mergeable_state;
  };
  using Files = std::map<std::string, std::string>;  // path -> blob

  http::Reply answer_locked(const http::Request& request, const std::string& rest);
  http::Reply write_contents(const http::Request& request, const std::string& path);
  http::Reply read_contents(const http::Request& request, const std::string& path);
  http::Reply create_pull(const std::string& body);
  http::Reply pull_files(const http::Request& request, const Pull& pull);
  // The answer to a list request: one page of the items, linking the next.
  http::Reply list_answer(const http::Request& request, const std::vector<std::string>& items) const;

  std::optional<std::string> tip(const std::string& branch);
  std::optional<std::string> main_tip();
  const Commit* commit(const std::string& sha);
  const Files* tree(const std::string& sha);
  std::optional<std::string> blob(const std::string& sha);
  std::optional<std::string> resolve_ref(const std::string& ref);
  std::string new_commit(const std::string& parent, Files files);
  std::string store_tree(Files files);
  std::string store_blob(std::string bytes);
  bool descends_from(const std::string& sha, const std::string& ancestor);
  std::optional<std::string> fork_point(std::string sha);
  std::string pull_json(Pull& pull);
  Pull* find_pull(std::uint32_t number);
  std::optional<std::string> git(const std::vector<std::string>& arguments);

  const std::string prefix_;  // "/repos/<owner>/<repo>"
  const std::string web_;     // "https://github.com/<owner>/<repo>"
  const std::string owner_;
  const ModelAccount account_;
  const std::uint64_t repository_id_;

  std::mutex mutex_;
  std::optional<std::filesystem::path> bare_;
  std::map<std::string, std::string> branches_;  // main is the bare repository's
  std::map<std::string, std::string> blobs_;
  std::map<std::string, Files> trees_;
  std::map<std::string, Commit> commits_;
  std::vector<Pull> pulls_;
  std::uint64_t made_ = 0;
};

}  // namespace veltrix::testing::hosting
