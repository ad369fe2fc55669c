/*
 * Pins down what the account client sends and how it reads what comes back. One group builds
 * requests and compares URL, headers and body as exact text, with nothing sent. A second feeds
 * pairs of status and body to the static error mapping, which needs no client. The last group runs
 * perform over the real transport against a loopback server, or against a port whose server is
 * gone, and so covers the accepted status range, the request on the wire and the clock reading
 * that copies of a client share. Failure texts are spelled out in Czech, so a change of wording
 * fails here.
 */
#include "core/account/supabase_account_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/account/url_session_account_transport.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using testsupport::tavrinErrorOf;
using Fields = std::vector<platform::HttpHeaders::Field>;
using nlohmann::json;

constexpr const char* kUnreachable = "Server účtu není dostupný. Zkontrolujte připojení k internetu.";

// The clock is frozen at the epoch, so no test built on this helper depends on the time it runs.
// The key "pk" is what the header tests expect back in "apikey", and as the bearer when there is
// no session.
SupabaseAccountClient clientAt(std::string url) {
    return SupabaseAccountClient(SupabaseConfig{std::move(url), "pk"}, std::make_shared<URLSessionAccountTransport>(),
                                 [] { return std::chrono::system_clock::time_point{}; });
}

// Serves only to build requests; tests that send something make their own client for the server's
// address.
const SupabaseAccountClient kClient = clientAt("https://abc.example.co");
// Only "tok" may show up in a request here: the expected headers and bodies hold neither the
// refresh token nor the user.
const AuthSession kSession{.accessToken = "tok", .refreshToken = "ref", .expiresAt = {}, .userID = "u1", .email = {}};

// Turns the headers into a plain list, so that a comparison also fails when the fields come in
// another order.
Fields fieldsOf(const platform::HttpRequest& request) { return Fields(request.headers.begin(), request.headers.end()); }

// The base gives up its trailing slash, query and fragment before the path is joined, so
// "/base?x=1#f" with "auth/v1/user" ends as "/base/auth/v1/user". Without query items there is no
// "?" at all.
TEST(SupabaseAccountClientRequest, BuildsTheURLFromBasePathAndSortedEncodedQuery) {
    const struct {
        const char* base;
        const char* path;
        // Items come out sorted by name whatever order they are listed in: "select" before "limit"
        // here, "limit" first in the URL. Filter punctuation such as commas, colons and
        // parentheses stays as it is, while "+", space, quotes and "&" are escaped in values. A
        // "+" left bare could be read as a space by the service.
        SupabaseAccountClient::Query query;
        const char* url;
    } cases[] = {
        {"https://abc.example.co", "rest/v1/profiles", {}, "https://abc.example.co/rest/v1/profiles"},
        {"https://abc.example.co/", "rest/v1/profiles", {}, "https://abc.example.co/rest/v1/profiles"},
        {"https://abc.example.co/base?x=1#f", "auth/v1/user", {}, "https://abc.example.co/base/auth/v1/user"},
        {"https://abc.example.co", "rest/v1/rpc/global_stats", {}, "https://abc.example.co/rest/v1/rpc/global_stats"},
        {"https://abc.example.co", "rest/v1/t", {{"select", "id,name"}, {"limit", "10"}},
         "https://abc.example.co/rest/v1/t?limit=10&select=id,name"},
        {"https://abc.example.co", "rest/v1/t",
         {{"word", "in.(C++,a b,\"x&y\")"}, {"updated_at", "gt.2026-01-02T03:04:05Z"}, {"order", "updated_at.desc"}},
         "https://abc.example.co/rest/v1/t?order=updated_at.desc&updated_at=gt.2026-01-02T03:04:05Z"
         "&word=in.(C%2B%2B,a%20b,%22x%26y%22)"},
        {"https://abc.example.co", "rest/v1/t", {{"é=", "ž"}}, "https://abc.example.co/rest/v1/t?%C3%A9%3D=%C5%BE"},
    };
    for (const auto& c : cases) {
        // The base address belongs to the client, so each case needs a client of its own.
        const auto request = clientAt(c.base).request(c.path, "GET", c.query, std::nullopt, nullptr, {});
        EXPECT_EQ(request.url, c.url) << c.base << " " << c.path;
    }
}

