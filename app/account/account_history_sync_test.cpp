#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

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

// The real transport, keeping the text of every history row it downloaded (the latest one seen).
class DownloadTap final : public AccountTransport {
public:
    std::pair<std::string, int> send(const platform::HttpRequest& request, std::stop_token stop) const override {
        auto reply = real_.send(request, stop);
        if (request.method == "GET" && request.url.find("/rest/v1/dictation_history") != std::string::npos &&
            reply.second == 200) {
            std::lock_guard lock(mutex_);
            for (const auto& row : nlohmann::json::parse(reply.first)) {
                downloaded_[row.at("id").get<std::string>()] = row.at("text").get<std::string>();
            }
        }
        return reply;
    }
    std::map<std::string, std::string> downloaded() const {
        std::lock_guard lock(mutex_);
        return downloaded_;
    }

private:
    URLSessionAccountTransport real_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::string> downloaded_;
};

class AccountHistorySyncTest : public AccountControllerHarness {
protected:
    AccountHistorySyncTest() { history.setCloudKeepsEntries(true); }

    void connect(std::shared_ptr<const AccountTransport> transport = nullptr) {
        account = makeController(configured(), defaults, secrets, std::move(transport));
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

    // The history requests since the mark, in order: "clear", "check" (which of the entries to
    // upload the service holds as deleted, asked again after the upload), "push <rows>", and "pull" with the
    // change-time filter ("*" for none) or, after a row read, "pull after <its key filter>".
    Calls historyCalls() const {
        Calls calls;
        const auto all = service.requests();
        for (std::size_t i = mark; i < all.size(); ++i) {
            const auto& request = all[i];
            if (request.path == "/rest/v1/rpc/clear_my_history") {
                calls.push_back("clear");
            } else if (request.path == "/rest/v1/dictation_history" && request.method == "POST") {
                calls.push_back("push " + std::to_string(request.jsonBody().size()));
            } else if (request.path == "/rest/v1/dictation_history" && request.method == "GET" &&
                       request.queryValue("deleted_at")) {
                calls.push_back("check");
            } else if (request.path == "/rest/v1/dictation_history" && request.method == "GET") {
                const auto after = request.queryValue("or");
                calls.push_back(after ? "pull after " + *after : "pull " + request.queryValue("updated_at").value_or("*"));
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

    // The program quits and starts again: a new controller over the same defaults connects to the
    // history before the history has read its file, as at a launch, and signs in again.
    void restart() {
        account.reset();
        const std::optional<std::string> stored = testsupport::readFile(history.file());
        ASSERT_TRUE(stored);
        history.setPersistent(false);
        connect();
        testsupport::writeFile(history.file(), *stored);
        history.setPersistent(true);
        signIn();
    }

    std::vector<nlohmann::json> cloudRows() const { return service.rows("dictation_history", ana.userID); }
    std::optional<nlohmann::json> cloudRow(const platform::Uuid& id) const {
        for (const auto& row : cloudRows()) {
            if (row["id"] == platform::text::lowercased(id.uuidString())) return row;
        }
        return std::nullopt;
    }
    std::optional<HistoryPullCursor> cursor() const {
        const auto kept = defaults.value(AccountController::historyLastPullKey);
        return kept ? HistoryPullCursor::fromJson(*kept) : std::nullopt;
    }
    // The key of a row the service stamped at `stamp`, as the cursor keeps it.
    static HistoryPullCursor keyOf(Date stamp, const platform::Uuid& id) {
        return {testsupport::serviceTimestamp(stamp), platform::text::lowercased(id.uuidString())};
    }
    // The pull of the rows after that key.
    static std::string pullAfter(const HistoryPullCursor& key) {
        const std::string at = "\"" + key.updatedAt.value() + "\"";
        return "pull after (updated_at.gt." + at + ",and(updated_at.eq." + at + ",id.gt.\"" + key.id + "\"))";
    }
    // The ids of a batch in the order the service pages it.
    static std::vector<platform::Uuid> inKeyOrder(const std::vector<HistoryRecord>& records) {
        std::vector<platform::Uuid> ids;
        for (const HistoryRecord& record : records) ids.push_back(record.id);
        std::sort(ids.begin(), ids.end(), [](const platform::Uuid& a, const platform::Uuid& b) {
            return platform::text::lowercased(a.uuidString()) < platform::text::lowercased(b.uuidString());
        });
        return ids;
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
    EXPECT_EQ(historyCalls(), (Calls{"check", "push 3", "check", "pull *"}));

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
        EXPECT_TRUE(row->value("deleted_at", nlohmann::json()).is_null());
        EXPECT_FALSE(row->contains("application_bundle_id"));
    }
    EXPECT_EQ(account->historySyncError(), std::nullopt);
}

TEST_F(AccountHistorySyncTest, TheClearGoesFirstThenTheDeletionsThenTheUploadsThenTheDownload) {
    signIn();
    dictate("Už v cloudu.");
    runPass();
    ASSERT_EQ(cloudRows().size(), 1u);
    const std::optional<HistoryPullCursor> before = cursor();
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

    EXPECT_EQ(historyCalls(), (Calls{"clear", "push 2", "check", "push 1", "check", pullAfter(*before)}));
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
    EXPECT_TRUE(cloudRow(kept)->value("deleted_at", nlohmann::json()).is_null());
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
    EXPECT_EQ(historyCalls(), (Calls{"clear", "check", "push 1", "check", "pull *"}));
    EXPECT_EQ(account->historySyncError(), std::nullopt);
    EXPECT_FALSE(history.clearRequested());
}

// Each dictation not yet uploaded keeps its edit stamp (with a digest of its text) beside the sync
// state; a dictation that goes (deleted, cleared, the history switched off) takes its stamp
// along, signed in or not.
TEST_F(AccountHistorySyncTest, TheEditStampsOfRemovedDictationsGoWithThem) {
    connect();
    const auto stamped = [&] {
        std::set<std::string> ids;
        if (const auto stored = defaults.value("historyEditTimes")) {
            for (const auto& [id, stamp] : stored->items()) ids.insert(id);
        }
        return ids;
    };
    const auto id = [&](std::size_t index) { return history.entries()[index].id.uuidString(); };
    struct Case {
        std::string name;
        std::function<void()> remove;
        std::size_t left;
    };
    const std::vector<Case> cases = {
        {"deleting one", [&] { history.deleteEntry(history.entries()[0].id); }, 1},
        {"clearing", [&] { history.clear(); }, 0},
        {"switching the history off", [&] { history.setPersistent(false); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history.setPersistent(true);
        dictate("Krátká věta.");
        dictate("Druhá věta.");
        ASSERT_EQ(stamped(), (std::set<std::string>{id(0), id(1)}));
        const std::string kept = id(1);
        c.remove();
        if (c.left == 0) {
            EXPECT_FALSE(defaults.value("historyEditTimes")) << "a stamp outlived its dictation";
        } else {
            EXPECT_EQ(stamped(), std::set<std::string>{kept});
        }
        history.clear();
    }
}

// A clear is owed only to the account signed in when it was made. Ana dictates on two computers;
// this one is tried before its first sign-in or used after a sign-out, and another user signs in
// on it: a clear made with no account, or for another account, empties this computer alone and
// never reaches the service; a clear made for Ana waits for Ana.
class AccountHistoryClearOwnerTest : public AccountHistorySyncTest {
protected:
    AuthSession signInAs(const AuthSession& session) {
        registerThisMac(session);
        storeSession(session);
        account->restoreSession();
        settleAccountLoad();
        return session;
    }
    void signOutHere() {
        account->signOut();
        settle();
    }
    std::size_t rowsOf(const AuthSession& session) const {
        std::size_t living = 0;
        for (const auto& row : service.rows("dictation_history", session.userID)) {
            if (row.value("deleted_at", nlohmann::json()).is_null()) ++living;
        }
        return living;
    }
    bool held(const platform::Uuid& id) const {
        return std::any_of(history.entries().begin(), history.entries().end(),
                           [&](const HistoryEntry& entry) { return entry.id == id; });
    }
    int serial = 0;
};

TEST_F(AccountHistoryClearOwnerTest, AClearBeforeTheFirstSignInStaysOnThisComputer) {
    connect();
    dictate("Zkouška před přihlášením.");
    history.clear();
    ASSERT_TRUE(history.clearRequested());

    ana = sessionFor("ana@example.cz");
    const std::vector<HistoryRecord> otherComputer = dictations(2, serial);
    uploadElsewhere(otherComputer);
    signInAs(ana);
    mark = 0;
    runPass();

    EXPECT_EQ(cloud.clearCount(ana.userID), 0) << "the clear of no account reached Ana's history";
    const Calls calls = historyCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "clear"), 0);
    EXPECT_EQ(rowsOf(ana), 2u);
    for (const HistoryRecord& record : otherComputer) EXPECT_TRUE(held(record.id)) << record.text;
    EXPECT_FALSE(history.clearRequested()) << "nothing is owed to anyone";
}

TEST_F(AccountHistoryClearOwnerTest, AClearForOneAccountNeverReachesAnotherAndWaitsForItsOwn) {
    signIn();
    const std::vector<HistoryRecord> anasOther = dictations(1, serial);
    uploadElsewhere(anasOther);
    syncOn = false;  // not sent before she signs out
    dictate("Anin diktát.");
    history.clear();
    signOutHere();

    const AuthSession petr = sessionFor("petr@example.cz");
    const std::vector<HistoryRecord> petrsOther = dictations(2, serial);
    elsewhere.pushHistory(petr, petrsOther);
    syncOn = true;
    signInAs(petr);
    mark = service.requestCount();
    runPass();
    EXPECT_EQ(cloud.clearCount(petr.userID), 0) << "Ana's clear wiped Petr's history";
    EXPECT_EQ(rowsOf(petr), 2u);
    for (const HistoryRecord& record : petrsOther) EXPECT_TRUE(held(record.id));
    EXPECT_TRUE(history.clearRequested()) << "still Ana's";

    // Made while signed out after Petr's session: for nobody, and Ana's stays.
    signOutHere();
    history.clear();
    // Her sign-out ended her session on the service: she signs in anew.
    const auto issued = service.issueSession(ana.userID);
    ana = AuthSession{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    mark = service.requestCount();
    signInAs(ana);
    runPass();
    EXPECT_EQ(cloud.clearCount(ana.userID), 1);
    EXPECT_EQ(cloud.clearCount(petr.userID), 0);
    const Calls calls = historyCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "clear"), 1) << "sent once, at her first pass";
    EXPECT_FALSE(history.clearRequested());
}

// An older version kept the flag alone: it counts as made for whoever is signed in now.
TEST_F(AccountHistoryClearOwnerTest, AnOlderFlagWithoutItsAccountCountsForTheAccountSignedInNow) {
    defaults.setValue("historyClearRequested", true);
    signIn();
    mark = 0;
    runPass();
    EXPECT_EQ(cloud.clearCount(ana.userID), 1);
    EXPECT_FALSE(history.clearRequested());
    EXPECT_FALSE(defaults.value("historyClearRequestedAccount"));
}

// 650 changes in three batches that the service stamped a minute apart: pages end inside the
// second and the third batch. A download that fails on its third page keeps the two pages it
// read, and its cursor stands at the last row read, so the next pass reads the rest of the third
// batch.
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
    std::vector<std::optional<HistoryPullCursor>> cursorAtMerge;
    QObject::connect(&history, &HistoryStore::entriesChanged, [&] { cursorAtMerge.push_back(cursor()); });

    mark = service.requestCount();
    account->scheduleHistorySync(0.2);
    advance(0.2);
    ASSERT_TRUE(settleUntil([&] { return account->historySyncError().has_value(); }));
    const HistoryPullCursor afterFirst = keyOf(stamps[1], inKeyOrder(batches[1])[49]);
    const HistoryPullCursor afterSecond = keyOf(stamps[2], inKeyOrder(batches[2])[99]);
    EXPECT_EQ(historyCalls(), (Calls{"pull *", pullAfter(afterFirst), pullAfter(afterSecond)}));
    ASSERT_EQ(cursorAtMerge.size(), 2u);
    EXPECT_EQ(cursorAtMerge[0], std::nullopt);
    EXPECT_EQ(cursorAtMerge[1], afterFirst);
    EXPECT_EQ(cursor(), afterSecond);
    EXPECT_EQ(history.entries().size(), HistoryStore::limit);

    // The broken row mended from the other Mac; the next pass starts after the last row read.
    clock.advance(std::chrono::minutes(1));
    HistoryRecord mended = dictations(1, serial)[0];
    mended.id = broken;
    const Date mendedAt = clock.wallNow();
    uploadElsewhere({mended});
    mark = service.requestCount();
    runPass();
    EXPECT_EQ(historyCalls(), (Calls{pullAfter(afterSecond)}));
    EXPECT_EQ(cursor(), keyOf(mendedAt, broken));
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
    defaults.setValue(AccountController::historyLastPullKey,
                      keyOf(start + std::chrono::hours(24), platform::Uuid::random()).toJson());

    mark = service.requestCount();
    runPass();
    EXPECT_EQ(historyCalls(), (Calls{"pull *"}));
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].id, remote.id);
    EXPECT_EQ(cursor(), keyOf(stamped, remote.id));

