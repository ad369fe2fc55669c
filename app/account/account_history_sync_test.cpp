#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "app/account/account_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "app/stores/history_store.h"
#include "core/account/url_session_account_transport.h"
#include "platform/log/capture_log_sink.h"
#include "platform/text/text.h"
#include "tests/support/loopback_account_history.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;
using Date = std::chrono::system_clock::time_point;
using Calls = std::vector<std::string>;

class AccountHistorySyncTest : public AccountControllerHarness {
protected:
    AccountHistorySyncTest() { history.setCloudKeepsEntries(true); }

    void connect() {
        make();
        account->connectHistory(history, [this] { return syncOn; });
    }

    // Signed in as a launch with a saved session is; what the start-up sends is not counted.
    void signIn() {
        if (!account) connect();
        ana = sessionFor("ana@example.cz");
        storeSession(ana);
        registerThisMac(ana);
        account->restoreSession();
        settleAccountLoad();
        mark = service.requestCount();
    }

    void dictate(const std::string& text, const std::string& outcome = "success",
                 std::optional<std::string> method = std::string("paste")) {
        history.add(text, outcome, std::move(method), std::string("Mail"), std::string("com.apple.mail"));
    }

    // The history requests since the mark, in order: "clear", "push <rows>", and "pull" with the
    // change-time filter ("*" for none) and the offset after "+".
    Calls historyCalls() const {
        Calls calls;
        const auto all = service.requests();
        for (std::size_t i = mark; i < all.size(); ++i) {
            const auto& request = all[i];
            if (request.path == "/rest/v1/rpc/clear_my_history") {
                calls.push_back("clear");
            } else if (request.path == "/rest/v1/dictation_history" && request.method == "POST") {
                calls.push_back("push " + std::to_string(request.jsonBody().size()));
            } else if (request.path == "/rest/v1/dictation_history" && request.method == "GET") {
                const auto offset = request.queryValue("offset");
                calls.push_back("pull " + request.queryValue("updated_at").value_or("*") + (offset ? " +" + *offset : ""));
            }
        }
        return calls;
    }
    bool pulled() const {
        const Calls calls = historyCalls();
        return std::any_of(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("pull", 0) == 0; });
    }
    // A pass after the short delay of a sign-in, run until its download has been merged.
    void runPass() {
        account->scheduleHistorySync(0.2);
        advance(0.2);
        ASSERT_TRUE(settleUntil([&] { return pulled(); }));
        settle();
    }

    std::vector<nlohmann::json> cloudRows() const { return service.rows("dictation_history", ana.userID); }
    std::optional<nlohmann::json> cloudRow(const platform::Uuid& id) const {
        for (const auto& row : cloudRows()) {
            if (row["id"] == platform::text::lowercased(id.uuidString())) return row;
        }
        return std::nullopt;
    }
    std::optional<Date> cursor() const { return platform::dateValue(defaults, AccountController::historyLastPullKey); }
    // The cursor is kept in seconds as a floating-point number: equal to within a microsecond.
    static bool near(const std::optional<Date>& kept, Date expected) {
        return kept && std::chrono::abs(*kept - expected) < std::chrono::microseconds(1);
    }

    // What another Mac of Ana's uploads, stamped by the service at the clock's time.
    void uploadElsewhere(const std::vector<HistoryRecord>& records) {
        const auto issued = service.issueSession(ana.userID);
        elsewhere.pushHistory(AuthSession{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID,
                                          issued.email},
                              records);
    }
    static std::vector<HistoryRecord> dictations(std::size_t count, int& serial) {
        std::vector<HistoryRecord> records;
        for (std::size_t i = 0; i < count; ++i, ++serial) {
            records.push_back(HistoryRecord{platform::Uuid::random(), "Věta " + std::to_string(serial), "Mail",
                                            "success", "paste", 2, "jiny-mac",
                                            start - std::chrono::hours(24) + std::chrono::seconds(serial)});
        }
        return records;
    }

    testsupport::TempDir temp;
    testsupport::LoopbackAccountHistory cloud{service};
    SupabaseAccountClient elsewhere{SupabaseConfig{service.baseURL(), service.publishableKey()},
                                    std::make_shared<URLSessionAccountTransport>(), [this] { return clock.wallNow(); }};
    HistoryStore history{defaults, clock, temp.path()};
    bool syncOn = true;
    AuthSession ana;
    std::size_t mark = 0;
};