// The fixed order is "apikey", "Authorization", "Accept", then the extra headers, then
// "Content-Type" for a request with a body.
TEST(SupabaseAccountClientRequest, SetsTheHeadersInTheirOrderAndRules) {
    const struct {
        // Without a session the key itself becomes the bearer, "Bearer pk"; with one it is the
        // access token, while "apikey" stays "pk".
        const AuthSession* session;
        // Names match without regard to case. The extra "accept: text/csv" replaces the value of
        // the default "Accept" in its place and adds no second field, whereas "Prefer" is new and
        // goes after it.
        SupabaseAccountClient::Headers extra;
        // No value means no body and no "Content-Type". An empty object is still a body: it is
        // sent as "{}" and gets the header.
        std::optional<json> body;
        Fields headers;
        const char* sentBody;
    } cases[] = {
        {nullptr, {}, std::nullopt, {{"apikey", "pk"}, {"Authorization", "Bearer pk"}, {"Accept", "application/json"}}, ""},
        {&kSession, {}, json::object(),
         {{"apikey", "pk"}, {"Authorization", "Bearer tok"}, {"Accept", "application/json"},
          {"Content-Type", "application/json"}},
         "{}"},
        {&kSession, {{"Prefer", "return=minimal"}, {"accept", "text/csv"}}, json::array(),
         {{"apikey", "pk"}, {"Authorization", "Bearer tok"}, {"Accept", "text/csv"}, {"Prefer", "return=minimal"},
          {"Content-Type", "application/json"}},
         "[]"},
        // An extra "Content-Type" gives way to the body's own.
        {nullptr, {{"Content-Type", "text/plain"}}, json{{"b", 1}},
         {{"apikey", "pk"}, {"Authorization", "Bearer pk"}, {"Accept", "application/json"},
          {"Content-Type", "application/json"}},
         R"({"b":1})"},
    };
    for (const auto& c : cases) {
        const auto request = kClient.request("rest/v1/t", "PATCH", {}, c.body, c.session, c.extra);
        EXPECT_EQ(fieldsOf(request), c.headers) << c.sentBody;
        EXPECT_EQ(request.body, c.sentBody);
        EXPECT_EQ(request.method, "PATCH");
        EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    }
}

// The keys are given in reverse, "p_b" before "p_a" and "z" before "a", to show that sorting
// reaches nested objects while arrays keep their order. Integers stay integers, "ž" goes out as
// UTF-8 and not as an escape, and no spaces are written.
TEST(SupabaseAccountClientRequest, WritesBodiesAsCompactJsonWithSortedKeys) {
    const json body = json::parse(R"({"p_b": [3, 1.5, true, null, {"z": "ž", "a": "\"q\""}], "p_a": {"y": {}, "x": []}})");
    EXPECT_EQ(kClient.request("rest/v1/rpc/f", "POST", {}, body, &kSession, {}).body,
              R"({"p_a":{"x":[],"y":{}},"p_b":[3,1.5,true,null,{"a":"\"q\"","z":"ž"}]})");
}

// NaN and infinity have no JSON form, and the JSON library would quietly write them as null. The
// bytes C3 28 are not UTF-8, since C3 must be followed by a continuation byte. The bare string and
// the number are valid JSON, yet a body has to be an object or an array.
TEST(SupabaseAccountClientRequest, ABodyThatCannotBeWrittenThrowsBeforeAnythingIsSent) {
    const json cases[] = {
        json{{"x", std::nan("")}},
        json::array({std::numeric_limits<double>::infinity()}),
        json{{"bad", std::string("\xC3\x28")}},
        json("a string"),
        json(7),
    };
    for (const auto& body : cases) {
        // The exception comes from building the request; perform is not called, so the transport
        // is never reached.
        EXPECT_THROW(kClient.request("rest/v1/t", "POST", {}, body, nullptr, {}), std::invalid_argument);
    }
}