    clock.advance(std::chrono::minutes(5));
    mark = service.requestCount();
    runPass();
    EXPECT_EQ(historyCalls(), (Calls{pullAfter(keyOf(stamped, remote.id))}));
    EXPECT_EQ(cursor(), keyOf(stamped, remote.id));
}

// A mark that an older version kept, a date alone, is read as "changed at that time or later": a
// row stamped at the very time comes again instead of going missing, and the cursor then takes
// the new form.
TEST_F(AccountHistorySyncTest, ADateOnlyMarkFromBeforeLosesNoRowStampedAtItsTime) {
    signIn();
    dictate("Už tady.");
    runPass();
    int serial = 0;
    clock.advance(std::chrono::minutes(1) + std::chrono::microseconds(250'400));
    const Date stamped = clock.wallNow();
    const std::vector<HistoryRecord> remote = dictations(2, serial);
    uploadElsewhere(remote);
    platform::setDateValue(defaults, AccountController::historyLastPullKey, stamped);

    mark = service.requestCount();
    runPass();
    EXPECT_EQ(historyCalls(), (Calls{"pull gte." + historyTimestamp(stamped - std::chrono::milliseconds(1))}));
    std::set<platform::Uuid> local;
    for (const HistoryEntry& entry : history.entries()) local.insert(entry.id);
    for (const HistoryRecord& record : remote) EXPECT_TRUE(local.count(record.id)) << record.text;
    EXPECT_EQ(cursor(), keyOf(stamped, inKeyOrder(remote).back()));
}

// 400 dictations uploaded at once from another Mac share one change time. While the first page
// is on its way, that Mac rewrites a row of it: the second page starts after the first page's last
// key, so the rewritten row comes again and no other row is pushed out of the download.
TEST_F(AccountHistorySyncTest, FourHundredDictationsOfOneUploadAllArriveWhenOneIsRewrittenBetweenPages) {
    const auto tap = std::make_shared<DownloadTap>();
    connect(tap);
    signIn();
    int serial = 0;
    clock.advance(std::chrono::minutes(1));
    const Date stamped = clock.wallNow();
    const std::vector<HistoryRecord> batch = dictations(400, serial);
    uploadElsewhere(batch);
    const std::vector<platform::Uuid> order = inKeyOrder(batch);

    const auto firstPage = service.holdNext("/rest/v1/dictation_history", "GET");
    mark = service.requestCount();
    account->scheduleHistorySync(0.2);
    advance(0.2);
    ASSERT_TRUE(firstPage->waitUntilArrived());
    clock.advance(std::chrono::minutes(1));
    const Date rewrittenAt = clock.wallNow();
    HistoryRecord rewritten = *std::find_if(batch.begin(), batch.end(), [&](const auto& r) { return r.id == order[0]; });
    rewritten.text = "Opraveno na druhém počítači.";
    uploadElsewhere({rewritten});
    firstPage->release();
    ASSERT_TRUE(settleUntil([&] { return cursor() == keyOf(rewrittenAt, order[0]); }));
    settle();

    // The other Mac's upload comes between the two pages.
    EXPECT_EQ(historyCalls(), (Calls{"pull *", "push 1", pullAfter(keyOf(stamped, order[299]))}));
    const auto downloaded = tap->downloaded();
    EXPECT_EQ(downloaded.size(), 400u);
    for (const HistoryRecord& record : batch) {
        EXPECT_TRUE(downloaded.count(platform::text::lowercased(record.id.uuidString()))) << record.text;
    }
    EXPECT_EQ(downloaded.at(platform::text::lowercased(order[0].uuidString())), "Opraveno na druhém počítači.");
    EXPECT_EQ(account->historySyncError(), std::nullopt);
}

// A pass of Ana's held at the network (its download, or its upload) while she signs out, the
// sign-out's call to the service fails (her tokens stay good) and Petr signs in. Petr's pass waits
// for the old one; once released, the old pass sends nothing more and writes nothing of Ana's
// account (none of her rows merged, no cursor, no error); only what its finished upload did is
// recorded, so Petr's pass does not send Ana's dictation to his account. Petr's passes then run as
// they should.
class AccountHistoryFenceTest : public AccountHistorySyncTest {
protected:
    void passHeldAcrossAnotherSignIn(const std::string& method) {
        signIn();
        int serial = 0;
        const HistoryRecord anas = dictations(1, serial)[0];
        uploadElsewhere({anas});
        if (method == "POST") dictate("Diktováno za Anu.");

        const auto held = service.holdNext("/rest/v1/dictation_history", method);
        account->scheduleHistorySync(0.2);
        advance(0.2);
        ASSERT_TRUE(held->waitUntilArrived());

        service.failNext("/auth/v1/logout", 503, {{"message", "nedostupné"}});
        account->signOut();
        settle();
        const AuthSession petr = sessionFor("petr@example.cz");
        clock.advance(std::chrono::seconds(3));
        const HistoryRecord petrsRecord = dictations(1, serial)[0];
        elsewhere.pushHistory(petr, {petrsRecord});
        const HistoryPullCursor petrsCursor = keyOf(clock.wallNow(), petrsRecord.id);
        registerThisMac(petr);
        storeSession(petr);
        account->restoreSession();
        settleAccountLoad();
        ASSERT_EQ(account->session()->userID, petr.userID);
        EXPECT_EQ(cursor(), std::nullopt) << "Petr's pass waits for Ana's";

        const std::size_t before = service.requestCount();
        held->release();
        ASSERT_TRUE(settleUntil([&] { return cursor().has_value(); }));
        settle(std::chrono::milliseconds(200));
        std::size_t anasAfterRelease = 0;
        const auto all = service.requests();
        for (std::size_t i = before; i < all.size(); ++i) {
            if (all[i].headers.get("Authorization") == "Bearer " + ana.accessToken) ++anasAfterRelease;
        }
        EXPECT_EQ(anasAfterRelease, 0u);
        EXPECT_EQ(cursor(), petrsCursor);
        for (const HistoryEntry& entry : history.entries()) {
            EXPECT_NE(entry.id, anas.id);
            EXPECT_TRUE(entry.synced) << entry.text;
        }
        EXPECT_EQ(service.rows("dictation_history", petr.userID).size(), 1u);
        EXPECT_EQ(account->historySyncError(), std::nullopt);

        // Petr's next pass reads on from his own cursor.
        clock.advance(std::chrono::minutes(1));
        const HistoryRecord petrsNext = dictations(1, serial)[0];
        elsewhere.pushHistory(petr, {petrsNext});
        const Date nextStamp = clock.wallNow();
        mark = service.requestCount();
        runPass();
        EXPECT_EQ(historyCalls(), (Calls{pullAfter(petrsCursor)}));
        EXPECT_EQ(cursor(), keyOf(nextStamp, petrsNext.id));
        EXPECT_TRUE(std::any_of(history.entries().begin(), history.entries().end(),
                                [&](const HistoryEntry& entry) { return entry.id == petrsNext.id; }));
    }
};

TEST_F(AccountHistoryFenceTest, APassHeldAtItsDownloadWritesNothingOnceAnotherUserSignedIn) {
    passHeldAcrossAnotherSignIn("GET");
}

TEST_F(AccountHistoryFenceTest, APassHeldAtItsUploadSendsAndWritesNothingMoreOnceAnotherUserSignedIn) {
    passHeldAcrossAnotherSignIn("POST");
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
    EXPECT_EQ(historyCalls(), (Calls{"check", "push 1", "check", "pull *"}));
    EXPECT_EQ((*cloudRow(id))["text"], "Původní text.");
    EXPECT_FALSE(history.entries()[0].synced);

    // The edit's own debounce uploads it.
    advance(AccountController::historyChangeDelay);
    ASSERT_TRUE(settleUntil([&] { return (*cloudRow(id))["text"] == "Opravený text."; }));
    settle();
    EXPECT_TRUE(history.entries()[0].synced);
}

// Another computer deletes a dictation this one edits before it pulls: the upload does not undo
// that delete unless the edit came after it, told in the service's clock.
TEST_F(AccountHistorySyncTest, AnUploadClearsAnotherComputersDeleteOnlyAfterALaterEdit) {
    struct Case {
        const char* name;
        bool editedAfterTheDelete;
        std::chrono::seconds serviceClockOffset;
        bool restartedBeforeItsSync = false;
        // Edited, restarted, deleted elsewhere, edited again: the second edit is the later one.
        bool editedAgainAfterARestart = false;
    };
    std::vector<Case> cases;
    for (const auto offset : {std::chrono::seconds(0), std::chrono::seconds(600), std::chrono::seconds(-600)}) {
        cases.push_back({"edited before the delete", false, offset});
        cases.push_back({"edited after the delete", true, offset});
        cases.push_back({"edited before the delete, restarted", false, offset, true});
        cases.push_back({"edited after the delete, restarted", true, offset, true});
        cases.push_back({"edited, restarted, deleted elsewhere, edited again", true, offset, false, true});
    }
    history.setPersistent(true);
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.serviceClockOffset.count()));
        setServiceClockOffset(c.serviceClockOffset);
        dictate("Původní text.");
        runPass();
        const platform::Uuid id = history.entries()[0].id;
        ASSERT_TRUE(history.entries()[0].synced);

        // Neither computer syncs meanwhile; each change comes 5 s after the one before.
        syncOn = false;
        const auto deleteElsewhere = [&] {
            const Date at = clock.wallNow();
            uploadElsewhere({HistoryRecord{id, "\u00B7", std::nullopt, "success", std::nullopt, 0, std::nullopt, at,
                                           std::nullopt, at}});
        };
        std::string edited = "Opravený text.";
        if (c.editedAgainAfterARestart) {
            history.updateText(id, edited);
            clock.advance(std::chrono::seconds(5));
            restart();
            clock.advance(std::chrono::seconds(5));
            deleteElsewhere();
            clock.advance(std::chrono::seconds(5));
            edited = "Opravený text, podruhé.";
            history.updateText(id, edited);
            clock.advance(std::chrono::seconds(5));
        } else {
            if (c.editedAfterTheDelete) {
                deleteElsewhere();
                clock.advance(std::chrono::seconds(5));
            }
            history.updateText(id, edited);
            clock.advance(std::chrono::seconds(5));
            if (!c.editedAfterTheDelete) {
                deleteElsewhere();
                clock.advance(std::chrono::seconds(5));
            }
        }
        if (c.restartedBeforeItsSync) restart();
        syncOn = true;
        mark = service.requestCount();
        runPass();

        const auto row = cloudRow(id);
        ASSERT_TRUE(row);
        const auto kept = std::find_if(history.entries().begin(), history.entries().end(),
                                       [&](const HistoryEntry& entry) { return entry.id == id; });
        if (c.editedAfterTheDelete) {
            EXPECT_TRUE(row->value("deleted_at", nlohmann::json()).is_null());
            EXPECT_EQ((*row)["text"], edited);
            ASSERT_NE(kept, history.entries().end());
            EXPECT_EQ(kept->text, edited);
            EXPECT_TRUE(kept->synced);
        } else {
            EXPECT_FALSE(row->value("deleted_at", nlohmann::json()).is_null());
            EXPECT_EQ((*row)["text"], "\u00B7");
            EXPECT_EQ(kept, history.entries().end());
        }
        EXPECT_EQ(account->historySyncError(), std::nullopt);
    }
}

