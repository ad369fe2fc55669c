/*
 * Runs the usage calls of a real client against a loopback account service and checks both sides:
 * the request that went out and the value that came back. Each test that needs the service builds
 * its own account, signs users in and makes its calls in an order that often matters, because
 * later expectations build on totals left by earlier ones. Request bodies are compared as exact
 * text, which is stable because nlohmann::json writes object keys in alphabetical order. The
 * static decoders are also called directly with broken replies.
 */
#include "core/account/usage_reports.h"

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>

#include "core/account/supabase_account_client.h"
#include "tests/support/loopback_account_client.h"
#include "tests/support/loopback_account_usage.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using std::chrono::system_clock;
using testsupport::LoopbackAccountClient;
using testsupport::LoopbackAccountUsage;

// A fixed moment handed to every fixture in place of the real clock, so the day of the run plays
// no part.
const system_clock::time_point kNow = system_clock::time_point(std::chrono::seconds(1'798'366'530));

struct UsageAccount : LoopbackAccountClient {
    UsageAccount() : LoopbackAccountClient(kNow) {}
    // Set up from the base class's service, which is ready by then because bases are constructed
    // before members and destroyed after them.
    LoopbackAccountUsage usage{service};
};

// The audio length is fixed at 12 s, which is where the 12 in the expected totals comes from.
UsageReport report(const std::string& sessionID, const std::string& outcome, int words) {
    return UsageReport{platform::Uuid::fromString(sessionID).value(), 12, words, outcome, "soniox", "1.4.2", "mac-a"};
}

TEST(UsageReportsTest, ReportsADictationUnderTheLowerCaseSessionIdAndReadsTheTotals) {
    UsageAccount account;
    const AuthSession jana = account.signIn("jana@example.test");

    // The figures in the answer are the account's totals, not an echo of the report. They equal
    // the report here only because it is the first one: 30 words and 12 s.
    EXPECT_EQ(account.client.reportUsage(jana, report("8F14E45F-CEEA-467A-9575-1B2C3D4E5F60", "success", 30)),
              (UsageReportResult{true, 30, 12}));
    const auto sent = account.service.requestsTo("/rest/v1/rpc/report_dictation_usage");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The id was given in upper case and goes out in lower case. The keys stand in alphabetical
    // order and not in the order in which the client lists them.
    EXPECT_EQ(sent[0].body,
              R"({"p_app_version":"1.4.2","p_audio_seconds":12,"p_device_id":"mac-a","p_outcome":"success",)"
              R"("p_provider":"soniox","p_session_id":"8f14e45f-ceea-467a-9575-1b2c3d4e5f60","p_word_count":30})");
    // Two credentials travel with each call: the user's access token as the bearer and the
    // project's publishable key under apikey.
    EXPECT_EQ(sent[0].headers.get("Authorization"), "Bearer " + jana.accessToken);
    EXPECT_EQ(sent[0].headers.get("apikey"), account.service.publishableKey());
    EXPECT_EQ(sent[0].headers.get("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].headers.get("Accept"), "application/json");

    // A report the service declines to count is still an answer, not a failure.
    EXPECT_EQ(account.client.reportUsage(jana, report("8F14E45F-CEEA-467A-9575-1B2C3D4E5F60", "success", 30)),
              (UsageReportResult{false, 30, 12}));
    // A new session id, so the report is recorded, but a cancelled dictation adds neither its
    // words nor its 12 s: the totals stay at 30 and 12.
    EXPECT_EQ(account.client.reportUsage(jana, report("0A14E45F-CEEA-467A-9575-1B2C3D4E5F60", "cancelled", 0)),
              (UsageReportResult{true, 30, 12}));
}

TEST(UsageReportsTest, LocalUsageBackfillAndEventsSendTheirParameters) {
    UsageAccount account;
    const AuthSession jana = account.signIn("jana@example.test");
    const SupabaseAccountClient& client = account.client;

    client.reportLocalUsage(jana, 5, 9, "1.4.2", "mac-a");
    client.backfillUsageFromHistory(jana);
    client.trackEvent(jana, "opened", {});
    client.trackEvent(jana, "dictated", {{"provider", "soniox"}, {"mode", "push"}});

    EXPECT_EQ(account.service.requestsTo("/rpc/report_local_usage").at(0).body,
              R"({"p_app_version":"1.4.2","p_audio_seconds":5,"p_device_id":"mac-a","p_word_count":9})");
    const auto backfill = account.service.requestsTo("/rpc/backfill_my_usage_from_history").at(0);
    // A call without parameters still has a JSON body, and with it the Content-Type checked next.
    EXPECT_EQ(backfill.body, "{}");
    EXPECT_EQ(backfill.headers.get("Content-Type"), "application/json");
    const auto events = account.service.requestsTo("/rpc/track_event");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].body, R"({"p_name":"opened","p_props":{}})");
    // The properties were passed as provider, mode and arrive as mode, provider, since both the
    // map and the JSON object sort by key.
    EXPECT_EQ(events[1].body, R"({"p_name":"dictated","p_props":{"mode":"push","provider":"soniox"}})");
    // Only the local report adds words here, so the total is its 9; the backfill and the events
    // are counted separately.
    EXPECT_EQ(account.usage.successfulWords(jana.userID), 9);
    EXPECT_EQ(account.usage.backfillCount(jana.userID), 1);
    EXPECT_EQ(account.usage.events(jana.userID).size(), 2u);
}

TEST(UsageReportsTest, CallsThatIgnoreTheReplyTakeAny2xxAndFailFrom300) {
    UsageAccount account;
    const AuthSession jana = account.signIn("jana@example.test");
    const SupabaseAccountClient& client = account.client;
    // The calls are kept as closures so that each can be repeated for every status. They refer to
    // the client and the session, which must outlive the list.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"/rpc/report_local_usage", [&] { client.reportLocalUsage(jana, 5, 9, "1.4.2", "mac-a"); }},
        {"/rpc/backfill_my_usage_from_history", [&] { client.backfillUsageFromHistory(jana); }},
        {"/rpc/track_event", [&] { client.trackEvent(jana, "opened", {}); }},
    };
    for (const auto& [path, call] : calls) {
        SCOPED_TRACE(path);
        // Despite its name, this primes the next reply for the path whatever the status, a success
        // included. A primed reply serves one call, so each must be followed directly by its call.
        account.service.failNextRaw(path, 204, "");
        EXPECT_NO_THROW(call());
        // The last accepted status, with a body that would fail any decoder: it passes only
        // because these calls never read the reply.
        account.service.failNextRaw(path, 299, "not json at all");
        EXPECT_NO_THROW(call());
        // The first refused status. Its body is valid JSON, so the failure can come from the
        // status alone.
        account.service.failNext(path, 300, nlohmann::json::object());
        EXPECT_TRUE(testsupport::tavrinErrorOf(call));
        account.service.failNext(path, 500, {{"message", "boom"}});
        EXPECT_TRUE(testsupport::tavrinErrorOf(call));
    }
}

TEST(UsageReportsTest, PullsTheDailyRowsNewestFirstWithoutABody) {
    UsageAccount account;
    const AuthSession jana = account.signIn("jana@example.test");
    const AuthSession petr = account.signIn("petr@example.test");
    const auto day = [](const char* date, int words, std::int64_t ms, int count) {
        return nlohmann::json{
            {"usage_date", date}, {"word_count", words}, {"audio_milliseconds", ms}, {"dictation_count", count}};
    };
    // The rows are seeded oldest first, with another user's day between them. The expected result
    // therefore shows both the sorting and that one account does not see the other's rows.
    account.service.seedRow("usage_daily", jana.userID, day("2026-12-25", 120, 1500, 3));
    account.service.seedRow("usage_daily", jana.userID, day("2026-12-27", 0, 0, 1));
    account.service.seedRow("usage_daily", petr.userID, day("2026-12-26", 7, 700, 1));

    // 1500 ms comes back as 1.5 s, and the day without words is kept because it still counts one
    // dictation.
    EXPECT_EQ(account.client.pullUsageDaily(jana),
              (std::vector<UsageDailyRow>{{"2026-12-27", 0, 0.0, 1}, {"2026-12-25", 120, 1.5, 3}}));
    const auto sent = account.service.requestsTo("/rest/v1/usage_daily").at(0);
    EXPECT_EQ(sent.method, "GET");
    // The recorded query items are sorted by name, so they are listed here as limit, order, select
    // although the client adds them the other way round.
    EXPECT_EQ(sent.queryItems, (std::vector<std::pair<std::string, std::string>>{
                                   {"limit", "400"},
                                   {"order", "usage_date.desc"},
                                   {"select", "usage_date,dictation_count,word_count,audio_milliseconds"}}));
    EXPECT_EQ(sent.body, "");
    // Content-Type describes a body, so a GET without one must not carry it.
    EXPECT_FALSE(sent.headers.get("Content-Type"));

    EXPECT_TRUE(account.client.pullUsageDaily(account.signIn("eva@example.test")).empty());
    // One bad row fails the whole pull.
    account.service.failNextRaw("/rest/v1/usage_daily", 200,
                                R"([{"usage_date":"2026-12-27","word_count":1,"audio_milliseconds":5,"dictation_count":1},)"
                                R"({"usage_date":"2026-12-26","word_count":1,"audio_milliseconds":5}])");
    // The second row lacks dictation_count, and the good first row is not returned either. The
    // error is a JSON exception because the load itself succeeded.
    EXPECT_THROW(account.client.pullUsageDaily(jana), nlohmann::json::exception);
}

TEST(UsageReportsTest, RepliesThatDoNotDecodeFail) {
    // One fault per reply: an absent key, a null, a number given as text, an array instead of an
    // object, and text that is not JSON.
    for (const char* data : {R"({"recorded":true,"successfulWords":1})",
                             R"({"recorded":null,"successfulWords":1,"successfulSeconds":2})",
                             R"({"recorded":true,"successfulWords":"1","successfulSeconds":2})", "[]", "not json"}) {
        SCOPED_TRACE(data);
        EXPECT_THROW(SupabaseAccountClient::decodeUsageResult(data), nlohmann::json::exception);
    }
    // A key the client does not know is ignored, so the service can add fields without breaking
    // it.
    EXPECT_EQ(SupabaseAccountClient::decodeUsageResult(
                  R"({"recorded":false,"successfulWords":4,"successfulSeconds":2,"extra":"x"})"),
              (UsageReportResult{false, 4, 2}));
    // The fourth reply has a fractional 1.5 ms, which must be refused and not cut to 1. The last
    // is a bare object where a list is required.
    for (const char* data : {R"([{"usage_date":"2026-12-27","word_count":1,"audio_milliseconds":5}])",
                             R"([{"usage_date":"2026-12-27","word_count":null,"audio_milliseconds":5,"dictation_count":1}])",
                             R"([{"usage_date":null,"word_count":1,"audio_milliseconds":5,"dictation_count":1}])",
                             R"([{"usage_date":"2026-12-27","word_count":1,"audio_milliseconds":1.5,"dictation_count":1}])",
                             R"({"usage_date":"2026-12-27"})"}) {
        SCOPED_TRACE(data);
        EXPECT_THROW(SupabaseAccountClient::usageDailyRows(data), nlohmann::json::exception);
    }
}

TEST(UsageReportsTest, DailyRowsWriteWholeMilliseconds) {
    // 2.5 s becomes the integer 2500. Both sides are JSON values here, so the order of the keys
    // plays no part.
    EXPECT_EQ(nlohmann::json(UsageDailyRow{"2026-12-27", 3, 2.5, 1}),
              (nlohmann::json{{"usage_date", "2026-12-27"}, {"word_count", 3}, {"audio_milliseconds", 2500},
                              {"dictation_count", 1}}));
    EXPECT_EQ(nlohmann::json(UsageReportResult{true, 5, 6}).get<UsageReportResult>(), (UsageReportResult{true, 5, 6}));
}

TEST(UsageReportsTest, EveryCallOfTheseAreasEndsOnAStopWithTheTransportError) {
    UsageAccount account;
    const AuthSession jana = account.signIn("jana@example.test");
    const SupabaseAccountClient& client = account.client;
    std::stop_source stopped;
    // Requested before the first call, so the outcome does not depend on timing.
    stopped.request_stop();
    const std::stop_token stop = stopped.get_token();
    // The list goes beyond usage to the leaderboard, statistics and notification calls. A new call
    // that takes a stop token can be added here to hold it to the same rule.
    const std::vector<std::function<void()>> calls = {
        [&] { client.reportUsage(jana, report("8F14E45F-CEEA-467A-9575-1B2C3D4E5F60", "success", 3), stop); },
        [&] { client.reportLocalUsage(jana, 5, 9, "1.4.2", "mac-a", stop); },
        [&] { client.backfillUsageFromHistory(jana, stop); },
        [&] { client.trackEvent(jana, "opened", {}, stop); },
        [&] { client.pullUsageDaily(jana, stop); },
        [&] { client.leaderboardNeighbors(jana, stop); },
        [&] { client.globalStats(jana, stop); },
        [&] { client.notifications(jana, stop); },
        [&] { client.markNotificationRead(jana, "abc-1", stop); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The closures have no names, so the index is what identifies a failing call.
        SCOPED_TRACE(i);
        const auto error = testsupport::tavrinErrorOf(calls[i]);
        // The error must be of the transport kind, not merely present: a refusal by the service
        // would also be a TavrinError.
        EXPECT_TRUE(error && error->isTransport());
    }
    // The first call carried a report that would otherwise count, so an empty list shows that a
    // stopped call leaves nothing recorded.
    EXPECT_TRUE(account.usage.reports(jana.userID).empty());
}

}  // namespace
}  // namespace velmar
