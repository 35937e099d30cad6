/*
 * Writes the script, then makes it executable.
 */
#include "support/fake_git.hpp"

#include "support/temp_dir.hpp"

namespace veltrix::testing {

std::filesystem::path write_fake_git(const std::filesystem::path& folder, const std::string& body) {
  write_file(folder / "git", "#!/bin/sh\n" + body + "\n");
  // This replaces the whole mode, giving 0750; without an execute bit a PATH search could not run
  // the script.
  std::filesystem::permissions(folder / "git", std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec);
  return folder;
}

}  // namespace veltrix::testing
