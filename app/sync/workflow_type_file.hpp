#pragma once
// A context's `contexts/<slug>/workflow-type.json`: the workflow type that the companion
// tool offers for the context, with the repositories it preloads into a new workflow.
// The file is read whole and strictly: one JSON object with only space, tab, CR and LF
// around it, no byte-order mark, well-formed UTF-8, no key given twice, unknown keys of
// any type skipped; absent keys take the defaults below. A decoded file counts only
// when it is valid: `schema_version` 0 or 1 and an `id` that is not blank; it is used
// (the catalog, the status, the editor) only when its fields keep their rules too
// (`workflow_type_fault`): a pulled file can hold anything.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record/record.hpp"

namespace veltrix_lib::sync::workflow_types {

inline constexpr const char* kWorkflowTypeFileModule = "veltrix_lib::sync::workflow_types";

struct SuggestedRepo {
  std::string name;  // also the candidate context slug of a folder with this origin
  std::string origin_url;
  bool required = false;  // absent: merely suggested
  std::optional<std::string> default_base;
  friend bool operator==(const SuggestedRepo&, const SuggestedRepo&) = default;
};

struct WorkflowTypeFile {
  std::uint32_t schema_version = 1;  // absent: 1
  std::string id;
  std::string name;
  std::string description;  // absent: empty
  std::optional<std::uint32_t> version;  // raised by hand to signal a changed type
  std::vector<SuggestedRepo> suggested_repos;  // in file order
  friend bool operator==(const WorkflowTypeFile&, const WorkflowTypeFile&) = default;
};

// Decodes the whole text of one file, without the validity rule; fails with the
// reader's or the decoder's text (for a log line, never for the interface).
std::expected<WorkflowTypeFile, std::string> decode_workflow_type_file(std::string_view text);

// The first field of a valid file that the companion tool could not trust, as its
// refusal text; none when every field keeps its rule (core/field_rules.hpp: the id and
// the name, each suggested repository's name, origin and default base, when set).
// Texts are judged trimmed, as the editor stores them.
std::optional<std::string> workflow_type_fault(const WorkflowTypeFile& file);

// `schema_version` is 0 or 1 and `id` holds a character that is not Unicode White_Space.
bool is_valid_workflow_type_file(const WorkflowTypeFile& file);

// The file when it decodes and is valid, with every text as written; none otherwise.
std::optional<WorkflowTypeFile> parse_workflow_type_file(std::string_view text);

}  // namespace veltrix_lib::sync::workflow_types

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::workflow_types::SuggestedRepo>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("SuggestedRepo", veltrix_lib::sync::workflow_types::kWorkflowTypeFileModule, object_only,
                field("name", &R::name), field("origin_url", &R::origin_url),
                field("required", &R::required, {}, defaulted), field("default_base", &R::default_base));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::workflow_types::WorkflowTypeFile>
inline const auto record_of<Self> = [] {
  using F = Self;
  return record("WorkflowTypeFile", veltrix_lib::sync::workflow_types::kWorkflowTypeFileModule, object_only,
                field("schema_version", &F::schema_version, {}, defaulted), field("id", &F::id),
                field("name", &F::name), field("description", &F::description, {}, defaulted),
                field("version", &F::version), field("suggested_repos", &F::suggested_repos, {}, defaulted));
}();

}  // namespace veltrix::record
