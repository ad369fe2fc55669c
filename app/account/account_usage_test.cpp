/*
 * Follows usage figures from the end of a dictation to the account service and back into the usage
 * store. One fixture drives the account controller directly against a loopback service; a second
 * drives the dictation controller over a fake account that records its calls as text; a third
 * joins both real controllers on one manual clock and queue. Work finishes asynchronously, so
 * tests settle until an expected effect appears, and where nothing should happen they settle and
 * compare request counts. Those counts accumulate within a test, hence the values taken
 * beforehand.
 */
#include <future>

#include <gtest/gtest.h>

#include "app/account/account_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "app/controller/testing/app_controller_harness.h"
#include "app/stores/usage_store.h"
#include "platform/log/capture_log_sink.h"
#include "platform/text/text.h"
#include "tests/support/loopback_account_devices.h"
#include "tests/support/loopback_account_tokens.h"
#include "tests/support/loopback_account_usage.h"
#include "tests/support/queue_settling.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;
using nlohmann::json;

// Fixture for tests that call the account controller's usage methods themselves and look at three
// places: the requests the service received, the error log, and the store's summary.
class AccountUsageTest : public AccountControllerHarness {
protected:
    // A usage store of its own folder that loads and saves at once.
    std::unique_ptr<UsageStore> makeStore() {
        // The counter gives each store a new folder, so a later pass of a loop cannot load the
        // days that an earlier one saved.
        const auto folder = temp.path() / ("usage-" + std::to_string(++stores));
        // Both job runners call the job inline, so a store is loaded when its constructor returns
        // and needs no settling of its own.
        return std::make_unique<UsageStore>(folder, LocalCalendar::forZone("UTC"), [](UsageStore::Job job) { job(); },
                                            [](UsageStore::Job job) { job(); });
    }

    // Two days of the account in the service's "usage_daily".
    void seedDays(const std::string& userID) {
        service.seedRow("usage_daily", userID,
                        {{"usage_date", "2026-12-27"}, {"word_count", 120}, {"audio_milliseconds", 61500},
                         {"dictation_count", 3}});
        service.seedRow("usage_daily", userID,
                        {{"usage_date", "2026-12-26"}, {"word_count", 40}, {"audio_milliseconds", 20000},
                         {"dictation_count", 1}});
    }
    // The seeded rows in the store's units, as words, seconds and dictations: 61500 milliseconds
    // become 61.5 seconds, and 20000 become 20.
    static std::map<std::string, UsageDay> seededDays() {
        return {{"2026-12-26", UsageDay{40, 20, 1}}, {"2026-12-27", UsageDay{120, 61.5, 3}}};
    }

    // Filtering by category and level keeps messages from other parts of the program, and less
    // severe ones from the account, out of the comparison.
    static std::vector<std::string> accountErrors(const platform::ScopedLogCapture& capture) {
        std::vector<std::string> messages;
        for (const auto& record : capture.records()) {
            if (record.category == "account" && record.level == platform::LogLevel::error) {
                messages.push_back(record.message);
            }
        }
        return messages;
    }

    std::size_t requests(const std::string& path) const { return service.requestsTo(path).size(); }

    testsupport::TempDir temp;
    int stores = 0;
    testsupport::LoopbackAccountUsage usageService{service};
};

TEST_F(AccountUsageTest, ACloudDictationIsReportedUnderItsGrantInWholeSeconds) {
    struct Case {
        double seconds;
        long words;
        std::string outcome;
        std::string provider;
        int sentSeconds;
    };
    // The halves 2.5 and 0.5 round up to 3 and 1, while 2.4 goes down to 2. The cancelled and
    // failed cases show that zero words do not hold a report back here.
    const Case cases[] = {
        {2.5, 12, "success", "soniox", 3},
        {2.4, 12, "success", "deepgram", 2},
        {7.0, 0, "cancelled", "openai", 7},
        {0.5, 0, "error", "soniox", 1},
    };
    const AuthSession session = restoreSignedIn();
    const DeviceRegistration device = account->deviceRegistration(session.userID);
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " " + c.outcome);
        const platform::Uuid grant = platform::Uuid::random();
        account->reportUsage(grant.uuidString(), c.seconds, c.words, c.outcome, c.provider);
        // An ASSERT, because back() below needs a report to be there, and needs it to be this
        // pass's report and not the previous one.
        ASSERT_TRUE(settleUntil([&] { return usageService.reports(session.userID).size() == sent + 1; }));
        ++sent;
        // The grant must arrive in lower case, whatever case the caller's text had, because the
        // report carries a parsed UUID and not the string.
        EXPECT_EQ(usageService.reports(session.userID).back(),
                  (json{{"p_session_id", platform::text::lowercased(grant.uuidString())},
                        {"p_audio_seconds", c.sentSeconds},
                        {"p_word_count", c.words},
                        {"p_outcome", c.outcome},
                        {"p_provider", c.provider},
                        {"p_app_version", "1.4.0"},
                        {"p_device_id", device.id}}));
    }
}

