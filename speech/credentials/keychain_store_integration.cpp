// The Keychain store over the desktop's Secret Service, against a real gnome-keyring daemon.
// Run through scripts/with-private-keyring (ctest does), never against the user's own keyring.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "platform/secrets/secret_service_store.h"
#include "speech/credentials/keychain_store.h"

namespace velmar {
namespace {

using platform::SecretQuery;
using platform::SecretServiceStore;

// One item as the Secret Service itself reports it, found by attributes alone (any schema).
struct ServiceItem {
    std::string objectPath;
    std::string label;
    std::map<std::string, std::string> attributes;
    std::string secret;
};

std::vector<ServiceItem> itemsOnService(const std::string& account) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) {
        ADD_FAILURE() << "Secret Service: " << error->message;
        g_error_free(error);
        return {};
    }
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(KeychainStore::service.data()));
    g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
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
            out.secret.assign(bytes, length);
            secret_value_unref(secret);
        }
        items.push_back(std::move(out));
    }
    g_list_free_full(found, g_object_unref);
    g_object_unref(service);
    return items;
}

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
    EXPECT_EQ(keychain.read("deepgram"), std::nullopt);

    keychain.save("dg-first", "deepgram");
    EXPECT_EQ(keychain.read("deepgram"), "dg-first");
    const std::vector<ServiceItem> first = itemsOnService("deepgram");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].secret, "dg-first");
    // Service and account are the item's own attributes (besides the schema name libsecret adds).
    EXPECT_EQ(first[0].attributes.at("service"), "cz.tavrin.dictation.poc");
    EXPECT_EQ(first[0].attributes.at("account"), "deepgram");
    for (const auto& [name, value] : first[0].attributes) {
        EXPECT_TRUE(name == "service" || name == "account" || name == "xdg:schema") << name;
    }

    keychain.save("dg-second", "deepgram");
    EXPECT_EQ(keychain.read("deepgram"), "dg-second");
    const std::vector<ServiceItem> second = itemsOnService("deepgram");
    ASSERT_EQ(second.size(), 1u) << "the second save must update, not add";
    EXPECT_EQ(second[0].objectPath, first[0].objectPath);
    EXPECT_EQ(second[0].label, first[0].label);

    keychain.save("", "deepgram");
    EXPECT_EQ(keychain.read("deepgram"), std::nullopt);
    EXPECT_TRUE(itemsOnService("deepgram").empty());
    EXPECT_NO_THROW(keychain.save("", "deepgram"));
}

TEST_F(KeychainStoreOnSecretService, KeepsValuesExactlyAndAccountsApart) {
    keychain.save("  klíč s mezerami\t", "openai");
    keychain.save("broker-token", "broker");
    EXPECT_EQ(keychain.read("openai"), "  klíč s mezerami\t");
    EXPECT_EQ(keychain.read("broker"), "broker-token");
    EXPECT_EQ(keychain.read("anthropic"), std::nullopt);
    keychain.save("", "openai");
    EXPECT_EQ(keychain.read("broker"), "broker-token");
    keychain.save("", "broker");
}

TEST_F(KeychainStoreOnSecretService, ReadsAnItemOfAnotherProgramThatIsNotTextAsNone) {
    SecretServiceStore store;
    const SecretQuery query{std::string(KeychainStore::service), "gemini"};
    ASSERT_EQ(store.add(query, std::string("\xff\xfe\x00k", 4)), platform::kSecretSuccess);
    EXPECT_EQ(keychain.read("gemini"), std::nullopt);
    // It is still there: only the read declines it, and a save replaces it.
    EXPECT_EQ(itemsOnService("gemini").size(), 1u);
    keychain.save("gm-key", "gemini");
    EXPECT_EQ(keychain.read("gemini"), "gm-key");
    keychain.save("", "gemini");
}

TEST_F(KeychainStoreOnSecretService, BackendReportsTheOutcomesTheStoreTellsApart) {
    SecretServiceStore store;
    const SecretQuery query{std::string(KeychainStore::service), "soniox"};
    EXPECT_EQ(store.copyMatching(query).status, platform::kSecretItemNotFound);
    EXPECT_EQ(store.update(query, "x"), platform::kSecretItemNotFound);
    EXPECT_EQ(store.remove(query), platform::kSecretItemNotFound);
    EXPECT_EQ(store.add(query, "one"), platform::kSecretSuccess);
    EXPECT_EQ(store.add(query, "two"), platform::kSecretDuplicateItem);
    const platform::SecretLookup lookup = store.copyMatching(query);
    EXPECT_EQ(lookup.status, platform::kSecretSuccess);
    EXPECT_EQ(lookup.data, "one");
    EXPECT_EQ(store.remove(query), platform::kSecretSuccess);
    EXPECT_EQ(store.copyMatching(query).status, platform::kSecretItemNotFound);
}

}  // namespace
}  // namespace velmar
