// The Keychain store over the desktop's Secret Service, against a real gnome-keyring daemon.
// Run through scripts/with-private-keyring (ctest does), never against the user's own keyring.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/secrets/secret_service_store.h"
#include "speech/credentials/keychain_store.h"

namespace velmar {
namespace {

using platform::SecretQuery;
using platform::SecretServiceStore;

// One item as the Secret Service itself reports it, found by attributes alone (any schema).
struct ServiceItem {
    // Compared before and after a second save: the same path shows that the item was updated, not
    // replaced.
    std::string objectPath;
    std::string label;
    std::map<std::string, std::string> attributes;
    std::string secret;
};

// Asks libsecret directly instead of going through KeychainStore, so the tests compare the store's
// work with an independent view. A failure is recorded in the running test and leaves the list
// empty, so callers must check the size before indexing.
std::vector<ServiceItem> itemsOnService(const std::string& account) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) {
        ADD_FAILURE() << "Secret Service: " << error->message;
        g_error_free(error);
        return {};
    }
    // The table has no free functions and just borrows its strings, so account must stay alive
    // until the search has returned.
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(KeychainStore::service.data()));
    g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
    // The null schema makes the search match on the two attributes alone, which also finds items
    // stored under another schema name.
    GList* found = secret_service_search_sync(service, nullptr, query, flags, nullptr, &error);
    g_hash_table_unref(query);
    std::vector<ServiceItem> items;
    if (error) {
        ADD_FAILURE() << "search: " << error->message;
        g_error_free(error);
    }
    for (GList* node = found; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        ServiceItem out;
        // The path belongs to the proxy and is copied here, while the label and the attribute
        // table are handed over to the caller and must be freed.
        out.objectPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        gchar* label = secret_item_get_label(item);
        out.label = label ? label : "";
        g_free(label);
        GHashTable* attributes = secret_item_get_attributes(item);
        GHashTableIter iter;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iter, attributes);
        while (g_hash_table_iter_next(&iter, &key, &value)) {
            out.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
        }
        g_hash_table_unref(attributes);
        if (SecretValue* secret = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(secret, &length);
            // Assigned with its length, because a secret may contain zero bytes that would cut a C
            // string short.
            out.secret.assign(bytes, length);
            secret_value_unref(secret);
        }
        items.push_back(std::move(out));
    }
    // Frees the list nodes and drops the reference held on each item, which is why everything
    // needed was copied into ServiceItem first.
    g_list_free_full(found, g_object_unref);
    g_object_unref(service);
    return items;
}

// Takes the name of the desktop's password prompter, which gnome-keyring asks to show its unlock
// dialog, and accepts every prompt without ever answering, as a user who walks away does, or
// answers it with Cancel once told to refuse. Serves on a thread and a bus connection of its own.
class StandInPrompter {
public:
    // Returns once serve has published whether the name was obtained, so serving() and problem()
    // give their final answer from the start.
    StandInPrompter() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        // Started in the body rather than the initialiser list: serve uses mutex_, changed_ and
        // serving_, which are declared after thread_ and would not be constructed yet.
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return serving_.has_value(); });
    }

    ~StandInPrompter() {
        // An idle source, so that the quit also lands when the loop has not begun yet.
        GSource* quit = g_idle_source_new();
        // Attached to context_, the source runs on the serving thread inside the loop it ends. If
        // the name was not obtained, the loop never runs and serve returns by itself.
        g_source_set_callback(
            quit, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        // The join must come before the unrefs, since serve uses the loop and the context until
        // its end.
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    bool serving() const {
        std::lock_guard lock(mutex_);
        return serving_.value_or(false);
    }
    std::string problem() const {
        std::lock_guard lock(mutex_);
        return problem_;
    }
    std::size_t prompts() const {
        std::lock_guard lock(mutex_);
        return prompts_;
    }
    // From now on every prompt is answered with Cancel.
    void refuse() {
        std::lock_guard lock(mutex_);
        refusing_ = true;
    }
    // The count is never reset, so this returns true at once if a prompt was shown before the
    // call. False means that the limit passed without one.
    bool waitForPrompt(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return prompts_ > 0; });
    }

private:
    static constexpr const char* kInterface = R"(<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting"><arg name="callback" type="o" direction="in"/></method>
    <method name="PerformPrompt">
      <arg name="callback" type="o" direction="in"/><arg name="type" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="in"/><arg name="exchange" type="s" direction="in"/>
    </method>
    <method name="StopPrompting"><arg name="callback" type="o" direction="in"/></method>
  </interface>
