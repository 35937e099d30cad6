/*
 * Keeps snapshots by context, target and relative path, each target holding a plain `files` map
 * beside maps named by provider. Reading, writing and removing one snapshot all choose the map
 * through `map_key`, so an entry is found again under the address it was stored with. Writing
 * creates the levels it lacks; reading and removing do not. The functions on a whole target treat
 * `files` and the "claude_link" map together as its native records.
 */
#include "core/sync/sync_state.hpp"

#include "core/sync/provider.hpp"

namespace veltrix::sync {
namespace {

// The map key of the address: the provider's, "claude_link" for a named context's
// memory, or none for `files`.
std::optional<std::string_view> map_key(std::string_view context, std::optional<std::string_view> provider,
                                        std::string_view relative) {
  // An explicit provider wins even for a memory path: "codex" with memories/AGENTS.md addresses
  // the codex map, not "claude_link".
  if (provider) return provider;
  if (is_context_memory_path(context, relative)) return kClaudeLinkKey;
  return std::nullopt;
}

// A template so that one body serves const and mutable states, the result's constness following
// `State`. Gives null when the context or the target is absent.
template <class State>
auto* find_target(State& state, std::string_view context, std::string_view target) {
  auto found_context = state.contexts.find(std::string(context));
  // The operand of `decltype` is not evaluated, so the end iterator is never dereferenced; the
  // braces make a null pointer of the type the last return gives.
  if (found_context == state.contexts.end()) return decltype(&found_context->second.targets.begin()->second){};
  auto found_target = found_context->second.targets.find(std::string(target));
  if (found_target == found_context->second.targets.end()) return decltype(&found_target->second){};
  return &found_target->second;
}

}  // namespace

bool snapshots_match(const FileSyncSnapshot* a, const FileSyncSnapshot* b) {
  // Two absent snapshots match; an absent and a present one do not.
  if (!a || !b) return !a && !b;
  // Only the two hashes count, so snapshots that differ in `parent` still match.
  return a->data_hash == b->data_hash && a->target_hash == b->target_hash;
}

// The pointers refer to this object's own map entries and dangle once those are erased. A key held
// in both maps is listed twice, the `files` entry first.
std::vector<std::pair<const std::string*, const FileSyncSnapshot*>> TargetSyncState::iter_snapshots() const {
  std::vector<std::pair<const std::string*, const FileSyncSnapshot*>> out;
  out.reserve(files.size());
  for (const auto& [key, snapshot] : files) out.emplace_back(&key, &snapshot);
  if (auto link = provider_files.find(std::string(kClaudeLinkKey)); link != provider_files.end()) {
    for (const auto& [key, snapshot] : link->second) out.emplace_back(&key, &snapshot);
  }
  return out;
}

// The provider's map is copied into `files` of the result, whose `provider_files` stays empty; an
// unknown provider gives an empty state.
TargetSyncState TargetSyncState::for_provider(std::string_view provider) const {
  TargetSyncState out;
  if (auto found = provider_files.find(std::string(provider)); found != provider_files.end()) out.files = found->second;
  return out;
}

TargetSyncState TargetSyncState::native_records() const {
  TargetSyncState out;
  out.files = files;
  if (auto link = provider_files.find(std::string(kClaudeLinkKey)); link != provider_files.end()) {
    out.provider_files.emplace(link->first, link->second);
  }
  return out;
}

// The counterpart of `native_records`: it replaces both native maps whole and leaves the other
// providers' maps alone. A `native` without a "claude_link" map erases the one held here, so
// passing only `files` loses those snapshots.
void TargetSyncState::put_native_records(TargetSyncState native) {
  files = std::move(native.files);
  const std::string link_key(kClaudeLinkKey);
  if (auto link = native.provider_files.find(link_key); link != native.provider_files.end()) {
    provider_files.insert_or_assign(link_key, std::move(link->second));
  } else {
    provider_files.erase(link_key);
  }
}

// The result points into the state, so it must not be used after its entry is removed; null means
// that some level of the address is absent.
const FileSyncSnapshot* SyncState::file_snapshot(std::string_view context, std::string_view target,
                                                 std::optional<std::string_view> provider,
                                                 std::string_view relative) const {
  const TargetSyncState* entry = find_target(*this, context, target);
  if (!entry) return nullptr;
  const SnapshotMap* map = &entry->files;
  if (auto key = map_key(context, provider, relative)) {
    auto found = entry->provider_files.find(std::string(*key));
    // No fallback to `files`: a memory recorded only there is not found through its "claude_link"
    // address.
    if (found == entry->provider_files.end()) return nullptr;
    map = &found->second;
  }
  auto snapshot = map->find(std::string(relative));
  return snapshot == map->end() ? nullptr : &snapshot->second;
}

void SyncState::put_file_snapshot(std::string_view context, std::string_view target,
                                  std::optional<std::string_view> provider, std::string_view relative,
                                  FileSyncSnapshot snapshot) {
  // `try_emplace` leaves an existing context, target or map as it is and adds an empty one
  // otherwise, so the other snapshots survive.
  auto context_entry = contexts.try_emplace(std::string(context)).first;
  TargetSyncState& entry = context_entry->second.targets.try_emplace(std::string(target)).first->second;
  SnapshotMap* map = &entry.files;
  if (auto key = map_key(context, provider, relative)) {
    map = &entry.provider_files.try_emplace(std::string(*key)).first->second;
  }
  map->insert_or_assign(std::string(relative), std::move(snapshot));
}

std::optional<FileSyncSnapshot> SyncState::remove_file_snapshot(std::string_view context, std::string_view target,
                                                                std::optional<std::string_view> provider,
                                                                std::string_view relative) {
  TargetSyncState* entry = find_target(*this, context, target);
  if (!entry) return std::nullopt;
  const auto key = map_key(context, provider, relative);
  SnapshotMap* map = &entry->files;
  // Kept beyond the lookup because the map itself may have to be erased by this iterator at the
  // end.
  auto provider_map = entry->provider_files.end();
  if (key) {
    provider_map = entry->provider_files.find(std::string(*key));
    if (provider_map == entry->provider_files.end()) return std::nullopt;
    map = &provider_map->second;
  }
  auto found = map->find(std::string(relative));
  if (found == map->end()) return std::nullopt;
  // Moved out before the erase, which destroys the entry.
  FileSyncSnapshot removed = std::move(found->second);
  map->erase(found);
  // Only a map addressed by an explicit provider key goes when emptied.
  if (provider && map->empty()) entry->provider_files.erase(provider_map);
  return removed;
}

// The context stays even when its last target goes; an absent context or target changes nothing.
void SyncState::remove_target(std::string_view context, std::string_view target) {
  auto found = contexts.find(std::string(context));
  if (found == contexts.end()) return;
  if (auto entry = found->second.targets.find(std::string(target)); entry != found->second.targets.end()) {
    found->second.targets.erase(entry);
  }
}

// Resets `parent` in every map of the target, other providers' included, and leaves the snapshots
// and their hashes in place.
void SyncState::clear_copy_parents(std::string_view context, std::string_view target) {
  TargetSyncState* entry = find_target(*this, context, target);
  if (!entry) return;
  for (auto& [key, snapshot] : entry->files) snapshot.parent.reset();
  for (auto& [provider, map] : entry->provider_files) {
    for (auto& [key, snapshot] : map) snapshot.parent.reset();
  }
}

TargetSyncState SyncState::iter_sources(std::string_view context, std::string_view target) const {
  TargetSyncState out;
  const TargetSyncState* entry = find_target(*this, context, target);
  if (!entry) return out;
  out.files = entry->files;
  if (auto link = entry->provider_files.find(std::string(kClaudeLinkKey)); link != entry->provider_files.end()) {
    // On a key held by both maps the "claude_link" snapshot replaces the one from `files`, so each
    // key comes out once, unlike in `iter_snapshots`. The result is a copy; changing it leaves the
    // state untouched.
    for (const auto& [key, snapshot] : link->second) out.files.insert_or_assign(key, snapshot);
  }
  return out;
}

}  // namespace veltrix::sync
