#pragma once
// The bodies of the data-folder commands the interface calls before and during its
// normal work.
#include <string>

#include "app/lib/app.hpp"

namespace veltrix_lib::commands::data_folder {

// The repository-context token of the mounted runtime, "<uuid>/<generation>"; not
// gated, never fails.
std::string repository_context(lib::App& app);

}  // namespace veltrix_lib::commands::data_folder
