// A failed run answered as an empty list.
std::vector<std::string> listed(const GitRunner& git, const std::filesystem::path& root) {
  auto output = run_git(git, root, {"ls-files", "-z"});
  if (!output || !output->status.success()) return {};
  return parse_nul_list(output->stdout_bytes);
}