TEST_F(AccountHistorySyncTest, ThreeChangesWithinASecondGiveOnePassAfterTheLastOnesDebounce) {
    signIn();
    struct Case {
        std::string text;
        std::string outcome;
        std::optional<std::string> method;
        std::string sentOutcome;
        nlohmann::json sentMethod;
        int words;
    };
    const std::vector<Case> cases = {
        {"Tři\nslova  tady", "silent", std::nullopt, "error", nullptr, 3},
        {"Zrušeno\u00A0teď", "cancelled", std::string(50, 'm'), "cancelled", std::string(40, 'm'), 2},
        {"Hotovo.", "accidental", std::string("paste"), "error", "paste", 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (i > 0) advance(0.4);
        dictate(cases[i].text, cases[i].outcome, cases[i].method);
    }
    advance(1.49);
    EXPECT_TRUE(historyCalls().empty());
    advance(0.02);
    ASSERT_TRUE(settleUntil([&] { return pulled(); }));
    settle();
    EXPECT_EQ(historyCalls(), (Calls{"push 3", "pull *"}));

    const std::string deviceID = account->deviceRegistration(ana.userID).id;
    for (const Case& c : cases) {
        const auto entry = std::find_if(history.entries().begin(), history.entries().end(),
                                        [&](const HistoryEntry& e) { return e.text == c.text; });
        ASSERT_NE(entry, history.entries().end()) << c.text;
        EXPECT_TRUE(entry->synced) << c.text;
        const auto row = cloudRow(entry->id);
        ASSERT_TRUE(row) << c.text;
        EXPECT_EQ((*row)["text"], c.text);
        EXPECT_EQ((*row)["outcome"], c.sentOutcome) << c.text;
        EXPECT_EQ((*row)["method"], c.sentMethod) << c.text;
        EXPECT_EQ((*row)["word_count"], c.words) << c.text;
        EXPECT_EQ((*row)["application_name"], "Mail");
        EXPECT_EQ((*row)["device_id"], deviceID);
        EXPECT_EQ((*row)["created_at"], historyTimestamp(entry->createdAt));
        EXPECT_TRUE((*row)["deleted_at"].is_null());
        EXPECT_FALSE(row->contains("application_bundle_id"));
    }
    EXPECT_EQ(account->historySyncError(), std::nullopt);
}

TEST_F(AccountHistorySyncTest, TheClearGoesFirstThenTheDeletionsThenTheUploadsThenTheDownload) {
    signIn();
    dictate("Už v cloudu.");
    runPass();
    ASSERT_EQ(cloudRows().size(), 1u);
    const std::optional<Date> before = cursor();
    ASSERT_TRUE(before);

    syncOn = false;
    history.clear();
    dictate("Zůstane.");
    dictate("Smazáno jedna.");
    dictate("Smazáno dvě.");
    const platform::Uuid kept = history.entries()[2].id;
    const std::vector<platform::Uuid> deleted = {history.entries()[1].id, history.entries()[0].id};
    for (const auto& id : deleted) history.deleteEntry(id);
    clock.advance(std::chrono::seconds(7));
    syncOn = true;
    mark = service.requestCount();
    runPass();

    EXPECT_EQ(historyCalls(), (Calls{"clear", "push 2", "push 1", "pull gt." + historyTimestamp(*before)}));
    EXPECT_EQ(cloud.clearCount(ana.userID), 1);
    EXPECT_FALSE(history.clearRequested());
    EXPECT_TRUE(history.pendingDeletes().empty());
    ASSERT_EQ(cloudRows().size(), 3u);
    for (const auto& id : deleted) {
        const auto row = cloudRow(id);
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)["text"], "\u00B7");
        EXPECT_EQ((*row)["outcome"], "success");
        EXPECT_EQ((*row)["word_count"], 0);
        EXPECT_EQ((*row)["deleted_at"], historyTimestamp(clock.wallNow()));
        EXPECT_EQ((*row)["created_at"], historyTimestamp(clock.wallNow()));
        EXPECT_TRUE((*row)["device_id"].is_null());
    }
    ASSERT_TRUE(cloudRow(kept));
    EXPECT_TRUE((*cloudRow(kept))["deleted_at"].is_null());
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_TRUE(history.entries()[0].synced);
}

