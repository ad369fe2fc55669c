/*
 * Runs the account export against a loopback account service over HTTP and checks both the
 * document and the requests that produced it. Each test signs users in on the service itself,
 * optionally seeds rows or arms a failure, and then calls `exportAccount`. The service's request
 * log is the second witness: it shows which tables were read, in what order, and where a failed or
 * stopped export ended. Failures have to be armed before the export starts, because they apply to
 * a coming request.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/account/supabase_account_client.h"
#include "core/account/url_session_account_transport.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::LoopbackAccountService;

// 2025-03-01 08:15:30.250 UTC.
const std::chrono::system_clock::time_point kExportTime =
    std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 8h + 15min + 30s + 250ms;

// The service is declared ahead of the client because the client's initialiser reads its address
// and key; it also outlives the client on destruction. The clock is fixed so that "exported_at"
// can be compared exactly.
struct LoopbackExport {
    LoopbackAccountService service;
    SupabaseAccountClient client{SupabaseConfig{service.baseURL(), service.publishableKey()},
                                 std::make_shared<URLSessionAccountTransport>(), [] { return kExportTime; }};

    // The session is issued directly by the service, not through the client, so the request log
    // holds table reads only and the counts below start from zero.
    AuthSession signIn(const std::string& email) {
        const auto issued = service.issueSession(service.addUser(email).id);
        return AuthSession{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    }

    // A row in every exported table; the service itself made the profile and the settings.
    void seedEveryTable(const std::string& userID, const std::string& marker) {
        for (const std::string_view table : SupabaseAccountClient::exportTables) {
            if (table == "profiles" || table == "user_settings") continue;
            // The marker goes into two values of the row, as in "jana-devices" for the id, so a
            // row of the wrong user shows up in a plain text search. The nested object lets the
            // test look at key order below the top level.
            service.seedRow(std::string(table), userID,
                            {{"zeta", marker}, {"id", marker + "-" + std::string(table)}, {"alpha", {{"z", 1}, {"a", 2}}}});
        }
    }

    std::vector<std::string> requestedTables() const {
        std::vector<std::string> tables;
        // Cuts off the nine characters of the prefix without checking them; a path shorter than
        // that would throw `std::out_of_range`.
        for (const auto& sent : service.requests()) tables.push_back(sent.path.substr(std::string("/rest/v1/").size()));
        return tables;
    }
};

TEST(AccountExportTest, WritesEveryTableOfTheUserAndNothingOfAnother) {
    LoopbackExport loopback;
    const AuthSession jana = loopback.signIn("jana@example.test");
    const AuthSession petr = loopback.signIn("petr@example.test");
    loopback.seedEveryTable(jana.userID, "jana");
    loopback.seedEveryTable(petr.userID, "petr");

    const std::string exported = loopback.client.exportAccount(jana);

    // The export time has 250 ms, but the text stops at whole seconds.
    json expected = {{"exported_at", "2025-03-01T08:15:30Z"}, {"user_id", jana.userID}, {"email", "jana@example.test"}};
    for (const std::string_view table : SupabaseAccountClient::exportTables) {
        const auto rows = loopback.service.rows(std::string(table), jana.userID);
        // Without rows in each table the comparison could pass on empty arrays and prove nothing.
        ASSERT_FALSE(rows.empty()) << table;
        expected[std::string(table)] = rows;
    }
    EXPECT_EQ(json::parse(exported), expected);
    // Indented, with every object's keys sorted, rows' own keys included.
    EXPECT_EQ(exported, expected.dump(2));
    // Table names and the fixed fields sort together: "email" lands after the dictation tables
    // although the client sets it before reading any table.
    EXPECT_LT(exported.find("\"devices\""), exported.find("\"dictation_history\""));
    EXPECT_LT(exported.find("\"dictation_history\""), exported.find("\"dictation_styles\""));
    EXPECT_LT(exported.find("\"dictation_styles\""), exported.find("\"email\""));
    EXPECT_LT(exported.find("\"a\": 2"), exported.find("\"z\": 1"));
    EXPECT_EQ(exported.find("petr"), std::string::npos);
    EXPECT_EQ(exported.find(petr.userID), std::string::npos);

    // One read per table, in the list's order, each filtered by the user.
    const std::vector<std::string> order(SupabaseAccountClient::exportTables.begin(),
                                         SupabaseAccountClient::exportTables.end());
    EXPECT_EQ(loopback.requestedTables(), order);
    for (const auto& sent : loopback.service.requests()) {
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.query, "select=*&user_id=eq." + jana.userID) << sent.path;
        EXPECT_EQ(sent.headers.get("Authorization"), "Bearer " + jana.accessToken);
        EXPECT_TRUE(sent.body.empty());
    }
}

TEST(AccountExportTest, WritesEmptyTablesAndAnEmptyAddressForASessionWithoutOne) {
    LoopbackExport loopback;
    AuthSession jana = loopback.signIn("jana@example.test");
    // The address is optional in a session; the export writes an empty string for it and keeps the
    // key.
    jana.email.reset();

    const json exported = json::parse(loopback.client.exportAccount(jana));

    EXPECT_EQ(exported.at("email"), "");
    EXPECT_EQ(exported.at("user_id"), jana.userID);
    // The service creates a profile row along with the user, while untouched tables come out as
    // empty arrays and not as missing keys.
    EXPECT_EQ(exported.at("profiles").size(), 1u);
    EXPECT_EQ(exported.at("snippets"), json::array());
    EXPECT_EQ(exported.at("weekly_overviews"), json::array());
}

TEST(AccountExportTest, TheFirstFailingTableEndsTheExportAndNoLaterTableIsRead) {
    struct Case {
        std::string table;
        int status;
        std::string body;
        TavrinError error;
        std::size_t requests;
    };
    // The last number is the table's place in the export order, since reading stops at the
    // failure: "devices" is third, so 3 requests, and "weekly_overviews" is last, so 11. An empty
    // body with status 200 counts as unreadable too, because it is not JSON.
    const std::vector<Case> cases = {
        {"devices", 401, R"({"code":"PGRST301","message":"JWT expired"})",
         TavrinError::message("Přihlášení vypršelo. Přihlaste se znovu."), 3},
        {"profiles", 500, R"({"code":"XX000","message":"Databáze neodpovídá"})",
         TavrinError::message("Server účtu odpověděl chybou: Databáze neodpovídá"), 1},
        // A success that cannot be read loses the table's rows: no export rather than an incomplete one.
        {"snippets", 200, "<html>Bad gateway</html>", TavrinError::transport(accountExportUnreadableReplyText), 5},
        {"weekly_overviews", 200, "", TavrinError::transport(accountExportUnreadableReplyText), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // A fresh service for each case, so requests from the previous one do not add to the
        // count.
        LoopbackExport loopback;
        const AuthSession jana = loopback.signIn("jana@example.test");
        loopback.service.failNextRaw("/rest/v1/" + c.table, c.status, c.body);

        EXPECT_EQ(testsupport::tavrinErrorOf([&] { loopback.client.exportAccount(jana); }), c.error);
        EXPECT_EQ(loopback.service.requestCount(), c.requests);
        EXPECT_EQ(loopback.requestedTables().back(), c.table);
    }
}

TEST(AccountExportTest, AStoppedReadEndsTheExportWithTheTransportError) {
    LoopbackExport loopback;
    const AuthSession jana = loopback.signIn("jana@example.test");
    loopback.service.stallNext("/rest/v1/style_rules");
    std::stop_source stop;
    // Waits until the stalled request has reached the service, so the stop hits a read in progress
    // and not the time before it. Declared last, the thread is joined before the stop source and
    // the service it uses are destroyed.
    std::jthread stopper([&] {
        if (loopback.service.waitForRequestsTo("/rest/v1/style_rules", 1)) stop.request_stop();
    });

    EXPECT_EQ(testsupport::tavrinErrorOf([&] { loopback.client.exportAccount(jana, stop.get_token()); }),
              TavrinError::transport(accountServiceUnreachableText));
    // "style_rules" is seventh in the order: six finished reads and the stopped one.
    EXPECT_EQ(loopback.service.requestCount(), 7u);
}

}  // namespace
}  // namespace velmar
