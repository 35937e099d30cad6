/*
 * Maps each legacy sync struct to its JSON record through a `record_of` specialisation, which ties
 * a key to a member pointer and adds a text on its meaning. The descriptions nest: `Copies` holds
 * `Copy` and `LegacyReceipt` records, and a receipt holds `LegacyRow` snapshots. The order of the
 * `field` calls is part of the format, since it fixes the places of the array form.
 */
#pragma once
// The JSON forms of the legacy sync records: read from an object by keys (unknown keys
// skipped) or from an array by position in declaration order, the first refusal
// refusing the whole record. Only the profile migration and its tests include this.
#include "app/data/identity_records.hpp"
#include "app/sync/legacy_copies.hpp"
#include "core/filesystem_identity_record.hpp"
#include "core/record/record.hpp"
#include "core/sync/sync_state_records.hpp"

namespace veltrix::record {

inline constexpr const char* kProfileMigrationModule = "veltrix_lib::sync::profile_migration";

// The constraint lets this partial specialisation match `Copy` alone, and the lambda is called on
// the spot to build the description.
template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::profile_migration::Copy>
inline const auto record_of<Self> = [] {
  using C = Self;
  // `parent` is the one field marked `defaulted` and stands last. A field inserted before it would
  // shift the places read from an array.
  return record("Copy", kProfileMigrationModule, doc(" A copy that a data clone wrote into a target."),
                field("owner", &C::owner, " The data clone that wrote the copy."),
                field("context", &C::context, " The source's context slug."),
                field("source_relative", &C::source_relative, " The source's path inside its context folder."),
                field("provider", &C::provider, " \"claude\" for the native layout, else the provider key."),
                field("root", &C::root, " The target root folder's identity at the write."),
                field("parent", &C::parent, " The folder that holds the copy, or null.", defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::profile_migration::LegacyRow>
inline const auto record_of<Self> = [] {
  using R = Self;
  // The three times are defaulted and the two hashes are not, so a row may lack its times but not
  // its content hashes. In an array `data_hash` is at index 2 and `target_hash` at index 4.
  return record("LegacyRow", kProfileMigrationModule, doc(" A snapshot of one copy as an earlier version kept it."),
                field("last_synced_at", &R::last_synced_at, " When the copy was last synced.", defaulted),
                field("data_mtime", &R::data_mtime, " The data-folder file's modification time.", defaulted),
                field("data_hash", &R::data_hash, " The data-folder file's content hash."),
                field("target_mtime", &R::target_mtime, " The copy's modification time.", defaulted),
                field("target_hash", &R::target_hash, " The copy's content hash."));
}();

// A refused `LegacyRow` in `before` or `after` refuses the receipt, and with it the `Copies` that
// lists it.
template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::profile_migration::LegacyReceipt>
inline const auto record_of<Self> = [] {
  using R = Self;
  // `before` and `after` may be absent from an object, but hold a place in an array.
  return record("LegacyReceipt", kProfileMigrationModule,
                doc(" A comparison change recorded before a target write and never folded in."),
                field("token", &R::token, " The entry's identity."),
                field("owner", &R::owner, " The data clone that recorded it."),
                field("context", &R::context, " The context slug."),
                field("target_id", &R::target_id, " The target id."),
                field("source_relative", &R::source_relative, " The relative-path key."),
                field("provider", &R::provider, " \"claude\" for the native layout, else a provider key."),
                field("before", &R::before, " The snapshot the state held before the write, or null."),
                field("after", &R::after, " The snapshot the state is to hold after it, or null."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::profile_migration::Copies>
inline const auto record_of<Self> = [] {
  using C = Self;
  // `version` is only carried here and not compared with `kCopiesVersion`. Without
  // `pending_comparisons` the list stays empty.
  return record("Copies", kProfileMigrationModule, doc(" The copies clones wrote into targets."),
                field("version", &C::version, " The records' version; only 1 is read."),
                field("copies", &C::copies, " The copies; the keys carry no meaning."),
                field("pending_comparisons", &C::pending_comparisons, " Changes to apply, in order.", defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::profile_migration::CloneRecord>
inline const auto record_of<Self> = [] {
  using C = Self;
  // `state` is taken as a plain JSON value, so a malformed state of one clone does not refuse the
  // record at this point.
  return record("CloneRecord", kProfileMigrationModule, doc(" One data clone's comparisons in a schema-3 state."),
                field("identity", &C::identity, " The data clone."),
                field("state", &C::state, " That clone's saved state, as stored."),
                field("distribution_acks", &C::distribution_acks, " Acknowledged receipt tokens.", defaulted));
}();

}  // namespace veltrix::record
