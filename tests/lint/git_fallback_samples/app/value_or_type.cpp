// An unanswered read of a file at HEAD turned into an empty text.
std::string base(const GitRunner& git, const std::filesystem::path& root) {
  std::optional<std::string> bytes = read_at_head(run_git(git, root, {"show", "HEAD:a"}));
  return bytes.value_or(std::string());
}
