/*
 * Checks the week arithmetic, the JSON forms, the error messages and the requests of the weekly
 * overview. Most tests run a table of cases through one function and print the row's input or name
 * when it fails. The week tests give moments in UTC and pass the zone explicitly, so the device's
 * zone plays no part. The request tests put a recording transport under the real client, set its
 * reply before a call and then look at what was sent or thrown.
 */
#include <gtest/gtest.h>

#include "tests/support/recording_account_transport.h"

#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/account/supabase_account_client.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using namespace std::chrono;
using Date = WeeklyOverview::Date;
using nlohmann::json;

// One hour ahead of UTC in winter and two in summer, so a local midnight appears below as 23:00 or
// 22:00 UTC of the day before.
constexpr const char* kPrague = "Europe/Prague";

// Expects a real calendar day: the conversion to sys_days does not refuse 31 April but counts on
// to 1 May.
Date utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute} + seconds{second};
}

// `date` is the input and `monday` the expected result, both in UTC. `what` names the row in a
// failure message.
struct MondayCase {
    const char* what;
    const char* zone;
    Date date;
    Date monday;
};

TEST(WeeklyOverviewWeekTest, NamesEveryMomentOfAWeekByItsMondayAtMidnight) {
    // Sunday 9 March 20:30 UTC is 21:30 in Prague, still in the week that began on 2 March at
    // 23:00 UTC. The two clock changes make weeks of 167 and 169 hours: the spring one runs from
    // 22 March 23:00 to 29 March 22:00 UTC. The row for 31 December 23:30 appears in both zones,
    // and its Monday begins an hour earlier in Prague than in UTC.
    const MondayCase cases[] = {
        {"Sunday evening", kPrague, utc(2025, 3, 9, 20, 30), utc(2025, 3, 2, 23)},
        {"Monday 00:00", kPrague, utc(2025, 3, 2, 23), utc(2025, 3, 2, 23)},
        {"Sunday before the year end", kPrague, utc(2025, 12, 28, 22, 59, 59), utc(2025, 12, 21, 23)},
        {"Thursday 1 January", kPrague, utc(2026, 1, 1, 11), utc(2025, 12, 28, 23)},
        {"Sunday after the new year", kPrague, utc(2026, 1, 4, 22, 59, 59), utc(2025, 12, 28, 23)},
        {"1 January just after midnight", kPrague, utc(2025, 12, 31, 23, 30), utc(2025, 12, 28, 23)},
        {"the same moment in UTC", "UTC", utc(2025, 12, 31, 23, 30), utc(2025, 12, 29)},
        {"Sunday of the spring change", kPrague, utc(2026, 3, 29, 21), utc(2026, 3, 22, 23)},
        {"Monday after the spring change", kPrague, utc(2026, 3, 29, 22), utc(2026, 3, 29, 22)},
        {"Sunday of the autumn change", kPrague, utc(2026, 10, 25, 22, 59, 59), utc(2026, 10, 18, 22)},
        {"Monday after the autumn change", kPrague, utc(2026, 10, 25, 23, 0, 1), utc(2026, 10, 25, 23)},
    };
    for (const MondayCase& c : cases) {
        EXPECT_EQ(WeeklyOverview::monday(c.date, c.zone), c.monday) << c.what;
    }
}

// The expected Mondays are compared as a whole list, so their order counts as well as their
// values.
struct MondaysCase {
    const char* what;
    int count;
    Date date;
    std::vector<Date> mondays;
};

