/*
 * Keeps JSON objects in a map by file name and reads or writes them in one folder. A store must be
 * loaded before keys, get, set or save will work on it; set changes memory and save puts the whole
 * object on disk. Each public method holds the lock for its full length and passes the map to the
 * helpers, which take no lock themselves. A failed read leaves the store unloaded, so a later save
 * cannot replace the file.
 */
#include "app/shell/store.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "app/saved_state/atomic_write.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/reader.hpp"

namespace veltrix_lib::shell {
namespace {

constexpr std::string_view kPoisoned = "store lock poisoned";

std::string failure(std::string_view path, std::string_view reason) {
  return "store " + std::string(path) + ": " + std::string(reason);
}

std::string not_plain(std::string_view path) { return "store " + std::string(path) + " is not a plain .json name"; }

}  // namespace

// The pointer leads into the locked map: it is valid while the caller holds the lock and the entry
// is not erased by another read.
std::expected<veltrix::json::Object*, std::string> KeyValueStores::loaded_object(Loaded& loaded,
                                                                                std::string_view path) {
  if (!is_plain_store_name(path)) return std::unexpected(not_plain(path));
  auto found = loaded.find(path);
  if (found == loaded.end()) return std::unexpected("store " + std::string(path) + " is not loaded");
  return &found->second;
}

bool is_plain_store_name(std::string_view name) {
  // The suffix alone is 5 bytes and is refused, while a.json with 6 passes.
  if (name.size() <= 5 || !name.ends_with(".json") || name.front() == '.') return false;
  // Without a separator the name cannot leave the folder it is joined to. Bytes are taken as
  // unsigned, or UTF-8 bytes from 0x80 up would be negative where char is signed and fail the
  // control test.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::expected<void, std::string> KeyValueStores::read_into(Loaded& loaded, std::string_view path) {
  if (!is_plain_store_name(path)) return std::unexpected(not_plain(path));
  // Removed before the file is read, so after an unsuccessful reload the former object, unsaved
  // changes included, is gone and save reports the store as not loaded.
  loaded.erase(std::string(path));
  const std::filesystem::path file = folder_ / std::string(path);
  std::error_code failed;
  // The link itself is examined, not its target: a dangling link counts as present and then fails
  // to open, instead of passing for an empty store.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, failed))) {
    if (failed && failed != std::errc::no_such_file_or_directory) return std::unexpected(failure(path, failed.message()));
    loaded.emplace(std::string(path), veltrix::json::Object{});
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(failure(path, "the file cannot be read"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(failure(path, "the file cannot be read"));
  auto value = veltrix::json::parse(text);
  if (!value) return std::unexpected(failure(path, value.error().text()));
  if (!value->is_object()) return std::unexpected(failure(path, "not a JSON object"));
  loaded.emplace(std::string(path), std::move(value->as_object()));
  return {};
}

std::expected<void, std::string> KeyValueStores::load(std::string_view path) {
  auto loaded = loaded_.lock();
  if (!loaded) return std::unexpected(std::string(kPoisoned));
  // Returning here keeps values set since the first load. A name that is not plain goes on to
  // read_into, which words the failure.
  if (is_plain_store_name(path) && (**loaded).contains(path)) return {};
  return read_into(**loaded, path);
}

std::expected<void, std::string> KeyValueStores::reload(std::string_view path) {
  auto loaded = loaded_.lock();
  if (!loaded) return std::unexpected(std::string(kPoisoned));
  return read_into(**loaded, path);
}

std::expected<void, std::string> KeyValueStores::save(std::string_view path) {
  auto loaded = loaded_.lock();
  if (!loaded) return std::unexpected(std::string(kPoisoned));
  auto object = loaded_object(**loaded, path);
  if (!object) return std::unexpected(object.error());
  // The lock stays held until the file is written, so no set can come between the text and the
  // write.
  const std::string text = saved_state::write_saved_state_pretty(**object);
  std::error_code failed;
  std::filesystem::create_directories(folder_, failed);
  if (failed) return std::unexpected(failure(path, failed.message()));
  auto written = saved_state::write_file_atomic(folder_ / std::string(path), text);
  if (!written) return std::unexpected(failure(path, written.error().message()));
  return {};
}

std::expected<std::vector<std::string>, std::string> KeyValueStores::keys(std::string_view path) {
  auto loaded = loaded_.lock();
  if (!loaded) return std::unexpected(std::string(kPoisoned));
  auto object = loaded_object(**loaded, path);
  if (!object) return std::unexpected(object.error());
  std::vector<std::string> out;
  for (const auto& member : **object) out.push_back(member.key);
  return out;
}

std::expected<veltrix::json::Value, std::string> KeyValueStores::get(std::string_view path, std::string_view key) {
  auto loaded = loaded_.lock();
  if (!loaded) return std::unexpected(std::string(kPoisoned));
  auto object = loaded_object(**loaded, path);
  if (!object) return std::unexpected(object.error());
  const veltrix::json::Value* value = (*object)->find(key);
  // The value is copied out, as the pointer is not to be used once the lock is released. A stored
  // null and a missing key look the same to the caller.
  return value ? *value : veltrix::json::Value(nullptr);
}

std::expected<void, std::string> KeyValueStores::set(std::string_view path, std::string key,
                                                     veltrix::json::Value value) {
  auto loaded = loaded_.lock();
  if (!loaded) return std::unexpected(std::string(kPoisoned));
  auto object = loaded_object(**loaded, path);
  if (!object) return std::unexpected(object.error());
  (*object)->insert_or_assign(std::move(key), std::move(value));
  return {};
}

}  // namespace veltrix_lib::shell