TEST_F(AccountHistorySyncTest, AFailedClearKeepsWhatIsOwedShowsTheFailureAndASuccessfulPassClearsIt) {
    platform::ScopedLogCapture capture;
    signIn();
    syncOn = false;
    dictate("Před smazáním.");
    history.clear();
    dictate("Po smazání.");
    syncOn = true;
    service.failNext("/rest/v1/rpc/clear_my_history", 500, {{"code", "XX000"}, {"message", "boom"}});
    account->scheduleHistorySync(0.2);
    advance(0.2);
    ASSERT_TRUE(settleUntil([&] { return account->historySyncError().has_value(); }));
    settle();

    EXPECT_EQ(account->historySyncError(), std::string(AccountController::historySyncFailedMessage));
    EXPECT_EQ(historyCalls(), (Calls{"clear"}));
    EXPECT_TRUE(history.clearRequested());
    EXPECT_FALSE(history.entries()[0].synced);
    std::vector<platform::LogRecord> failures;
    for (const auto& record : capture.records()) {
        if (record.message.rfind("history sync failed: ", 0) == 0) failures.push_back(record);
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].category, "account");
    EXPECT_EQ(failures[0].level, platform::LogLevel::error);
    EXPECT_GT(failures[0].message.size(), std::string("history sync failed: ").size());

    mark = service.requestCount();
    runPass();
    EXPECT_EQ(historyCalls(), (Calls{"clear", "push 1", "pull *"}));
    EXPECT_EQ(account->historySyncError(), std::nullopt);
    EXPECT_FALSE(history.clearRequested());
}

// 650 changes in three batches that the service stamped a minute apart: pages end inside the
// second and the third batch. A download that fails on its third page keeps the two pages it
// read, and its cursor stands where every change before it has been read, so the next pass reads
// the rest of the third batch.
TEST_F(AccountHistorySyncTest, ManyRemoteChangesComeInPagesAndTheCursorMovesWithEachPage) {
    signIn();
    std::vector<std::vector<HistoryRecord>> batches;
    std::vector<Date> stamps;
    int serial = 0;
    for (const std::size_t size : {250u, 250u, 150u}) {
        clock.advance(std::chrono::minutes(1));
        stamps.push_back(clock.wallNow());
        batches.push_back(dictations(size, serial));
        uploadElsewhere(batches.back());
    }
    // A row after the third batch that does not decode ends the first download on its third page.
    const platform::Uuid broken = platform::Uuid::random();
    service.seedRow("dictation_history", ana.userID,
                    {{"id", platform::text::lowercased(broken.uuidString())}, {"text", "x"}, {"outcome", "success"},
                     {"word_count", "dvě"}, {"created_at", "2026-12-01T09:00:00Z"},
                     {"updated_at", testsupport::serviceTimestamp(stamps[2] + std::chrono::seconds(1))}});
    std::vector<std::optional<Date>> cursorAtMerge;
    QObject::connect(&history, &HistoryStore::entriesChanged, [&] { cursorAtMerge.push_back(cursor()); });

    mark = service.requestCount();
    account->scheduleHistorySync(0.2);
    advance(0.2);
    ASSERT_TRUE(settleUntil([&] { return account->historySyncError().has_value(); }));
    EXPECT_EQ(historyCalls(), (Calls{"pull *", "pull gte." + testsupport::serviceTimestamp(stamps[1]) + " +50",
                                     "pull gte." + testsupport::serviceTimestamp(stamps[2]) + " +100"}));
    ASSERT_EQ(cursorAtMerge.size(), 2u);
    EXPECT_EQ(cursorAtMerge[0], std::nullopt);
    EXPECT_TRUE(near(cursorAtMerge[1], stamps[0]));
    EXPECT_TRUE(near(cursor(), stamps[1]));
    EXPECT_EQ(history.entries().size(), HistoryStore::limit);

    // The broken row mended from the other Mac; the next pass starts after the second batch.
    clock.advance(std::chrono::minutes(1));
    HistoryRecord mended = dictations(1, serial)[0];
    mended.id = broken;
    const Date mendedAt = clock.wallNow();
    uploadElsewhere({mended});
    mark = service.requestCount();
    runPass();
    EXPECT_EQ(historyCalls(), (Calls{"pull gt." + historyTimestamp(stamps[1])}));
    EXPECT_TRUE(near(cursor(), mendedAt));
    EXPECT_EQ(account->historySyncError(), std::nullopt);
    std::set<platform::Uuid> local;
    for (const HistoryEntry& entry : history.entries()) local.insert(entry.id);
    for (const HistoryRecord& record : batches[2]) EXPECT_TRUE(local.count(record.id)) << record.text;
    EXPECT_TRUE(local.count(broken));
}

