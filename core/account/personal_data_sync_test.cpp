#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/account/supabase_account_client.h"
#include "core/account/url_session_account_transport.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using nlohmann::json;
using std::chrono::system_clock;
using testsupport::LoopbackAccountService;

// 2026-12-27T10:15:30.123456Z, with a fraction that the tombstone stamp drops.
const system_clock::time_point kNow =
    system_clock::time_point(std::chrono::seconds(1'798'366'530) + std::chrono::microseconds(123'456));
const std::string kNowText = "2026-12-27T10:15:30Z";
const system_clock::time_point kNowSeconds = std::chrono::floor<std::chrono::seconds>(kNow);

// The client over HTTP against the loopback service, both on one fixed clock.
struct LoopbackSync {
    LoopbackAccountService service{testsupport::LoopbackAccountServiceOptions{.now = [] { return kNow; }}};
    SupabaseAccountClient client{SupabaseConfig{service.baseURL(), service.publishableKey()},
                                 std::make_shared<URLSessionAccountTransport>(), [] { return kNow; }};

    AuthSession signIn(const std::string& email) {
        const auto user = service.addUser(email);
        const auto issued = service.issueSession(user.id);
        return AuthSession{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    }

    // The user's rows by their key column.
    std::map<std::string, json> rowsBy(const std::string& table, const std::string& column, const AuthSession& user) {
        std::map<std::string, json> byKey;
        for (const json& row : service.rows(table, user.userID)) {
            byKey[row.at(column).get<std::string>()] = row;
        }
        return byKey;
    }
};

TEST(PersonalDataSyncTest, PullsAskForTheirColumnsOfTheOwnRowsWithTheirLimits) {
    LoopbackSync sync;
    const AuthSession jana = sync.signIn("jana@example.test");
    const std::string own = "user_id=eq." + jana.userID;
    struct Case {
        platform::HttpRequest request;
        std::string url;
    };
    for (const Case& c : std::vector<Case>{
             {sync.client.dictionaryPullRequest(jana),
              "/rest/v1/dictionary_entries?limit=2000&select=canonical,aliases,source,confidence,"
              "correction_count,enabled,updated_at,deleted_at&" + own},
             {sync.client.snippetsPullRequest(jana),
              "/rest/v1/snippets?limit=1000&select=spoken_trigger,expansion,mode,is_enabled,updated_at,"
              "deleted_at&" + own},
             {sync.client.preferencesPullRequest(jana),
              "/rest/v1/user_settings?select=preferences,preferences_updated_at&" + own}}) {
        EXPECT_EQ(c.request.method, "GET");
        EXPECT_EQ(c.request.url, sync.service.baseURL() + c.url);
        EXPECT_TRUE(c.request.body.empty());
        EXPECT_EQ(c.request.headers.get("Authorization"), "Bearer " + jana.accessToken);
    }
}

TEST(PersonalDataSyncTest, EmptyUploadsAndTombstonesSendNothing) {
    LoopbackSync sync;
    const AuthSession jana = sync.signIn("jana@example.test");
    sync.client.pushDictionary(jana, {});
    sync.client.pushSnippets(jana, {});
    sync.client.tombstoneDictionary(jana, {});
    sync.client.tombstoneSnippets(jana, {});
    EXPECT_EQ(sync.service.requestCount(), 0u);
}

// Every text stands for itself in the tombstone filter: quotes, backslashes, commas and
// parentheses neither widen nor narrow the rows that are marked.
TEST(PersonalDataSyncTest, TombstonesMarkExactlyTheNamedDictionaryRows) {
    LoopbackSync sync;
    const AuthSession jana = sync.signIn("jana@example.test");
    const std::vector<std::string> doomed = {"řekl \"ahoj\"", "C:\\Temp", "a,b", "(závorka)", "x\\\"y", "konec\\"};
    // Near misses of the doomed texts, as a filter that drops quotes or keeps escapes would match them.
    const std::vector<std::string> kept = {"řekl ahoj", "C:Temp", "a", "b", "závorka", "x\"y", "xy", "konec", "Jiné"};
    std::vector<SyncedDictionaryEntry> entries;
    for (const auto* list : {&doomed, &kept}) {
        for (const std::string& canonical : *list) {
            entries.push_back({canonical, {canonical + " alias"}, "manual", 0.5, 1, true});
        }
    }
    sync.client.pushDictionary(jana, entries);

    sync.client.tombstoneDictionary(jana, doomed);

    const auto sent = sync.service.requestsTo("/rest/v1/dictionary_entries");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "PATCH");
    EXPECT_EQ(sent[1].body, R"({"aliases":[],"deleted_at":")" + kNowText + R"("})");
    EXPECT_EQ(sent[1].headers.get("Prefer"), "return=minimal");
    EXPECT_EQ(sent[1].queryValue("canonical"),
              R"q(in.("řekl \"ahoj\"","C:\\Temp","a,b","(závorka)","x\\\"y","konec\\"))q");

    const auto rows = sync.rowsBy("dictionary_entries", "canonical", jana);
    ASSERT_EQ(rows.size(), doomed.size() + kept.size());
    for (const std::string& canonical : doomed) {
        EXPECT_EQ(rows.at(canonical)["deleted_at"], kNowText) << canonical;
        EXPECT_EQ(rows.at(canonical)["aliases"], json::array()) << canonical;
    }
    for (const std::string& canonical : kept) {
        EXPECT_TRUE(rows.at(canonical)["deleted_at"].is_null()) << canonical;
    }

    // The pull reads the tombstones back; an upload of the same text revives one.
    std::vector<SyncedDictionaryEntry> pulled = sync.client.pullDictionary(jana);
    EXPECT_EQ(std::count_if(pulled.begin(), pulled.end(), [](const auto& e) { return e.deletedAt.has_value(); }),
              static_cast<long>(doomed.size()));
    for (const auto& entry : pulled) {
        EXPECT_EQ(entry.updatedAt, kNow) << entry.canonical;
    }
    sync.client.pushDictionary(jana, {{"a,b", {"ab"}, "learned", 0.9, 2, true}});
    const json revived = sync.rowsBy("dictionary_entries", "canonical", jana).at("a,b");
    EXPECT_TRUE(revived["deleted_at"].is_null());
    EXPECT_EQ(revived["aliases"], json::array({"ab"}));
    EXPECT_EQ(revived["source"], "learned");
}