</node>)";

    // Ready at once, as the desktop's prompter is, and then silent once a prompt is shown.
    static void onCall(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self) {
        // self is the pointer given at registration. Calls arrive on the serving thread, because
        // the object is registered while context_ is that thread's default context.
        auto* prompter = static_cast<StandInPrompter*>(self);
        const std::string_view name(method);
        const gchar* callback = nullptr;
        // All three methods carry the callback path as their first argument. "&o" borrows the
        // string from parameters, so it is not freed.
        g_variant_get_child(parameters, 0, "&o", &callback);
        // Sends the call back to whoever called, without waiting for a reply: waiting here would
        // stall the loop that serves the next call.
        const auto answer = [&](const char* callbackMethod, GVariant* arguments) {
            g_dbus_connection_call(connection, sender, callback, "org.gnome.keyring.internal.Prompter.Callback",
                                   callbackMethod, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                                   nullptr);
        };
        // "" when ready for a prompt, "no" for Cancel.
        const auto ready = [&](const char* reply) {
            // The new array is a floating reference that g_variant_new takes over through "@", so
            // there is nothing to unref.
            GVariant* noProperties = g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
            answer("PromptReady", g_variant_new("(s@a{sv}s)", reply, noProperties, ""));
        };
        // Answered first: the caller expects its reply before any call back.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "BeginPrompting") {
            ready("");
        } else if (name == "PerformPrompt") {
            // The count and the refusing flag are handled under one lock, so a prompt is either
            // counted and left open or counted and refused. Leaving it open sends nothing at all,
            // which keeps the look-up waiting.
            std::lock_guard lock(prompter->mutex_);
            ++prompter->prompts_;
            if (prompter->refusing_) ready("no");
        } else if (name == "StopPrompting") {
            answer("PromptDone", nullptr);
        }
        // Wakes waitForPrompt after every method; its predicate sends it back to waiting if no
        // prompt has been counted.
        prompter->changed_.notify_all();
    }

    // Runs on thread_: connects, exports the object, claims the name, publishes the outcome and
    // then serves until the destructor quits the loop. Each setup step is skipped when the one
    // before it failed, so error is set at most once and problem_ names the first failure.
    void serve() {
        // Must precede the registration, which ties incoming calls to the thread-default context
        // of that moment. Otherwise they would go to the global context, which this thread does
        // not run.
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
        gchar* address = node ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
        GDBusConnection* connection =
            address ? g_dbus_connection_new_for_address_sync(
                          address,
                          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, nullptr, &error)
                    : nullptr;
        g_free(address);
        static const GDBusInterfaceVTable vtable{&StandInPrompter::onCall, nullptr, nullptr, {}};
        // Registered before the name is requested, so a caller that finds the name also finds the
        // object behind it.
        const guint object = connection ? g_dbus_connection_register_object(connection, "/org/gnome/keyring/Prompter",
                                                                            node->interfaces[0], &vtable, this,
                                                                            nullptr, &error)
                                        : 0;
        bool owned = false;
        if (object) {
            // 4: fail rather than queue behind another owner.
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            if (reply) {
                guint32 code = 0;
                g_variant_get(reply, "(u)", &code);
                // Reply code 1 alone counts as ownership; another code without a GError leads to
                // the "another owner" text below.
                owned = code == 1;
                g_variant_unref(reply);
            }
        }
        {
            // Published before the loop starts, because the constructor is blocked until serving_
            // has a value. The message is copied here, ahead of the g_error_free below.
            std::lock_guard lock(mutex_);
            serving_ = owned;
            if (error) problem_ = error->message;
            else if (!owned) problem_ = "the prompter's name has another owner";
        }
        changed_.notify_all();
        if (error) g_error_free(error);
        if (owned) g_main_loop_run(loop_);
        if (object) g_dbus_connection_unregister_object(connection, object);
        if (connection) {
            // Closing the connection makes the bus release the name, so the prompter of the next
            // test can claim it.
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (node) g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context_);
    }

    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Empty while setup is running, then whether the name was obtained.
    std::optional<bool> serving_;
    std::string problem_;
    std::size_t prompts_ = 0;
    bool refusing_ = false;
};

