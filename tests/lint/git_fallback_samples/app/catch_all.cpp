// Any failure, git's included, answered as nothing.
std::map<std::string, bool> compared(const GitRunner& git, const std::filesystem::path& root) {
  try {
    return *working_files_match_revision(git, root, "HEAD", {"a"});
  } catch (...) { return {}; }
}