// Runs `before` once, ahead of the first upload of history rows it sees after being armed.
class BeforeUpload final : public AccountTransport {
public:
    std::pair<std::string, int> send(const platform::HttpRequest& request, std::stop_token stop) const override {
        if (request.method == "POST" && request.url.find("/rest/v1/dictation_history") != std::string::npos) {
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex_);
                hook = std::exchange(before_, nullptr);
            }
            if (hook) hook();
        }
        return real_.send(request, stop);
    }
    void arm(std::function<void()> before) {
        std::lock_guard lock(mutex_);
        before_ = std::move(before);
    }

private:
    URLSessionAccountTransport real_;
    mutable std::mutex mutex_;
    mutable std::function<void()> before_;
};

// Another computer's delete lands after this one asked for deletion markers and before its upload:
// the row stays deleted and keeps no text of the user's.
TEST_F(AccountHistorySyncTest, ADeleteBetweenTheCheckAndTheUploadLeavesNoTextOnTheService) {
    const auto transport = std::make_shared<BeforeUpload>();
    connect(transport);
    signIn();
    dictate("Tajná věta.");
    dictate("Jiná věta.");
    runPass();
    const platform::Uuid deleted = history.entries()[1].id;
    const platform::Uuid other = history.entries()[0].id;
    history.updateText(deleted, "Tajná věta, opravená.");
    history.updateText(other, "Jiná věta, opravená.");
    clock.advance(std::chrono::seconds(5));
    transport->arm([&] {
        const Date at = clock.wallNow();
        uploadElsewhere({HistoryRecord{deleted, "\u00B7", std::nullopt, "success", std::nullopt, 0, std::nullopt, at,
                                       std::nullopt, at}});
    });
    mark = service.requestCount();
    runPass();

    // The other computer's marker is the first "push 1"; the second is the marker sent again.
    const Calls calls = historyCalls();
    ASSERT_EQ(calls.size(), 6u) << ::testing::PrintToString(calls);
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 5), (Calls{"check", "push 1", "push 2", "check", "push 1"}));
    const auto row = cloudRow(deleted);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->value("deleted_at", nlohmann::json()).is_null());
    EXPECT_EQ((*row)["text"], "\u00B7");
    EXPECT_EQ((*cloudRow(other))["text"], "Jiná věta, opravená.");
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].id, other);
    EXPECT_TRUE(history.entries()[0].synced);
    EXPECT_EQ(account->historySyncError(), std::nullopt);
}

