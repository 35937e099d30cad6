// A failed read folded into "not the same origin".
bool same_origin(const GitRunner& git, const std::filesystem::path& root) {
  auto found = run_git(git, root, {"remote", "get-url", "origin"});
  return found && found->stdout_bytes == "https://h/o/r\n";
}