TEST_F(AccountHistorySyncTest, AnEmptyLocalHistoryIgnoresTheCursorAndAnEmptyDownloadKeepsIt) {
    signIn();
    int serial = 0;
    const HistoryRecord remote = dictations(1, serial)[0];
    uploadElsewhere({remote});
    const Date stamped = clock.wallNow();
    platform::setDateValue(defaults, AccountController::historyLastPullKey, start + std::chrono::hours(24));

    mark = service.requestCount();
    runPass();
    EXPECT_EQ(historyCalls(), (Calls{"pull *"}));
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].id, remote.id);
    EXPECT_TRUE(near(cursor(), stamped));

    clock.advance(std::chrono::minutes(5));
    mark = service.requestCount();
    runPass();
    EXPECT_EQ(historyCalls(), (Calls{"pull gt." + historyTimestamp(stamped)}));
    EXPECT_TRUE(near(cursor(), stamped));
}

TEST_F(AccountHistorySyncTest, CallersDuringAPassJoinItAndATextEditedWhileItUploadsStaysOwed) {
    signIn();
    dictate("Původní text.");
    const platform::Uuid id = history.entries()[0].id;
    // The first caller starts the pass, which is now uploading; the second joins it.
    std::vector<platform::Task<void>> callers;
    int finished = 0;
    for (int i = 0; i < 2; ++i) {
        callers.push_back(account->syncHistory({}));
        callers.back().start([&finished](platform::TaskResult<void>) { ++finished; });
    }
    EXPECT_EQ(finished, 0);
    history.updateText(id, "Opravený text.");
    ASSERT_TRUE(settleUntil([&] { return finished == 2; }));
    EXPECT_EQ(historyCalls(), (Calls{"push 1", "pull *"}));
    EXPECT_EQ((*cloudRow(id))["text"], "Původní text.");
    EXPECT_FALSE(history.entries()[0].synced);

    // The edit's own debounce uploads it.
    advance(AccountController::historyChangeDelay);
    ASSERT_TRUE(settleUntil([&] { return (*cloudRow(id))["text"] == "Opravený text."; }));
    settle();
    EXPECT_TRUE(history.entries()[0].synced);
}

TEST_F(AccountHistorySyncTest, TheSwitchIsMirroredAndTurningItOnRunsAPassEvenWhenTheServiceRefuses) {
    signIn();
    struct Case {
        bool enabled;
        bool refused;
        Calls calls;
    };
    const std::vector<Case> cases = {{true, false, {"pull *"}}, {true, true, {"pull *"}}, {false, false, {}}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        mark = service.requestCount();
        const std::size_t switches = service.requestsTo("/rest/v1/user_settings").size();
        if (c.refused) service.failNext("/rest/v1/user_settings", 503, {{"code", "XX000"}, {"message", "down"}});
        account->setHistorySync(c.enabled);
        ASSERT_TRUE(settleUntil([&] { return service.requestsTo("/rest/v1/user_settings").size() > switches; })) << i;
        if (!c.calls.empty()) {
            ASSERT_TRUE(settleUntil([&] { return pulled(); })) << i;
        }
        settle();
        EXPECT_EQ(historyCalls(), c.calls) << i;
        if (!c.refused) {
            EXPECT_EQ(service.rows("user_settings", ana.userID).at(0)["history_sync_enabled"], c.enabled) << i;
        }
        EXPECT_EQ(account->historySyncError(), std::nullopt) << i;
    }
}

TEST_F(AccountHistorySyncTest, SchedulingWhileSignedOutOrSwitchedOffNeitherStartsNorCancelsAPass) {
    connect();
    dictate("Před přihlášením.");
    account->setHistorySync(true);
    advance(2);
    EXPECT_EQ(service.requestCount(), 0u);

    signIn();
    account->scheduleHistorySync(1.5);
    syncOn = false;
    account->scheduleHistorySync(0.2);
    advance(0.3);
    syncOn = true;
    EXPECT_TRUE(historyCalls().empty());
    advance(1.3);
    EXPECT_TRUE(settleUntil([&] { return pulled(); }));
}

}  // namespace
}  // namespace velmar