// Requests a stop once `limit` has passed, unless destroyed first: bounds a call that must not hang.
class Watchdog {
public:
    // The thread sleeps on a condition that never becomes true, so it wakes at the limit or when
    // the jthread's destructor requests a stop through cancelled. That token is separate from
    // expired_, whose token is the one handed to the watched call.
    explicit Watchdog(std::chrono::seconds limit)
        : timer_([this, limit](std::stop_token cancelled) {
              std::mutex mutex;
              std::condition_variable_any never;
              std::unique_lock lock(mutex);
              never.wait_for(lock, cancelled, limit, [] { return false; });
              // Tells the two ways of waking apart: destruction before the limit must not look
              // like an expiry.
              if (!cancelled.stop_requested()) expired_.request_stop();
          }) {}

    std::stop_token token() const { return expired_.get_token(); }

private:
    std::stop_source expired_;
    // Declared after expired_ so that it is destroyed, and thereby joined, first; the thread still
    // refers to expired_ until then.
    std::jthread timer_;
};

// The caller owns the returned reference and must unref it. Null means the failure has already
// been added to the test.
SecretService* secretService() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) {
        ADD_FAILURE() << "Secret Service: " << error->message;
        g_error_free(error);
    }
    return service;
}

// The object path of the default collection (the login keyring), empty when it cannot be had.
std::string defaultCollectionPath(SecretService* service) {
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error) {
        ADD_FAILURE() << "default collection: " << error->message;
        g_error_free(error);
    }
    // An alias with no collection behind it gives null without an error, so this check is separate
    // from the one above.
    if (!collection) return {};
    std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
    g_object_unref(collection);
    return path;
}

// Locks the login keyring through libsecret, as the desktop does on a screen lock.
bool lockDefaultCollection() {
    SecretService* service = secretService();
    if (!service) return false;
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    gint locked = 0;
    if (collection) {
        // A one-element list on the stack is enough for the call and needs no freeing; the
        // collection's own reference is dropped below.
        GList one{collection, nullptr, nullptr};
        locked = secret_service_lock_sync(service, &one, nullptr, nullptr, &error);
        g_object_unref(collection);
    }
    if (error) {
        ADD_FAILURE() << "lock: " << error->message;
        g_error_free(error);
    }
    g_object_unref(service);
    // The call returns how many objects it locked, and exactly one was passed in.
    return locked == 1;
}

// Unlocks it again with its password, through gnome-keyring's own interface: no prompt involved.
bool unlockDefaultCollection() {
    const char* password = std::getenv("VELMAR_PRIVATE_KEYRING_PASSWORD");
    SecretService* service = secretService();
    if (!password || !service) {
        ADD_FAILURE() << "no keyring password or no Secret Service";
        if (service) g_object_unref(service);
        return false;
    }
    const std::string collection = defaultCollectionPath(service);
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    GError* error = nullptr;
    // Opens a separate session with the "plain" algorithm, under which the password travels as its
    // bare bytes and the parameters field stays empty.
    GVariant* opened = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    bool unlocked = false;
    if (opened && !collection.empty()) {
        const gchar* session = nullptr;
        GVariant* output = nullptr;
        // session is borrowed from opened, which therefore has to live until the Close call has
        // been made. output is a reference of its own and is not needed.
        g_variant_get(opened, "(v&o)", &output, &session);
        g_variant_unref(output);
        GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
        GVariant* secret = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o(o@ay@ays))", collection.c_str(), session, parameters, secret, "text/plain"), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        // A failed call returns null and sets error, so the mere presence of a reply means
        // success.
        unlocked = reply != nullptr;
        if (reply) g_variant_unref(reply);
        // Passes no error pointer: error may already hold the failure of the unlock, and a GError
        // that is set must not be written again.
        GVariant* closed = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", session,
                                                       "org.freedesktop.Secret.Session", "Close", nullptr, nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (closed) g_variant_unref(closed);
    }
    if (opened) g_variant_unref(opened);
    if (error) {
        ADD_FAILURE() << "unlock: " << error->message;
        g_error_free(error);
    }
    g_object_unref(service);
    return unlocked;
}

// Refuses to run unless the environment marks the keyring as private. The fatal failure in SetUp
// keeps the test body from running, so no test writes to an unmarked keyring.
class KeychainStoreOnSecretService : public ::testing::Test {
protected:
    void SetUp() override {
        const char* flag = std::getenv("VELMAR_PRIVATE_KEYRING");
        ASSERT_TRUE(flag && std::string(flag) == "1")
            << "run this through scripts/with-private-keyring: it writes to the Secret Service";
    }

