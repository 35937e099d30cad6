/*
 * Keeps credentials in the desktop's Secret Service through libsecret, using its blocking calls. A
 * store connects to the service when an entry is opened, and the entry then searches and writes
 * under the pair of service name and account. Small deleters hand GLib references to `unique_ptr`,
 * so early returns release what they hold. Failures come back as a `StoreError` carrying the
 * library's message, or a fallback text when it gave none.
 */
#include "platform/credentials.hpp"

#include <string.h>

#include <libsecret/secret.h>

#include <utility>

#include "platform/unicode.hpp"

namespace veltrix::platform::credentials {
namespace {

// Entries match on "service" and "account" alone, whichever schema name wrote them.
const SecretSchema* entry_schema() {
  // Built once, on first use, and static so that the returned pointer stays valid. The zeroed
  // attributes after the second end the list.
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "com.veltrix.app.Credential";
    made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

// Takes ownership of `error`, which must not be used afterwards. The message is copied before it
// is freed.
StoreError take_error(GError* error, std::string_view fallback) {
  if (error == nullptr) return StoreError{std::string(fallback)};
  StoreError taken{error->message != nullptr ? error->message : std::string(fallback)};
  g_error_free(error);
  return taken;
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServiceRef = std::unique_ptr<SecretService, Unref>;
using CollectionRef = std::unique_ptr<SecretCollection, Unref>;

struct AttributesUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValueRef = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemsFree {
  // Frees the list and drops the reference held on each item.
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemsFree>;

class SecretServiceEntry final : public CredentialEntry {
 public:
  SecretServiceEntry(ServiceRef service, std::string service_name, std::string account)
      : service_(std::move(service)), service_name_(std::move(service_name)), account_(std::move(account)) {}

  std::expected<std::optional<SecretText>, StoreError> read() override {
    Attributes attributes(attributes_of());
    GError* error = nullptr;
    // Neither SECRET_SEARCH_UNLOCK nor a prompt: a locked item comes back locked.
    ItemList items(secret_service_search_sync(service_.get(), entry_schema(), attributes.get(),
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, &error));
    // Checked before the list, because a null list stands for both a failed search and no match.
    // No match is a normal answer: an empty optional, not an error.
    if (error != nullptr) return std::unexpected(take_error(error, "the search failed"));
    if (!items) return std::nullopt;
    // Borrowed from `items`, which must outlive it. Only the first match is used.
    auto* item = static_cast<SecretItem*>(items->data);
    // Tested before the secret is asked for, so that a locked entry gets its own message instead
    // of the one about a secret not loaded.
    if (secret_item_get_locked(item)) return std::unexpected(StoreError{"the entry is locked"});
    ValueRef value(secret_item_get_secret(item));
    if (!value) return std::unexpected(StoreError{"the entry's secret was not loaded"});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The view takes the given length, not the first NUL, and points into `value`, which has to
    // stay alive until the result is built.
    const std::string_view text(bytes, length);
    if (!is_valid_utf8(text)) return std::unexpected(StoreError{"the entry's secret is not UTF-8 text"});
    return SecretText(text);
  }

  std::expected<void, StoreError> save(std::string_view secret) override {
    GError* error = nullptr;
    CollectionRef collection(secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, &error));
    // Without a default collection the call can return null and set no error, which is when the
    // fallback text is used.
    if (!collection) return std::unexpected(take_error(error, "there is no default collection"));
    // Ends the call before the secret is copied into a `SecretValue` or the store is asked to
    // write.
    if (secret_collection_get_locked(collection.get())) {
      return std::unexpected(StoreError{"the default collection is locked"});
    }
    Attributes attributes(attributes_of());
    // libsecret keeps the value in its own wiped memory and frees it with the unref.
    ValueRef value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    // The label is what a keyring manager shows, such as "app alice" for service "app" and account
    // "alice"; lookups do not use it.
    const std::string label = service_name_ + " " + account_;
    // An item in the collection with the same attributes is updated, so saving again replaces the
    // secret and does not add a second entry.
    if (!secret_service_store_sync(service_.get(), entry_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.get(), nullptr, &error)) {
      return std::unexpected(take_error(error, "the store refused the secret"));
    }
    return {};
  }

 private:
  // The caller owns the returned table and must unref it. The null ends the list of name and value
  // pairs.
  GHashTable* attributes_of() const {
    return secret_attributes_build(entry_schema(), "service", service_name_.c_str(), "account", account_.c_str(),
                                   nullptr);
  }

  ServiceRef service_;
  std::string service_name_;
  std::string account_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string service) : service_(std::move(service)) {}

  std::expected<std::unique_ptr<CredentialEntry>, StoreError> open(std::string_view account) override {
    GError* error = nullptr;
    // Opening the session here lets an unreachable service show up in `open`, not at the first
    // read or save.
    ServiceRef service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) return std::unexpected(take_error(error, "the Secret Service cannot be reached"));
    return std::make_unique<SecretServiceEntry>(std::move(service), service_, std::string(account));
  }

 private:
  std::string service_;
};

}  // namespace

// Contacts nothing yet; the name is only stored until `open` is called.
std::shared_ptr<CredentialStore> secret_service_store(std::string service) {
  return std::make_shared<SecretServiceStore>(std::move(service));
}

}  // namespace veltrix::platform::credentials