TEST(PersonalDataSyncTest, SnippetsTravelAndTombstoneKeepingModeAndFlag) {
    LoopbackSync sync;
    const AuthSession jana = sync.signIn("jana@example.test");
    // The upload answers with the rows as the service wrote them, stamped by its clock.
    const std::vector<SyncedSnippet> written =
        sync.client.pushSnippets(jana, {{"můj \"podpis\"", "S pozdravem", "anywhere", false},
                                        {"můj podpis", "Jana", "standalone", true}});
    EXPECT_EQ(written, (std::vector<SyncedSnippet>{{"můj \"podpis\"", "S pozdravem", "anywhere", false, kNow},
                                                   {"můj podpis", "Jana", "standalone", true, kNow}}));
    sync.client.tombstoneSnippets(jana, {"můj \"podpis\""});

    const auto sent = sync.service.requestsTo("/rest/v1/snippets");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].queryValue("on_conflict"), "user_id,spoken_trigger");
    EXPECT_EQ(sent[0].queryValue("select"), "spoken_trigger,expansion,mode,is_enabled,updated_at,deleted_at");
    EXPECT_EQ(sent[0].headers.get("Prefer"), "resolution=merge-duplicates,return=representation");
    EXPECT_EQ(sent[1].body, R"({"deleted_at":")" + kNowText + R"(","expansion":"·"})");

    const std::vector<SyncedSnippet> pulled = sync.client.pullSnippets(jana);
    ASSERT_EQ(pulled.size(), 2u);
    EXPECT_EQ(pulled[0], (SyncedSnippet{"můj \"podpis\"", "·", "anywhere", false, kNow, kNowSeconds}));
    EXPECT_EQ(pulled[1], (SyncedSnippet{"můj podpis", "Jana", "standalone", true, kNow, std::nullopt}));
}