    KeychainStore keychain;  // the production store: the process's Secret Service
};

TEST_F(KeychainStoreOnSecretService, SavesReadsOverwritesAndDeletesAnItem) {
    EXPECT_EQ(keychain.read("deepgram", {}), std::nullopt);

    keychain.save("dg-first", "deepgram");
    EXPECT_EQ(keychain.read("deepgram", {}), "dg-first");
    const std::vector<ServiceItem> first = itemsOnService("deepgram");
    // Fatal, since the lines below index the first element.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].secret, "dg-first");
    // Service and account are the item's own attributes (besides the schema name libsecret adds).
    EXPECT_EQ(first[0].attributes.at("service"), "cz.tavrin.dictation.poc");
    EXPECT_EQ(first[0].attributes.at("account"), "deepgram");
    for (const auto& [name, value] : first[0].attributes) {
        EXPECT_TRUE(name == "service" || name == "account" || name == "xdg:schema") << name;
    }

    keychain.save("dg-second", "deepgram");
    EXPECT_EQ(keychain.read("deepgram", {}), "dg-second");
    const std::vector<ServiceItem> second = itemsOnService("deepgram");
    ASSERT_EQ(second.size(), 1u) << "the second save must update, not add";
    EXPECT_EQ(second[0].objectPath, first[0].objectPath);
    EXPECT_EQ(second[0].label, first[0].label);

    keychain.save("", "deepgram");
    EXPECT_EQ(keychain.read("deepgram", {}), std::nullopt);
    EXPECT_TRUE(itemsOnService("deepgram").empty());
    // A second delete finds no item and must still pass quietly.
    EXPECT_NO_THROW(keychain.save("", "deepgram"));
}

TEST_F(KeychainStoreOnSecretService, KeepsValuesExactlyAndAccountsApart) {
    keychain.save("  klíč s mezerami\t", "openai");
    keychain.save("broker-token", "broker");
    EXPECT_EQ(keychain.read("openai", {}), "  klíč s mezerami\t");
    EXPECT_EQ(keychain.read("broker", {}), "broker-token");
    EXPECT_EQ(keychain.read("anthropic", {}), std::nullopt);
    EXPECT_TRUE(keychain.isStored("broker"));
    EXPECT_FALSE(keychain.isStored("anthropic"));
    // Deletes one account and then reads the other, to show that a delete does not reach beyond
    // its own account.
    keychain.save("", "openai");
    EXPECT_EQ(keychain.read("broker", {}), "broker-token");
    keychain.save("", "broker");
}

TEST_F(KeychainStoreOnSecretService, ReadsAnItemOfAnotherProgramThatIsNotTextAsNone) {
    SecretServiceStore store;
    const SecretQuery query{std::string(KeychainStore::service), "gemini"};
    // The length is given because the literal contains a zero byte, at which the string would
    // otherwise end after two bytes. The byte 0xff cannot occur in UTF-8, so read has to decline
    // the data.
    ASSERT_EQ(store.add(query, std::string("\xff\xfe\x00k", 4)), platform::kSecretSuccess);
    EXPECT_EQ(keychain.read("gemini", {}), std::nullopt);
    // It is still there: only the read declines it, and a save replaces it.
    EXPECT_EQ(itemsOnService("gemini").size(), 1u);
    keychain.save("gm-key", "gemini");
    EXPECT_EQ(keychain.read("gemini", {}), "gm-key");
    keychain.save("", "gemini");
}

// Pins the statuses KeychainStore::save depends on: not-found from update is what leads it to add,
// and not-found from remove is what it accepts as deleted. The refused second add must also leave
// "one" in place.
TEST_F(KeychainStoreOnSecretService, BackendReportsTheOutcomesTheStoreTellsApart) {
    SecretServiceStore store;
    const SecretQuery query{std::string(KeychainStore::service), "soniox"};
    EXPECT_EQ(store.copyMatching(query, {}).status, platform::kSecretItemNotFound);
    EXPECT_EQ(store.update(query, "x"), platform::kSecretItemNotFound);
    EXPECT_EQ(store.remove(query), platform::kSecretItemNotFound);
    EXPECT_EQ(store.add(query, "one"), platform::kSecretSuccess);
    EXPECT_EQ(store.add(query, "two"), platform::kSecretDuplicateItem);
    const platform::SecretLookup lookup = store.copyMatching(query, {});
    EXPECT_EQ(lookup.status, platform::kSecretSuccess);
    EXPECT_EQ(lookup.data, "one");
    EXPECT_EQ(store.remove(query), platform::kSecretSuccess);
    EXPECT_EQ(store.copyMatching(query, {}).status, platform::kSecretItemNotFound);
}

