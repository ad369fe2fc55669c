/*
 * Checks how history records are converted, which requests are built for upload and download, how
 * replies are read and how a download moves its cursor, all without a network. Requests are built
 * by a client and compared field by field; replies are given as text or JSON, or by a transport
 * that repeats one body. The fixed id, user and time at the top run through the helpers session(),
 * client() and live(), so the expected texts below are tied to those values. Changing one of them
 * means changing the literals that repeat it.
 */
#include "core/account/history_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "core/account/supabase_account_client.h"
#include "core/account/url_session_account_transport.h"
#include "platform/net/parsed_url.h"
#include "platform/net/percent_decoding.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using std::chrono::system_clock;

// Comes back as "user_id" in the uploaded rows, which take it from the session and not from the
// record.
const std::string kUser = "3d5c0a1e-7b2f-4c9d-8e6a-1f2b3c4d5e6f";
// Given in upper case on purpose: an uploaded row carries the id in lower case, while encode()
// writes it in upper case. The text must be a valid UUID, as the result is dereferenced unchecked.
const platform::Uuid kID = *platform::Uuid::fromString("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// The milliseconds are added to the seconds, also before 1970: at(-1, 500) is half a second before
// the epoch, not one and a half.
system_clock::time_point at(std::int64_t unixSeconds, std::int64_t milliseconds = 0) {
    return system_clock::time_point(std::chrono::seconds(unixSeconds) + std::chrono::milliseconds(milliseconds));
}

// 2025-03-01T08:15:30Z
constexpr std::int64_t kMarch = 1'740'816'930;

// Expires long after kMarch, the time the client's clock shows, so the session counts as current.
AuthSession session() {
    return AuthSession{"access-token-1", "refresh-1", at(1'800'000'000), kUser, "jana@example.test"};
}

// The transport is a real one, but the tests only take built requests from this client and send
// none.
SupabaseAccountClient client() {
    return SupabaseAccountClient(SupabaseConfig{"https://acct.example.test", "pk_test_123"},
                                 std::make_shared<URLSessionAccountTransport>(), [] { return at(kMarch); });
}

// Splits the query at "&" and at the first "=" of each item, and only then decodes, so an encoded
// "&" or "=" inside a value does not split it. The map drops the order of the items; a repeated
// name keeps its last value, and an item without "=" gets an empty one.
std::map<std::string, std::string> queryOf(const platform::HttpRequest& request) {
    std::map<std::string, std::string> items;
    const std::string query = platform::ParsedURL::parse(request.url).value().query.value_or("");
    std::size_t start = 0;
    while (start < query.size()) {
        // Without a further "&" find() gives npos, and min() turns that into the end of the query;
        // start then lands past the end and the loop stops.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        items[platform::percentDecoded(item.substr(0, equals)).value()] =
            platform::percentDecoded(equals == std::string::npos ? "" : item.substr(equals + 1)).value();
        start = end + 1;
    }
    return items;
}

HistoryRecord live() {
    return HistoryRecord{kID, "Dobrý den", "Mail", "success", "paste", 2, "mac-a", at(kMarch, 250)};
}

TEST(HistoryRecordTest, MapsLocalOutcomesAndMethodsToTheServicesValues) {
    // The comparison is exact: "Success" with a capital letter and an empty outcome both become
    // "error".
    const std::vector<std::pair<std::string, std::string>> outcomes = {
        {"success", "success"}, {"cancelled", "cancelled"}, {"Success", "error"}, {"error", "error"}, {"", "error"}};
    for (const auto& [local, service] : outcomes) {
        EXPECT_EQ(HistoryRecord::serverOutcome(local), service) << local;
    }
    const std::string long45 = std::string(44, 'm') + "é";
    // The limit of 40 counts characters, not bytes. 39 letters, "é" and "x" are 41 characters, and
    // the cut keeps the "é" whole although the result is 41 bytes long in UTF-8. The 45 characters
    // of long45 lose their last five, the "é" among them.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> methods = {
        {std::nullopt, std::nullopt},
        {"clipboard-after-ax", "clipboard-after-ax"},
        {"recovered", "recovered"},
        {long45, std::string(40, 'm')},
        {std::string(39, 'm') + "é" + "x", std::string(39, 'm') + "é"},
    };
    for (const auto& [local, service] : methods) {
        EXPECT_EQ(HistoryRecord::serverMethod(local), service) << local.value_or("(none)");
    }
}

TEST(HistoryRecordTest, WritesTimeStampsInUtcWithMilliseconds) {
    // Anything below a millisecond is dropped, not rounded: 30.999999 seconds stay 30.999 and do
    // not become 31.000. Half a second before the epoch must round down to 23:59:59 with 500
    // milliseconds left over, which cutting toward zero would get wrong.
    const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
        {at(kMarch, 250), "2025-03-01T08:15:30.250Z"},
        {at(kMarch), "2025-03-01T08:15:30.000Z"},
        {at(kMarch, 999) + std::chrono::microseconds(999), "2025-03-01T08:15:30.999Z"},
        {at(-1, 500), "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& [date, text] : cases) {
        EXPECT_EQ(historyTimestamp(date), text);
    }
}

TEST(HistoryRecordTest, UploadsEveryRecordAsOneUpsertWithUniformColumns) {
    HistoryRecord bare{kID, "Ahoj", std::nullopt, "error", std::nullopt, 1, std::nullopt, at(kMarch)};
    // Set only to show that a change time held by the record does not reach the upload.
    bare.updatedAt = at(kMarch + 60);
    HistoryRecord deleted = live();
    // The record still holds its dictated text. The expected row has "·" in its place, so building
    // the request is what removes the text of a deleted row.
    deleted.deletedAt = at(kMarch + 5, 7);
    HistoryRecord longText = live();
    // 19 999 letters and a family emoji of seven code points: the cut keeps the whole emoji.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    longText.text = std::string(19'999, 'a') + family + "b";
    // 119 letters, "č" and "x" make 121 characters; the name is cut to 120, which keeps the "č"
    // and drops the "x".
    longText.applicationName = std::string(119, 'A') + "čx";

    // The four records share one id, which does not matter here because the request is only built,
    // never sent.
    const auto request = client().historyPushRequest(session(), {live(), bare, deleted, longText});
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(platform::ParsedURL::parse(request.url).value().path, "/rest/v1/dictation_history");
    // Together with the Prefer header below this makes the POST an upsert: a row whose id exists
    // is updated in the columns the body names, and columns left out keep their stored values.
    EXPECT_EQ(queryOf(request), (std::map<std::string, std::string>{{"on_conflict", "id"}}));
    EXPECT_EQ(request.headers.get("Prefer"), "resolution=merge-duplicates,return=minimal");
    const nlohmann::json rows = nlohmann::json::parse(request.body);
    const nlohmann::json expected = nlohmann::json::parse(R"([
      {"application_name":"Mail","created_at":"2025-03-01T08:15:30.250Z","deleted_at":null,"device_id":"mac-a",
       "id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","method":"paste","outcome":"success","text":"Dobrý den",
       "user_id":"3d5c0a1e-7b2f-4c9d-8e6a-1f2b3c4d5e6f","word_count":2},
      {"application_name":null,"created_at":"2025-03-01T08:15:30.000Z","deleted_at":null,"device_id":null,
       "id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","method":null,"outcome":"error","text":"Ahoj",
       "user_id":"3d5c0a1e-7b2f-4c9d-8e6a-1f2b3c4d5e6f","word_count":1},
      {"application_name":"Mail","created_at":"2025-03-01T08:15:30.250Z","deleted_at":"2025-03-01T08:15:35.007Z",
       "device_id":"mac-a","id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","method":"paste","outcome":"success",
       "text":"·","user_id":"3d5c0a1e-7b2f-4c9d-8e6a-1f2b3c4d5e6f","word_count":2}
    ])");
    ASSERT_EQ(rows.size(), 4u);
    // `expected` covers the first three rows; the fourth, with its long texts, is checked on its
    // own below.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows[i], expected[i]) << i;
    }
    EXPECT_EQ(rows[3]["text"], std::string(19'999, 'a') + family);
    EXPECT_EQ(rows[3]["application_name"], std::string(119, 'A') + "č");
    // Every row names the same columns, and "updated_at" is never among them.
    for (const nlohmann::json& row : rows) {
        // PostgREST refuses a bulk upload whose objects have different keys. One deleted record in
        // the batch therefore puts "deleted_at" into all four rows, as null in the live ones.
        EXPECT_EQ(row.size(), 10u);
        EXPECT_FALSE(row.contains("updated_at"));
    }

    // Live rows alone leave "deleted_at" out, so another computer's delete stands; only an upload
    // that clears deletes names it, as null.
    using Deletes = SupabaseAccountClient::HistoryDeletes;
    for (const auto deletes : {Deletes::keep, Deletes::clear}) {
        // Neither record is deleted here, so `deletes` alone decides whether the column appears.
        // The local name hides the live() helper inside this loop.
        const nlohmann::json live = nlohmann::json::parse(client().historyPushRequest(session(), {bare, longText}, deletes).body);
        for (const nlohmann::json& row : live) {
            EXPECT_EQ(row.contains("deleted_at"), deletes == Deletes::clear);
            if (deletes == Deletes::clear) {
                EXPECT_TRUE(row["deleted_at"].is_null());
            }
        }
    }
}

TEST(HistoryRecordTest, DownloadPagesAskForTheRowsAfterTheLastKeyRead) {
    // The columns decode() reads; "user_id" is uploaded but not asked for.
    const std::string select =
        "id,text,application_name,outcome,method,word_count,device_id,created_at,updated_at,deleted_at";
    // PostgreSQL sorts nulls last in ascending order unless told otherwise. The cursor relies on
    // unstamped rows coming first, and on the id to order rows that share a change time.
    const std::string order = "updated_at.asc.nullsfirst,id.asc";
    const std::string id = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    // Microseconds and offset must return to the service exactly as it wrote them. Cut to .123,
    // the stamp would no longer equal that of the last row read, and the rows sharing it would not
    // be told apart by id. The quotes in the filters keep its dots and colons from being read as
    // filter syntax.
    const std::string stamp = "2025-03-02T10:00:00.123456+00:00";
    struct Case {
        std::optional<system_clock::time_point> since;
        std::optional<HistoryPullCursor> after;
        std::map<std::string, std::string> query;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {{"select", select}, {"order", order}, {"limit", "300"}}},
        // A date-only mark takes its own time again, and a millisecond before it.
        {at(kMarch, 250), std::nullopt,
         {{"select", select}, {"order", order}, {"limit", "300"}, {"updated_at", "gte.2025-03-01T08:15:30.249Z"}}},
        // After a row: a later change time, or the same one and a later id. The cursor wins over
        // the date the download started from.
        {at(kMarch, 250), HistoryPullCursor{stamp, id},
         {{"select", select}, {"order", order}, {"limit", "300"},
          {"or", "(updated_at.gt.\"" + stamp + "\",and(updated_at.eq.\"" + stamp + "\",id.gt.\"" + id + "\"))"}}},
        // After a row never stamped: every stamped row, and the unstamped ones with a later id.
        {std::nullopt, HistoryPullCursor{std::nullopt, id},
         {{"select", select}, {"order", order}, {"limit", "300"},
          {"or", "(updated_at.not.is.null,id.gt.\"" + id + "\")"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto request = client().historyPullRequest(session(), cases[i].since, 300, cases[i].after);
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.body.empty());
        // The whole map is compared, so a filter too many fails as well: with a cursor given,
        // "updated_at" must not appear beside "or", even though a start date was passed.
        EXPECT_EQ(queryOf(request), cases[i].query) << i;
    }
}

TEST(HistoryRecordTest, ThePullCursorIsKeptAsJsonAndADateFromBeforeIsNoCursor) {
    const HistoryPullCursor stamped{"2025-03-02T10:00:00.123456+00:00", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"};
    const HistoryPullCursor unstamped{std::nullopt, "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"};
    // Both kinds of cursor must survive being stored, the unstamped one with "updatedAt" written
    // as null.
    EXPECT_EQ(HistoryPullCursor::fromJson(stamped.toJson()), stamped);
    EXPECT_EQ(HistoryPullCursor::fromJson(unstamped.toJson()), unstamped);
    // What is refused: an object holding only a date, a bare string, a change time without a time
    // of day, an id that is no UUID, and an object lacking "updatedAt". That key has to be there
    // even when its value is null, which sets a cursor at an unstamped row apart from other data.
    const std::vector<nlohmann::json> refused = {
        nlohmann::json{{"date", 762'000'000.5}},
        nlohmann::json("2025-03-02T10:00:00Z"),
        nlohmann::json{{"updatedAt", "2025-03-02"}, {"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}},
        nlohmann::json{{"updatedAt", nullptr}, {"id", "x"}},
        nlohmann::json{{"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}},
    };
    for (const nlohmann::json& value : refused) EXPECT_EQ(HistoryPullCursor::fromJson(value), std::nullopt) << value;
}

TEST(HistoryRecordTest, ReadsRowsAndFailsTheWholeReplyOnOneBadRow) {
    // Left without its closing brace so that each use can add columns before closing the row. The
    // unknown key "extra" must be ignored.
    const std::string good =
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","text":"Dobrý den","outcome":"success","word_count":2,)"
        R"("created_at":"2025-03-01T08:15:30.250+00:00","extra":true)";
    const auto rows = SupabaseAccountClient::historyRows(
        "[" + good + R"(,"updated_at":null,"method":"paste","application_name":"Mail","device_id":"mac-a"},)" +
        good + R"(,"updated_at":"2025-03-01T08:15:30Z","deleted_at":"2025-03-01T08:15:30.250Z"}])");
    ASSERT_EQ(rows.size(), 2u);
    HistoryRecord first = live();
    // Equal to live() in full: the "+00:00" form of the date reads as the same moment, and a null
    // "updated_at" and a missing "deleted_at" both become absent values.
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[1].updatedAt, at(kMarch));
    EXPECT_EQ(rows[1].deletedAt, at(kMarch, 250));
    EXPECT_EQ(rows[1].method, std::nullopt);

    // In turn: no word count, a word count given as text, an id that is no UUID, a null text, no
    // creation time, and a method that is a number. An optional column may be missing or null but
    // not of another type.
    const std::vector<std::string> refused = {
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","text":"a","outcome":"success","created_at":"2025-03-01T08:15:30Z"})",
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","text":"a","outcome":"success","word_count":"2","created_at":"2025-03-01T08:15:30Z"})",
        R"({"id":"x","text":"a","outcome":"success","word_count":2,"created_at":"2025-03-01T08:15:30Z"})",
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","text":null,"outcome":"success","word_count":2,"created_at":"2025-03-01T08:15:30Z"})",
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","text":"a","outcome":"success","word_count":2})",
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","text":"a","outcome":"success","word_count":2,"created_at":"2025-03-01T08:15:30Z","method":3})",
    };
    for (const std::string& row : refused) {
        // A good row stands before the bad one, so the throw shows that the rows already read are
        // not handed out as a partial result.
        EXPECT_THROW(SupabaseAccountClient::historyRows("[" + good + "}," + row + "]"), nlohmann::json::exception) << row;
    }
    // Valid JSON that is not an array is refused too, not taken for an empty history.
    EXPECT_THROW(SupabaseAccountClient::historyRows("{}"), nlohmann::json::exception);
    // A date that cannot be read raises the date reader's own error, which names the text, and not
    // a JSON exception. Callers have to expect both kinds.
    const auto badDate = testsupport::tavrinErrorOf([&] {
        SupabaseAccountClient::historyRows("[" + good + R"(,"updated_at":"2025-03-01"}])");
    });
    EXPECT_EQ(badDate, TavrinError::message("Neplatné datum: 2025-03-01"));
}

TEST(HistoryRecordTest, WritesItsOwnKeysWithoutAbsentOptionals) {
    HistoryRecord record = live();
    record.deviceID.reset();
    record.deletedAt = at(kMarch + 1);
    const nlohmann::json written = record.encode([](system_clock::time_point date) { return historyTimestamp(date); });
    // Unlike an uploaded row this has the id in upper case, no "user_id", and no key at all for
    // the missing device and change time.
    EXPECT_EQ(written, nlohmann::json::parse(R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","text":"Dobrý den",
        "outcome":"success","method":"paste","application_name":"Mail","word_count":2,
        "created_at":"2025-03-01T08:15:30.250Z","deleted_at":"2025-03-01T08:15:31.000Z"})"));
    // Reading back gives an equal record only because its dates are whole milliseconds;
    // historyTimestamp() would drop anything finer.
    EXPECT_EQ(HistoryRecord::decode(written, SupabaseAccountClient::parseServiceDate), record);
}

// The n-th of a row of ids in the service's order.
std::string orderedID(int n) {
    // The number is padded to twelve digits so that the ids sort as text in the order of n:
    // without the zeros, 10 would come before 2. The id has 36 characters, which leaves room for
    // the closing null.
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// A row without a stamp carries "updated_at" as an explicit null. Both branches are made JSON
// values because the conditional needs one common type.
nlohmann::json rowAt(const std::optional<std::string>& stamp, int n) {
    return {{"id", orderedID(n)}, {"text", "a"}, {"outcome", "success"}, {"word_count", 1},
            {"created_at", "2025-03-01T08:15:30Z"}, {"updated_at", stamp ? nlohmann::json(*stamp) : nlohmann::json(nullptr)}};
}

// Pages of three rows: after each the cursor is the key of its last row, and a short page ends
// the download; a page out of key order, or one that comes back to a row read, ends it with the
// paging error.
TEST(HistoryRecordTest, ADownloadMovesItsCursorToTheLastRowOfEachPage) {
    // The three stamps ascend, and t1 and t2 differ only in the fraction of the second.
    const std::string t1 = "2025-03-01T08:15:30.100000+00:00";
    const std::string t2 = "2025-03-01T08:15:30.200000+00:00";
    const std::string t3 = "2025-03-01T08:15:31.000000+00:00";
    using Rows = std::vector<std::pair<std::optional<std::string>, int>>;
    // One page and the state expected after it. For a refused page only the error is checked, so
    // its `after` is not looked at.
    struct Step {
        Rows page;
        std::optional<HistoryPullCursor> after;
        bool finished = false;
        bool refused = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A key is greater with a later time, whatever its id: (t3, 1) may follow (t2, 4). With equal
    // times the id has to grow. The check is strict and reaches across pages, so a second page
    // opening with the very row the cursor stands on is refused. The wrongly ordered pages hold
    // three rows, the full size, except the one that starts again at the cursor.
    const std::vector<Case> cases = {
        {"a page ending inside a batch",
         {{{{t1, 1}, {t2, 2}, {t2, 3}}, HistoryPullCursor{t2, orderedID(3)}},
          {{{t2, 4}, {t3, 1}}, HistoryPullCursor{t3, orderedID(1)}, true}}},
        {"a whole page of one batch",
         {{{{t1, 1}, {t1, 2}, {t1, 3}}, HistoryPullCursor{t1, orderedID(3)}},
          {{{t1, 4}}, HistoryPullCursor{t1, orderedID(4)}, true}}},
        {"rows never stamped first",
         {{{{std::nullopt, 1}, {std::nullopt, 2}, {std::nullopt, 3}}, HistoryPullCursor{std::nullopt, orderedID(3)}},
          {{{std::nullopt, 4}, {t1, 1}}, HistoryPullCursor{t1, orderedID(1)}, true}}},
        {"an empty download", {{{}, std::nullopt, true}}},
        {"ids out of order", {{{{t1, 2}, {t1, 1}, {t1, 3}}, std::nullopt, false, true}}},
        {"times out of order", {{{{t2, 1}, {t1, 2}, {t2, 3}}, std::nullopt, false, true}}},
        {"a stamped row before an unstamped one", {{{{t1, 1}, {std::nullopt, 2}, {t1, 3}}, std::nullopt, false, true}}},
        {"a page that starts again at the cursor",
         {{{{t1, 1}, {t1, 2}, {t1, 3}}, HistoryPullCursor{t1, orderedID(3)}},
          {{{t1, 3}, {t1, 4}}, std::nullopt, false, true}}},
    };
    for (const Case& c : cases) {
        // One download serves all steps of a case, since each page is judged against the cursor
        // the page before it left.
        HistoryDownload download;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Made an array explicitly: an empty page must arrive as [], while a default JSON
            // value would be null.
            nlohmann::json rows = nlohmann::json::array();
            for (const auto& [stamp, n] : step.page) rows.push_back(rowAt(stamp, n));
            if (step.refused) {
                EXPECT_EQ(testsupport::tavrinErrorOf([&] { download.take(rows, 3, SupabaseAccountClient::parseServiceDate); }),
                          TavrinError::transport("Historii ze serveru účtu se nepodařilo načíst."))
                    << c.name << " page " << i;
                continue;
            }
            // Three rows were asked for, so a page of three leaves the download open, and one of
            // two, one or no rows finishes it. An empty first page leaves the cursor unset.
            EXPECT_EQ(download.take(rows, 3, SupabaseAccountClient::parseServiceDate).size(), step.page.size());
            EXPECT_EQ(download.after(), step.after) << c.name << " page " << i;
            EXPECT_EQ(download.finished(), step.finished) << c.name << " page " << i;
        }
    }
}

// Answers every request with the same reply.
class SameReplyTransport : public AccountTransport {
public:
    explicit SameReplyTransport(std::string body) : body_(std::move(body)) {}
    // Ignores both the request and the stop token, so a cursor sent by the client changes nothing
    // in the reply.
    std::pair<std::string, int> send(const platform::HttpRequest&, std::stop_token) const override {
        ++sent_;
        return {body_, 200};
    }
    int sent() const { return sent_; }

private:
    std::string body_;
    // Mutable because send() is const and still has to count its calls.
    mutable std::atomic<int> sent_{0};
};

TEST(HistoryRecordTest, ADownloadEndsWhenTheServiceRepeatsAPageInsteadOfPaging) {
    nlohmann::json page = nlohmann::json::array();
    // The page has to be exactly full. A shorter one would finish the download after the first
    // request, and the repeat would never be asked for.
    for (int i = 0; i < SupabaseAccountClient::historyPageSize; ++i) {
        page.push_back(rowAt("2025-03-01T08:15:30.5+00:00", i));
    }
    const auto transport = std::make_shared<SameReplyTransport>(page.dump());
    const SupabaseAccountClient client(SupabaseConfig{"https://acct.example.test", "pk_test_123"}, transport,
                                       [] { return at(kMarch); });
    EXPECT_EQ(testsupport::tavrinErrorOf([&] { client.pullHistory(session(), std::nullopt); }),
              TavrinError::transport("Historii ze serveru účtu se nepodařilo načíst."));
    // The first reply is in order and accepted. The second opens with id 0, which is not after the
    // cursor at the last id of the page, so the download fails there instead of asking for ever.
    EXPECT_EQ(transport->sent(), 2);
}

}  // namespace
}  // namespace velmar
