// A failed read answered as "main holds none".
std::optional<std::string> legacy(const GitRunner& git, const std::filesystem::path& root) {
  auto answer = git_cat_file_batch(git, root, "origin/main", {"memory.md"});
  if (!answer) return std::nullopt;
  return answer->at("memory.md");
}
