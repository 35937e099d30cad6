/*
 * Loads, edits and compare-and-swaps the stored ledger of renames. Reads and writes share one
 * path: the store object is checked against the clone scope of its file, then its ledger is
 * decoded. The two writers do this inside the store transaction, on the object it hands them, so
 * an edit builds on what is stored at that moment and not on an earlier load. They put back the
 * whole object with only the ledger member replaced.
 */
#include "app/pr/rename_ledger.hpp"

#include <utility>

#include "app/lib/util.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

// The quoted names are the JSON member names in the ledger file, so renaming one changes the
// stored format even if the C++ field keeps its name.
template <>
inline const auto record_of<veltrix_lib::pr::rename_ledger::RenameEntry> = record(
    "RenameEntry", "veltrix_lib::pr::rename_ledger", doc(" One rename made in the application."),
    field("old_path", &veltrix_lib::pr::rename_ledger::RenameEntry::old_path, " The artifact's path before it."),
    field("new_path", &veltrix_lib::pr::rename_ledger::RenameEntry::new_path,
          " The artifact's path after it; the entry's key."),
    field("captured_at", &veltrix_lib::pr::rename_ledger::RenameEntry::captured_at,
          " When it was recorded, RFC 3339 UTC."));

// Here the one field is marked defaulted, unlike the three fields of an entry.
template <>
inline const auto record_of<veltrix_lib::pr::rename_ledger::RenameLedger> = record(
    "RenameLedger", "veltrix_lib::pr::rename_ledger", doc(" The renames of one data clone, keyed by new path."),
    field("entries", &veltrix_lib::pr::rename_ledger::RenameLedger::entries, " The entries by `new_path`.",
          defaulted));

}  // namespace veltrix::record

namespace veltrix_lib::pr::rename_ledger {
namespace {

using saved_state::StoreObject;

// The steps every change starts with: the clone-scope check, then the stored ledger.
std::expected<RenameLedger, std::string> checked_ledger(const std::filesystem::path& path,
                                                        const std::optional<StoreObject>& store) {
  // The scope check comes before decoding, so a ledger that fails it is refused without its
  // entries being looked at.
  if (auto checked = clone_scope::read_clone_scope(path, store, clone_scope::CloneScopeKind::RenameLedgerFile);
      !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return ledger_from_saved_state(store);
}

// `current` (or a new object) with `ledger` under "ledger"; other members stay.
StoreObject with_ledger(std::optional<StoreObject> current, const RenameLedger& ledger) {
  // Building on the existing object matters because the scope check reads that same object:
  // starting from an empty one would drop whatever else the file keeps beside the ledger.
  StoreObject next = current ? std::move(*current) : StoreObject{};
  next.insert_or_assign(std::string(kLedgerKey), ledger.to_value());
  return next;
}

}  // namespace

void RenameLedger::insert_entry(std::string old_path, std::string new_path, std::string captured_at) {
  // The key is copied first because `new_path` is moved into the entry within the same call, and
  // the order in which the two arguments are evaluated is not fixed. Recording a to b and then c
  // to b leaves one entry, under b, with c as its old path.
  std::string key = new_path;
  entries.insert_or_assign(std::move(key), RenameEntry{std::move(old_path), std::move(new_path), std::move(captured_at)});
}

veltrix::json::Value RenameLedger::to_value() const { return veltrix::record::to_value(*this); }

std::expected<RenameLedger, std::string> ledger_from_saved_state(const std::optional<StoreObject>& store) {
  // `required` concerns a file that exists but has no ledger member, which is an error; no store
  // object at all still gives the empty ledger.
  return saved_state::record_from_saved_state<RenameLedger>(
      store, kLedgerKey, saved_state::MissingRecord::required,
      [](const veltrix::json::Value& value) { return veltrix::record::decode<RenameLedger>(value); });
}

std::expected<RenameLedger, std::string> load_rename_ledger(const std::filesystem::path& path) {
  auto store = saved_state::read_saved_state_object_or_message(path);
  if (!store) return std::unexpected(std::move(store.error()));
  // The outer result says whether the read worked, the inner optional whether there was a file. An
  // absent file goes on to the scope check, which decides if that is acceptable.
  return checked_ledger(path, *store);
}

std::expected<RenameLedger, std::string> record_rename_hint(const std::filesystem::path& path,
                                                            std::string_view old_path, std::string_view new_path,
                                                            const Clock& clock) {
  // The callback can hand back only the store object, so the ledger leaves through this variable.
  // It is returned only once the transaction has succeeded.
  RenameLedger written;
  auto done = saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        auto ledger = checked_ledger(path, current);
        if (!ledger) return std::unexpected(std::move(ledger.error()));
        ledger->insert_entry(std::string(old_path), std::string(new_path), util::rfc3339_text(clock()));
        // The object must be built before the next line moves the ledger away.
        StoreObject next = with_ledger(std::move(current), *ledger);
        written = std::move(*ledger);
        return next;
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return written;
}

std::expected<void, std::string> replace_rename_ledger(const std::filesystem::path& path,
                                                       const RenameLedger& expected,
                                                       const RenameLedger& replacement) {
  return saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        auto ledger = checked_ledger(path, current);
        if (!ledger) return std::unexpected(std::move(ledger.error()));
        // The comparison covers the capture times too: if the same rename was recorded again since
        // the caller's read, only its time differs, and the replacement is still refused.
        if (*ledger != expected) return std::unexpected(std::string(kHintsChanged));
        return with_ledger(std::move(current), replacement);
      });
}

}  // namespace veltrix_lib::pr::rename_ledger
