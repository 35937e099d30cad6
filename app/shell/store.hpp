#pragma once
// The page's key-value stores: JSON object files in the profile folder, each named by
// one plain ".json" name, kept in memory once loaded, one object per file for the whole
// process. `save` writes the saved-state pretty form (keys in byte order, two spaces,
// no version key added) through the atomic writer, so the core's strict saved-state
// reader reads what the page saved. A file that does not decode is never overwritten:
// its load fails and the store stays unloaded. Thread-safe: one mutex over every store.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::shell {

class KeyValueStores {
 public:
  static constexpr std::string_view kStateKey = "KeyValueStores";

  explicit KeyValueStores(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Loads the file unless it is loaded already (then its object in memory stays); no
  // file is an empty store.
  std::expected<void, std::string> load(std::string_view path);
  // Reads the file again, replacing the object in memory.
  std::expected<void, std::string> reload(std::string_view path);
  std::expected<void, std::string> save(std::string_view path);
  std::expected<std::vector<std::string>, std::string> keys(std::string_view path);
  // The value under `key`, JSON null when there is none.
  std::expected<veltrix::json::Value, std::string> get(std::string_view path, std::string_view key);
  std::expected<void, std::string> set(std::string_view path, std::string key, veltrix::json::Value value);

  // Failures: "store <path> is not a plain .json name", "store <path>: <reason>" (the
  // file cannot be read, is no JSON object or cannot be written; `save` creates the
  // profile folder when it is missing), "store <path> is not loaded", "store lock
  // poisoned".

 private:
  using Loaded = std::map<std::string, veltrix::json::Object, std::less<>>;
  std::expected<void, std::string> read_into(Loaded& loaded, std::string_view path);
  static std::expected<veltrix::json::Object*, std::string> loaded_object(Loaded& loaded, std::string_view path);

  std::filesystem::path folder_;
  veltrix::platform::Guarded<Loaded> loaded_;
};

// True for one file name ending in ".json" with a name before it: no folder part, no
// leading ".", no NUL or control byte.
bool is_plain_store_name(std::string_view name);

}  // namespace veltrix_lib::shell
