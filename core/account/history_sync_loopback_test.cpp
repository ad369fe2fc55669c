/*
 * Runs SupabaseAccountClient with its URL session transport against a LoopbackAccountService, so
 * uploads, downloads and errors pass through real requests and replies. LoopbackHistory ties the
 * two together: a test signs a user in, sets the time the service stamps on writes, pushes records
 * and reads them back through the client or straight from the service's tables. Those stamps
 * decide the order of a download, so tests about paging set the service time before each push
 * whose place matters. Ids are random, and rows sharing one stamp come back in id order rather
 * than upload order, which is why such batches are compared as sets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "core/account/supabase_account_client.h"
#include "core/account/url_session_account_transport.h"
#include "platform/text/text.h"
#include "tests/support/loopback_account_history.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using std::chrono::system_clock;
using testsupport::LoopbackAccountService;

// 2026-12-27T10:15:30Z; the service's clock is moved by the tests.
const system_clock::time_point kStart = system_clock::time_point(std::chrono::seconds(1'798'366'530));

// The order of the members matters: the service's clock copies serviceTime, and both the history
// support and the client are built from the service.
struct LoopbackHistory {
    std::shared_ptr<std::atomic<system_clock::rep>> serviceTime =
        std::make_shared<std::atomic<system_clock::rep>>(kStart.time_since_epoch().count());
    // The clock reads the shared count at each call, so a later setServiceTime changes the stamps
    // of a service already running.
    LoopbackAccountService service{testsupport::LoopbackAccountServiceOptions{
        .now = [time = serviceTime] { return system_clock::time_point(system_clock::duration(time->load())); }}};
    testsupport::LoopbackAccountHistory history{service};
    // The client's own clock stays at kStart. Moving the service's time changes only what the
    // service stamps, not what the client takes for the present.
    SupabaseAccountClient client{SupabaseConfig{service.baseURL(), service.publishableKey()},
                                 std::make_shared<URLSessionAccountTransport>(), [] { return kStart; }};

    // Adds the user and issues the session directly on the service, so no sign-in request goes
    // through the client. The email must be new to this service, as each call adds a user.
    AuthSession signIn(const std::string& email) {
        const auto user = service.addUser(email);
        const auto issued = service.issueSession(user.id);
        return AuthSession{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    }
    // The service stamps the writes that follow with this time (microseconds, as its database).
    void setServiceTime(system_clock::time_point time) { serviceTime->store(time.time_since_epoch().count()); }
};

// Records differ in id, text and creation time, one millisecond apart. They carry neither a change
// time nor a deletion time, so they upload as live rows.
std::vector<HistoryRecord> dictations(std::size_t count, system_clock::time_point createdAt) {
    std::vector<HistoryRecord> records;
    for (std::size_t i = 0; i < count; ++i) {
        records.push_back(HistoryRecord{platform::Uuid::random(), "Věta " + std::to_string(i), "Mail", "success",
                                        "paste", 2, "mac-a", createdAt + std::chrono::milliseconds(i)});
    }
    return records;
}

// Keeps the order of the records: comparing two results checks the order as well, while putting
// them in a set checks membership only.
std::vector<std::string> idsOf(const std::vector<HistoryRecord>& records) {
    std::vector<std::string> ids;
    for (const HistoryRecord& record : records) ids.push_back(record.id.uuidString());
    return ids;
}

TEST(HistorySyncOverHttpTest, UploadsLiveRowsAndDeletionMarkersInOneBatchAndOnlyAClearingUploadRevivesAMarker) {
    LoopbackHistory account;
    const AuthSession jana = account.signIn("jana@example.test");
    std::vector<HistoryRecord> batch = dictations(2, kStart);
    // The marker is created and deleted at the same moment, nine seconds after kStart, which is
    // the 10:15:39 expected in the stored row below.
    HistoryRecord marker{platform::Uuid::random(), "·", std::nullopt, "success", std::nullopt, 0, std::nullopt,
                         kStart + std::chrono::seconds(9), std::nullopt, kStart + std::chrono::seconds(9)};
    batch.push_back(marker);

    account.client.pushHistory(jana, batch);
    const auto stored = account.service.rows("dictation_history", jana.userID);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(stored[0]["deleted_at"].is_null());
    EXPECT_EQ(stored[2]["deleted_at"], "2026-12-27T10:15:39.000Z");
    // Asked which of the dictations are deleted, the service names the marker alone.
    const auto markers = account.client.historyDeletionMarkers(jana, {batch[0].id, marker.id, batch[1].id});
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].id, marker.id);
    EXPECT_TRUE(markers[0].updatedAt.has_value());

    // The same dictation uploaded live again stays deleted; an upload that clears deletes revives it.
    HistoryRecord revived = marker;
    revived.text = "Zpátky";
    revived.deletedAt.reset();
    // The order of the two modes matters: "keep" has to meet a row that is still deleted, and
    // "clear" then revives that same row. The other way round, "keep" would find nothing to
    // preserve.
    for (const auto deletes : {SupabaseAccountClient::HistoryDeletes::keep, SupabaseAccountClient::HistoryDeletes::clear}) {
        const bool clears = deletes == SupabaseAccountClient::HistoryDeletes::clear;
        SCOPED_TRACE(clears ? "clear" : "keep");
        account.client.pushHistory(jana, {revived}, {}, deletes);
        const auto pulled = account.client.pullHistory(jana, std::nullopt);
        // Still three rows: uploading a known id rewrites its row instead of adding one, and a
        // deleted row is downloaded along with the live ones.
        ASSERT_EQ(pulled.size(), 3u);
        const auto found = std::find_if(pulled.begin(), pulled.end(), [&](const auto& r) { return r.id == marker.id; });
        ASSERT_NE(found, pulled.end());
        EXPECT_EQ(found->deletedAt.has_value(), !clears);
        EXPECT_EQ(account.client.historyDeletionMarkers(jana, {marker.id}).size(), clears ? 0u : 1u);
    }

    // An empty batch returns without sending anything, so the request count must not move.
    const std::size_t before = account.service.requestCount();
    account.client.pushHistory(jana, {});
    EXPECT_EQ(account.service.requestCount(), before);
}

// 650 changes in three batches the service stamps at three times: the pages end inside the
// second and the third batch, and every change is read once, oldest first.
TEST(HistorySyncOverHttpTest, PullsEveryChangeAfterTheMarkPageByPage) {
    LoopbackHistory account;
    const AuthSession jana = account.signIn("jana@example.test");
    const AuthSession petr = account.signIn("petr@example.test");
    std::vector<std::vector<HistoryRecord>> batches = {dictations(250, kStart), dictations(250, kStart),
                                                       dictations(150, kStart)};
    for (std::size_t i = 0; i < batches.size(); ++i) {
        // The stamps fall at 0, 1 and 2 minutes after kStart, each plus 123456 microseconds. The
        // part below a millisecond makes the cursor carry the service's full precision from page
        // to page.
        account.setServiceTime(kStart + std::chrono::minutes(i) + std::chrono::microseconds(123'456));
        account.client.pushHistory(jana, batches[i]);
    }
    // Written at the same service time as jana's third batch. If a download took in another user's
    // rows, these five would break the counts below.
    account.client.pushHistory(petr, dictations(5, kStart));

    // With pages of 300 rows, the 650 rows from batch 0 on take three requests (300, 300, 50), the
    // 400 from batch 1 on take two (300, 100), and the 150 of batch 2 take one.
    struct Case {
        std::optional<system_clock::time_point> since;
        std::size_t firstBatch;
        std::size_t pages;
    };
    // A mark between two batches takes the later ones only.
    const std::vector<Case> cases = {{std::nullopt, 0, 3},
                                     {kStart + std::chrono::seconds(30), 1, 2},
                                     {kStart + std::chrono::seconds(90), 2, 1}};
    for (const Case& c : cases) {
        // The service's log also holds the pushes and the requests of earlier cases, so the pages
        // are counted as a difference.
        const std::size_t sentBefore = account.service.requestsTo("/rest/v1/dictation_history").size();
        const auto pulled = account.client.pullHistory(jana, c.since);
        std::size_t expectedCount = 0;
        std::vector<std::set<std::string>> expectedIDs;
        for (std::size_t i = c.firstBatch; i < batches.size(); ++i) {
            expectedCount += batches[i].size();
            const auto ids = idsOf(batches[i]);
            expectedIDs.emplace_back(ids.begin(), ids.end());
        }
        // Has to be an ASSERT: the slices below step through `pulled` by the expected sizes and
        // would run past its end if it were shorter.
        ASSERT_EQ(pulled.size(), expectedCount);
        // Oldest change first, batch by batch, no row twice.
        std::size_t offset = 0;
        for (const auto& ids : expectedIDs) {
            // The slice is as long as the batch, so a repeated row would leave its set one id
            // short and fail the comparison.
            const auto got = idsOf({pulled.begin() + offset, pulled.begin() + offset + ids.size()});
            EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), ids);
            offset += ids.size();
        }
        EXPECT_EQ(account.service.requestsTo("/rest/v1/dictation_history").size() - sentBefore, c.pages);
    }
}

// Read a page at a time, the download can be resumed from the cursor after any page, and a
// download resumed after the second page reads exactly the rest.
TEST(HistorySyncOverHttpTest, APagedDownloadResumesAfterItsLastRow) {
    LoopbackHistory account;
    const AuthSession jana = account.signIn("jana@example.test");
    std::vector<std::vector<HistoryRecord>> batches = {dictations(250, kStart), dictations(250, kStart),
                                                       dictations(150, kStart)};
    for (std::size_t i = 0; i < batches.size(); ++i) {
        account.setServiceTime(kStart + std::chrono::minutes(i) + std::chrono::microseconds(123'456));
        account.client.pushHistory(jana, batches[i]);
    }

    HistoryDownload download;
    std::vector<std::vector<HistoryRecord>> pages;
    std::vector<HistoryPullCursor> cursors;
    while (!download.finished()) {
        pages.push_back(account.client.pullHistoryPage(jana, download));
        // The cursor is present after each page here because each holds rows; value() would throw
        // after an empty first page.
        cursors.push_back(download.after().value());
    }
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].size(), 300u);
    EXPECT_EQ(pages[1].size(), 300u);
    EXPECT_EQ(pages[2].size(), 50u);
    // The cursor keeps the id as the service wrote it, in lower case, so the record's own text is
    // lowered before the two are compared.
    EXPECT_EQ(cursors[1].id, platform::text::lowercased(pages[1].back().id.uuidString()));
    // Asking again on a finished download gives an empty page.
    EXPECT_TRUE(account.client.pullHistoryPage(jana, download).empty());

    // The cursor alone is enough to go on: the new download knows nothing of the first one. It
    // starts after row 600, so its single page holds the last 50 rows and, being short of 300,
    // finishes it.
    HistoryDownload resumed(cursors[1]);
    const auto rest = account.client.pullHistoryPage(jana, resumed);
    EXPECT_EQ(idsOf(rest), idsOf(pages[2]));
    EXPECT_TRUE(resumed.finished());
}

// 400 dictations uploaded at once share one change time. Between the first page and the second,
// rows of both pages are rewritten: they come again with their new time, and no other row is
// pushed out of the download (as an offset into the batch would push one).
TEST(HistorySyncOverHttpTest, ARowRewrittenBetweenPagesPushesNoOtherRowOut) {
    LoopbackHistory account;
    const AuthSession jana = account.signIn("jana@example.test");
    account.setServiceTime(kStart + std::chrono::microseconds(250'123));
    std::vector<HistoryRecord> batch = dictations(400, kStart);
    account.client.pushHistory(jana, batch);

    HistoryDownload download;
    std::vector<HistoryRecord> pulled = account.client.pullHistoryPage(jana, download);
    ASSERT_EQ(pulled.size(), 300u);
    // The first row of the page already read; the cursor stands well past it.
    HistoryRecord readBefore = pulled.front();
    readBefore.text = "Přepsáno na prvním počítači";
    readBefore.updatedAt.reset();
    // Picks one of the 100 dictations the first page did not hold. Which ones those are depends on
    // the random ids, so it has to be searched for.
    const auto notYetRead = std::find_if(batch.begin(), batch.end(), [&](const HistoryRecord& record) {
        return std::none_of(pulled.begin(), pulled.end(), [&](const auto& seen) { return seen.id == record.id; });
    });
    ASSERT_NE(notYetRead, batch.end());
    HistoryRecord later = *notYetRead;
    later.text = "Přepsáno později";
    // The later stamp moves both rewritten rows behind the cursor and behind the 99 untouched rows
    // still to be read.
    account.setServiceTime(kStart + std::chrono::seconds(5));
    account.client.pushHistory(jana, {readBefore, later});

    while (!download.finished()) {
        const auto page = account.client.pullHistoryPage(jana, download);
        pulled.insert(pulled.end(), page.begin(), page.end());
    }
    std::map<platform::Uuid, std::string> latest;
    // Pages are appended in reading order, so for a dictation read twice the later text replaces
    // the earlier one.
    for (const HistoryRecord& record : pulled) latest[record.id] = record.text;
    EXPECT_EQ(latest.size(), 400u);
    EXPECT_EQ(latest[readBefore.id], "Přepsáno na prvním počítači");
    EXPECT_EQ(latest[later.id], "Přepsáno později");
    // The row read on the first page comes once more; the other comes once, rewritten.
    EXPECT_EQ(pulled.size(), 401u);
}

// Rows that the service never stamped come first and are paged by their ids.
TEST(HistorySyncOverHttpTest, PagesThroughRowsWithoutAChangeTime) {
    LoopbackHistory account;
    const AuthSession jana = account.signIn("jana@example.test");
    std::set<std::string> ids;
    // 310 rows are more than one page of 300, so the page break falls among rows that have no
    // change time and only the id can say where to go on. Seeding them directly leaves
    // "updated_at" out; a push through the client would have them stamped.
    for (int i = 0; i < 310; ++i) {
        const std::string id = platform::Uuid::random().uuidString();
        ids.insert(id);
        account.service.seedRow("dictation_history", jana.userID,
                                {{"id", id}, {"text", "a"}, {"outcome", "success"}, {"word_count", 1},
                                 {"created_at", "2026-12-01T09:00:00Z"}});
    }
    account.client.pushHistory(jana, dictations(1, kStart));

    const auto pulled = account.client.pullHistory(jana, std::nullopt);
    ASSERT_EQ(pulled.size(), 311u);
    const auto got = idsOf(pulled);
    // The one stamped row must come after all 310 unstamped ones, so the first 310 places hold
    // exactly the seeded ids.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 310), ids);
    EXPECT_TRUE(pulled.back().updatedAt.has_value());
}

TEST(HistorySyncOverHttpTest, ClearsOnlyTheUsersHistoryAndStoresTheSwitch) {
    LoopbackHistory account;
    const AuthSession jana = account.signIn("jana@example.test");
    const AuthSession petr = account.signIn("petr@example.test");
    account.client.pushHistory(jana, dictations(3, kStart));
    account.client.pushHistory(petr, dictations(2, kStart));

    account.client.clearHistory(jana);
    EXPECT_EQ(account.history.clearCount(jana.userID), 1);
    // The call sends an empty object: the body does not name the user whose history is cleared.
    EXPECT_EQ(account.service.requestsTo("/rest/v1/rpc/clear_my_history").at(0).body, "{}");
    // The download is empty, not a list of deletion markers: clearing leaves no rows behind for
    // this user.
    EXPECT_TRUE(account.client.pullHistory(jana, std::nullopt).empty());
    EXPECT_EQ(account.service.rows("dictation_history", petr.userID).size(), 2u);

    // Both values are written in turn, so the second pass shows that an existing setting is
    // overwritten.
    for (const bool enabled : {false, true}) {
        account.client.setHistorySync(jana, enabled);
        EXPECT_EQ(account.service.rows("user_settings", jana.userID).at(0)["history_sync_enabled"], enabled);
    }
    // The other user's settings row exists, but the switch in it is either missing or null;
    // value() gives null in both cases.
    EXPECT_EQ(account.service.rows("user_settings", petr.userID).at(0).value("history_sync_enabled", nlohmann::json()),
              nlohmann::json());
}

TEST(HistorySyncOverHttpTest, ReportsAnEndedSessionAndAnUnreadableReply) {
    LoopbackHistory account;
    const AuthSession jana = account.signIn("jana@example.test");
    // A reply with status 200 whose row has a number for an id: the JSON error reaches the caller
    // as it is, not turned into an account error.
    account.service.failNextRaw("/rest/v1/dictation_history", 200, "[{\"id\":1}]");
    EXPECT_THROW(account.client.pullHistory(jana, std::nullopt), nlohmann::json::exception);

    account.service.endSessions(jana.userID);
    // The push needs a record in it, since an empty batch sends nothing and could not notice that
    // the session has ended.
    const std::vector<std::function<void()>> calls = {
        [&] { account.client.pushHistory(jana, dictations(1, kStart)); },
        [&] { account.client.pullHistory(jana, std::nullopt); },
        [&] { account.client.clearHistory(jana); },
        [&] { account.client.setHistorySync(jana, true); },
    };
    // All four calls must report the ended session with the same message; the index tells which
    // one did not.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto error = testsupport::tavrinErrorOf(calls[i]);
        EXPECT_EQ(error, TavrinError::message("Přihlášení vypršelo. Přihlaste se znovu.")) << i;
    }
}

}  // namespace
}  // namespace velmar
