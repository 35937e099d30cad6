#pragma once
// The three-way merge of an asset's text for the skill editor's conflict resolver: the
// text when the tab opened (`base`), the text now on disk (`disk`, the side marked
// "main") and the user's unsaved edit (`mine`), merged by git on temporary copies.
// Nothing of the data folder is read or written, and no lock or lease is taken.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/lib/runtime.hpp"

namespace veltrix_lib::git {
class GitRunner;
}

namespace veltrix_lib::commands::skill_assets {

// git merge-file over the three texts in temporaries "veltrix-asset-merge-<label>-<uuid>.tmp"
// (`git::merge_temporaries`): a clean union, or
// "<<<<<<< main", the disk lines, "=======", the mine lines and ">>>>>>> mine" where
// both changed the same lines. Fails with "merge base temp: ", "merge disk temp: " or
// "merge mine temp: " and the system's text; "git merge-file: " and why git did not
// finish (the runner's time-out text included); "git merge-file: exited with status
// <n>" above 127 or "git merge-file: ended by signal <n>", since git then wrote
// nothing and the user's edit would be lost; "read merged temp: <error>". The three
// files are removed in every case.
std::expected<std::string, std::string> merge_three_way(const veltrix_lib::git::GitRunner& git,
                                                        std::string_view base, std::string_view disk,
                                                        std::string_view mine);

// `merge_three_way` with the inherited environment's git, on a blocking worker, without
// a repository lease; answers its result or the job's panic.
asio::awaitable<std::expected<std::expected<std::string, std::string>, lib::JobPanicked>> merge_three_way_blocking(
    lib::App& app, std::string base, std::string disk, std::string mine);

// The `merge_three_way` command: not gated, so it answers during a repository change and
// while the boot needs recovery. A panicked merge answers "merge task join: <what>".
asio::awaitable<std::expected<std::string, std::string>> merge_three_way_command(lib::App& app, std::string base,
                                                                                std::string disk,
                                                                                std::string mine);

}  // namespace veltrix_lib::commands::skill_assets
