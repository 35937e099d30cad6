// A conditional on git's answer with an empty map for the rest.
using Map = std::map<std::string, bool>;
Map compared(const GitRunner& git, const std::filesystem::path& root) {
  auto same = working_files_match_revision(git, root, "HEAD", {"a"});
  return same ? *same : Map{};
}
