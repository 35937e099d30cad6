/*
 * Decodes the journal kept under "replacement", checks it against the selection it belongs to, and
 * hands it out either in any status or only while pending. A load takes the store object from one
 * read, decodes the selection from it, then reads the journal from that same object, so the two
 * are compared as they stood together. Version members are examined on the raw JSON before any
 * decoding, which keeps an unknown format apart from a damaged one. Nothing is written here and no
 * state is kept between calls.
 */
#include "app/data/selection_journal.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "app/git/origin.hpp"
#include "core/json/render.hpp"
#include "core/uuid.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::data_folder::switching {
namespace {

// The journal's own members; the rest of its object is the `Committed` part.
struct JournalHead {
  std::uint32_t version = 0;
  Status status = Status::pending;
};

}  // namespace
}  // namespace veltrix_lib::data_folder::switching

namespace veltrix::record {

// Describes the two head members alone. `decode_journal` applies this description and that of
// `Committed` to the same flat object, which works because each decoding skips members it does not
// know.
template <>
inline const auto record_of<veltrix_lib::data_folder::switching::JournalHead> = [] {
  using H = veltrix_lib::data_folder::switching::JournalHead;
  return record("Journal", "veltrix_lib::data_folder::switching", field("version", &H::version),
                field("status", &H::status));
}();

}  // namespace veltrix::record

namespace veltrix_lib::data_folder::switching {
namespace {

using saved_state::SavedStateFailure;
using selection::SavedSelection;
namespace json = veltrix::json;

// Guards each `as_u64` in this file: a negative number, a fraction or a string has another kind
// and must not reach that call.
bool is_unsigned(const json::Value& value) { return value.kind() == json::Value::Kind::unsigned_integer; }

// A version member that must be 1: absent or not an integer from 0 up is invalid,
// another integer unsupported.
std::optional<SavedStateFailure> version_fault(const json::Value* holder) {
  // A null or non-object holder leaves `version` null, so a missing clone or identity ends as
  // `invalid` without a test of its own. The number 2 gives `unsupported_version`, the string "2"
  // gives `invalid`.
  const json::Value* version = holder != nullptr && holder->is_object() ? holder->as_object().find("version") : nullptr;
  if (version == nullptr || !is_unsigned(*version)) return SavedStateFailure::invalid;
  if (version->as_u64() != 1) return SavedStateFailure::unsupported_version;
  return std::nullopt;
}

// The identity member of a journal's clone, for its version check.
const json::Value* identity_of(const json::Object& journal, std::string_view clone) {
  const json::Value* bound = journal.find(clone);
  if (bound == nullptr || !bound->is_object()) return nullptr;
  return bound->as_object().find("identity");
}

// Only the hyphenated form: confirmation writes it so.
bool is_uuid(const std::string& text) { return text.size() == 36 && veltrix::read_uuid(text).has_value(); }

// The rules that span several members, which decoding one member at a time cannot see. Previous
// and destination may share a path: a new `.git` inside the same folder already counts as another
// clone.
bool sound(const JournalRecord& journal, const SavedSelection& record) {
  const Committed& change = journal.committed;
  const selection::CloneIdentity& previous = change.previous.identity;
  const selection::CloneIdentity& destination = change.destination.identity;
  // `record.identity` is tested before it is dereferenced further on, so the order of these terms
  // matters.
  return is_uuid(change.id) && change.previous.path.is_absolute() && change.destination.path.is_absolute() &&
         (previous.root != destination.root || previous.git != destination.git) && record.identity &&
         veltrix::platform::same_path(change.destination.path.native(), record.path.native()) &&
         destination == *record.identity && selection::parse_clone_origin(change.origin_url).has_value();
}

std::expected<std::optional<JournalRecord>, SavedStateFailure> load_journal(const std::filesystem::path& file,
                                                                           bool pending_only) {
  auto read = saved_state::read_saved_state_object(file);
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::nullopt;
  auto record = selection::read_clone_identity(*read);
  if (!record) return std::unexpected(record.error());
  if (!*record) return std::nullopt;
  return pending_only ? pending_replacement(**read, **record) : read_replacement(**read, **record);
}

}  // namespace

std::expected<JournalRecord, std::string> decode_journal(const json::Value& value) {
  if (!value.is_object()) {
    return std::unexpected(veltrix::record::invalid_type(json::describe_unexpected(value), "struct Journal"));
  }
  auto head = veltrix::record::decode<JournalHead>(value);
  if (!head) return std::unexpected(std::move(head.error()));
  auto committed = veltrix::record::decode<Committed>(value);
  if (!committed) return std::unexpected(std::move(committed.error()));
  return JournalRecord{head->version, head->status, std::move(*committed)};
}

std::expected<std::optional<JournalRecord>, SavedStateFailure> read_replacement(
    const saved_state::StoreObject& document, const SavedSelection& record) {
  const json::Value* schema = document.find("clone_schema_version");
  const json::Value* replacement = document.find("replacement");
  // Schema 2 and a journal must come together: schema 1 without a journal gives none, while schema
  // 2 without one, or schema 1 with one, is `invalid`.
  const bool schema_two = schema != nullptr && is_unsigned(*schema) && schema->as_u64() == 2;
  if (schema == nullptr) {
    if (replacement != nullptr) return std::unexpected(SavedStateFailure::invalid);
    return std::nullopt;
  }
  if (replacement == nullptr) {
    if (schema_two) return std::unexpected(SavedStateFailure::invalid);
    return std::nullopt;
  }
  if (!schema_two) return std::unexpected(SavedStateFailure::invalid);
  // Must precede `decode_journal`, whose failures all become `invalid` below. Passing it also
  // proves that `replacement` is an object, which `as_object` in the loop relies on.
  if (auto fault = version_fault(replacement)) return std::unexpected(*fault);
  for (std::string_view clone : {"previous", "destination"}) {
    if (auto fault = version_fault(identity_of(replacement->as_object(), clone))) return std::unexpected(*fault);
  }
  auto journal = decode_journal(*replacement);
  if (!journal || !sound(*journal, record)) return std::unexpected(SavedStateFailure::invalid);
  return std::move(*journal);
}

std::expected<std::optional<JournalRecord>, SavedStateFailure> pending_replacement(
    const saved_state::StoreObject& document, const SavedSelection& record) {
  auto journal = read_replacement(document, record);
  // The status is looked at only after the full check, so a broken journal is an error here even
  // if it says "active".
  if (journal && *journal && (*journal)->status != Status::pending) return std::nullopt;
  return journal;
}

std::expected<std::optional<JournalRecord>, SavedStateFailure> load_outcome_record(const std::filesystem::path& file) {
  return load_journal(file, false);
}

std::expected<std::optional<JournalRecord>, SavedStateFailure> load_selection_journal(
    const std::filesystem::path& file) {
  return load_journal(file, true);
}

}  // namespace veltrix_lib::data_folder::switching
