#include "app/saved_state/activity_log.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "app/saved_state/kept_texts.hpp"
#include "app/saved_state/list_text.hpp"
#include "app/saved_state/transaction.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::json::Array;
using veltrix::json::Object;
using veltrix::json::Value;

std::unexpected<std::string> invalid_history() { return std::unexpected(std::string(kActivityInvalid)); }

// A log's text as this process last wrote it, cut around its list, so an append that
// finds these bytes on disk writes the next text from the kept entries' texts and the
// new entries without decoding the history. The parts alone are kept, not their text.
struct KeptLog {
  std::filesystem::path path;
  ListText list;
  std::deque<ActivityFacts> facts;  // one per element
};

ActivityFacts facts_of(const ActivityRetention& retention, const Value& entry) {
  return retention.facts ? retention.facts(entry) : ActivityFacts{};
}

// The newest fact of each standing key among `facts`.
std::map<std::string, const ActivityFacts*> standing_facts(const std::deque<ActivityFacts>& facts) {
  std::map<std::string, const ActivityFacts*> standing;
  for (const ActivityFacts& entry : facts) {
    if (entry.standing) standing.insert_or_assign(*entry.standing, &entry);
  }
  return standing;
}

// Which of `added` (with their facts) are appended after `facts`: none that states again
// the holding fact of its key, counting those appended before it.
std::vector<bool> admitted(const std::deque<ActivityFacts>& facts, const std::vector<ActivityFacts>& added) {
  auto standing = standing_facts(facts);
  std::vector<bool> admit(added.size(), true);
  for (std::size_t i = 0; i < added.size(); ++i) {
    const ActivityFacts& entry = added[i];
    if (!entry.standing) continue;
    const auto known = standing.find(*entry.standing);
    if (entry.holds && known != standing.end() && known->second->holds && known->second->value == entry.value) {
      admit[i] = false;
      continue;
    }
    standing.insert_or_assign(*entry.standing, &entry);
  }
  return admit;
}

// Which entries of a log with `facts` the trim keeps.
std::vector<bool> kept_by(const std::deque<ActivityFacts>& facts, const ActivityRetention& retention) {
  const std::size_t n = facts.size();
  std::vector<bool> keep(n, false);
  std::map<std::string_view, std::size_t> per_group;
  std::set<std::string_view> seen;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = n - 1 - k;
    const ActivityFacts& entry = facts[i];
    if (k < retention.newest) keep[i] = true;
    if (entry.group && per_group[*entry.group]++ < retention.per_group) keep[i] = true;
    if (entry.standing && seen.insert(*entry.standing).second && entry.holds) keep[i] = true;
  }
  return keep;
}

// Leaves in `items` the ones `keep` marks.
template <class Items>
void keep_marked(Items& items, const std::vector<bool>& keep) {
  std::size_t i = 0;
  std::erase_if(items, [&](const auto&) { return !keep[i++]; });
}

// What an append keeps, once the admitted entries of `added` are moved onto `facts` and
// `facts` is trimmed: which of the history's entries stay, and the added ones kept.
struct Merged {
  std::vector<bool> keep_held;          // one per entry `facts` held before
  std::vector<std::size_t> kept_added;  // indexes into `added`, in order
};

Merged merge_added(std::deque<ActivityFacts>& facts, std::vector<ActivityFacts>& added,
                   const ActivityRetention& retention) {
  const std::vector<bool> admit = admitted(facts, added);
  const std::size_t held = facts.size();
  std::vector<std::size_t> appended;
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (!admit[i]) continue;
    appended.push_back(i);
    facts.push_back(std::move(added[i]));
  }
  std::vector<bool> keep = kept_by(facts, retention);
  keep_marked(facts, keep);
  Merged merged;
  for (std::size_t k = 0; k < appended.size(); ++k) {
    if (keep[held + k]) merged.kept_added.push_back(appended[k]);
  }
  keep.resize(held);
  merged.keep_held = std::move(keep);
  return merged;
}

// Both logs of the application, and room for a few more.
KeptTexts<KeptLog>& kept_logs() {
  static KeptTexts<KeptLog> logs(4);
  return logs;
}

testing::HistoryParsed& parsed_hook() {
  static testing::HistoryParsed hook;
  return hook;
}

}  // namespace

void testing::on_history_parsed(HistoryParsed hook) { parsed_hook() = std::move(hook); }

std::expected<Array, std::string> decode_activity_entries(const std::optional<StoreObject>& store) {
  if (!store) return Array{};
  const Value* record = store->find(kActivityEntriesKey);
  if (record == nullptr || !record->is_object()) return invalid_history();
  const Value* entries = record->as_object().find(kActivityEntriesKey);
  if (entries == nullptr || !entries->is_array()) return invalid_history();
  return entries->as_array();
}