TEST(PersonalDataSyncTest, PreferencesUpdateTheOwnRowAndComeBackWithTheirChangeTime) {
    LoopbackSync sync;
    const AuthSession jana = sync.signIn("jana@example.test");
    EXPECT_EQ(sync.client.pullPreferences(jana), RemotePreferences{});

    SyncedPreferences preferences;
    preferences.styleID = "email";
    preferences.personalFillers = {"jakože"};
    // The upload answers with the service's stamp of the write.
    EXPECT_EQ(sync.client.pushPreferences(jana, preferences), kNow);

    const auto sent = sync.service.requestsTo("/rest/v1/user_settings");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "PATCH");
    EXPECT_EQ(sent[1].queryValue("user_id"), "eq." + jana.userID);
    EXPECT_EQ(sent[1].queryValue("select"), "preferences_updated_at");
    EXPECT_EQ(sent[1].headers.get("Prefer"), "return=representation");
    EXPECT_EQ(sent[1].jsonBody(), (json{{"preferences", preferences}}));
    EXPECT_EQ(sync.service.rows("user_settings", jana.userID).size(), 1u);
    EXPECT_EQ(sync.client.pullPreferences(jana), (RemotePreferences{preferences, kNow}));

    // A reply without a readable stamp is still a written upload, only without its time.
    for (const char* reply : {"[]", R"([{"preferences_updated_at":null}])", "<html>"}) {
        sync.service.failNextRaw("/rest/v1/user_settings", 200, reply);
        EXPECT_EQ(sync.client.pushPreferences(jana, preferences), std::nullopt) << reply;
    }

    // Preferences that cannot be written as JSON fail before anything is sent.
    SyncedPreferences unwritable;
    unwritable.personalFillers = {"\xff"};
    const std::size_t sentBefore = sync.service.requestCount();
    EXPECT_THROW(sync.client.pushPreferences(jana, unwritable), std::invalid_argument);
    EXPECT_EQ(sync.service.requestCount(), sentBefore);
}

TEST(PersonalDataSyncTest, ReadsThePreferencesReplyTolerantlyButNotABrokenObject) {
    const auto at = [](std::int64_t seconds, std::int64_t micros = 0) {
        return system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::microseconds(micros));
    };
    SyncedPreferences fillers;
    fillers.personalFillers = {"ehm"};
    struct Case {
        std::string reply;
        RemotePreferences expected;
    };
    for (const Case& c : std::vector<Case>{
             {"[]", {}},
             {"{}", {}},
             {R"([1])", {}},
             {R"([{"preferences":{},"preferences_updated_at":"2026-12-27T11:15:30.5+01:00"}])",
              {std::nullopt, at(1'798'366'530, 500'000)}},
             {R"([{"preferences":null,"preferences_updated_at":"2026-12-27T10:15:30Z"}])",
              {std::nullopt, at(1'798'366'530)}},
             {R"([{"preferences":"x","preferences_updated_at":"2026-12-27T10:15:30"}])", {}},
             {R"([{"preferences":{"personalFillers":["ehm"]},"preferences_updated_at":7}])", {fillers, std::nullopt}},
             {R"([{"preferences":{"personalFillers":["ehm"]}},{"preferences":{}}])", {fillers, std::nullopt}}}) {
        EXPECT_EQ(SupabaseAccountClient::decodePreferences(c.reply), c.expected) << c.reply;
    }
    for (const char* reply : {R"([{"preferences":{"styleRulesEnabled":"yes"}}])", "<html>", ""}) {
        EXPECT_THROW(SupabaseAccountClient::decodePreferences(reply), json::exception) << reply;
    }
}

TEST(PersonalDataSyncTest, OneBrokenRowFailsTheWholePullAndRefusalsPassThrough) {
    LoopbackSync sync;
    const AuthSession jana = sync.signIn("jana@example.test");
    sync.service.seedRow("dictionary_entries", jana.userID,
                         {{"canonical", "dobré"}, {"aliases", json::array()}, {"source", "manual"},
                          {"confidence", 1}, {"correction_count", 0}, {"enabled", true}});
    sync.service.seedRow("dictionary_entries", jana.userID,
                         {{"aliases", json::array()}, {"source", "manual"}, {"confidence", 1},
                          {"correction_count", 0}, {"enabled", true}});
    EXPECT_THROW(sync.client.pullDictionary(jana), json::exception);

    sync.service.failNext("/rest/v1/snippets", 401, {{"code", "PGRST301"}, {"message", "JWT expired"}});
    const auto error = testsupport::tavrinErrorOf([&] { sync.client.pushSnippets(jana, {{"a", "b", "anywhere", true}}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, SupabaseAccountClient::error(401, R"({"code":"PGRST301","message":"JWT expired"})"));
}

}  // namespace
}  // namespace velmar