TEST(SupabaseAccountClientRequest, AProcedureIsAPostOfItsParametersUnderRpc) {
    const auto withParams = kClient.rpcRequest("report_local_usage", json{{"p_words", 12}, {"p_seconds", 3.5}}, kSession);
    EXPECT_EQ(withParams.url, "https://abc.example.co/rest/v1/rpc/report_local_usage");
    EXPECT_EQ(withParams.method, "POST");
    EXPECT_EQ(withParams.body, R"({"p_seconds":3.5,"p_words":12})");
    EXPECT_EQ(fieldsOf(withParams), (Fields{{"apikey", "pk"},
                                            {"Authorization", "Bearer tok"},
                                            {"Accept", "application/json"},
                                            {"Content-Type", "application/json"}}));

    // Without parameters the body is still an object.
    for (const json& none : {json::object(), json()}) {
        EXPECT_EQ(kClient.rpcRequest("global_stats", none, kSession).body, "{}");
    }
    // The general builder takes an array as a body, but parameters are matched by name, so the
    // procedure call accepts only an object or null.
    EXPECT_THROW(kClient.rpcRequest("global_stats", json::array(), kSession), std::invalid_argument);
}

// The table follows the order of the rules. Status 429 wins over any code; then come the codes for
// rate limits, for a bad one-time code and for an unusable address, which all beat a plain 401.
// That is why 401 with "otp_expired" asks for a new code, while 401 with "signup_disabled" reports
// an expired sign-in.
TEST(SupabaseAccountClientError, MapsAFailureReplyByTheFirstMatchingRule) {
    const std::string rate = "Příliš mnoho pokusů. Zkuste to znovu za pár minut.";
    const std::string code = "Kód je neplatný nebo vypršel. Nechte si poslat nový.";
    const std::string email = "Tento e-mail nelze použít.";
    const std::string expired = "Přihlášení vypršelo. Přihlaste se znovu.";
    const std::string signup = "Registrace nových účtů je momentálně vypnutá.";
    const std::string failed = "Server účtu odpověděl chybou: ";
    const struct {
        // Status 0 stands for no usable answer. It gives the transport error only when the body
        // holds no known code: 0 with "invalid_grant" still reports an expired sign-in.
        int status;
        // "error_code" is read before "code", and one that is not a string is passed over, so 42
        // beside "invalid_otp" gives the latter. Codes are case-sensitive and count only inside an
        // object. With no known code the detail is the first usable text of "msg", "message",
        // "error_description" and "error", else "HTTP" and the status.
        const char* body;
        TavrinError expected;
    } cases[] = {
        {429, R"({"error_code":"otp_expired"})", TavrinError::message(rate)},
        {429, "", TavrinError::message(rate)},
        {400, R"({"error_code":"over_email_send_rate_limit"})", TavrinError::message(rate)},
        {400, R"({"code":"over_request_rate_limit","error_code":"otp_expired"})", TavrinError::message(code)},
        {401, R"({"error_code":"otp_expired"})", TavrinError::message(code)},
        {403, R"({"code":"otp_expired"})", TavrinError::message(code)},
        {403, R"({"error_code":"invalid_otp"})", TavrinError::message(code)},
        {401, R"({"error_code":"email_address_invalid"})", TavrinError::message(email)},
        {422, R"({"code":"validation_failed","msg":"bad"})", TavrinError::message(email)},
        {401, R"({"error_code":"signup_disabled"})", TavrinError::message(expired)},
        {401, "<html>", TavrinError::message(expired)},
        {400, R"({"error_code":"refresh_token_already_used"})", TavrinError::message(expired)},
        {400, R"({"code":"refresh_token_not_found"})", TavrinError::message(expired)},
        {404, R"({"error_code":"session_not_found"})", TavrinError::message(expired)},
        {403, R"({"error_code":"bad_jwt"})", TavrinError::message(expired)},
        {400, R"({"error_code":"invalid_grant"})", TavrinError::message(expired)},
        {0, R"({"error_code":"invalid_grant"})", TavrinError::message(expired)},
        {422, R"({"error_code":"signup_disabled"})", TavrinError::message(signup)},
        {0, R"({"error_code":"signup_disabled"})", TavrinError::message(signup)},
        {0, "", TavrinError::transport(kUnreachable)},
        {0, R"({"message":"x"})", TavrinError::transport(kUnreachable)},
        {500, "<html><body>Bad gateway</body></html>", TavrinError::message(failed + "HTTP 500")},
        {400, R"({"msg":"first","message":"second"})", TavrinError::message(failed + "first")},
        {400, R"({"message":"second","error_description":"third","error":"fourth"})", TavrinError::message(failed + "second")},
        {400, R"({"error_description":"third","error":"fourth"})", TavrinError::message(failed + "third")},
        {400, R"({"error":"fourth"})", TavrinError::message(failed + "fourth")},
        {400, R"({"msg":5,"message":"second"})", TavrinError::message(failed + "second")},
        {502, R"({"msg":""})", TavrinError::message(failed + "HTTP 502")},
        {400, R"({"error_code":42,"message":"m"})", TavrinError::message(failed + "m")},
        {400, R"({"error_code":42,"code":"invalid_otp"})", TavrinError::message(code)},
        {400, R"({"error_code":"OTP_EXPIRED"})", TavrinError::message(failed + "HTTP 400")},
        {409, R"(["otp_expired"])", TavrinError::message(failed + "HTTP 409")},
        {409, R"("otp_expired")", TavrinError::message(failed + "HTTP 409")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SupabaseAccountClient::error(c.status, c.body), c.expected) << c.status << " " << c.body;
    }
}

