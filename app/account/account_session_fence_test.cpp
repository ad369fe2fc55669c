#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/account/account_controller.h"
#include "app/account/personalization_sync_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "app/settings/app_settings.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/snippet_store.h"
#include "core/records/local_calendar.h"
#include "core/text/czech_language_pack.h"
#include "platform/desktop/login_item.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;

class SessionFenceTest : public AccountControllerHarness {};

TEST_F(SessionFenceTest, ASignInOrSignOutEndsTheFenceAndARenewalDoesNot) {
    make();
    // A session so short that the account load renews it first.
    service.setAccessTokenLifetime(std::chrono::seconds(30));
    const AuthSession first = sessionFor("ana@example.cz");
    registerThisMac(first);
    storeSession(first);
    account->restoreSession();
    const SessionFence fence = account->sessionFence();
    EXPECT_TRUE(fence.holds());
    EXPECT_NO_THROW(fence.check());
    settleAccountLoad();
    ASSERT_GE(refreshRequests(), 1u);
    EXPECT_NE(account->session()->accessToken, first.accessToken);
    EXPECT_TRUE(fence.holds());

    // Signing out and in again as the same user is a new session.
    account->signOut();
    EXPECT_FALSE(fence.holds());
    EXPECT_THROW(fence.check(), SessionEnded);
    service.setAccessTokenLifetime(std::chrono::seconds(3600));
    restoreSignedIn("ana@example.cz");
    EXPECT_FALSE(fence.holds());
    EXPECT_TRUE(account->sessionFence().holds());
    EXPECT_FALSE(SessionFence().holds());
}

// Ana's session is renewed while she signs out and signs in again: the renewal that comes back
// late replaces neither the new session nor the saved one.
TEST_F(SessionFenceTest, ARenewalOfASessionThatEndedDoesNotReplaceTheNextOne) {
    make();
    service.setAccessTokenLifetime(std::chrono::seconds(30));
    const AuthSession first = sessionFor("ana@example.cz");
    registerThisMac(first);
    storeSession(first);
    const auto renewal = service.holdNext("/auth/v1/token", "POST");
    account->restoreSession();
    ASSERT_TRUE(renewal->waitUntilArrived());
    settle();

    account->signOut();
    settle();
    service.setAccessTokenLifetime(std::chrono::seconds(3600));
    const AuthSession second = sessionFor("ana@example.cz");
    registerThisMac(second);
    storeSession(second);
    account->restoreSession();
    settleAccountLoad();

    renewal->release();
    settle(std::chrono::milliseconds(200));
    ASSERT_TRUE(account->session());
    EXPECT_EQ(account->session()->accessToken, second.accessToken);
    EXPECT_TRUE(account->phase().isSignedIn());
    ASSERT_TRUE(storedSession());
    EXPECT_EQ(nlohmann::json::parse(*storedSession()).get<AuthSession>().accessToken, second.accessToken);
}

// The personal dictionary of this computer syncs with whoever is signed in.
class PersonalizationFenceTest : public AccountControllerHarness {
protected:
    PersonalizationFenceTest() {
        make();
        sync = std::make_unique<PersonalizationSyncController>(PersonalizationSyncController::Services{
            *account, dictionary, snippets, settings, defaults, scheduler, clock, queue});
    }
    ~PersonalizationFenceTest() override {
        sync.reset();
        account.reset();
        queue.drain();
    }

    AuthSession signInAs(const std::string& email) {
        const AuthSession session = sessionFor(email);
        registerThisMac(session);
        storeSession(session);
        account->restoreSession();
        settleAccountLoad();
        return session;
    }
    std::vector<std::string> terms() const {
        std::vector<std::string> terms;
        for (const auto& entry : dictionary.personal()) terms.push_back(entry.canonical);
        std::sort(terms.begin(), terms.end());
        return terms;
    }
    std::vector<std::string> remoteTerms(const std::string& userID) const {
        std::vector<std::string> terms;
        for (const auto& row : service.rows("dictionary_entries", userID)) {
            if (row.value("deleted_at", nlohmann::json()).is_null()) terms.push_back(row.at("canonical"));
        }
        std::sort(terms.begin(), terms.end());
        return terms;
    }

    testsupport::TempDir folder;
    platform::InMemoryLoginItem loginItem;
    DictionaryStore dictionary{clock, folder.path() / "dictionary", [] { return CzechLanguagePack{}; }};
    SnippetStore snippets{defaults, clock, LocalCalendar::forZone("UTC"), folder.path() / "snippets"};
    AppSettings settings{defaults, loginItem};
    std::unique_ptr<PersonalizationSyncController> sync;
};

// Ana's sync is held at its dictionary download while she signs out (the service call failing, so
// her tokens stay good) and Petr signs in. Released, it applies none of Ana's rows and stores no
// keys in step under Petr's name; Petr's own sync then runs and takes this computer's dictionary
// to his account as it stands.
TEST_F(PersonalizationFenceTest, ASyncOfASessionThatEndedWritesNothingAndTheNextUsersSyncWorks) {
    dictionary.upsert("Kubernetes", {"kubernetis"}, false);
    const AuthSession ana = signInAs("ana@example.cz");
    advance(PersonalizationSyncController::signInDelay);
    ASSERT_EQ(remoteTerms(ana.userID), std::vector<std::string>{"Kubernetes"});
    // Another computer of Ana's adds a term.
    account->client()->pushDictionary(ana, {SyncedDictionaryEntry{"Grafana", {}, "manual", 1.0, 0, true}});

    const auto held = service.holdNext("/rest/v1/dictionary_entries", "GET");
    sync->scheduleSync(0);
    advance(0);
    ASSERT_TRUE(held->waitUntilArrived());
    service.failNext("/auth/v1/logout", 503, {{"message", "nedostupné"}});
    account->signOut();
    settle();
    const AuthSession petr = signInAs("petr@example.cz");
    advance(PersonalizationSyncController::signInDelay);

    held->release();
    ASSERT_TRUE(settleUntil([&] { return !remoteTerms(petr.userID).empty(); }));
    settle(std::chrono::milliseconds(200));
    EXPECT_EQ(terms(), std::vector<std::string>{"Kubernetes"});
    EXPECT_EQ(remoteTerms(petr.userID), std::vector<std::string>{"Kubernetes"});
    EXPECT_EQ(sync->lastError(), std::nullopt);
    EXPECT_EQ(remoteTerms(ana.userID), (std::vector<std::string>{"Grafana", "Kubernetes"}));
}

}  // namespace
}  // namespace velmar
