// A count git did not give read as 0.
std::uint32_t ahead(const GitRunner& git, const std::filesystem::path& root) {
  auto output = run_git(git, root, {"rev-list", "--count", "origin/main..HEAD"});
  return output ? parse_count(output->stdout_bytes) : 0;
}
