#pragma once
// The records read from Azure DevOps REST answers: a pull request with its author,
// repository and fork source, the repository, and the account behind the credential.
// Each holds only the keys the application uses; a key the record does not list is
// skipped. Decoding goes through the JSON value, so a key repeated in one object keeps
// its later value. Descriptors and decoders live in records.cpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "azure_devops/error.hpp"

namespace veltrix::json {
class Value;
}

namespace veltrix::azure_devops {

// An account. The display name comes from `displayName` or, under its other name,
// `providerDisplayName`: exactly one of the two.
struct Identity {
  std::string id;
  std::string display_name;
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct PullRepository {
  std::string id;
  friend bool operator==(const PullRepository&, const PullRepository&) = default;
};

struct PullForkSource {
  std::optional<PullRepository> repository;
  friend bool operator==(const PullForkSource&, const PullForkSource&) = default;
};

struct Pull {
  std::uint32_t pull_request_id = 0;
  std::string title;
  std::optional<std::string> description;
  std::string status;           // "active" is open; "completed" merged; anything else closed
  std::string source_ref_name;  // "refs/heads/<branch>" for a branch
  std::string target_ref_name;
  std::string creation_date;    // as the server writes it
  std::optional<std::string> closed_date;
  std::optional<std::string> merge_status;
  Identity created_by;
  std::optional<PullRepository> repository;
  std::optional<PullForkSource> fork_source;
  friend bool operator==(const Pull&, const Pull&) = default;
};

struct Repository {
  std::string id;
  std::string name;
  std::string default_branch;
  friend bool operator==(const Repository&, const Repository&) = default;
};

// The record in `value`; any decoding failure is `unexpected_shape`, the decoder's own
// text dropped.
std::expected<Pull, DevOpsError> decode_pull(const json::Value& value);
std::expected<Identity, DevOpsError> decode_identity(const json::Value& value);
std::expected<Repository, DevOpsError> decode_repository(const json::Value& value);

}  // namespace veltrix::azure_devops