TEST_F(AccountUsageTest, AnOnDeviceDictationIsReportedOnlyWithWords) {
    struct Case {
        double seconds;
        long words;
        std::optional<int> sentSeconds;
    };
    // No expected seconds means that no request may be sent: that holds for zero words and for a
    // negative count, however long the recording was.
    const Case cases[] = {{2.5, 7, 3}, {4.0, 0, std::nullopt}, {2.4, 9, 2}, {3.0, -1, std::nullopt}};
    const AuthSession session = restoreSignedIn();
    const DeviceRegistration device = account->deviceRegistration(session.userID);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " " + std::to_string(c.words));
        const auto before = requests("/rpc/report_local_usage");
        account->reportLocalUsage(c.words, c.seconds);
        if (!c.sentSeconds) {
            // There is no event to wait for when nothing is sent, so the queue is settled and the
            // request count must not have moved.
            settle();
            EXPECT_EQ(requests("/rpc/report_local_usage"), before);
            continue;
        }
        // The earlier request count can stand for the earlier number of reports because each
        // request sent in this test is accepted and stored as one report.
        ASSERT_TRUE(settleUntil([&] { return usageService.reports(session.userID).size() == before + 1; }));
        // An on-device report names no session, outcome or provider; the comparison of the whole
        // object would fail if one were added.
        EXPECT_EQ(usageService.reports(session.userID).back(),
                  (json{{"p_audio_seconds", *c.sentSeconds},
                        {"p_word_count", c.words},
                        {"p_app_version", "1.4.0"},
                        {"p_device_id", device.id}}));
    }
}

TEST_F(AccountUsageTest, WithoutASessionNothingIsSentAndNothingLogged) {
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "signed out" : "unconfigured");
        auto& controller = configured ? make() : make(std::nullopt);
        const auto store = makeStore();
        // The store, the valid UUID and the positive word count below satisfy the other
        // preconditions, so the missing session is what must stop the three calls.
        controller.setUsage(store.get());
        platform::ScopedLogCapture capture;
        const auto before = service.requestCount();
        controller.reportUsage(platform::Uuid::random().uuidString(), 3, 5, "success", "soniox");
        controller.reportLocalUsage(5, 3);
        controller.startUsageSync();
        settle();
        EXPECT_EQ(service.requestCount(), before);
        EXPECT_EQ(accountErrors(capture), std::vector<std::string>{});
    }
}

TEST_F(AccountUsageTest, TheSyncMergesTheAccountsDaysAlsoWhenTheBackfillFails) {
    const AuthSession session = restoreSignedIn();
    seedDays(session.userID);
    for (const bool backfillFails : {false, true}) {
        SCOPED_TRACE(backfillFails ? "backfill fails" : "backfill answers");
        // A new, empty store in each pass: the two days waited for below must come from this
        // pass's pull.
        const auto store = makeStore();
        account->setUsage(store.get());
        if (backfillFails) service.failNext("/rpc/backfill_my_usage_from_history", 500, json{{"message", "boom"}});
        const auto backfills = requests("/rpc/backfill_my_usage_from_history");
        account->startUsageSync();
        ASSERT_TRUE(settleUntil([&] { return store->summary().days.size() == 2; }));
        EXPECT_EQ(store->summary().days, seededDays());
        EXPECT_EQ(requests("/rpc/backfill_my_usage_from_history"), backfills + 1);
    }
    // Two backfills were requested, but the one answered with a 500 does not count, which confirms
    // that the second pass really ran with a failed backfill.
    EXPECT_EQ(usageService.backfillCount(session.userID), 1);
}