TEST(WeeklyOverviewWeekTest, ListsTheWeeksBackNewestFirstAcrossClockChangesAndTheYearEnd) {
    // 1 April 2026 belongs to the week of 30 March, which begins on 29 March at 22:00 UTC. Going
    // back a fixed 168 hours from there would give 22 March 22:00, which is still Sunday 23:00 in
    // Prague; the right answer is 23:00 UTC. The last two rows show that a count below 1 still
    // gives the current week.
    const MondaysCase cases[] = {
        {"across the spring change", 3, utc(2026, 4, 1, 10),
         {utc(2026, 3, 29, 22), utc(2026, 3, 22, 23), utc(2026, 3, 15, 23)}},
        {"across the autumn change", 3, utc(2026, 10, 28, 11),
         {utc(2026, 10, 25, 23), utc(2026, 10, 18, 22), utc(2026, 10, 11, 22)}},
        {"across the year end", 3, utc(2026, 1, 7, 11),
         {utc(2026, 1, 4, 23), utc(2025, 12, 28, 23), utc(2025, 12, 21, 23)}},
        {"a count of 0", 0, utc(2026, 1, 7, 11), {utc(2026, 1, 4, 23)}},
        {"a negative count", -5, utc(2026, 1, 7, 11), {utc(2026, 1, 4, 23)}},
    };
    for (const MondaysCase& c : cases) {
        EXPECT_EQ(WeeklyOverview::mondays(c.count, c.date, kPrague), c.mondays) << c.what;
    }
}

TEST(WeeklyOverviewWeekTest, WritesTheWeekKeyAsTheDayInTheZone) {
    // The first and third rows use the same moment and get different days, because Prague has
    // already passed midnight. The second is the last second of 3 March there. The fourth feeds
    // the result of monday() back in, which is how a week key is formed.
    struct Case {
        const char* zone;
        Date date;
        const char* key;
    } const cases[] = {
        {kPrague, utc(2025, 3, 2, 23), "2025-03-03"},
        {kPrague, utc(2025, 3, 3, 22, 59, 59), "2025-03-03"},
        {"UTC", utc(2025, 3, 2, 23), "2025-03-02"},
        {kPrague, WeeklyOverview::monday(utc(2026, 1, 1, 11), kPrague), "2025-12-29"},
        {kPrague, utc(2026, 3, 29, 22), "2026-03-30"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WeeklyOverview::dayString(c.date, c.zone), c.key) << c.key;
    }
}

TEST(WeeklyOverviewWeekTest, LabelsAWeekByDayAndMonthWithoutTheYear) {
    struct Case {
        Date monday;
        const char* label;
    } const cases[] = {
        {utc(2025, 3, 2, 23), "3.\u2013" "9. 3."},
        {utc(2025, 6, 29, 22), "30. 6.\u2013" "6. 7."},
        {utc(2025, 12, 28, 23), "29. 12.\u2013" "4. 1."},
        {utc(2026, 3, 22, 23), "23.\u2013" "29. 3."},
        {utc(2026, 10, 18, 22), "19.\u2013" "25. 10."},
        {utc(2026, 10, 25, 23), "26. 10.\u2013" "1. 11."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WeeklyOverview::rangeLabel(c.monday, kPrague), c.label);
    }
}

TEST(WeeklyOverviewWeekTest, RefusesAZoneTheDatabaseDoesNotKnow) {
    // An unknown name must throw instead of falling back to some other zone, which would put dates
    // into the wrong week unnoticed.
    EXPECT_THROW(WeeklyOverview::monday(utc(2025, 3, 3), "Europe/Atlantis"), std::invalid_argument);
}

// Holds every key the decoder reads, plus "unnamed", which it must ignore. The extra braces around
// a finding, topic or step make a list with one object in it. The empty list is spelled
// json::array(), because bare braces would not produce one.
const json kFullOverview = {
    {"eligible", true},
    {"status", "ready"},
    {"weekStart", "2025-03-03"},
    {"title", "Týden"},
    {"summary", "Shrnutí"},
    {"summaryEdited", true},
    {"findings", {{{"label", "Rytmus"}, {"text", "Úterý"}}}},
    {"workedOn", {{{"topic", "Velmar"}, {"detail", "Souhrny"}}}},
    {"succeeded", {"Vydání"}},
    {"openItems", json::array()},
    {"nextSteps", {{{"id", "s1"}, {"text", "Testy"}, {"state", "open"}}}},
    {"quote", "Hotovo."},
    {"wordsUsed", 8100},
    {"entriesUsed", 40},
    {"entriesTotal", 42},
    {"keySource", "service"},
    {"generatedAt", "2025-03-10T06:00:00.250+01:00"},
    {"stale", false},
    {"words", 9000},
    {"needed", 8000},
    {"unnamed", "ignored"},
};

