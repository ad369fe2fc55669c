/*
 * Runs the account client's weekly-overview and settings calls over real HTTP against a service in
 * the same process. A fixture ties the fake service, its overview data and the client together. A
 * test signs a user in, seeds week totals, calls the client, then checks the returned value, the
 * request body the service recorded, or the count of generations. State builds up inside one test,
 * so the order of its calls matters, while a new fixture per test keeps the tests apart.
 */
#include <gtest/gtest.h>

#include "core/account/supabase_account_client.h"
#include "core/account/url_session_account_transport.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/loopback_account_weekly_overview.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using nlohmann::json;
using std::chrono::system_clock;
using testsupport::LoopbackAccountService;
using testsupport::LoopbackAccountWeeklyOverview;

// 2025-03-10T06:00:00Z: Monday morning after the week of 3 March.
const system_clock::time_point kNow = system_clock::time_point(std::chrono::seconds(1'741'586'400));
constexpr const char* kWeek = "2025-03-03";

// The member order is part of the design: `overviews` and `client` are both built from `service`,
// so it must be declared first, and it is then also destroyed last.
struct LoopbackOverviews {
    // Service and client get the same frozen clock, which is what allows a generated time to be
    // compared with `kNow` exactly.
    LoopbackAccountService service{testsupport::LoopbackAccountServiceOptions{.now = [] { return kNow; }}};
    LoopbackAccountWeeklyOverview overviews{service};
    SupabaseAccountClient client{SupabaseConfig{service.baseURL(), service.publishableKey()},
                                 std::make_shared<URLSessionAccountTransport>(), [] { return kNow; }};

    // Creates the user and the session directly in the service and copies the issued fields
    // across, so the client makes no sign-in call and the recorded requests start with those of
    // the test.
    AuthSession signIn(const std::string& email) {
        const auto user = service.addUser(email);
        const auto issued = service.issueSession(user.id);
        return AuthSession{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    }
};

TEST(WeeklyOverviewCallsOverHttpTest, GeneratesKeepsEditsAndDeletesAWeeksOverview) {
    LoopbackOverviews account;
    const AuthSession jana = account.signIn("jana@example.test");
    // 9000 words is above the 8000 that the short-week test below shows as needed, so this week
    // qualifies.
    account.overviews.setWeek(jana.userID, kWeek, 9000, 42);
    // Without a stored scope the call below would be refused, as the refusals test shows, so this
    // has to come first.
    account.client.setOverviewScope(jana, "all");

    const WeeklyOverview generated = account.client.weeklyOverview(jana, kWeek, false);
    EXPECT_TRUE(generated.eligible);
    EXPECT_EQ(generated.weekStart, kWeek);
    EXPECT_EQ(generated.generatedAt, kNow);
    EXPECT_EQ(generated.words, 9000);
    EXPECT_EQ(generated.quote, std::nullopt);
    // With `false` a stored overview is returned as it is: the result is equal and the count stays
    // at 1. Passing `true` generates again and takes the count to 2.
    EXPECT_EQ(account.client.weeklyOverview(jana, kWeek, false), generated);
    EXPECT_EQ(account.overviews.generationCount(jana.userID), 1);
    (void)account.client.weeklyOverview(jana, kWeek, true);
    EXPECT_EQ(account.overviews.generationCount(jana.userID), 2);

    // Only the summary is given. The absent steps travel as JSON null, and the read that follows
    // shows that null leaves the stored steps as they were.
    account.client.updateWeeklyOverview(jana, kWeek, std::string("Můj týden."), std::nullopt);
    // The body is compared as text, so the key order and the unescaped Czech letters are checked
    // along with the values.
    EXPECT_EQ(account.service.requestsTo("/rest/v1/rpc/update_my_weekly_overview").at(0).body,
              R"({"p_steps":null,"p_summary":"Můj týden.","p_week_start":"2025-03-03"})");
    // Reading with `false` matters here, since the edit has to come back from the stored overview
    // and not from a new generation.
    const WeeklyOverview edited = account.client.weeklyOverview(jana, kWeek, false);
    EXPECT_EQ(edited.summary, "Můj týden.");
    EXPECT_EQ(edited.summaryEdited, true);
    EXPECT_EQ(edited.nextSteps, generated.nextSteps);

    // The reverse case: the steps are replaced as a whole list while the summary is absent.
    account.client.updateWeeklyOverview(jana, kWeek, std::nullopt, std::vector<OverviewStep>{{"s9", "Vydat", "done"}});
    EXPECT_EQ(account.client.weeklyOverview(jana, kWeek, false).nextSteps,
              (std::vector<OverviewStep>{{"s9", "Vydat", "done"}}));

    // No week is given, so the body is an empty object with no week key at all, and the stored
    // overview for `kWeek` is gone afterwards.
    account.client.deleteWeeklyOverview(jana, std::nullopt);
    EXPECT_EQ(account.service.requestsTo("/rest/v1/rpc/delete_my_weekly_overview").at(0).body, "{}");
    EXPECT_EQ(account.overviews.storedOverview(jana.userID, kWeek), std::nullopt);
}

TEST(WeeklyOverviewCallsOverHttpTest, ReadsWordCountsInOrderAndAShortWeekAsNotEligible) {
    LoopbackOverviews account;
    const AuthSession jana = account.signIn("jana@example.test");
    // The weeks are seeded in another order than they are asked for below, and 2025-02-17 is not
    // seeded at all.
    account.overviews.setWeek(jana.userID, "2025-02-24", 120, 4);
    account.overviews.setWeek(jana.userID, kWeek, 7999, 30);

    // The counts follow the order of the request, and the unseeded week still gets its own entry,
    // with zeros, so the result has as many entries as the question.
    EXPECT_EQ(account.client.weeklyWordCounts(jana, {kWeek, "2025-02-17", "2025-02-24"}),
              (std::vector<WeekWordCount>{{kWeek, 7999, 30}, {"2025-02-17", 0, 0}, {"2025-02-24", 120, 4}}));
    EXPECT_EQ(account.service.requestsTo("/rest/v1/rpc/my_weekly_word_counts").at(0).body,
              R"({"p_weeks":["2025-03-03","2025-02-17","2025-02-24"]})");

    // The scope is set so that the word count is the one thing left to decide the result: 7999 is
    // one below the 8000 needed.
    account.client.setOverviewScope(jana, "all");
    // Just three fields are assigned. The comparison covers the whole value, so `eligible`, the
    // texts and the times must come back at their defaults.
    WeeklyOverview shortWeek;
    shortWeek.weekStart = kWeek;
    shortWeek.words = 7999;
    shortWeek.needed = 8000;
    EXPECT_EQ(account.client.weeklyOverview(jana, kWeek, false), shortWeek);
    EXPECT_EQ(account.overviews.generationCount(jana.userID), 0);
}

TEST(WeeklyOverviewCallsOverHttpTest, TheFunctionsRefusalsBecomeMessages) {
    LoopbackOverviews account;
    const AuthSession jana = account.signIn("jana@example.test");
    account.overviews.setWeek(jana.userID, kWeek, 9000, 42);

    // No scope has been chosen for this user yet, and that alone makes the service refuse a week
    // that has enough words.
    const auto consent = testsupport::tavrinErrorOf([&] { (void)account.client.weeklyOverview(jana, kWeek, false); });
    ASSERT_TRUE(consent);
    EXPECT_EQ(*consent, TavrinError::message("Nejdřív vyberte, které diktáty smí souhrn použít."));

    // Setting the scope removes the first reason for refusal, so the next error can come only from
    // the malformed week.
    account.client.setOverviewScope(jana, "all");
    const auto badWeek = testsupport::tavrinErrorOf([&] { (void)account.client.weeklyOverview(jana, "3. 3.", false); });
    ASSERT_TRUE(badWeek);
    EXPECT_EQ(*badWeek, TavrinError::message("Týden se nepodařilo načíst. Zkuste to prosím znovu."));

    // The next call to this path answers 502, yet the message is the one about the limit: the
    // client looks at the "upstream" value 429 in the body, not just at the status.
    account.service.failNext("/functions/v1/weekly-overview", 502,
                             {{"error", "overview_generation_failed"}, {"upstream", "429"}});
    const auto busy = testsupport::tavrinErrorOf([&] { (void)account.client.weeklyOverview(jana, kWeek, false); });
    ASSERT_TRUE(busy);
    EXPECT_EQ(*busy, TavrinError::message("AI má teď napilno (překročen limit). Zkuste to znovu za chvíli."));

    // Here no reply arrives at all, so the error is of the transport kind with the fixed
    // unreachable text, unlike the three message errors above.
    account.service.dropNext("/functions/v1/weekly-overview");
    const auto lost = testsupport::tavrinErrorOf([&] { (void)account.client.weeklyOverview(jana, kWeek, false); });
    ASSERT_TRUE(lost);
    EXPECT_EQ(*lost, TavrinError::transport(accountServiceUnreachableText));
    // Four failed calls, and none of them counted as a generation.
    EXPECT_EQ(account.overviews.generationCount(jana.userID), 0);
}

TEST(WeeklyOverviewCallsOverHttpTest, StoresAndReadsTheTwoSettingsOfTheUsersOwnRow) {
    LoopbackOverviews account;
    const AuthSession jana = account.signIn("jana@example.test");
    const AuthSession petr = account.signIn("petr@example.test");

    // This read is also request 0 for the path, and the indexes used further down depend on it
    // coming first.
    EXPECT_EQ(account.client.overviewScope(jana), std::nullopt);
    account.client.setOverviewScope(jana, "all");
    account.client.setEmailLifecycle(jana, false);
    EXPECT_EQ(account.client.overviewScope(jana), "all");
    EXPECT_EQ(account.client.emailLifecycle(jana), false);
    // Petr has stored nothing, so values written for Jana must not show up here.
    EXPECT_EQ(account.client.overviewScope(petr), std::nullopt);
    EXPECT_EQ(account.client.emailLifecycle(petr), std::nullopt);

    const auto patches = account.service.requestsTo("/rest/v1/user_settings");
    // Requests are recorded in call order: 0 is the first scope read, 1 the scope write, 2 the
    // email write, followed by four more reads. The assertion stops the test before an index could
    // run past the end.
    ASSERT_GE(patches.size(), 3u);
    EXPECT_EQ(patches[1].method, "PATCH");
    // The filter confines the update to the row of the signed-in user.
    EXPECT_EQ(patches[1].queryValue("user_id"), "eq." + jana.userID);
    EXPECT_EQ(patches[1].headers.get("Prefer"), "return=minimal");
    EXPECT_EQ(patches[1].body, R"({"overview_scope":"all"})");
    EXPECT_EQ(patches[2].body, R"({"email_lifecycle":false})");
    EXPECT_EQ(patches[0].queryValue("select"), "overview_scope");

    // Clearing sends the key with an explicit null; leaving the key out would give the service
    // nothing to change.
    account.client.setOverviewScope(jana, std::nullopt);
    EXPECT_EQ(account.service.requestsTo("/rest/v1/user_settings").back().body, R"({"overview_scope":null})");
    EXPECT_EQ(account.client.overviewScope(jana), std::nullopt);
}

TEST(WeeklyOverviewCallsOverHttpTest, ASettingIsTheFirstRowsValue) {
    LoopbackOverviews account;
    const AuthSession jana = account.signIn("jana@example.test");
    struct Case {
        const char* body;
        std::optional<std::string> scope;
    } const cases[] = {
        {"[]", std::nullopt},
        {R"([{"overview_scope":null}])", std::nullopt},
        {R"([{}])", std::nullopt},
        {R"([{"overview_scope":"all"},{"overview_scope":"none"}])", "all"},
    };
    // The canned body replaces the service's own answer for one request, so the cases test only
    // how the client reads it. No row, a null value and a missing key all read as absent, and with
    // two rows the first one wins.
    for (const Case& c : cases) {
        account.service.failNextRaw("/rest/v1/user_settings", 200, c.body);
        EXPECT_EQ(account.client.overviewScope(jana), c.scope) << c.body;
    }
    // Wrong shapes throw instead of reading as absent: an object in place of the array, a number
    // as the scope, and a stray 7 after a good row, which is refused although the value comes from
    // the first row.
    for (const char* body : {R"({"overview_scope":"all"})", R"([{"overview_scope":1}])", R"([{"overview_scope":"all"},7])"}) {
        account.service.failNextRaw("/rest/v1/user_settings", 200, body);
        EXPECT_THROW((void)account.client.overviewScope(jana), nlohmann::json::exception) << body;
    }
    // The boolean setting follows the same first-row rule.
    account.service.failNextRaw("/rest/v1/user_settings", 200, R"([{"email_lifecycle":true},{"email_lifecycle":false}])");
    EXPECT_EQ(account.client.emailLifecycle(jana), true);
}

}  // namespace
}  // namespace velmar
