#include "platform/path_components.hpp"

namespace veltrix::platform {
namespace {

// Walks the components of a path that matter, left to right, without allocating.
class Components {
 public:
  explicit Components(std::string_view path) : rest_(path) {}

  // The next component, or false when none is left.
  bool next(std::string_view& component) {
    while (!rest_.empty()) {
      const std::size_t slash = rest_.find('/');
      const std::string_view piece = rest_.substr(0, slash);
      rest_.remove_prefix(slash == std::string_view::npos ? rest_.size() : slash + 1);
      if (!piece.empty() && piece != ".") {
        component = piece;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view rest_;
};

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

enum class Match { Same, FolderIsPrefix, Differs };

Match compare(std::string_view path, std::string_view folder) {
  if (is_absolute(path) != is_absolute(folder)) return Match::Differs;
  Components of_path(path);
  Components of_folder(folder);
  while (true) {
    std::string_view a;
    std::string_view b;
    const bool more_path = of_path.next(a);
    const bool more_folder = of_folder.next(b);
    if (!more_folder) return more_path ? Match::FolderIsPrefix : Match::Same;
    if (!more_path || a != b) return Match::Differs;
  }
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  Components walk(path);
  std::string_view part;
  while (walk.next(part)) parts.push_back(part);
  return parts;
}

bool same_path(std::string_view a, std::string_view b) { return compare(a, b) == Match::Same; }

bool path_is_under(std::string_view path, std::string_view folder) { return compare(path, folder) != Match::Differs; }

bool path_less(std::string_view a, std::string_view b) {
  if (is_absolute(a) != is_absolute(b)) return !is_absolute(a);
  Components of_a(a);
  Components of_b(b);
  while (true) {
    std::string_view x;
    std::string_view y;
    const bool more_a = of_a.next(x);
    const bool more_b = of_b.next(y);
    if (!more_a || !more_b) return !more_a && more_b;
    if (x != y) return x < y;
  }
}

}  // namespace veltrix::platform
