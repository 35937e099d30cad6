#pragma once
// The read side of the repository-change journal: the record under "replacement" of
// "data-folder.json" that lets a switch to another clone survive a crash. From its
// confirmation the file names the destination clone, and the journal says whether its
// activation is still pending or done. A journal that breaks any rule makes the whole
// selection unreadable.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/data/identity_records.hpp"
#include "app/data/selection.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::data_folder::switching {

enum class Status { pending, active };  // written "pending", "active", matched exactly

// A change as confirmed: its id (a UUID), the clone selected before and after, and the
// destination's origin URL as read when the change was prepared.
struct Committed {
  std::string id;
  selection::BoundClone previous;
  selection::BoundClone destination;
  std::string origin_url;
  bool operator==(const Committed&) const = default;
};

// The journal: "version" and "status" beside the members of `Committed`.
struct JournalRecord {
  std::uint32_t version = 1;
  Status status = Status::pending;
  Committed committed;
  bool operator==(const JournalRecord&) const = default;
};

// The journal of a JSON value: an object only (an array or any other type is refused);
// "version", "status" and every member of `Committed` are required, unknown members
// skipped. Fails with the decoder's message.
std::expected<JournalRecord, std::string> decode_journal(const veltrix::json::Value& value);

// The journal of the store object `document` whose selection decoded as `record`: none
// without "replacement"; in any status. Every broken rule is `invalid` ("replacement"
// without "clone_schema_version" 2 or the reverse, a missing member, a bad UUID, a
// relative path, equal identities, a destination other than the selection, an origin
// that `parse_clone_origin` refuses), a version other than 1 `unsupported_version`.
std::expected<std::optional<JournalRecord>, saved_state::SavedStateFailure> read_replacement(
    const saved_state::StoreObject& document, const selection::SavedSelection& record);

// `read_replacement`, keeping only a pending journal.
std::expected<std::optional<JournalRecord>, saved_state::SavedStateFailure> pending_replacement(
    const saved_state::StoreObject& document, const selection::SavedSelection& record);

// The journal of `file` in any status; none without a file, a selection or a journal.
// A store or decoding failure is its kind.
std::expected<std::optional<JournalRecord>, saved_state::SavedStateFailure> load_outcome_record(
    const std::filesystem::path& file);

// The journal of `file` only while it is pending; otherwise as `load_outcome_record`.
std::expected<std::optional<JournalRecord>, saved_state::SavedStateFailure> load_selection_journal(
    const std::filesystem::path& file);

}  // namespace veltrix_lib::data_folder::switching

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::data_folder::switching::Status>
inline const auto record_of<Self> = [] {
  using S = Self;
  return closed_set("Status", "veltrix_lib::data_folder::switching", doc(" Whether a change's activation is done."),
                    rename_all(snake_case),
                    unit("Pending", S::pending, " Confirmed; its activation has not succeeded."),
                    unit("Active", S::active, " Its activation succeeded."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::data_folder::switching::Committed>
inline const auto record_of<Self> = [] {
  using C = Self;
  return record("Committed", "veltrix_lib::data_folder::switching", doc(" A confirmed repository change."),
                field("id", &C::id, " The change id, a UUID."),
                field("previous", &C::previous, " The clone selected before the change."),
                field("destination", &C::destination, " The clone the change selects."),
                field("origin_url", &C::origin_url, " The destination's origin URL when the change was prepared."));
}();

}  // namespace veltrix::record
