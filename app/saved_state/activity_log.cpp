#include "app/saved_state/activity_log.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// One entry as the merge sees it: its group, standing key and value as positions in the
// merge's tables, 0 for none.
struct Fact {
  std::uint32_t group = 0;
  std::uint32_t standing = 0;
  std::uint32_t value = 0;
  bool holds = false;
};

// Names by position, from 1.
class Names {
 public:
  std::uint32_t add(const std::string& name) {
    return positions_.try_emplace(name, static_cast<std::uint32_t>(positions_.size() + 1)).first->second;
  }
  std::uint32_t find(const std::string& name) const {
    const auto found = positions_.find(name);
    return found == positions_.end() ? 0 : found->second;
  }
  std::size_t size() const { return positions_.size(); }

 private:
  std::unordered_map<std::string, std::uint32_t> positions_;
};

// The facts of a log's history and of the entries to append. Only a standing key that
// some holding entry states gets a position: a key no entry holds can neither shadow a
// holding one nor be shadowed by one, so leaving it out changes nothing the repeat check
// or the trim decides. A first sync's thousands of copies then keep no key at all.
struct Facts {
  std::vector<Fact> held;   // one per entry of the history
  std::vector<Fact> added;  // one per entry to append
  std::size_t groups = 0;
  std::size_t keys = 0;
};

Facts facts_of_all(const std::deque<ActivityFacts>& history, std::size_t count,
                   const std::function<ActivityFacts(std::size_t)>& facts_of) {
  Names groups;
  Names keys;
  Names values;
  std::unordered_set<std::size_t> holding_hashes;
  const auto hold = [&](const std::string& key) {
    holding_hashes.insert(std::hash<std::string>{}(key));
    return keys.add(key);
  };
  const auto fact = [&](const ActivityFacts& facts) {
    Fact made{facts.group ? groups.add(*facts.group) : 0, 0, 0, facts.holds};
    if (facts.holds && facts.standing) {
      made.standing = hold(*facts.standing);
      made.value = values.add(facts.value);
    }
    return made;
  };
  Facts all;
  all.held.reserve(history.size());
  for (const ActivityFacts& facts : history) all.held.push_back(fact(facts));
  // A key that does not hold is known by its hash until every holding key is known; an
  // entry whose hash a holding key shares is asked again for its key.
  std::vector<std::pair<std::size_t, std::size_t>> hashed;  // (entry, its key's hash)
  all.added.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ActivityFacts facts = facts_of(i);
    if (!facts.holds && facts.standing) hashed.emplace_back(i, std::hash<std::string>{}(*facts.standing));
    all.added.push_back(fact(facts));
  }
  for (std::size_t i = 0; i < history.size(); ++i) {
    const ActivityFacts& facts = history[i];
    if (!facts.holds && facts.standing) all.held[i].standing = keys.find(*facts.standing);
  }
  for (const auto& [i, hash] : hashed) {
    if (holding_hashes.contains(hash)) all.added[i].standing = keys.find(*facts_of(i).standing);
  }
  all.groups = groups.size();
  all.keys = keys.size();
  return all;
}

// Which of the added entries are appended after the history: none that states again the
// holding fact of its key, counting those appended before it.
std::vector<bool> admitted(const Facts& all) {
  struct Newest {
    bool known = false;
    bool holds = false;
    std::uint32_t value = 0;
  };
  std::vector<Newest> newest(all.keys + 1);
  for (const Fact& entry : all.held) {
    if (entry.standing != 0) newest[entry.standing] = {true, entry.holds, entry.value};
  }
  std::vector<bool> admit(all.added.size(), true);
  for (std::size_t i = 0; i < all.added.size(); ++i) {
    const Fact& entry = all.added[i];
    if (entry.standing == 0) continue;
    const Newest& known = newest[entry.standing];
    if (entry.holds && known.known && known.holds && known.value == entry.value) {
      admit[i] = false;
      continue;
    }
    newest[entry.standing] = {true, entry.holds, entry.value};
  }
  return admit;
}

// Leaves in `items` the ones `keep` marks.
template <class Items>
void keep_marked(Items& items, const std::vector<bool>& keep) {
  std::size_t i = 0;
  std::erase_if(items, [&](const auto&) { return !keep[i++]; });
}

// What an append keeps once the admitted entries are put after the history and the whole
// is trimmed: which of the history's entries stay, and the added ones kept.
struct Merged {
  std::vector<bool> keep_held;          // one per entry of the history
  std::vector<std::size_t> kept_added;  // indexes of added entries, in order
};

Merged merge_added(const Facts& all, const ActivityRetention& retention) {
  const std::vector<bool> admit = admitted(all);
  std::vector<std::size_t> per_group(all.groups + 1, 0);
  std::vector<bool> seen(all.keys + 1, false);
  std::size_t k = 0;  // entries newer than this one
  // Walked from the newest: the newest `newest`, each group's newest `per_group`, and the
  // newest entry of every standing key while it holds.
  const auto kept = [&](const Fact& entry) {
    bool keep = k++ < retention.newest;
    if (entry.group != 0 && per_group[entry.group]++ < retention.per_group) keep = true;
    if (entry.standing != 0 && !seen[entry.standing]) {
      seen[entry.standing] = true;
      if (entry.holds) keep = true;
    }
    return keep;
  };
  Merged merged;
  for (std::size_t i = all.added.size(); i-- > 0;) {
    if (admit[i] && kept(all.added[i])) merged.kept_added.push_back(i);
  }
  std::ranges::reverse(merged.kept_added);
  merged.keep_held.assign(all.held.size(), false);
  for (std::size_t i = all.held.size(); i-- > 0;) merged.keep_held[i] = kept(all.held[i]);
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
  entries.count = added.size();
  entries.facts_of = [&](std::size_t i) { return facts_of(retention, added[i]); };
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
    const Merged merged = merge_added(facts_of_all(next_facts, added.count, added.facts_of), retention);
    keep_marked(*entries, merged.keep_held);
    keep_marked(next_facts, merged.keep_held);
    for (const std::size_t i : merged.kept_added) {
      next_facts.push_back(added.facts_of(i));
      entries->push_back(added.value_of(i));
    }
    StoreObject written = encode_activity_entries(std::move(current), std::move(*entries));
    next = cut_list_text(written, kActivityEntriesKey, kActivityEntriesKey);
    return written;
  };
  const auto known = [&](const std::string& first) -> std::optional<std::expected<std::string, std::string>> {
    auto kept = kept_logs().take(path, [&](const KeptLog& log) { return log.list.reads_as(first); });
    if (!kept) return std::nullopt;
    next = std::move(kept->list);
    next_facts = std::move(kept->facts);
    const Merged merged = merge_added(facts_of_all(next_facts, added.count, added.facts_of), retention);
    keep_marked(next->elements, merged.keep_held);
    keep_marked(next_facts, merged.keep_held);
    for (const std::size_t i : merged.kept_added) {
      next_facts.push_back(added.facts_of(i));
      next->elements.push_back(list_element_text(added.value_of(i)));
    }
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
