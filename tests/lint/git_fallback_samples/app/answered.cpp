// Passes: the failure is returned, or said to be harmless where it is.
GitResult<std::uint32_t> ahead(const GitRunner& git, const std::filesystem::path& root) {
  auto output = run_git(git, root, {"rev-list", "--count", "origin/main..HEAD"});
  if (!output) return std::unexpected(std::move(output.error()));
  return parse_count(output->stdout_bytes);
}
std::optional<std::string> hint(const GitRunner& git, const std::filesystem::path& root) {
  auto output = run_git(git, root, {"config", "--get", "a.b"});
  // harmless: the hint only words a message that is shown without it.
  if (!output) return std::nullopt;
  return output->stdout_bytes;
}
