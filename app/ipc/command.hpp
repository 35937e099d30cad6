#pragma once
// The shape of the command table: one entry per command, naming it, how it runs, its
// admission, its interface arguments, its documentation, the function that serves a
// request and the function that describes it for the interface's typed bindings. The
// entries are built by `direct_command` and `async_command` (app/ipc/protocol.hpp)
// from the command's body, so a body's parameters decide what is decoded and injected.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "core/record/description.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::ipc {

// Direct commands run to completion on the thread that delivers the request; the
// asynchronous ones run as tasks on the asynchronous runtime and answer later.
enum class Mode { direct, async };

// The repository admission a command passes before anything else: none, the
// repository guard (refused during recovery), the inspection guard and the request
// guard (admitted during recovery; the request guard keeps only the token), or the
// admission outcome handed to the body.
enum class Admission { none, repository, inspection, request, admission };

inline constexpr std::size_t kMaxArguments = 8;
// Every command name is this long, in bytes.
inline constexpr std::size_t kShortestName = 4;
inline constexpr std::size_t kLongestName = 31;

// One command as the typed-binding export sees it: the interface's arguments under
// their declared snake_case names, and the result (a plain value, or the generic
// result of success and failure).
struct CommandDescription {
  bool is_async = false;
  std::string name;
  std::vector<std::pair<std::string, veltrix::record::TypeDesc>> arguments;
  std::optional<veltrix::record::TypeDesc> result;
  std::string doc;
};

struct CommandEntry {
  std::string_view name;
  Mode mode = Mode::direct;
  Admission admission = Admission::none;
  std::array<std::string_view, kMaxArguments> arguments{};  // declared snake_case names
  std::size_t argument_count = 0;
  std::string_view doc;  // each line begins with its one blank; "\n" between lines
  // Serves the request and answers it: before returning for a direct command, from its
  // task for an asynchronous one.
  void (*serve)(lib::App& app, const CommandEntry& entry, Request&& request) = nullptr;
  CommandDescription (*describe)(veltrix::record::TypeCollection& collection, const CommandEntry& entry) = nullptr;

  std::span<const std::string_view> argument_names() const { return {arguments.data(), argument_count}; }
};

// A view of a command table: the entries in list order, and the positions ordered by
// name length and then name, with the first position of each length, so that finding a
// name costs one branch on its length and a few comparisons of equal-length names.
struct CommandIndex {
  std::span<const CommandEntry> entries;
  std::span<const std::uint16_t> by_length;
  std::span<const std::uint16_t> starts;  // kLongestName + 2 values

  // The entry whose name is exactly `name` (every byte, letter case included), or null.
  const CommandEntry* find(std::string_view name) const {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (std::uint16_t i = starts[name.size()]; i < starts[name.size() + 1]; ++i) {
      const CommandEntry& entry = entries[by_length[i]];
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }
};

// Orders the positions of `entries` by name length and then name into `order`, and
// writes the first position of each length into `starts` (kLongestName + 2 values).
// Throws when a name is not 4 to 31 bytes long or two entries share one.
constexpr void order_by_name(std::span<const CommandEntry> entries, std::span<std::uint16_t> order,
                             std::span<std::uint16_t> starts) {
  for (std::size_t i = 0; i < entries.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) {
    const std::string_view x = entries[a].name;
    const std::string_view y = entries[b].name;
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view name = entries[order[i]].name;
    if (name.size() < kShortestName || name.size() > kLongestName) throw "a command name is 4 to 31 bytes long";
    if (i > 0 && entries[order[i - 1]].name == name) throw "two commands share one name";
  }
  std::size_t position = 0;
  for (std::size_t length = 0; length < starts.size(); ++length) {
    while (position < entries.size() && entries[order[position]].name.size() < length) ++position;
    starts[length] = static_cast<std::uint16_t>(position);
  }
}

// A command table built at compile time: names must be 4 to 31 bytes and unique.
// Keep it in static storage; `index()` views it.
template <std::size_t N>
class CommandTable {
 public:
  consteval explicit CommandTable(const std::array<CommandEntry, N>& entries) : entries_(entries) {
    order_by_name(entries_, order_, starts_);
  }

  constexpr CommandIndex index() const { return CommandIndex{entries_, order_, starts_}; }

 private:
  std::array<CommandEntry, N> entries_;
  std::array<std::uint16_t, N> order_{};
  std::array<std::uint16_t, kLongestName + 2> starts_{};
};

// A command table joined from parts in their order, each part's entries in its own
// order, with the same checks as a compile-time table (it throws on a failed one).
class JoinedCommandTable {
 public:
  explicit JoinedCommandTable(std::initializer_list<std::span<const CommandEntry>> parts) {
    for (std::span<const CommandEntry> part : parts) entries_.insert(entries_.end(), part.begin(), part.end());
    order_.resize(entries_.size());
    order_by_name(entries_, order_, starts_);
  }

  CommandIndex index() const { return CommandIndex{entries_, order_, starts_}; }

 private:
  std::vector<CommandEntry> entries_;
  std::vector<std::uint16_t> order_;
  std::array<std::uint16_t, kLongestName + 2> starts_{};
};

}  // namespace veltrix_lib::ipc
