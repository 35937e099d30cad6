#pragma once
// A credential that Git stores for an Azure DevOps origin, as tests arrange it: a
// credential manager that only answers "--version", and the private home's credential
// helper printing chosen lines for "get".
#include <filesystem>
#include <string>

#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::testing {

// Writes `path` as an executable /bin/sh script running `body`.
inline std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Makes the global git configuration of `home` use a credential helper, kept in
// `folder`, that runs `before` and then prints `lines` for "get".
inline void answer_credential_in(const std::filesystem::path& home, const std::filesystem::path& folder,
                                 const std::string& lines, const std::string& before = "") {
  write_file(folder / "helper-answer", lines);
  auto helper = write_script(folder / "helper", "[ \"$1\" = get ] || exit 0\n" + before + "\ncat '" +
                                                    (folder / "helper-answer").string() + "'");
  write_file(home / ".gitconfig", "[credential]\n\thelper = \"!" + helper.string() + "\"\n");
}

// Makes the credential helper of `repos`' private home print `lines` for "get".
inline void answer_credential(const GitRepos& repos, const std::string& lines) {
  answer_credential_in(repos.root() / "home", repos.root(), lines);
}

// `repos`' environment with a credential manager in `folder` first on PATH.
inline platform::Environment with_credential_manager(const GitRepos& repos, const std::filesystem::path& folder) {
  write_script(folder / "git-credential-manager", "echo 2.6.0");
  platform::Environment environment = repos.environment();
  environment.set("PATH", folder.string() + ":/usr/bin:/bin");
  return environment;
}

}  // namespace veltrix::testing