// A dictation edited here after another computer deleted it comes back, unless it is deleted
// again while this computer uploads it: that later delete wins and leaves no text on the service.
TEST_F(AccountHistorySyncTest, ARevivedDictationDeletedAgainDuringItsUploadStaysDeleted) {
    struct Case {
        std::string name;
        bool deletedAgain;
        Calls calls;  // before the download
    };
    const Case cases[] = {
        {"nobody deletes it meanwhile", false, {"check", "push 1", "check", "push 1"}},
        // The other computer's marker is the second "push 1", the last one the marker sent again.
        {"deleted again before the upload", true, {"check", "push 1", "push 1", "check", "push 1"}},
    };
    const auto transport = std::make_shared<BeforeUpload>();
    connect(transport);
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dictate("Tajná věta.");
        runPass();
        const platform::Uuid id = history.entries()[0].id;
        const auto deleteElsewhere = [&] {
            const Date at = clock.wallNow();
            uploadElsewhere({HistoryRecord{id, "\u00B7", std::nullopt, "success", std::nullopt, 0, std::nullopt, at,
                                           std::nullopt, at}});
        };
        syncOn = false;
        deleteElsewhere();
        clock.advance(std::chrono::seconds(5));
        history.updateText(id, "Tajná věta, opravená.");
        clock.advance(std::chrono::seconds(5));
        syncOn = true;
        if (c.deletedAgain) transport->arm(deleteElsewhere);
        mark = service.requestCount();
        runPass();

        const Calls calls = historyCalls();
        ASSERT_GE(calls.size(), c.calls.size()) << ::testing::PrintToString(calls);
        EXPECT_EQ(Calls(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(c.calls.size())), c.calls)
            << ::testing::PrintToString(calls);
        const auto row = cloudRow(id);
        ASSERT_TRUE(row);
        const bool kept = std::any_of(history.entries().begin(), history.entries().end(),
                                      [&](const HistoryEntry& entry) { return entry.id == id; });
        if (c.deletedAgain) {
            EXPECT_FALSE(row->value("deleted_at", nlohmann::json()).is_null());
            EXPECT_EQ((*row)["text"], "\u00B7");
            EXPECT_FALSE(kept);
        } else {
            EXPECT_TRUE(row->value("deleted_at", nlohmann::json()).is_null());
            EXPECT_EQ((*row)["text"], "Tajná věta, opravená.");
            EXPECT_TRUE(kept);
            EXPECT_TRUE(history.unsyncedEntries().empty());
        }
        EXPECT_EQ(account->historySyncError(), std::nullopt);
    }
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
