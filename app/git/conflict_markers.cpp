#include "app/git/conflict_markers.hpp"

#include "core/text_lines.hpp"


namespace veltrix_lib::git {
namespace {

bool begins_with_seven(std::string_view line, char marker) {
  return line.size() >= 7 && line.substr(0, 7).find_first_not_of(marker) == std::string_view::npos;
}

}  // namespace

std::size_t count_conflict_markers(std::string_view text) {
  enum class State { idle, ours, theirs };
  State state = State::idle;
  std::size_t count = 0;
  for (std::string_view line : veltrix::text_lines(text)) {
    switch (state) {
      case State::idle:
        if (begins_with_seven(line, '<')) state = State::ours;
        break;
      case State::ours:
        if (begins_with_seven(line, '=')) state = State::theirs;
        break;
      case State::theirs:
        if (begins_with_seven(line, '>')) {
          ++count;
          state = State::idle;
        }
        break;
    }
  }
  return state == State::idle ? count : count + 1;
}

}  // namespace veltrix_lib::git
