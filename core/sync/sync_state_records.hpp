/*
 * Ties the in-memory snapshot tree to its saved form: a codec for the snapshot text and one record
 * description for each struct. The descriptions nest as the types do, from contexts to targets to
 * the snapshots by path, with the text codec at the bottom. Each field pairs a saved key with a
 * member pointer, and its markers say what may be missing on reading or left out on writing. A
 * renamed key or a moved field therefore changes the file's layout, not just this code.
 */
#pragma once
// The saved forms of the sync state: "state" of sync-state.json and its parts. Members
// in declaration order, which is also their order when read by position; only the
// state file's reader and writer include this.
#include "core/filesystem_identity_record.hpp"
#include "core/record/record.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix::record {

inline constexpr const char* kSyncStateModule = "veltrix_core::sync";

// A snapshot's text is written, read and described as a string.
template <>
struct Codec<veltrix::sync::SnapshotText> {
  using Text = veltrix::sync::SnapshotText;
  static void write(const Text& v, std::string& out) {
    // The view may point into `room`, so `room` has to live until the append is done.
    Text::Spelling room;
    json::append_string(out, v.view(room));
  }
  static json::Value to_value(const Text& v) { return json::Value(v.str()); }
  // Null and numbers are refused like any other non-string; whether the string reads as a time or
  // a hash is not looked at here.
  static Decoded<Text> decode(const Input& in) {
    if (!in.value().is_string()) return std::unexpected(invalid_type(in.describe(), "a string"));
    return Text(in.value().as_string());
  }
  // Reuses the plain text type, so no separate type for snapshot text shows up in the description.
  static TypeDesc describe(TypeCollection& c) { return text_type(c); }
  static void debug(const Text& v, std::string& out) {
    Text::Spelling room;
    out += json::quote_debug(v.view(room));
  }
};

// A constrained template rather than a full specialization, so the description is instantiated
// only where it is used.
template <class Self>
  requires std::same_as<Self, veltrix::sync::CopyParent>
inline const auto record_of<Self> = [] {
  using P = Self;
  // Neither field is marked as defaulted or omitted: a copy without an alias keeps the key, with
  // null.
  return record("CopyParent", kSyncStateModule, doc(" Where a copy hung in its target at its last write."),
                field("directory", &P::directory, " The folder that holds the copy."),
                field("claude_alias", &P::claude_alias,
                      " The `.claude` alias folder through which the copy is also reached, or null."));
}();

template <class Self>
  requires std::same_as<Self, veltrix::sync::FileSyncSnapshot>
inline const auto record_of<Self> = [] {
  using S = Self;
  // Only `parent` may be absent. After clear_copy_parents the key is left out, and the snapshot
  // reads back with no parent.
  return record("FileSyncSnapshot", kSyncStateModule,
                doc(" The last comparison of one copy with its data-folder file."),
                field("last_synced_at", &S::last_synced_at, " When the copy was last synced (RFC 3339, UTC)."),
                field("data_mtime", &S::data_mtime, " The data-folder file's modification time then."),
                field("data_hash", &S::data_hash, " The data-folder file's content hash then."),
                field("target_mtime", &S::target_mtime, " The copy's modification time then."),
                field("target_hash", &S::target_hash, " The copy's content hash as last written."),
                field("parent", &S::parent, " Where the copy hung, when known.", defaulted, omit_if_none));
}();

template <class Self>
  requires std::same_as<Self, veltrix::sync::TargetSyncState>
inline const auto record_of<Self> = [] {
  using T = Self;
  // The two maps differ when empty: `files` is still written, `provider_files` is left out. Both
  // may be missing on reading.
  return record("TargetSyncState", kSyncStateModule, doc(" The snapshots of one target of one context."),
                field("files", &T::files, " Native-layout copies by context-relative path.", defaulted),
                field("provider_files", &T::provider_files,
                      " Copies of other layouts, and named contexts' memories under \"claude_link\".", defaulted,
                      omit_if_empty));
}();

template <class Self>
  requires std::same_as<Self, veltrix::sync::ContextSyncState>
inline const auto record_of<Self> = [] {
  using C = Self;
  return record("ContextSyncState", kSyncStateModule, doc(" The snapshots of one context."),
                field("targets", &C::targets, " Each target's snapshots by target id.", defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix::sync::SyncState>
inline const auto record_of<Self> = [] {
  using S = Self;
  // The field is bound to the plain member, which may hold an older number such as 1 after
  // decoding; the 6 has to come from the encoder.
  return record("SyncState", kSyncStateModule, doc(" The saved comparisons of every context's copies."),
                field("schema_version", &S::schema_version, " The layout's version; written as 6.", defaulted),
                field("contexts", &S::contexts, " Each context's snapshots by slug.", defaulted));
}();

}  // namespace veltrix::record
