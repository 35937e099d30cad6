#pragma once
// The session's real keyring as tests reach it around the secret-store layer: plant an
// entry as another program would, look one up, remove what a test left, lock the
// default collection, and a service name no other test process uses.
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::testing {

// "veltrix-test-<pid>-<name>": entries of parallel test processes never meet.
std::string test_service(std::string_view name);

// Whether a Secret Service answers on the session bus.
bool keyring_reachable();

// Stores `secret` (any bytes) under "service" and "account" with the schema name
// `schema`, the way `secret-tool store` and other programs write entries. True on
// success.
bool plant_entry(const std::string& service, const std::string& account, std::string_view secret,
                 const char* schema = "org.freedesktop.Secret.Generic");

// The secret of the entry, none when there is none or it cannot be read.
std::optional<std::string> lookup_entry(const std::string& service, const std::string& account);

// Removes every entry of `service`.
void clear_service(const std::string& service);

// Locks the default collection; true when it is locked afterwards.
bool lock_default_collection();

}  // namespace veltrix::testing