StoreObject encode_activity_entries(std::optional<StoreObject> store, Array entries) {
  StoreObject next = store ? std::move(*store) : StoreObject{};
  Object record;
  if (Value* kept = next.find(kActivityEntriesKey); kept != nullptr && kept->is_object()) {
    record = std::move(kept->as_object());
  }
  record.insert_or_assign(std::string(kActivityEntriesKey), Value(std::move(entries)));
  next.insert_or_assign(std::string(kActivityEntriesKey), Value(std::move(record)));
  return next;
}

std::expected<Array, std::string> read_activity_values(const std::filesystem::path& path) {
  auto store = read_saved_state_object_or_message(path);
  if (!store) return std::unexpected(std::move(store.error()));
  return decode_activity_entries(*store);
}

static_assert(kActivityLogCap > 0, "a log that keeps nothing would drop the entry just appended");

std::expected<void, std::string> append_activity_value(const std::filesystem::path& path, Value entry,
                                                       std::size_t cap) {
  Array entries;
  entries.push_back(std::move(entry));
  return append_activity_values(path, std::move(entries), cap);
}

std::expected<void, std::string> append_activity_values(const std::filesystem::path& path, Array added,
                                                        std::size_t cap) {
  return append_activity_values(path, std::move(added), ActivityRetention{cap, 0, {}});
}

std::expected<void, std::string> append_activity_values(const std::filesystem::path& path, Array added,
                                                        const ActivityRetention& retention) {
  // Without facts, trimming once at the end keeps the same newest entries as trimming after each.
  if (!retention.facts && added.size() > retention.newest) {
    added.erase(added.begin(), added.end() - static_cast<std::ptrdiff_t>(retention.newest));
  }
  AddedActivity entries;
  entries.facts.reserve(added.size());
  for (const Value& entry : added) entries.facts.push_back(facts_of(retention, entry));
  entries.value_of = [&added](std::size_t i) { return std::move(added[i]); };
  return append_activity_entries(path, std::move(entries), retention);
}

std::expected<void, std::string> append_activity_entries(const std::filesystem::path& path, AddedActivity added,
                                                         const ActivityRetention& retention) {
  std::optional<ListText> next;
  std::deque<ActivityFacts> next_facts;
  // Only one of the two runs in a transaction, so each kept entry's value is made once.
  const auto change = [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
    if (parsed_hook()) parsed_hook()();
    auto entries = decode_activity_entries(current);
    if (!entries) return std::unexpected(std::move(entries.error()));
    next_facts.clear();
    for (const Value& entry : *entries) next_facts.push_back(facts_of(retention, entry));
    const Merged merged = merge_added(next_facts, added.facts, retention);
    keep_marked(*entries, merged.keep_held);
    for (const std::size_t i : merged.kept_added) entries->push_back(added.value_of(i));
    StoreObject written = encode_activity_entries(std::move(current), std::move(*entries));
    next = cut_list_text(written, kActivityEntriesKey, kActivityEntriesKey);
    return written;
  };
  const auto known = [&](const std::string& first) -> std::optional<std::expected<std::string, std::string>> {
    auto kept = kept_logs().take(path, [&](const KeptLog& log) { return log.list.reads_as(first); });
    if (!kept) return std::nullopt;
    next = std::move(kept->list);
    next_facts = std::move(kept->facts);
    const Merged merged = merge_added(next_facts, added.facts, retention);
    keep_marked(next->elements, merged.keep_held);
    for (const std::size_t i : merged.kept_added) next->elements.push_back(list_element_text(added.value_of(i)));
    return next->text();
  };
  const auto written = [&](const std::string& text) {
    // Kept only when its parts give the text written byte for byte.
    if (next && next->reads_as(text)) {
      kept_logs().keep(KeptLog{path, std::move(*next), std::move(next_facts)});
    } else {
      kept_logs().forget(path);
    }
  };
  return update_saved_state(path, change, saved_state::KnownText{known, written});
}

std::expected<void, std::string> clear_activity_values(const std::filesystem::path& path) {
  return update_saved_state(path, [](std::optional<StoreObject> current)
                                      -> std::expected<StoreObject, std::string> {
    if (auto entries = decode_activity_entries(current); !entries) {
      return std::unexpected(std::move(entries.error()));
    }
    return encode_activity_entries(std::move(current), Array{});
  });
}

}  // namespace veltrix_lib::saved_state