// The login keyring locked, with an item in it, and the stand-in prompter in the desktop's place.
class KeychainStoreOnLockedKeyring : public KeychainStoreOnSecretService {
protected:
    void SetUp() override {
        KeychainStoreOnSecretService::SetUp();
        // An ASSERT leaves just the function it stands in, so a failure in the base SetUp has to
        // be checked for here before anything touches the keyring.
        if (HasFatalFailure()) return;
        prompter.emplace();
        ASSERT_TRUE(prompter->serving()) << prompter->problem();
        // The item is saved while the keyring is still unlocked. locked is set after the lock has
        // succeeded, so TearDown unlocks just when there is something to undo.
        keychain.save("an-key", "anthropic");
        ASSERT_TRUE(lockDefaultCollection());
        locked = true;
    }

    void TearDown() override {
        // Unlocks before deleting, so that the delete does not meet a locked keyring. TearDown
        // also runs after a failed SetUp; an empty prompter then means the environment check did
        // not pass, and the keyring is left alone.
        if (locked) {
            EXPECT_TRUE(unlockDefaultCollection());
        }
        if (prompter) keychain.save("", "anthropic");
    }

    std::optional<StandInPrompter> prompter;
    bool locked = false;
};

TEST_F(KeychainStoreOnLockedKeyring, ExistenceCheckAnswersWithoutPrompting) {
    // If the check did wait for the prompt, which nobody answers, the stop after ten seconds would
    // fail the test instead of hanging it.
    const Watchdog watchdog(std::chrono::seconds(10));
    EXPECT_TRUE(keychain.isStored("anthropic", watchdog.token()));
    EXPECT_FALSE(keychain.isStored("gemini", watchdog.token()));
    EXPECT_EQ(prompter->prompts(), 0u);
}

TEST_F(KeychainStoreOnLockedKeyring, LookupAtAnUnansweredPromptEndsWithCancellationOnStop) {
    // Declared before reader, so it outlives the thread even if the ASSERT below returns early and
    // the jthread's destructor does the stopping and joining.
    std::atomic<bool> cancelled = false;
    std::jthread reader([&](std::stop_token stop) {
        try {
            keychain.read("anthropic", stop);
        } catch (const platform::CancellationError&) {
            cancelled = true;
        }
    });
    // Waits until the prompt is really open; a stop requested earlier would not test the wait at
    // the prompt.
    ASSERT_TRUE(prompter->waitForPrompt(std::chrono::seconds(10))) << "the look-up never asked to unlock";
    const auto stopped = std::chrono::steady_clock::now();
    reader.request_stop();
    reader.join();
    EXPECT_TRUE(cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));

    // The abandoned prompt leaves nothing behind: once unlocked, the item reads back.
    ASSERT_TRUE(unlockDefaultCollection());
    // The test has unlocked the keyring itself, so TearDown must not do it again.
    locked = false;
    EXPECT_EQ(keychain.read("anthropic", {}), "an-key");
}

TEST_F(KeychainStoreOnLockedKeyring, LookupWhosePromptIsCancelledReportsTheCancel) {
    // Set before the read, because a prompt that is already open would not be answered any more.
    prompter->refuse();
    const Watchdog watchdog(std::chrono::seconds(10));
    try {
        keychain.read("anthropic", watchdog.token());
        ADD_FAILURE() << "no error";
    } catch (const TavrinError& error) {
        // A refused prompt comes back as a status from the store and not as CancellationError,
        // which is kept for stop requests. read puts that status in the parentheses.
        EXPECT_EQ(error.text(), "Nelze načíst přístupový údaj z úložiště klíčů (-128).");
    }
    // One prompt in all: the refusal is final and the look-up does not ask again.
    EXPECT_EQ(prompter->prompts(), 1u);
}

}  // namespace
}  // namespace velmar