TEST(SupabaseAccountClientPerform, ReturnsTheBodyOnlyInsideTheAcceptedRange) {
    LoopbackHttpServer server;
    server.setHandler([](const testsupport::RecordedHttpRequest& request) {
        // "/status/<n>" answers with status n.
        return HttpReply::withStatus(std::stoi(request.target.substr(request.target.rfind('/') + 1)), R"({"n":1})");
    });
    const auto client = clientAt(server.url(""));
    const struct {
        // The lower bound is included and the upper one is not: with 200 and 300, status 299
        // passes and 300 fails. The pair 200 and 500 is the one sign-out uses, where a 404 counts
        // as success.
        int status, lowest, highest;
        bool accepted;
    } cases[] = {
        {200, 200, 300, true}, {299, 200, 300, true}, {300, 200, 300, false}, {201, 200, 300, true},
        {404, 200, 300, false}, {404, 200, 500, true}, {499, 200, 500, true}, {500, 200, 500, false},
    };
    for (const auto& c : cases) {
        const auto request = client.request("status/" + std::to_string(c.status), "GET", {}, std::nullopt, nullptr, {});
        if (c.accepted) {
            EXPECT_EQ(client.perform(request, c.lowest, c.highest), R"({"n":1})") << c.status;
        } else {
            // A refusal must equal what the static mapping makes of the same status and body, so
            // the table of the error test holds for perform as well.
            EXPECT_EQ(tavrinErrorOf([&] { client.perform(request, c.lowest, c.highest); }),
                      SupabaseAccountClient::error(c.status, R"({"n":1})"))
                << c.status;
        }
    }
}

TEST(SupabaseAccountClientPerform, TheServiceReceivesTheRequestAsBuilt) {
    LoopbackHttpServer server;
    server.respondWith(HttpReply::ok("[]", "application/json"));
    const auto client = clientAt(server.url(""));
    const auto request = client.request("rest/v1/dictionary_entries", "POST",
                                        {{"on_conflict", "user_id,term_key"}, {"columns", "a b"}},
                                        json::array({json{{"term", "C++"}, {"deleted_at", nullptr}}}), &kSession,
                                        {{"Prefer", "resolution=merge-duplicates,return=minimal"}});

    EXPECT_EQ(client.perform(request, 200, 300), "[]");
    // Exactly one request may arrive, so a silent retry would fail here. The assertion also stops
    // the test before the first request is read from an empty list.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    // The query reaches the server still sorted and escaped: the transport must not encode it
    // again, which would turn "%20" into "%2520".
    EXPECT_EQ(sent.target, "/rest/v1/dictionary_entries?columns=a%20b&on_conflict=user_id,term_key");
    EXPECT_EQ(sent.body, R"([{"deleted_at":null,"term":"C++"}])");
    EXPECT_EQ(sent.headers.get("apikey"), "pk");
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.headers.get("Accept"), "application/json");
    EXPECT_EQ(sent.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(sent.headers.get("Prefer"), "resolution=merge-duplicates,return=minimal");
}

