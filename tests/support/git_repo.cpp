/*
 * Runs the real git in a temporary folder with a fixed environment, so results do not depend on
 * the machine's own git settings. The other methods all go through `git`, which turns a failure
 * into an exception, so a broken setup step stops the test at once. Repositories are created
 * directly below `root()`, each under the name the caller gives.
 */
#include "support/git_repo.hpp"

#include <stdexcept>

#include "support/build_paths.hpp"

namespace veltrix::testing {

GitRepos::GitRepos() {
  std::filesystem::create_directories(dir_ / "home");
  environment_.set("PATH", "/usr/bin:/bin");
  environment_.set("HOME", (dir_ / "home").string());
  // Takes the place of the machine's system-wide configuration, while the empty home supplies no
  // user configuration.
  environment_.set("GIT_CONFIG_SYSTEM", offline_git_config().string());
  environment_.set("GIT_AUTHOR_NAME", "Test Author");
  environment_.set("GIT_AUTHOR_EMAIL", "author@example.com");
  environment_.set("GIT_COMMITTER_NAME", "Test Author");
  environment_.set("GIT_COMMITTER_EMAIL", "author@example.com");
}

std::string GitRepos::git(const std::filesystem::path& folder,
                          std::vector<std::string> arguments) const {
  platform::ChildCommand command;
  command.program = "/usr/bin/git";
  command.arguments = std::move(arguments);
  command.environment = environment_;
  command.working_folder = folder;
  auto output = platform::run_child(command);
  if (!output) throw std::runtime_error("git did not run: " + output.error().message);
  // The message names the first argument, so `arguments` must not be empty.
  if (!output->status.success()) {
    throw std::runtime_error("git " + command.arguments.front() + " failed: " + output->stderr_bytes);
  }
  return output->stdout_bytes;
}

std::filesystem::path GitRepos::bare(const std::string& name) const {
  git(root(), {"init", "--quiet", "--bare", "--initial-branch=main", name});
  return root() / name;
}

std::filesystem::path GitRepos::clone(const std::filesystem::path& origin,
                                      const std::string& name) const {
  git(root(), {"clone", "--quiet", "file://" + origin.string(), name});
  // Puts the clone on main whatever it checked out, even when the origin has no commits yet.
  git(root() / name, {"checkout", "--quiet", "-B", "main"});
  return root() / name;
}

void GitRepos::commit(const std::filesystem::path& folder,
                      const std::map<std::string, std::string>& files,
                      const std::string& message) const {
  for (const auto& [path, bytes] : files) write_file(folder / path, bytes);
  git(folder, {"add", "--all"});
  // Without --allow-empty, git would fail when the files already hold these bytes.
  git(folder, {"commit", "--quiet", "--allow-empty", "-m", message});
}

std::filesystem::path GitRepos::published_clone(const std::map<std::string, std::string>& files,
                                                const std::string& name) const {
  // The name "clone" gives "clone-origin.git" and "clone" side by side; a second call needs
  // another name, since git refuses to clone into a folder that is not empty.
  auto origin = bare(name + "-origin.git");
  auto folder = clone(origin, name);
  commit(folder, files, "first");
  git(folder, {"push", "--quiet", "origin", "main"});
  git(folder, {"fetch", "--quiet", "origin"});
  return folder;
}

}  // namespace veltrix::testing