TEST(WeeklyOverviewJsonTest, ReadsEveryFieldAndWritesThemBack) {
    const WeeklyOverview overview = kFullOverview.get<WeeklyOverview>();
    // Designated initializers must follow the order in which the struct declares its fields. The
    // time 06:00 at +01:00 is expected as 05:00 UTC, with its 250 ms kept.
    const WeeklyOverview expected{
        .eligible = true,
        .status = "ready",
        .weekStart = "2025-03-03",
        .title = "Týden",
        .summary = "Shrnutí",
        .summaryEdited = true,
        .findings = std::vector<OverviewFinding>{{"Rytmus", "Úterý"}},
        .workedOn = std::vector<OverviewTopic>{{"Velmar", "Souhrny"}},
        .succeeded = std::vector<std::string>{"Vydání"},
        .openItems = std::vector<std::string>{},
        .nextSteps = std::vector<OverviewStep>{{"s1", "Testy", "open"}},
        .quote = "Hotovo.",
        .wordsUsed = 8100,
        .entriesUsed = 40,
        .entriesTotal = 42,
        .keySource = "service",
        .generatedAt = utc(2025, 3, 10, 5) + milliseconds(250),
        .stale = false,
        .words = 9000,
        .needed = 8000,
    };
    EXPECT_EQ(overview, expected);
    // The round trip compares structs, so the ignored key and the original offset do not matter.
    // The next check pins the written text, which is in UTC whatever offset came in.
    EXPECT_EQ(json(overview).get<WeeklyOverview>(), expected);
    EXPECT_EQ(json(overview).at("generatedAt"), "2025-03-10T05:00:00.250Z");
    EXPECT_EQ(json(WeeklyOverview{}), json({{"eligible", false}}));
}

TEST(WeeklyOverviewJsonTest, OnlyEligibleIsRequiredAndAWrongValueFailsTheWhole) {
    // A null counts as absent, so this equals an overview with nothing but its defaults.
    const WeeklyOverview bare = json({{"eligible", false}, {"status", nullptr}, {"needed", nullptr}}).get<WeeklyOverview>();
    EXPECT_EQ(bare, WeeklyOverview{});

    // A single bad value fails the whole overview, even deep inside a list. The fraction 1.5 must
    // not be cut to 1, and a null does not satisfy the required key.
    const std::vector<std::pair<const char*, json>> broken = {
        {"no eligible", {{"status", "ready"}}},
        {"null eligible", {{"eligible", nullptr}}},
        {"a text for words", {{"eligible", true}, {"words", "many"}}},
        {"a fractional count", {{"eligible", true}, {"entriesUsed", 1.5}}},
        {"a finding without text", {{"eligible", true}, {"findings", {{{"label", "x"}}}}}},
        {"a step without state", {{"eligible", true}, {"nextSteps", {{{"id", "1"}, {"text", "x"}}}}}},
        {"a number in succeeded", {{"eligible", true}, {"succeeded", {1}}}},
        {"a date as a number", {{"eligible", true}, {"generatedAt", 7}}},
        {"no object", json::array()},
    };
    for (const auto& [what, body] : broken) {
        // The base class covers both a missing key and a wrong type, which the library reports
        // with different exceptions.
        EXPECT_THROW(body.get<WeeklyOverview>(), nlohmann::json::exception) << what;
    }
    // Text that is not a date passes the type check and fails in the service's parser, so the
    // error is a TavrinError that quotes the refused text. The number 7 above fails earlier, as a
    // JSON error.
    const auto badDate = testsupport::tavrinErrorOf(
        [] { (void)json({{"eligible", true}, {"generatedAt", "10. 3. 2025"}}).get<WeeklyOverview>(); });
    ASSERT_TRUE(badDate);
    EXPECT_EQ(badDate->text(), "Neplatné datum: 10. 3. 2025");
}

TEST(WeeklyOverviewJsonTest, WordCountsNeedEveryKeyInSnakeCase) {
    EXPECT_EQ(json({{"week_start", "2025-03-03"}, {"words", 12}, {"entries", 3}}).get<WeekWordCount>(),
              (WeekWordCount{"2025-03-03", 12, 3}));
    EXPECT_EQ(json(WeekWordCount{"2025-03-03", 12, 3}),
              json({{"week_start", "2025-03-03"}, {"words", 12}, {"entries", 3}}));
    // The overview's camel-case spelling is not accepted here. The check after it shows that null
    // is refused as well, not read as 0.
    EXPECT_THROW(json({{"weekStart", "2025-03-03"}, {"words", 12}, {"entries", 3}}).get<WeekWordCount>(),
                 nlohmann::json::exception);
    EXPECT_THROW(json({{"week_start", "2025-03-03"}, {"words", nullptr}, {"entries", 3}}).get<WeekWordCount>(),
                 nlohmann::json::exception);
}

