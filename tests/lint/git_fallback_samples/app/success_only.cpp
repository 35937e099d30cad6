// A count used only when git answered; its failure falls through to 0.
std::uint32_t dropped(const GitRunner& git, const std::filesystem::path& root) {
  std::uint32_t dropped = 0;
  auto count = run_git(git, root, {"rev-list", "--count", "origin/main..HEAD"});
  if (count && count->status.success()) dropped = parse_count(count->stdout_bytes);
  return dropped;
}
