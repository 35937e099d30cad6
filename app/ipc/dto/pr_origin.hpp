#pragma once
// The data folder's origin on the wire. `RepoOriginDto`: the detected GitHub or Azure
// DevOps Server origin, every key written (`azure_url` null for GitHub). And
// `DetectOriginError`, why `detect_origin` failed, tagged by "kind": it holds the
// origin reader's own variants, so that one set of them exists.
#include <optional>
#include <string>

#include "app/ipc/dto/pr.hpp"
#include "app/ipc/repo_origin.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

struct RepoOriginDto {
  std::optional<std::string> azure_url;  // none selects the GitHub flow
  std::string owner;
  std::string repo;
  std::string default_branch;
  friend bool operator==(const RepoOriginDto&, const RepoOriginDto&) = default;
};

// The wire form of an origin the origin reader recognised.
inline RepoOriginDto repo_origin_dto(const veltrix_lib::git::RepoOrigin& origin) {
  return RepoOriginDto{origin.azure_url, origin.owner, origin.repo, origin.default_branch};
}

struct DetectOriginError {
  veltrix_lib::git::DetectOriginError value;
  friend bool operator==(const DetectOriginError&, const DetectOriginError&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::RepoOriginDto>
inline const auto record_of<Self> = [] {
  using O = Self;
  return record("RepoOriginDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" The detected GitHub or Azure DevOps Server origin of the data folder."),
                field("azure_url", &O::azure_url,
                      " The Azure DevOps Server clone URL; null selects the GitHub flow.", defaulted),
                field("owner", &O::owner, " The repository's owner segment."),
                field("repo", &O::repo, " The repository's name segment."),
                field("default_branch", &O::default_branch,
                      " The repository's default branch; the pull-request flow works only with `main`."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::DetectOriginError>
inline const auto record_of<Self> = [] {
  using E = Self;
  namespace d = veltrix_lib::git::detect_origin_error;
  return tagged_union(
      "DetectOriginError", veltrix_lib::ipc::dto::pr::kPrModule, &E::value, tag("kind"), rename_all(snake_case),
      doc(" The failure kinds of `detect_origin`, each with its own wizard text."),
      variant<d::Unavailable>("Unavailable",
                              " The origin worker or the repository state could not be loaded; a retry is safe."),
      variant<d::NotGitRepo>("NotGitRepo", " The data folder is not a git clone (it has no `.git`)."),
      variant<d::NoOrigin>("NoOrigin", " The data folder is a git clone without an `origin` remote."),
      variant<d::NotGitHub>("NotGitHub",
                            " The origin is neither the GitHub web host nor a supported HTTPS Azure DevOps\n"
                            " Server URL.",
                            field("host", &d::NotGitHub::host, " The host parsed from the origin URL.")),
      variant<d::DefaultBranchNotMain>(
          "DefaultBranchNotMain", " The repository's default branch is not `main`; no base branch is configurable.",
          field("branch", &d::DefaultBranchNotMain::branch, " The actual default branch.")),
      variant<d::GitFailed>("GitFailed", " git did not answer about the origin; a retry may pass.",
                            field("message", &d::GitFailed::message,
                                  " What happened: git's exit status or that it ran out of time.")));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_origin_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::pr::RepoOriginDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::RepoOriginDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RepoOriginDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::DetectOriginError>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::DetectOriginError> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::DetectOriginError>;
}  // namespace veltrix::record