// `body` is the raw response and need not be JSON. `transport` and `text` are what the resulting
// error must report.
struct OverviewErrorCase {
    int status;
    const char* body;
    bool transport;
    const char* text;
};

// Status and body decide together. The code needs_consent has its own message with 403 but gets
// the general retry text with 400, and a 401 reports the expired sign-in even when the body says
// overview_crashed.
TEST(WeeklyOverviewErrorTest, MapsTheFunctionsFailuresToMessages) {
    // `upstream` counts as text: "429" gives the overload message, while the number 429, "unknown"
    // and an empty text give the plain one, and "timeout" is named in brackets. When "error" is
    // missing or not a string, "code" takes its place. Failures without a message of their own are
    // transport errors that show the body's code, or the HTTP status when there is none, as for {}
    // with 500.
    const OverviewErrorCase cases[] = {
        {400, R"({"error":"needs_consent"})", false, "Týden se nepodařilo načíst. Zkuste to prosím znovu."},
        {502, R"({"error":"overview_generation_failed","upstream":"429"})", false,
         "AI má teď napilno (překročen limit). Zkuste to znovu za chvíli."},
        {502, R"({"error":"overview_generation_failed","upstream":429})", false,
         "Souhrn se teď nepodařilo vygenerovat. Zkuste to znovu za chvíli."},
        {502, R"({"error":"overview_generation_failed","upstream":"unknown"})", false,
         "Souhrn se teď nepodařilo vygenerovat. Zkuste to znovu za chvíli."},
        {502, R"({"error":"overview_generation_failed","upstream":""})", false,
         "Souhrn se teď nepodařilo vygenerovat. Zkuste to znovu za chvíli."},
        {502, R"({"error":"overview_generation_failed","upstream":"timeout"})", false,
         "Souhrn se teď nepodařilo vygenerovat (chyba timeout). Zkuste to znovu za chvíli."},
        {502, R"({"code":"overview_generation_failed"})", false,
         "Souhrn se teď nepodařilo vygenerovat. Zkuste to znovu za chvíli."},
        {502, R"({"error":7,"code":"overview_generation_failed"})", false,
         "Souhrn se teď nepodařilo vygenerovat. Zkuste to znovu za chvíli."},
        {502, R"({"message":"bad_gateway"})", true, "Týdenní souhrn se teď nepodařilo načíst (bad_gateway)."},
        {403, R"({"error":"needs_consent"})", false, "Nejdřív vyberte, které diktáty smí souhrn použít."},
        {403, R"({"error":"forbidden"})", true, "Týdenní souhrn se teď nepodařilo načíst (forbidden)."},
        {500, R"({"error":"overview_crashed","detail":"TypeError"})", false,
         "Souhrn spadl na serveru (TypeError). Zkuste to znovu za chvíli."},
        {500, R"({"error":"overview_crashed","detail":""})", false,
         "Souhrn spadl na serveru. Zkuste to znovu za chvíli."},
        {500, R"({"error":"overview_crashed","detail":5})", false,
         "Souhrn spadl na serveru. Zkuste to znovu za chvíli."},
        {500, R"({})", true, "Týdenní souhrn se teď nepodařilo načíst (HTTP 500)."},
        {401, R"({"error":"overview_crashed"})", false, "Přihlášení vypršelo. Přihlaste se znovu."},
        {503, "", false, "Týdenní souhrny ještě nejsou dostupné. Zkuste to prosím později."},
        {418, "<html>teapot</html>", true, "Týdenní souhrn se teď nepodařilo načíst (HTTP 418)."},
        {201, R"(["overview_crashed"])", true, "Týdenní souhrn se teď nepodařilo načíst (HTTP 201)."},
    };
    for (const OverviewErrorCase& c : cases) {
        const TavrinError error = SupabaseAccountClient::overviewError(c.status, c.body);
        // Many rows share a status or a message, so a failure prints both status and body to
        // identify the row.
        EXPECT_EQ(error.isTransport(), c.transport) << c.status << " " << c.body;
        EXPECT_EQ(error.text(), c.text) << c.status << " " << c.body;
    }
}

