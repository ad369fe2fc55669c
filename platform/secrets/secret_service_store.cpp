#include "platform/secrets/secret_service_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>

#include "platform/log/logger.h"

namespace platform {
namespace {

const Logger& log() {
    static const Logger logger("com.velmar.platform", "secrets");
    return logger;
}

// Items are matched by their attributes, whatever schema name another tool gave them.
const SecretSchema* schema() {
    static const SecretSchema* const instance =
        secret_schema_new("org.freedesktop.Secret.Generic", SECRET_SCHEMA_DONT_MATCH_NAME,
                          "service", SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                          SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return instance;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

SecretStatus statusFrom(const GError* error) {
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED: return kSecretInteractionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT: return kSecretItemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS: return kSecretDuplicateItem;
        default: return kSecretInternalComponent;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED: return kSecretAuthFailed;
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_NO_NETWORK:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND: return kSecretNotAvailable;
        default: return kSecretInternalComponent;
        }
    }
    if (error->domain == G_IO_ERROR) {
        // Raised while reaching the bus: no socket, refused, closed, timed out.
        return error->code == G_IO_ERROR_CANCELLED ? kSecretUserCanceled : kSecretNotAvailable;
    }
    return kSecretInternalComponent;
}

// Logs the reason (never a secret: libsecret's messages name objects, not values).
SecretStatus failed(const char* operation, GError* raw) {
    ErrorPtr error(raw);
    const SecretStatus status = statusFrom(error.get());
    log().error("secret %{public}s failed (%{public}ld): %{public}s", operation,
                static_cast<long>(status), error->message ? error->message : "");
    return status;
}

AttributesPtr attributesFor(const SecretQuery& query) {
    // The table borrows the strings: the query outlives every call that uses it.
    AttributesPtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"),
                        const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"),
                        const_cast<char*>(query.account.c_str()));
    return table;
}

struct Connection {
    ServicePtr service;
    SecretStatus status = kSecretSuccess;
};

Connection connect(const char* operation) {
    GError* error = nullptr;
    // libsecret keeps one connection per process and hands it out again.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) {
        if (service) g_object_unref(service);
        return {nullptr, failed(operation, error)};
    }
    if (!service) return {nullptr, kSecretNotAvailable};
    return {ServicePtr(service), kSecretSuccess};
}

struct Search {
    ItemListPtr items;
    SecretStatus status = kSecretSuccess;
    SecretItem* first() const { return items ? static_cast<SecretItem*>(items->data) : nullptr; }
};

Search searchFirst(SecretService* service, const SecretQuery& query, bool loadSecrets,
                   const char* operation) {
    AttributesPtr attributes = attributesFor(query);
    const int flags = SECRET_SEARCH_UNLOCK | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, schema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(flags), nullptr,
                                              &error);
    ItemListPtr list(items);
    if (error) return {nullptr, failed(operation, error)};
    const SecretStatus status = list ? kSecretSuccess : kSecretItemNotFound;
    return {std::move(list), status};
}

ValuePtr valueOf(std::string_view data) {
    return ValuePtr(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
}

}  // namespace

std::shared_ptr<SecretServiceStore> SecretServiceStore::shared() {
    static const std::shared_ptr<SecretServiceStore> store = std::make_shared<SecretServiceStore>();
    return store;
}

std::string SecretServiceStore::labelFor(const SecretQuery& query) {
    return query.service + ": " + query.account;
}

SecretLookup SecretServiceStore::copyMatching(const SecretQuery& query) {
    Connection connection = connect("lookup");
    if (!connection.service) return {connection.status, std::nullopt};
    Search search = searchFirst(connection.service.get(), query, true, "lookup");
    SecretItem* item = search.first();
    if (!item) return {search.status, std::nullopt};
    // The search unlocks what it can; an item still locked could not be unlocked here.
    if (secret_item_get_locked(item)) return {kSecretInteractionNotAllowed, std::nullopt};
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return {kSecretSuccess, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return {kSecretSuccess, std::string(bytes ? bytes : "", bytes ? length : 0)};
}

SecretStatus SecretServiceStore::update(const SecretQuery& query, std::string_view data) {
    Connection connection = connect("update");
    if (!connection.service) return connection.status;
    Search search = searchFirst(connection.service.get(), query, false, "update");
    SecretItem* item = search.first();
    if (!item) return search.status;
    if (secret_item_get_locked(item)) return kSecretInteractionNotAllowed;
    ValuePtr value = valueOf(data);
    GError* error = nullptr;
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error)) {
        return error ? failed("update", error) : kSecretInternalComponent;
    }
    return kSecretSuccess;
}

SecretStatus SecretServiceStore::add(const SecretQuery& query, std::string_view data) {
    Connection connection = connect("add");
    if (!connection.service) return connection.status;
    // Storing would silently replace a matching item; an add must not.
    Search existing = searchFirst(connection.service.get(), query, false, "add");
    if (existing.first()) return kSecretDuplicateItem;
    if (existing.status != kSecretItemNotFound) return existing.status;
    AttributesPtr attributes = attributesFor(query);
    ValuePtr value = valueOf(data);
    const std::string label = labelFor(query);
    GError* error = nullptr;
    if (!secret_service_store_sync(connection.service.get(), schema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                   &error)) {
        return error ? failed("add", error) : kSecretInternalComponent;
    }
    return kSecretSuccess;
}

SecretStatus SecretServiceStore::remove(const SecretQuery& query) {
    Connection connection = connect("delete");
    if (!connection.service) return connection.status;
    AttributesPtr attributes = attributesFor(query);
    GError* error = nullptr;
    // False without an error: nothing matched.
    if (secret_service_clear_sync(connection.service.get(), schema(), attributes.get(), nullptr,
                                  &error)) {
        return kSecretSuccess;
    }
    return error ? failed("delete", error) : kSecretItemNotFound;
}

}  // namespace platform
