/*
 * Runs the account client against a loopback service over HTTP and follows the data of two users
 * through sign-in, dictionary, preferences and history. One user writes, then both read, so the
 * checks show both that the data arrives and that the other account gets none of it. The order
 * matters: later expectations compare with what earlier steps left in the service, such as the
 * pulled dictionary that must be unchanged after the other user's tombstone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/account/supabase_account_client.h"
#include "core/account/url_session_account_transport.h"
#include "tests/support/loopback_account_history.h"
#include "tests/support/loopback_account_service.h"

namespace velmar {
namespace {

using nlohmann::json;
using std::chrono::system_clock;
using testsupport::LoopbackAccountService;

// Service and client both take this as the current time, so the stamps in pulled rows can be
// compared for equality and not just for being recent.
const system_clock::time_point kNow = system_clock::time_point(std::chrono::seconds(1'798'366'530));

// Two people sign in by e-mail code against one loopback service, over HTTP, on one fixed clock.
class AccountSyncEndToEndTest : public ::testing::Test {
protected:
    // Reads the code from the service in place of a mailbox. value() throws when no code was
    // issued for the address, which ends the test there.
    AuthSession signIn(const std::string& email) {
        client_.sendCode(email);
        return client_.verifyCode(email, service_.lastCode(email).value());
    }

    // The order of the members matters: history_ and client_ are built from service_, which has to
    // exist first and, as members are destroyed in reverse, outlives them both.
    LoopbackAccountService service_{testsupport::LoopbackAccountServiceOptions{.now = [] { return kNow; }}};
    testsupport::LoopbackAccountHistory history_{service_};
    SupabaseAccountClient client_{SupabaseConfig{service_.baseURL(), service_.publishableKey()},
                                  std::make_shared<URLSessionAccountTransport>(), [] { return kNow; }};
};

// The personal data and the history of one user sync with its tombstones and stays out of another's reach.
TEST_F(AccountSyncEndToEndTest, SignedInUsersSyncOnlyTheirOwnData) {
    const AuthSession jana = signIn("jana@example.test");
    const AuthSession petr = signIn("petr@example.test");
    ASSERT_NE(jana.userID, petr.userID);

    // The second and third entries differ only in the quotation marks, so a tombstone whose text
    // lost its quotes on the way would hit the wrong row.
    const SyncedDictionaryEntry kubernetes{"Kubernetes", {"kubernetis"}, "learned", 0.8, 3, true};
    const SyncedDictionaryEntry quoted{"řekl \"ahoj\"", {"řekl ahoj"}, "manual", 1, 0, true};
    const SyncedDictionaryEntry unquoted{"řekl ahoj", {}, "manual", 1, 0, true};
    client_.pushDictionary(jana, {kubernetes, quoted, unquoted});
    client_.tombstoneDictionary(jana, {quoted.canonical});

    const std::vector<SyncedDictionaryEntry> pulled = client_.pullDictionary(jana);
    ASSERT_EQ(pulled.size(), 3u);
    EXPECT_EQ(pulled[0], (SyncedDictionaryEntry{"Kubernetes", {"kubernetis"}, "learned", 0.8, 3, true, kNow}));
    // A tombstoned row still comes back, with its list emptied and a second time set, so that
    // other computers can learn of the deletion. Its unquoted twin below has only the first time.
    EXPECT_EQ(pulled[1], (SyncedDictionaryEntry{"řekl \"ahoj\"", {}, "manual", 1, 0, true, kNow, kNow}));
    EXPECT_EQ(pulled[2], (SyncedDictionaryEntry{"řekl ahoj", {}, "manual", 1, 0, true, kNow}));

    // Petr sees none of Jana's rows, even when he names her, and his tombstone of her text
    // touches nothing of hers.
    EXPECT_TRUE(client_.pullDictionary(petr).empty());
    // The filter asks for Jana's rows while the session is Petr's. The service answers with
    // success and an empty list, not with an error status.
    const std::string named = client_.perform(
        client_.request("rest/v1/dictionary_entries", "GET", {{"user_id", "eq." + jana.userID}}, std::nullopt, &petr,
                        {}),
        200, 300);
    EXPECT_EQ(json::parse(named), json::array());
    client_.tombstoneDictionary(petr, {kubernetes.canonical});
    EXPECT_EQ(client_.pullDictionary(jana), pulled);

    SyncedPreferences petrs;
    petrs.styleID = "clean";
    client_.pushPreferences(petr, petrs);
    // Jana has pushed no preferences, so she must get the default value and not the ones Petr has
    // just stored.
    EXPECT_EQ(client_.pullPreferences(jana), RemotePreferences{});
    EXPECT_EQ(client_.pullPreferences(petr), (RemotePreferences{petrs, kNow}));

    // 650 dictations come back whole, in pages, to Jana alone.
    std::vector<HistoryRecord> dictations;
    std::set<std::string> sentIDs;
    for (int i = 0; i < 650; ++i) {
        dictations.push_back(HistoryRecord{platform::Uuid::random(), "Věta " + std::to_string(i), "Mail", "success",
                                           "paste", 2, "mac-a", kNow + std::chrono::milliseconds(i)});
        sentIDs.insert(dictations.back().id.uuidString());
    }
    client_.pushHistory(jana, dictations);
    const std::vector<HistoryRecord> history = client_.pullHistory(jana, std::nullopt);
    std::set<std::string> pulledIDs;
    for (const HistoryRecord& record : history) {
        pulledIDs.insert(record.id.uuidString());
    }
    // The count and the set are checked together: a set alone would hide a row delivered twice,
    // and a count alone would hide one row standing in for another.
    EXPECT_EQ(history.size(), 650u);
    EXPECT_EQ(pulledIDs, sentIDs);
    const auto reads = service_.requestsTo("/rest/v1/dictation_history");
    // A download ends at the first page that is not full, so three reads mean two full pages and a
    // shorter third, as with 300, 300 and 50 rows. The requests are collected before Petr's pull,
    // which adds a read of its own.
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const auto& r) { return r.method == "GET"; }), 3);
    EXPECT_TRUE(client_.pullHistory(petr, std::nullopt).empty());
}

}  // namespace
}  // namespace velmar
