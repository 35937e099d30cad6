/*
 * Merges the state file with the record files beside it: both are parsed, each target's file name
 * is swapped for that file's records, and the result is printed. Parts without the expected shape
 * are kept as they stand, and a record file without records is reported as a test failure.
 */
#include "support/sync_state_text.hpp"

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::testing {

namespace {

// Text that does not parse is recorded as a failure and gives none; a file that cannot be opened
// makes read_file throw.
std::optional<json::Value> parsed_state_part(const std::filesystem::path& path) {
  auto parsed = json::parse(read_file(path));
  if (!parsed) {
    ADD_FAILURE() << path << " does not read: " << parsed.error().message;
    return std::nullopt;
  }
  return std::move(*parsed);
}

}  // namespace

std::string sync_state_text(const std::filesystem::path& state_file) {
  if (!std::filesystem::exists(state_file)) return {};
  auto store = parsed_state_part(state_file);
  if (!store || !store->is_object()) return store ? json::write_pretty(*store) : std::string{};
  json::Value* state = store->as_object().find("state");
  json::Value* contexts = state != nullptr && state->is_object() ? state->as_object().find("contexts") : nullptr;
  if (contexts == nullptr || !contexts->is_object()) return json::write_pretty(*store);
  const std::filesystem::path folder = state_file.parent_path() / state_file.stem();
  json::Object inlined;
  for (const auto& [slug, context] : contexts->as_object()) {
    // The entry is a copy, since the loop still walks the object that is replaced after it.
    json::Value entry = context;
    const json::Value* targets = context.is_object() ? context.as_object().find("targets") : nullptr;
    if (targets != nullptr && targets->is_object()) {
      json::Object records_of;
      for (const auto& [id, target] : targets->as_object()) {
        // The name goes in first, so a target whose records are not found keeps it in the text.
        records_of.insert_or_assign(id, target);
        if (!target.is_string()) continue;
        auto record = parsed_state_part(folder / target.as_string());
        const json::Value* records = record && record->is_object() ? record->as_object().find("records") : nullptr;
        if (records == nullptr) {
          ADD_FAILURE() << "no records for " << slug << "/" << id;
          continue;
        }
        records_of.insert_or_assign(id, *records);
      }
      entry.as_object().insert_or_assign("targets", json::Value(std::move(records_of)));
    }
    inlined.insert_or_assign(slug, std::move(entry));
  }
  *contexts = json::Value(std::move(inlined));
  return json::write_pretty(*store);
}

void copy_sync_state(const std::filesystem::path& state_file, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // copy_file throws when its destination exists, so `folder` must not hold a state file of that
  // name yet.
  std::filesystem::copy_file(state_file, folder / state_file.filename());
  const std::filesystem::path records = state_file.parent_path() / state_file.stem();
  if (std::filesystem::exists(records)) {
    std::filesystem::copy(records, folder / records.filename(), std::filesystem::copy_options::recursive);
  }
}

}  // namespace veltrix::testing
