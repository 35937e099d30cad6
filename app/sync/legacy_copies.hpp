#pragma once
// The sync bookkeeping of earlier profiles, as the profile migration reads it: the
// copies each data clone wrote into targets with the comparison changes recorded
// before a target write ("owned_copies" of "sync-owned-copies.json"), and the
// per-clone comparisons of a schema-3 "sync-state.json". A `Copy` is also the entry of
// the "unreached_copies" the migration keeps in the current state. Their JSON forms are
// in app/sync/legacy_copies_records.hpp.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/data/selection.hpp"
#include "core/json/value.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/file_identity.hpp"

namespace veltrix_lib::sync::profile_migration {

// A copy a clone wrote into a target.
struct Copy {
  data_folder::selection::CloneIdentity owner;
  std::string context;          // "global" or a named context's slug
  std::string source_relative;  // context-relative, possibly a pre-2.0 memory key
  std::string provider;         // "claude" for the native layout, else a provider key
  veltrix::platform::FilesystemIdentity root;  // the target's root folder at the write
  std::optional<veltrix::sync::CopyParent> parent;
  friend bool operator==(const Copy&, const Copy&) = default;
};

// A snapshot as the earlier version kept it: no parent, times as texts.
struct LegacyRow {
  std::string last_synced_at;
  std::string data_mtime;
  std::string data_hash;
  std::string target_mtime;
  std::string target_hash;
  friend bool operator==(const LegacyRow&, const LegacyRow&) = default;
};

// A comparison change recorded before a target write and never folded in.
struct LegacyReceipt {
  std::string token;  // not used
  data_folder::selection::CloneIdentity owner;
  std::string context;
  std::string target_id;
  std::string source_relative;
  std::string provider;
  std::optional<LegacyRow> before;  // none: the state held no snapshot
  std::optional<LegacyRow> after;   // none: the write removed the copy
  friend bool operator==(const LegacyReceipt&, const LegacyReceipt&) = default;
};

inline constexpr std::uint32_t kCopiesVersion = 1;

// "owned_copies" of "sync-owned-copies.json".
struct Copies {
  std::uint32_t version = 0;
  std::map<std::string, Copy> copies;  // the keys carry no meaning
  std::vector<LegacyReceipt> pending_comparisons;
  friend bool operator==(const Copies&, const Copies&) = default;
};

// One clone's comparisons in a schema-3 state.
struct CloneRecord {
  data_folder::selection::CloneIdentity identity;
  veltrix::json::Value state;                // that clone's "state", checked only when chosen
  std::set<std::string> distribution_acks;   // read and not used
  friend bool operator==(const CloneRecord&, const CloneRecord&) = default;
};

}  // namespace veltrix_lib::sync::profile_migration
