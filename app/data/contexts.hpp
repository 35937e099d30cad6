#pragma once
// What lies under the data folder's `contexts` folder: the named contexts (every folder
// there but the built-in `global`) and a context's display title. All read beneath the
// data root without following links.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/resolve/corpus.hpp"

namespace veltrix_lib::data_folder {

// The names of the folders directly under `<root>/contexts` other than "global" (exact
// case: "Global" is listed), in byte order. Plain files, links and names that are not
// UTF-8 are skipped; a `contexts` that cannot be listed (absent, a link, not a folder)
// gives none.
std::vector<std::string> named_context_slugs(const std::filesystem::path& root);

// Why the named contexts could not be listed.
enum class ContextListingFailure {
  folder,  // `contexts` cannot be opened or listed
  entry,   // one of its entries cannot be read
};

// `named_context_slugs`, failing where that gives none or skips an unreadable entry.
std::expected<std::vector<std::string>, ContextListingFailure> list_named_context_slugs(
    const std::filesystem::path& root);

// `named_context_slugs` for a walk whose missed context would go unseen (the side files
// a publication checks): an empty root or an absent `contexts` gives none, while one that cannot be opened
// or listed (a link, not a folder, no permission) or an entry that cannot be read fails
// with "read <folder>: <the system's text>".
std::expected<std::vector<std::string>, std::string> read_named_context_slugs(const std::filesystem::path& root);

// The `title` of `contexts/<slug>/values.yaml`, as stored, when it is not blank;
// otherwise (the file missing, unreadable, not UTF-8, broken, without a title) `slug`.
std::string context_title(const std::filesystem::path& root, std::string_view slug);

// The same title from a workspace's parsed contexts, as of its last scan (a context that
// did not load is its slug), without reading and parsing each values file again.
std::string context_title(const veltrix::resolve::Corpus& loaded, std::string_view slug);

}  // namespace veltrix_lib::data_folder
