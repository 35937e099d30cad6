/*
 * Talks to the Secret Service through libsecret's blocking calls, reducing a failure to false or
 * none because no GError is asked for. Planting stores under the caller's schema name, while
 * lookup and clearing match on attributes alone, so they find entries whatever schema wrote them.
 */
#include "support/keyring.hpp"

#include <unistd.h>

#include <libsecret/secret.h>

namespace veltrix::testing {
namespace {

// The schema keeps the `name` pointer without copying it, so the string must outlive the schema.
// The zeroed rest of the attribute array ends the list.
SecretSchema schema_named(const char* name) {
  SecretSchema schema{};
  schema.name = name;
  schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// The caller owns the returned reference and must release it with g_object_unref.
SecretService* service_or_null() {
  return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
}

}  // namespace

std::string test_service(std::string_view name) {
  return "veltrix-test-" + std::to_string(::getpid()) + "-" + std::string(name);
}

bool keyring_reachable() {
  SecretService* service = service_or_null();
  if (service == nullptr) return false;
  g_object_unref(service);
  return true;
}

bool plant_entry(const std::string& service, const std::string& account, std::string_view secret,
                 const char* schema) {
  // Not DONT_MATCH_NAME: the entry carries the foreign schema's name, as other programs' do.
  SecretSchema foreign = schema_named(schema);
  foreign.flags = SECRET_SCHEMA_NONE;
  SecretService* connection = service_or_null();
  if (connection == nullptr) return false;
  GHashTable* attributes =
      secret_attributes_build(&foreign, "service", service.c_str(), "account", account.c_str(), nullptr);
  // The length is passed explicitly, so a secret with zero bytes inside is stored whole.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const gboolean stored = secret_service_store_sync(connection, &foreign, attributes, SECRET_COLLECTION_DEFAULT,
                                                    "planted", value, nullptr, nullptr);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  g_object_unref(connection);
  return stored;
}

std::optional<std::string> lookup_entry(const std::string& service, const std::string& account) {
  SecretSchema any = schema_named("any");
  gchar* found = secret_password_lookup_sync(&any, nullptr, nullptr, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
  if (found == nullptr) return std::nullopt;
  std::string secret(found);
  // This free clears the password's memory first, and `secret` already holds its own copy.
  secret_password_free(found);
  return secret;
}

void clear_service(const std::string& service) {
  SecretSchema any = schema_named("any");
  // With no account among the attributes, entries of the service match under any account.
  secret_password_clear_sync(&any, nullptr, nullptr, "service", service.c_str(), nullptr);
}

bool lock_default_collection() {
  SecretService* connection = service_or_null();
  if (connection == nullptr) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(connection, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, nullptr);
  bool locked = false;
  if (collection != nullptr) {
    // The list only borrows the collection: g_list_free releases the nodes, and the collection is
    // unreferenced separately once its state has been read.
    GList* objects = g_list_append(nullptr, collection);
    secret_service_lock_sync(connection, objects, nullptr, nullptr, nullptr);
    g_list_free(objects);
    secret_collection_refresh(collection);
    locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
  }
  g_object_unref(connection);
  return locked;
}

}  // namespace veltrix::testing
