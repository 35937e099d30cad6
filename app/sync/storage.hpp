#pragma once
// Reading and changing the target registry in "sync-targets.json". Every change is
// one saved-state transaction whose edit is applied to the records as they are on
// disk inside it, so two changes made at once never lose one another.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/saved_state/store.hpp"
#include "app/sync/targets.hpp"

namespace veltrix_lib::sync::storage {

// Decodes both records of the file's store object (or none) and keeps neither:
// success or the first failure text.
std::expected<void, std::string> decode_targets_file(const std::optional<saved_state::StoreObject>& store);

// The registry, or the dismissed folders, of the file at `path`; a missing file or
// record gives the empty one. A damaged record of either kind fails both with the
// store's invalid-file text. Takes no lock.
std::expected<SyncTargetsBlob, std::string> load_targets(const std::filesystem::path& path);
std::expected<DismissedBlob, std::string> load_dismissed(const std::filesystem::path& path);

// Changes the decoded record in place, or refuses with a text. Runs under the store
// lock: it must take no runtime mutex, probe no folder and start no transaction.
using TargetsEdit = std::function<std::expected<void, std::string>(SyncTargetsBlob& targets)>;
using DismissedEdit = std::function<std::expected<void, std::string>(DismissedBlob& dismissed)>;

// One transaction: decodes both records (a damaged one refuses the change, so a
// damaged file is never overwritten), applies `edit` to the "targets" record and
// writes it, keeping "dismissed" as it is and every other member. Answers the
// written registry. Fails with the store's, the transaction's or the edit's text.
std::expected<SyncTargetsBlob, std::string> update_targets(const std::filesystem::path& path,
                                                           const TargetsEdit& edit);

// The same for the "dismissed" record.
std::expected<DismissedBlob, std::string> update_dismissed(const std::filesystem::path& path,
                                                           const DismissedEdit& edit);

}  // namespace veltrix_lib::sync::storage
