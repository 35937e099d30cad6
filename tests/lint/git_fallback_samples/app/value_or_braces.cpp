// The same with braces.
std::vector<std::string> names(const GitRunner& git, const std::filesystem::path& root) {
  return listed(run_git(git, root, {"ls-files"})).value_or({});
}