// Every reply's "Date" is a reading of the service's clock against `now`, shared by the client's
// copies; a reply refused by its status counts too, one without a readable date changes nothing.
TEST(SupabaseAccountClientPerform, EveryReplysDateTellsTheServicesClock) {
    using namespace std::chrono;
    LoopbackHttpServer server;
    std::string date = "Mon, 28 Dec 2026 09:10:00 GMT";
    int status = 200;
    // The handler reads both variables by reference, so each case sets them before its request
    // goes out.
    server.setHandler([&](const testsupport::RecordedHttpRequest&) {
        HttpReply reply = HttpReply::withStatus(status, "[]");
        reply.headers.set("Date", date);
        return reply;
    });
    const system_clock::time_point local = sys_days(2026y / December / 28) + 9h;  // 09:00:00 here
    const SupabaseAccountClient client(SupabaseConfig{server.url(""), "pk"}, std::make_shared<URLSessionAccountTransport>(),
                                       [local] { return local; });
    // Copied before any reply arrives. The requests go through the copy and the readings come from
    // the original, so the test passes only if both look at the same stored value.
    const SupabaseAccountClient copy = client;
    EXPECT_EQ(copy.serviceClockOffset(), std::nullopt);
    const auto request = client.request("rest/v1/snippets", "GET", {}, std::nullopt, nullptr, {});
    const struct {
        const char* date;
        int status;
        // A date header has whole seconds, so the true time lies anywhere within that second, and
        // taking its middle keeps the error to half a second. For 09:10:00 against 09:00:00 here
        // that is 600 s plus 500 ms.
        system_clock::duration offset;  // the reading afterwards; its second's middle
    } cases[] = {
        {"Mon, 28 Dec 2026 09:10:00 GMT", 200, 600s + 500ms},
        {"Mon, 28 Dec 2026 08:50:00 GMT", 503, -600s + 500ms},
        {"Mon, 28 Dec 2026 09:00:00 GMT", 200, 500ms},
        {"Monday, 28-Dec-26 09:30:00 GMT", 200, 500ms},
        {"Mon, 28 Dec 2026 25:00:00 GMT", 200, 500ms},
    };
    // The order of the cases matters: the last two dates are unreadable, one in the older long
    // form and one with hour 25, and must leave the 500 ms of the third case standing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        date = c.date;
        status = c.status;
        // The 503 case throws, which is expected; only the reading it leaves behind is checked.
        try {
            copy.perform(request, 200, 300);
        } catch (const TavrinError&) {
        }
        EXPECT_EQ(client.serviceClockOffset(), c.offset);
    }
    // The parser returns the exact second; the extra half second belongs to the offset alone. A
    // zone other than "GMT" or an unknown month gives no value.
    EXPECT_EQ(SupabaseAccountClient::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"),
              sys_days(1994y / November / 6) + 8h + 49min + 37s);
    EXPECT_EQ(SupabaseAccountClient::parseHttpDate("Sun, 06 Nov 1994 08:49:37 UTC"), std::nullopt);
    EXPECT_EQ(SupabaseAccountClient::parseHttpDate("Sun, 06 Foo 1994 08:49:37 GMT"), std::nullopt);
}

TEST(SupabaseAccountClientPerform, ATransportErrorPassesThroughUnchanged) {
    std::string closedUrl;
    {
        // The server lives only inside this block. Its address outlasts it and then points at a
        // port where nothing listens.
        LoopbackHttpServer gone;
        closedUrl = gone.url("");
    }
    const auto client = clientAt(closedUrl);
    // The refused connection must arrive as the transport's own error, not wrapped in the text for
    // a failed reply.
    EXPECT_EQ(tavrinErrorOf([&] { client.perform(client.rpcRequest("global_stats", json::object(), kSession), 200, 300); }),
              TavrinError::transport(kUnreachable));
}

}  // namespace
}  // namespace velmar