TEST_F(AccountUsageTest, TheMergeKeepsTheLargerFigureOfEachDay) {
    const AuthSession session = restoreSignedIn();
    seedDays(session.userID);
    const auto store = makeStore();
    // 2026-12-27 12:00 UTC: more words here than the account has, fewer seconds and dictations.
    store->record(500, 30, std::chrono::system_clock::time_point(std::chrono::seconds(1798372800)));
    // The store is attached after the local dictation was recorded, so the merge meets a day that
    // already has figures.
    account->setUsage(store.get());
    account->startUsageSync();
    // The store starts with one day of its own, so a second day appearing is the sign that the
    // merge has run.
    ASSERT_TRUE(settleUntil([&] { return store->summary().days.size() == 2; }));
    // Each figure is chosen by itself: words are the larger of 500 and 120, seconds the larger of
    // 30 and 61.5, and dictations the larger of 1 and 3. A sum would give 620 words, and replacing
    // the row would lose the local 500.
    EXPECT_EQ(store->summary().days.at("2026-12-27"), (UsageDay{500, 61.5, 3}));
    EXPECT_EQ(store->summary().days.at("2026-12-26"), (UsageDay{40, 20, 1}));
}

TEST_F(AccountUsageTest, AnAcceptedReportIsFollowedByTheSync) {
    const AuthSession session = restoreSignedIn();
    seedDays(session.userID);
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "on device" : "cloud");
        const auto store = makeStore();
        account->setUsage(store.get());
        if (local) {
            account->reportLocalUsage(12, 5.2);
        } else {
            account->reportUsage(platform::Uuid::random().uuidString(), 5.2, 12, "success", "soniox");
        }
        // Nothing in this test calls startUsageSync, so the days can only have come from the sync
        // that follows an accepted report.
        ASSERT_TRUE(settleUntil([&] { return store->summary().days.size() == 2; }));
        EXPECT_EQ(store->summary().days, seededDays());
    }
    // Two passes of 12 words each make 24, so both the cloud and the on-device report reached the
    // service.
    EXPECT_EQ(usageService.successfulWords(session.userID), 24);
}

TEST_F(AccountUsageTest, ARefusedReportIsLoggedAndNotFollowedByTheSync) {
    restoreSignedIn();
    const auto store = makeStore();
    account->setUsage(store.get());
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "on device" : "cloud");
        // A capture for each pass, so that the single error expected below belongs to this pass's
        // report.
        platform::ScopedLogCapture capture;
        const std::string prefix = local ? "local usage report failed: " : "usage report failed: ";
        service.failNext(local ? "/rpc/report_local_usage" : "/rpc/report_dictation_usage", 500,
                         json{{"message", "boom"}});
        // The pull is the visible trace of a sync, so its request count is what must stay the same
        // after the refusal.
        const auto pulls = requests("/rest/v1/usage_daily");
        if (local) {
            account->reportLocalUsage(12, 5);
        } else {
            account->reportUsage(platform::Uuid::random().uuidString(), 5, 12, "success", "soniox");
        }
        ASSERT_TRUE(settleUntil([&] { return !accountErrors(capture).empty(); }));
        // The error may be logged before a wrongly started sync has sent its pull; settling once
        // more gives such a request time to show.
        settle();
        const auto errors = accountErrors(capture);
        ASSERT_EQ(errors.size(), 1u);
        // A search bounded to position 0 tests for a prefix. A plain find would not tell the two
        // messages apart, since the cloud text is also contained in the on-device one.
        EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
        EXPECT_GT(errors[0].size(), prefix.size()) << "the failure's text follows";
        EXPECT_EQ(requests("/rest/v1/usage_daily"), pulls);
    }
}