using RecordingTransport = testsupport::RecordingAccountTransport;

// Its access token must turn up in the Authorization header checked below.
const AuthSession kSession{.accessToken = "eyJ.access", .refreshToken = "r", .expiresAt = {}, .userID = "u1",
                           .email = {}};

TEST(WeeklyOverviewRequestTest, SendsTheFunctionItsOwnHeadersAndTheLongTimeOut) {
    const auto transport = std::make_shared<RecordingTransport>();
    transport->reply = {R"({"eligible":false})", 200};
    // The clock is fixed at the epoch, so no result depends on when the test runs.
    const SupabaseAccountClient client(SupabaseConfig{"https://acct.example.test", "sb_publishable_k"}, transport,
                                       [] { return Date{}; });

    // functionRequest builds a request without sending it, which is why the transport counts two
    // requests further down and not more.
    const platform::HttpRequest plain = client.functionRequest("weekly-overview", {{"week_start", "x"}}, kSession);
    EXPECT_EQ(plain.method, "POST");
    EXPECT_EQ(plain.url, "https://acct.example.test/functions/v1/weekly-overview");
    EXPECT_EQ(plain.timeout, seconds(15));
    // The full list is compared, so an extra header or a different order fails too.
    const std::vector<platform::HttpHeaders::Field> headers(plain.headers.begin(), plain.headers.end());
    EXPECT_EQ(headers, (std::vector<platform::HttpHeaders::Field>{{"Authorization", "Bearer eyJ.access"},
                                                                  {"apikey", "sb_publishable_k"},
                                                                  {"Content-Type", "application/json"}}));
    // The byte 0xFF never occurs in valid UTF-8. The body cannot be written as JSON, and the call
    // must throw instead of returning a request.
    EXPECT_THROW(client.functionRequest("weekly-overview", {{"week_start", "\xff"}}, kSession), std::exception);

    // Without the last argument the body has no "ids" key. The second call passes an empty list,
    // which must arrive as [] and not be dropped.
    EXPECT_EQ(client.weeklyOverview(kSession, "2025-03-03", true), WeeklyOverview{});
    (void)client.weeklyOverview(kSession, "2025-03-03", false, std::vector<std::string>{});
    // An assertion, not an expectation: with fewer requests the indexing below would run past the
    // end.
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(transport->sent[0].timeout, seconds(180));
    // Parsing the body first makes the comparison independent of key order and spacing.
    EXPECT_EQ(json::parse(transport->sent[0].body), json({{"week_start", "2025-03-03"}, {"force", true}}));
    EXPECT_EQ(json::parse(transport->sent[1].body),
              json({{"week_start", "2025-03-03"}, {"force", false}, {"ids", json::array()}}));
}

TEST(WeeklyOverviewRequestTest, DecodesOnlyAPlain200) {
    const auto transport = std::make_shared<RecordingTransport>();
    transport->reply = {R"({"eligible":false})", 200};
    const SupabaseAccountClient client(SupabaseConfig{"https://acct.example.test", "k"}, transport,
                                       [] { return Date{}; });
    // The body is a complete, valid overview, so the status 201 is the sole reason for the error.
    transport->reply = {kFullOverview.dump(), 201};
    const auto created = testsupport::tavrinErrorOf([&] { (void)client.weeklyOverview(kSession, "2025-03-03", false); });
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isTransport());
    EXPECT_EQ(created->text(), "Týdenní souhrn se teď nepodařilo načíst (HTTP 201).");

    // With 200 the body is decoded, and the missing "eligible" reaches the caller as a JSON error,
    // not as a TavrinError.
    transport->reply = {R"({"status":"ready"})", 200};
    EXPECT_THROW((void)client.weeklyOverview(kSession, "2025-03-03", false), nlohmann::json::exception);
}

}  // namespace
}  // namespace velmar
