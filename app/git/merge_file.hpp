#pragma once
// git's three-way merge of single files, outside any repository's index, and the merge
// of three byte strings on private temporary copies.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/git/runner.hpp"

namespace veltrix_lib::git {

// Runs `git merge-file -L main -L base -L mine <current> <base> <other>` in `folder`,
// which writes the merge into `current`; the status counts the conflicts. The marker
// style is pinned to the plain one, since a repository or user setting of diff3 would
// add a base section the interface's merge reader does not know. Runs under the
// runner's common limit. Answers git's output unjudged, or why it did not finish.
GitResult<GitOutput> merge_file(const GitRunner& runner, const std::filesystem::path& folder,
                                              const std::filesystem::path& current,
                                              const std::filesystem::path& base,
                                              const std::filesystem::path& other);

// The profile's own temporary folder, "$XDG_STATE_HOME/com.veltrix.app/tmp", made 0700
// (narrowed to it when wider); a link or a folder of another user there is refused
// ("Not a directory"). Fails with the system's text.
std::expected<std::filesystem::path, std::string> merge_temp_folder();

// Writes `bytes` exactly into a new file "<prefix>-<label>-<uuid>.tmp" of
// `merge_temp_folder`, created exclusively, never through a link, readable by this user
// only. Answers its path, or the system's error text; nothing is left then.
std::expected<std::filesystem::path, std::string> write_merge_temp(std::string_view prefix, std::string_view label,
                                                                   std::string_view bytes);

// The merged bytes ("<<<<<<< main" for `current`, ">>>>>>> mine" for `mine`) and the
// number of conflicting regions (0: clean).
struct ThreeWayMerge {
  std::string bytes;
  std::uint32_t conflicts = 0;
  friend bool operator==(const ThreeWayMerge&, const ThreeWayMerge&) = default;
};

// `merge_file` over temporaries "<prefix>-{base,<current_label>,mine}-<uuid>.tmp" of
// the three byte strings; no other file is opened. Fails with "merge base temp: ",
// "merge <current_label> temp: " or "merge mine temp: " and the system's text; "git
// merge-file: " and why git did not finish; "git merge-file: exited with status <n>"
// above 127 or "git merge-file: ended by signal <n>", since git then wrote nothing (a
// binary file gives 255); "read merged temp: <error>". The files are removed in every
// case.
std::expected<ThreeWayMerge, std::string> merge_temporaries(const GitRunner& git, std::string_view prefix,
                                                            std::string_view current_label, std::string_view base,
                                                            std::string_view current, std::string_view mine);

}  // namespace veltrix_lib::git
