/*
 * Compares, orders and splits paths purely as text. One walker yields the components that count,
 * and part() runs two walkers in step up to the first difference or end; equality, containment and
 * ordering are all read off that result. The strict name splitter has its own loop, because it
 * must refuse the "." components that the walker skips.
 */
#include "platform/path_components.hpp"

#include <algorithm>

#include "platform/unicode.hpp"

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
      // Without a slash the piece was the whole rest, and this empties it, so the next call
      // reports the end.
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

// Where two paths part: the first components that differ, or where one (or both) ended.
struct Parting {
  bool a_ended = false;
  bool b_ended = false;
  std::string_view a;
  std::string_view b;
};

Parting part(std::string_view a, std::string_view b) {
  Components of_a(a);
  Components of_b(b);
  while (true) {
    Parting at;
    // Both walkers advance before anything is tested, so the two flags describe the same round:
    // "a/b" against "a" parts in round two with only b_ended set.
    at.a_ended = !of_a.next(at.a);
    at.b_ended = !of_b.next(at.b);
    if (at.a_ended || at.b_ended || at.a != at.b) return at;
  }
}

Match compare(std::string_view path, std::string_view folder) {
  if (is_absolute(path) != is_absolute(folder)) return Match::Differs;
  const Parting at = part(path, folder);
  if (at.b_ended) return at.a_ended ? Match::Same : Match::FolderIsPrefix;
  return Match::Differs;
}

}  // namespace

// The views point into the text behind `path`, which must outlive them.
std::vector<std::string_view> path_components(std::string_view path) {
  // Counted first: one allocation instead of one per doubling.
  std::size_t count = 0;
  std::string_view part;
  for (Components walk(path); walk.next(part);) ++count;
  std::vector<std::string_view> parts;
  parts.reserve(count);
  for (Components walk(path); walk.next(part);) parts.push_back(part);
  return parts;
}

bool same_path(std::string_view a, std::string_view b) { return compare(a, b) == Match::Same; }

bool path_is_under(std::string_view path, std::string_view folder) { return compare(path, folder) != Match::Differs; }

bool path_less(std::string_view a, std::string_view b) {
  if (is_absolute(a) != is_absolute(b)) return !is_absolute(a);
  const Parting at = part(a, b);
  // When both ended, the paths are equal and neither is less, as a strict ordering needs;
  // otherwise the one that ended first is less.
  if (at.a_ended || at.b_ended) return at.a_ended && !at.b_ended;
  return at.a < at.b;
}

std::optional<std::vector<std::string>> path_name_components(std::string_view path) {
  if (is_absolute(path)) return std::nullopt;
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    // Clamping npos to the size lets the last piece end there and sets start to size + 1, which
    // stops the loop. For "a/" the final round sees an empty piece and skips it.
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view piece = path.substr(start, slash - start);
    start = slash + 1;
    if (piece.empty()) continue;
    if (piece == "." || piece == ".." || !is_valid_utf8(piece)) return std::nullopt;
    names.emplace_back(piece);
  }
  return names;
}

}  // namespace veltrix::platform
