#pragma once
// Records of the side files at the data-folder root. `CategoryEntryDto`: one
// category definition of the categories registry, written in the registry's answer
// and read, as a list, from the `entries` argument of `save_categories_registry`.
// Decoding checks shapes only; the registry's own rules are the save's business.
#include <string>

#include "app/ipc/dto/artifacts.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::root_sidecars {

inline constexpr const char* kRootSidecarsModule = "veltrix_lib::ipc::dto::root_sidecars";

struct CategoryEntryDto {
  ArtifactKindDto kind = ArtifactKindDto::Content;
  std::string key;  // kebab-case, unique within its kind
  std::string label;
  std::string description;  // empty for none
  bool draft = false;
  friend bool operator==(const CategoryEntryDto&, const CategoryEntryDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::root_sidecars

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::root_sidecars::CategoryEntryDto> = [] {
  using C = veltrix_lib::ipc::dto::root_sidecars::CategoryEntryDto;
  return record("CategoryEntryDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
                doc(" One row of `categories.yaml` — a category definition of one kind. Extra\n"
                    " keys of the file's entry never cross the wire: the save puts them back\n"
                    " from the previous file by (`kind`, `key`)."),
                field("kind", &C::kind, " The artifact kind the category belongs to (any of the eight)."),
                field("key", &C::key, " Immutable kebab-case identifier, unique within its kind."),
                field("label", &C::label, " Human-readable display name."),
                field("description", &C::description,
                      " Optional one-line description; the empty string means none. Never null."),
                field("draft", &C::draft,
                      " Whether this category is a draft: the dashboard hides its section and its\n"
                      " artifacts unless \"Show drafts\" is on."));
}();

}  // namespace veltrix::record
