#pragma once
// Catching up with `main` on the wire. `PrPullBlockedFileDto`: one file blocking a
// pull, or a divergent file found hard-invalid, with the why flags; it also travels in
// the "pr_pull_blocked" event and is read back from the activity log.
#include <optional>
#include <string>

#include "app/ipc/dto/pr.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

struct PrPullBlockedFileDto {
  std::string relative_path;
  bool hard_invalid = false;  // false outside the artifact corpus
  bool main_changed = false;  // line-ending differences ignored
  bool you_changed = false;   // line-ending differences ignored
  std::optional<std::string> invalid_reason;  // the first hard finding's code, untranslated
  friend bool operator==(const PrPullBlockedFileDto&, const PrPullBlockedFileDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::pr::PrPullBlockedFileDto> = [] {
  using B = veltrix_lib::ipc::dto::pr::PrPullBlockedFileDto;
  return record("PrPullBlockedFileDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One file blocking a pull, or a divergent file found hard-invalid, with the why\n flags."),
                field("relative_path", &B::relative_path, " The file's path relative to the data folder."),
                field("hard_invalid", &B::hard_invalid,
                      " Whether the file's disk content fails hard validation; false for files outside\n"
                      " the artifact corpus."),
                field("main_changed", &B::main_changed,
                      " Whether `origin/main` changed the path and the local HEAD has not pulled it."),
                field("you_changed", &B::you_changed,
                      " Whether the working-tree copy is a genuine local edit relative to HEAD."),
                field("invalid_reason", &B::invalid_reason,
                      " The code of the first hard validation finding, which the interface translates;\n"
                      " null when the file is not hard-invalid or lies outside the corpus."));
}();

}  // namespace veltrix::record
