#include "app/pr/support.hpp"

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/commands/data_files.hpp"
#include "app/commands/skill_assets.hpp"
#include "app/commands/workspace_state.hpp"
#include "app/pr/clone_scope.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::pr::support {
namespace {
constexpr std::string_view kLogTarget = "veltrix_lib::pr::support";
}  // namespace

std::optional<std::filesystem::path> mounted_workspace_root(lib::App& app) {
  auto workspace = app.state<commands::ManagedWorkspace>();
  if (!workspace) return std::nullopt;
  auto held = workspace->lock();
  if (!held) return std::nullopt;
  const std::filesystem::path& root = (*held)->root();
  if (root.empty()) return std::nullopt;
  return root;
}

std::optional<std::string> skill_repo_dir(const veltrix::model::ArtifactId& id) {
  if (id.kind() != veltrix::model::ArtifactKind::Skill) return std::nullopt;
  std::string path = clone_scope::repository_path(id);
  constexpr std::string_view kSkillFile = "SKILL.md";
  if (path.ends_with(kSkillFile)) path.resize(path.size() - kSkillFile.size());
  return path;
}

std::set<std::string> skill_working_files(const std::filesystem::path& data_root, std::string_view folder) {
  std::set<std::string> files;
  if (folder.empty()) return files;
  const std::string skill_file = std::string(folder) + "SKILL.md";
  auto status = commands::data_files::entry_status(data_root, skill_file);
  if (status && S_ISREG(status->st_mode)) files.insert(skill_file);
  auto root = veltrix::platform::open_folder(data_root);
  if (!root) return files;
  auto opened = veltrix::platform::open_beneath(root->get(), folder, O_RDONLY | O_DIRECTORY);
  if (!opened) return files;
  std::vector<std::string> below;
  if (auto walked = commands::skill_assets::walk_folder_tree(opened->get(), data_root / folder, below); !walked) {
    veltrix::platform::log_warn(kLogTarget, "skill folder listed in part: {}", walked.error());
  }
  for (const std::string& file : below) files.insert(std::string(folder) + file);
  return files;
}

}  // namespace veltrix_lib::pr::support
