/*
 * Hands the command straight to the repository-context module and holds no state itself.
 */
#include "app/commands/data_folder.hpp"

#include "app/repository_context.hpp"

namespace veltrix_lib::commands::data_folder {

std::string repository_context(lib::App& app) { return repository_context::current_token(app); }

}  // namespace veltrix_lib::commands::data_folder