TEST_F(AccountUsageTest, AFailedPullIsLoggedAndLeavesTheSummaryAsItWas) {
    const AuthSession session = restoreSignedIn();
    seedDays(session.userID);
    const auto store = makeStore();
    // Gives the summary something to lose: with an empty store, a failed pull that cleared it
    // would go unnoticed.
    store->record(500, 30, std::chrono::system_clock::time_point(std::chrono::seconds(1798372800)));
    const UsageSummary before = store->summary();
    account->setUsage(store.get());
    platform::ScopedLogCapture capture;
    // Fails the pull and not the backfill, whose errors the sync swallows without a log entry.
    service.failNext("/rest/v1/usage_daily", 500, json{{"message", "boom"}});
    account->startUsageSync();
    ASSERT_TRUE(settleUntil([&] { return !accountErrors(capture).empty(); }));
    EXPECT_EQ(accountErrors(capture)[0].rfind("usage sync failed: ", 0), 0u) << accountErrors(capture)[0];
    EXPECT_EQ(store->summary(), before);
}

TEST_F(AccountUsageTest, AReleasedUsageStoreIsNotSynced) {
    restoreSignedIn();
    auto store = makeStore();
    account->setUsage(store.get());
    // The controller is not told that its store is gone. The sync must notice by itself and stop
    // before its first request, the backfill included.
    store.reset();
    const auto before = service.requestCount();
    account->startUsageSync();
    settle();
    EXPECT_EQ(service.requestCount(), before);
}

TEST_F(AccountUsageTest, DaysThatArriveAfterAnotherUserSignedInStayOutOfTheStore) {
    const AuthSession ana = restoreSignedIn();
    seedDays(ana.userID);
    const auto store = makeStore();
    account->setUsage(store.get());
    const AuthSession bob = sessionFor("bob@example.cz");
    // Prepares the other user's device on the service while the first user is still signed in, so
    // the switch below needs just a stored session and a restore.
    account->client()->registerDevice(bob, account->deviceRegistration(bob.userID), true);
    // The backfill holds the sync until the other user has signed in.
    std::promise<void> release;
    // A shared future can be copied into the handler and waited on by more than one call, which a
    // plain future does not allow.
    std::shared_future<void> released = release.get_future().share();
    service.onProcedure("backfill_my_usage_from_history", [released](const testsupport::AccountServiceCall&) {
        // The wait is bounded so that a test failing before the release leaves the service's
        // handler stuck for at most ten seconds.
        released.wait_for(std::chrono::seconds(10));
        return testsupport::AccountServiceReply::ok(json::object());
    });
    account->startUsageSync();
    // Once the backfill request has arrived, the sync has already taken the first user's session.
    // Switching users earlier would make it an ordinary sync for the second one.
    ASSERT_TRUE(service.waitForRequestsTo("/rpc/backfill_my_usage_from_history", 1));

    storeSession(bob);
    account->restoreSession();
    release.set_value();
    const auto pulledForAna = [&] {
        for (const auto& request : service.requestsTo("/rest/v1/usage_daily")) {
            // Looks for a pull made with the first user's token. Without this proof the store
            // could be empty simply because no days were ever fetched.
            if (request.headers.get("Authorization") == "Bearer " + ana.accessToken) return true;
        }
        return false;
    };
    ASSERT_TRUE(settleUntil(pulledForAna));
    // The request has been seen, but its answer may still be on the way; the extra time lets the
    // days arrive and be turned away.
    settle(std::chrono::milliseconds(200));
    ASSERT_TRUE(account->session());
    EXPECT_EQ(account->session()->userID, bob.userID);
    EXPECT_TRUE(store->summary().days.empty());
}

// What the dictation controller reports at the end of each dictation, over the account's fake.
class DictationUsageReportTest : public controllertest::AppControllerHarness {
protected:
    // Whole seconds of loud audio, a chunk a second.
    void record(int seconds) {
        // Each chunk is paired with one second of manual time, so the length of the audio and the
        // clock agree: three rounds are reported as 3 seconds.
        for (int i = 0; i < seconds; ++i) {
            sendChunk(0.5f, 32000);
            advance(1.0);
        }
    }
    // Settling after the press lets the dictation get going before audio arrives, and settling
    // after the release lets the result and its report come through.
    void dictate(int seconds) {
        controller->handlePress(now());
        settle();
        record(seconds);
        controller->handleRelease(now());
        settle();
    }

