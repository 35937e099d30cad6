#pragma once
// The companion tool's request files. A `TargetRequest`, one file of `target-requests`,
// asks to register a folder as a sync target of a context or to unregister the targets
// rooted at a folder; a `ReleaseRequest`, one file of `release-requests`, asks to
// release every target rooted at a worktree folder that the tool is about to delete.
//
// A file is read whole and strictly: one JSON object with only space, tab, CR and LF
// around it, no byte-order mark, well-formed UTF-8, no key given twice (also a key the
// record does not list, which nobody writes), unknown keys of any type skipped. A
// decoded request is acted on only when its version is supported and its `id` can name
// its answer file; any other is treated like a file that does not decode.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/targets.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::sync {

inline constexpr const char* kCompanionRequestsModule = "veltrix_lib::sync::companion_requests";

// The only request format version acted on.
inline constexpr std::uint32_t kCompanionRequestVersion = 1;

struct TargetRequest {
  std::uint32_t version = 0;
  std::string id;       // the stem of the answer file's name
  std::string kind;     // "register_target" or "unregister_target"; any other is unsupported
  std::string context;  // register only: a context slug or "auto"; required for both kinds
  std::string path;     // the target's root folder
  // Register only; no `worktree_dirs` stands for an empty list.
  std::optional<std::string> label;
  std::optional<TargetSource> source;
  std::optional<std::vector<std::string>> worktree_dirs;
  std::string requested_by;  // empty: the companion tool itself
  std::string requested_at;  // required, never interpreted
  friend bool operator==(const TargetRequest&, const TargetRequest&) = default;
};

struct ReleaseRequest {
  std::uint32_t version = 0;
  std::string id;
  std::string worktree_path;  // every target rooted here is released
  std::string requested_by;   // must be text when present; otherwise unused
  std::string requested_at;
  friend bool operator==(const ReleaseRequest&, const ReleaseRequest&) = default;
};

// Decodes the whole content of one request file; fails with the reader's or the
// decoder's text, which is shown to nobody.
std::expected<TargetRequest, std::string> decode_target_request(std::string_view text);
std::expected<ReleaseRequest, std::string> decode_release_request(std::string_view text);

// Exactly kCompanionRequestVersion.
bool is_supported_request_version(std::uint32_t version);

// Whether `id` can be the stem of a file name in the request folder: it holds no "/",
// "\", ":" or NUL and is neither "." nor "..".
bool is_usable_request_id(std::string_view id);

// "<id>.done.json", only for an `id` that passes is_usable_request_id; none otherwise.
std::optional<std::string> request_answer_file_name(std::string_view id);

// Both rules above: the request may be acted on and answered.
bool is_actionable(const TargetRequest& request);
bool is_actionable(const ReleaseRequest& request);

}  // namespace veltrix_lib::sync

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::TargetRequest>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("TargetRequest", veltrix_lib::sync::kCompanionRequestsModule, object_only,
                field("version", &R::version), field("id", &R::id), field("kind", &R::kind),
                field("context", &R::context), field("path", &R::path), field("label", &R::label),
                field("source", &R::source), field("worktree_dirs", &R::worktree_dirs),
                field("requested_by", &R::requested_by, {}, defaulted), field("requested_at", &R::requested_at));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::ReleaseRequest>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("ReleaseRequest", veltrix_lib::sync::kCompanionRequestsModule, object_only,
                field("version", &R::version), field("id", &R::id), field("worktree_path", &R::worktree_path),
                field("requested_by", &R::requested_by, {}, defaulted), field("requested_at", &R::requested_at));
}();

}  // namespace veltrix::record
