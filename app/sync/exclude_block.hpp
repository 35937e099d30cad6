#pragma once
// The lines of a repository's managed exclude block, anchored at the top of its working
// tree whichever subfolder the target is.
#include <filesystem>
#include <string>

#include "app/sync/repository_guard.hpp"

namespace veltrix_lib::sync::exclude_block {

// The line of `relative` (a path below the view's folder) under `view`: the view's
// prefix, then the plain components of `relative` joined with "/", letter case kept and
// bytes that are not UTF-8 replaced.
std::string entry_path(const repository_guard::RepositoryView& view, const std::filesystem::path& relative);

}  // namespace veltrix_lib::sync::exclude_block