    // The fake account lists its other calls too. The prefix keeps both kinds of report, in the
    // order they were made.
    std::vector<std::string> reports() const {
        std::vector<std::string> lines;
        for (const auto& call : account.calls) {
            if (call.rfind("report", 0) == 0) lines.push_back(call);
        }
        return lines;
    }
};

TEST_F(DictationUsageReportTest, EachOutcomeIsReportedUnderTheGrantOrAsAnOnDeviceDictation) {
    struct Case {
        std::string name;
        AccountPhase::Kind phase;
        std::optional<std::string> grant;
        STTProviderID provider;
        std::function<void()> drive;
        std::vector<std::string> expected;
    };
    const auto success = [this] { dictate(3); };
    // A cloud line reads as grant, seconds, words, outcome and provider. "Ahoj světe" counts as 2
    // words. A cancelled dictation reports 0 seconds even after 2 were recorded, while an empty
    // result keeps its 3 seconds and becomes an error. The grant decides between the paths: a
    // cloud provider without one reports nothing, and an on-device provider falls to the local
    // report.
    const Case cases[] = {
        {"success", AccountPhase::Kind::signedIn, "grant-1", STTProviderID::soniox, success,
         {"reportUsage grant-1 3 2 success soniox"}},
        {"cancelled", AccountPhase::Kind::signedIn, "grant-1", STTProviderID::deepgram,
         [this] {
             controller->handlePress(now());
             settle();
             record(2);
             controller->cancel();
             settle();
         },
         {"reportUsage grant-1 0 0 cancelled deepgram"}},
        {"accidental", AccountPhase::Kind::signedIn, "grant-1", STTProviderID::soniox,
         [this] {
             pressFor(0.1);
             advance(0.5);
         },
         {"reportUsage grant-1 0 0 cancelled soniox"}},
        {"empty", AccountPhase::Kind::signedIn, "grant-1", STTProviderID::soniox,
         [this] {
             provider->finalText = "";
             dictate(3);
         },
         {"reportUsage grant-1 3 0 error soniox"}},
        {"on device", AccountPhase::Kind::signedIn, std::nullopt, STTProviderID::parakeetRedux, success,
         {"reportLocalUsage 2"}},
        {"cloud without a grant", AccountPhase::Kind::signedIn, std::nullopt, STTProviderID::soniox, success, {}},
        {"signed out", AccountPhase::Kind::signedOut, "grant-1", STTProviderID::parakeetRedux, success, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old controller goes first, so that nothing it does while being torn down lands in
        // the call list cleared next or uses up the new case's grant.
        controller.reset();
        account.calls.clear();
        insertion.texts.clear();
        // Set again for each case because the "empty" case blanks it.
        provider->finalText = "Ahoj světe";
        account.current = AccountPhase{c.phase, ""};
        account.grant = c.grant;
        settings->setProvider(c.provider);
        make().start();
        settle();
        c.drive();
        EXPECT_EQ(reports(), c.expected);
        if (c.phase == AccountPhase::Kind::signedIn) {
            EXPECT_FALSE(account.grant) << "the grant is taken at the end of the dictation";
        }
    }
}

// The dictation controller over its fakes, with the real account controller against a loopback
// account service on the same manual time and main queue.
class AccountDictationTest : public controllertest::AppControllerHarness {
protected:
    // Builds the real account controller on the harness's own defaults, keychain, scheduler, clock
    // and queue, so one advance of time moves both controllers.
    AccountDictationTest() {
        real = std::make_unique<AccountController>(AccountController::Services{
            .config = SupabaseConfigResult(SupabaseConfig{service.baseURL(), service.publishableKey()}),
            .transport = nullptr,
            .keychain = KeychainStore(keychainStore),
            .defaults = defaults,
            .scheduler = scheduler,
            .clock = clock,
            .mainQueue = queue,
            .openBrowser = [](const std::string&) { return false; },
            .hostName = "pracovna",
            .appVersion = std::string("1.4.0"),
            .developerEmail = "",
        });
        accountOverride = real.get();
        // Hands the credential source that the dictation controller chose to the fake provider,
        // which lets a test see the very token a session would have used.
        providerMaker = [this](STTProviderID id, std::shared_ptr<const CredentialSource> source) {
            madeProviders.push_back(id);
            provider->credentials = std::move(source);
            return std::static_pointer_cast<STTProvider>(provider);
        };
    }
    // The order matters: the dictation controller uses the account controller, so it goes first.
    // Draining last runs what both left in the queue while the loopback service, a member, still
    // exists.
    ~AccountDictationTest() override {
        controller.reset();
        real.reset();
        queue.drain();
    }

    template <class Condition>
    bool settleUntil(Condition condition) {
        return testsupport::settleQueueUntil(queue, std::move(condition));
    }

    // The service reads the same manual clock as the controllers, so both sides agree on when a
    // token expires. It is declared ahead of the helpers that attach to it, and therefore outlives
    // them.
    testsupport::LoopbackAccountService service{
        testsupport::LoopbackAccountServiceOptions{.now = [this] { return clock.wallNow(); }}};
    testsupport::LoopbackAccountDevices devices{service};
    testsupport::LoopbackAccountUsage usageService{service};
    testsupport::LoopbackAccountTokens tokens{service};
    std::unique_ptr<AccountController> real;
};

TEST_F(AccountDictationTest, ASignedInDictationRunsOnAnAccountTokenAndItsUsageIsReportedAndMerged) {
    const auto user = service.addUser("ana@example.cz");
    const auto issued = service.issueSession(user.id);
    const AuthSession session{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    real->client()->registerDevice(session, real->deviceRegistration(user.id), true);
    // Stored before start(), which then finds the session in the keychain as it would after a
    // relaunch; no sign-in is played through.
    KeychainStore(keychainStore).save(nlohmann::json(session).dump(), AccountController::sessionItem);
    service.seedRow("usage_daily", user.id,
                    {{"usage_date", "2026-12-26"}, {"word_count", 40}, {"audio_milliseconds", 20000},
                     {"dictation_count", 1}});
    // Chosen before the controller is made, so the provider runs on the account's token from the
    // first dictation.
    settings->setCredentialMode(CredentialMode::account);

    make().start();
    settle();
    ASSERT_TRUE(real->phase().isSignedIn());
    // Signed in with a cloud provider: its token is fetched ahead of the dictation.
    advance(0);
    // Waiting for the cached token makes sure that the dictation below gets the prewarmed one, and
    // the checks on index 0 depend on that.
    ASSERT_TRUE(settleUntil([&] { return real->sttTokens()->cached("soniox").has_value(); }));

    controller->handlePress(now());
    settle();
    for (int i = 0; i < 3; ++i) {
        sendChunk(0.5f, 32000);
        advance(1.0);
    }
    controller->handleRelease(now());
    ASSERT_TRUE(settleUntil([&] { return !usageService.reports(user.id).empty(); }));

    const auto issuedTokens = tokens.issued();
    ASSERT_FALSE(issuedTokens.empty());
    ASSERT_TRUE(provider->credential);
    // The first token is checked, not the size of the list: the cache may have fetched a
    // replacement as soon as this one was taken.
    EXPECT_EQ(provider->credential->secret, issuedTokens[0].accessToken);
    // The inserted text ends in a space that the provider's result does not have.
    EXPECT_EQ(insertion.texts, std::vector<std::string>{"Ahoj světe "});
    const auto reports = usageService.reports(user.id);
    ASSERT_EQ(reports.size(), 1u);
    // The session ID is the one issued with the token used above, which ties the reported usage to
    // that grant; three chunks of a second each give the 3 seconds.
    EXPECT_EQ(reports[0],
              (json{{"p_session_id", *issuedTokens[0].sessionID},
                    {"p_audio_seconds", 3},
                    {"p_word_count", 2},
                    {"p_outcome", "success"},
                    {"p_provider", "soniox"},
                    {"p_app_version", "1.4.0"},
                    {"p_device_id", real->deviceRegistration(user.id).id}}));
    EXPECT_FALSE(real->takeCurrentGrant()) << "the dictation took its grant";

    // Looked up by date and not by the number of days, since the dictation just made may have
    // added a day of its own to the store.
    ASSERT_TRUE(settleUntil([&] { return usage->summary().days.contains("2026-12-26"); }));
    EXPECT_EQ(usage->summary().days.at("2026-12-26"), (UsageDay{40, 20, 1}));
}

}  // namespace
}  // namespace velmar
