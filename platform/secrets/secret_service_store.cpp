#include "platform/secrets/secret_service_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "platform/concurrency/cancellation_error.h"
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

// Logs the reason (never a secret: libsecret's messages name objects, not values). A cancelled
// call is the caller's own doing and no failure.
SecretStatus failed(const char* operation, GError* raw) {
    ErrorPtr error(raw);
    const SecretStatus status = statusFrom(error.get());
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return status;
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

// A GCancellable that the caller's stop request cancels, for the duration of one operation.
class StopCancellable {
public:
    explicit StopCancellable(std::stop_token stop)
        : stop_(std::move(stop)),
          cancellable_(g_cancellable_new()),
          onStop_(stop_, Cancel{cancellable_.get()}) {}

    GCancellable* get() const { return cancellable_.get(); }
    const std::stop_token& stop() const { return stop_; }
    // A call cut short by the stop may report an error or nothing at all; the stop wins. The
    // token is asked too: it reads as stopped before its callback has cancelled.
    void throwIfCancelled() const {
        if (stop_.stop_requested() || g_cancellable_is_cancelled(cancellable_.get())) {
            throw CancellationError();
        }
    }

private:
    struct Cancel {
        GCancellable* cancellable;
        void operator()() const noexcept { g_cancellable_cancel(cancellable); }
    };
    std::stop_token stop_;
    // Declared before the callback: it is unregistered before the cancellable goes.
    std::unique_ptr<GCancellable, ObjectUnref> cancellable_;
    std::stop_callback<Cancel> onStop_;
};

struct Connection {
    ServicePtr service;
    SecretStatus status = kSecretSuccess;
};

Connection connect(const char* operation, GCancellable* cancellable = nullptr) {
    GError* error = nullptr;
    // libsecret keeps one connection per process and hands it out again.
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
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

enum class Unlock { no, prompting };

// Without unlocking, locked items are found too (by their attributes) but keep their data.
Search searchFirst(SecretService* service, const SecretQuery& query, Unlock unlock,
                   bool loadSecrets, const char* operation, GCancellable* cancellable = nullptr) {
    AttributesPtr attributes = attributesFor(query);
    const int flags = (unlock == Unlock::prompting ? SECRET_SEARCH_UNLOCK : 0) |
                      (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, schema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(flags), cancellable,
                                              &error);
    ItemListPtr list(items);
    if (error) return {nullptr, failed(operation, error)};
    const SecretStatus status = list ? kSecretSuccess : kSecretItemNotFound;
    return {std::move(list), status};
}

std::optional<std::string> secretOf(SecretItem* item) {
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes ? bytes : "", bytes ? length : 0);
}

constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Shows the service's prompt and waits for its answer on a main context of this call's own, so
// that no other loop has to run. A stop ends the wait at once and leaves the prompt to the user:
// dismissing an unlock prompt that it is showing makes gnome-keyring abort, and libsecret's own
// prompting, which dismisses on cancellation, then never returns.
SecretStatus answerPrompt(GDBusConnection* bus, const char* serviceName, const char* prompt,
                          const StopCancellable& cancellable) {
    struct Answer {
        bool completed = false;
        gboolean dismissed = FALSE;
    } answer;
    const auto onCompleted = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        GVariant* result = nullptr;
        g_variant_get(parameters, "(bv)", &answer->dismissed, &result);
        g_variant_unref(result);
        answer->completed = true;
    };

    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    // Subscribed before the prompt shows: it may complete at once.
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, serviceName, kPromptInterface, "Completed", prompt, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        onCompleted, &answer, nullptr);
    GError* error = nullptr;
    {
        const std::stop_token& stop = cancellable.stop();
        std::stop_callback wake(stop, [context] { g_main_context_wakeup(context); });
        VariantPtr shown(g_dbus_connection_call_sync(bus, serviceName, prompt, kPromptInterface,
                                                     "Prompt", g_variant_new("(s)", ""), nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, -1,
                                                     cancellable.get(), &error));
        while (shown && !answer.completed && !stop.stop_requested()) {
            g_main_context_iteration(context, TRUE);
        }
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    // Never iterated again: a late signal is dropped with the context.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    const SecretStatus status = error ? failed("unlock", error) : kSecretSuccess;
    cancellable.throwIfCancelled();
    if (status != kSecretSuccess) return status;
    return answer.dismissed ? kSecretUserCanceled : kSecretSuccess;
}

// Asks the service to unlock the object, through its prompt when it needs one.
SecretStatus unlock(SecretService* service, const char* object, const StopCancellable& cancellable) {
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    const char* serviceName = g_dbus_proxy_get_name(G_DBUS_PROXY(service));
    const char* objects[] = {object};
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus, serviceName, "/org/freedesktop/secrets", kServiceInterface, "Unlock",
        g_variant_new("(@ao)", g_variant_new_objv(objects, 1)), G_VARIANT_TYPE("(aoo)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(), &error));
    const SecretStatus asked = reply ? kSecretSuccess : failed("unlock", error);
    cancellable.throwIfCancelled();
    if (!reply) return asked;
    const gchar* prompt = nullptr;
    g_variant_get(reply.get(), "(@ao&o)", nullptr, &prompt);
    // "/": unlocked (or refused) without asking anyone.
    if (std::string_view(prompt) == "/") return kSecretSuccess;
    return answerPrompt(bus, serviceName, prompt, cancellable);
}

// A lookup, ended by the caller's stop; the connection is made under it too. An existence check
// takes a locked item as it is found; a lookup unlocks it first and searches again.
SecretLookup lookUp(const SecretQuery& query, Unlock unlocking, std::stop_token stop,
                    const char* operation) {
    const StopCancellable cancellable(std::move(stop));
    cancellable.throwIfCancelled();
    Connection connection = connect(operation, cancellable.get());
    cancellable.throwIfCancelled();
    if (!connection.service) return {connection.status, std::nullopt};
    SecretService* service = connection.service.get();
    Search search = searchFirst(service, query, Unlock::no, true, operation, cancellable.get());
    cancellable.throwIfCancelled();
    SecretItem* item = search.first();
    if (!item) return {search.status, std::nullopt};
    if (!secret_item_get_locked(item)) return {kSecretSuccess, secretOf(item)};
    if (unlocking == Unlock::no) return {kSecretSuccess, std::nullopt};

    const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    const SecretStatus unlocked = unlock(service, path.c_str(), cancellable);
    if (unlocked != kSecretSuccess) return {unlocked, std::nullopt};
    search = searchFirst(service, query, Unlock::no, true, operation, cancellable.get());
    cancellable.throwIfCancelled();
    item = search.first();
    if (!item) return {search.status, std::nullopt};
    // Still locked: the service would not unlock it without a prompt it could not show.
    if (secret_item_get_locked(item)) return {kSecretInteractionNotAllowed, std::nullopt};
    return {kSecretSuccess, secretOf(item)};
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

SecretLookup SecretServiceStore::copyMatching(const SecretQuery& query, std::stop_token stop) {
    return lookUp(query, Unlock::prompting, std::move(stop), "lookup");
}

SecretLookup SecretServiceStore::findMatching(const SecretQuery& query, std::stop_token stop) {
    return lookUp(query, Unlock::no, std::move(stop), "existence check");
}

SecretStatus SecretServiceStore::update(const SecretQuery& query, std::string_view data) {
    Connection connection = connect("update");
    if (!connection.service) return connection.status;
    Search search = searchFirst(connection.service.get(), query, Unlock::prompting, false, "update");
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
    Search existing = searchFirst(connection.service.get(), query, Unlock::no, false, "add");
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
