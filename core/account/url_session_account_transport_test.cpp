/*
 * Drives the account transport with real loads against loopback HTTP servers, so replies,
 * time-outs and stops pass through the whole network path. A typical test primes a server with a
 * reply, sends a request through the process-wide sessions or through sessions with much smaller
 * limits, then checks either the returned body and status or the TavrinError. Any HTTP reply
 * within the body limit comes back as a result, whatever its status, while failed loads surface as
 * one of two fixed errors. The connection limit is tested at the end on its own, without a
 * network.
 */
#include "core/account/url_session_account_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <latch>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/account/supabase_account_client.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using testsupport::tavrinErrorOf;

// Errors are compared with these by value, so the wording is pinned: a change to either Czech text
// in the product must be made here too. The first says the account server is unavailable and to
// check the internet connection, the second that its reply is too large.
const TavrinError kUnreachable = TavrinError::transport("Server účtu není dostupný. Zkontrolujte připojení k internetu.");
const TavrinError kTooLarge = TavrinError::transport("Odpověď serveru účtu je příliš velká.");

// The default of 60 s lies above the 30 s boundary, so a test that passes no time-out goes through
// the long session. Pass 30 s or less to reach the short one.
platform::HttpRequest post(std::string url, std::chrono::duration<double> timeout = 60s) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.set("apikey", "k");
    request.body = R"({"a":1})";
    request.timeout = timeout;
    return request;
}

TEST(URLSessionAccountTransport, ReturnsTheBodyAndStatusOfEveryHttpReply) {
    LoopbackHttpServer server;
    server.respondWith(HttpReply::withStatus(503, R"({"message":"busy"})"));

    // A 503 is returned and not thrown: judging the status is left to the caller of send.
    const auto [body, status] = URLSessionAccountTransport().send(post(server.url("/rest/v1/rpc/x?a=1")));

    EXPECT_EQ(status, 503);
    EXPECT_EQ(body, R"({"message":"busy"})");
    // Exactly one request also shows that a 503 is not retried, and it guards the at(0) below.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/rest/v1/rpc/x?a=1");
    EXPECT_EQ(sent.headers.get("apikey"), "k");
    EXPECT_EQ(sent.body, R"({"a":1})");
}

TEST(URLSessionAccountTransport, ANonHttpReplyHasStatusZero) {
    LoopbackHttpServer server;
    HttpReply garbage;
    // These bytes hold no HTTP status line, yet send returns normally with status 0, so callers
    // must expect a status outside the HTTP range.
    garbage.raw = "not http at all\r\n\r\n";
    server.respondWith(garbage);

    EXPECT_EQ(URLSessionAccountTransport().send(post(server.url())).second, 0);
}

TEST(URLSessionAccountTransport, EveryLoadFailureIsTheOneTransportError) {
    std::string closedUrl;
    {
        // The server lives only long enough to hand out its URL. After the scope ends nothing
        // should answer there, which gives a refused connection.
        LoopbackHttpServer gone;
        closedUrl = gone.url();
    }
    LoopbackHttpServer dropping;
    HttpReply dropped;
    // A reply without a single byte is a failed load, in contrast to the garbage of the previous
    // test, which counts as a reply with status 0.
    dropped.raw = "";
    dropping.respondWith(dropped);
    std::stop_source stopped;
    // Stopping before the first send makes the last case independent of timing. It ends in the
    // same error as a lost connection, so a caller that must tell the two apart has to look at its
    // own stop token.
    stopped.request_stop();

    const URLSessionAccountTransport transport;
    EXPECT_EQ(tavrinErrorOf([&] { transport.send(post(closedUrl)); }), kUnreachable);
    EXPECT_EQ(tavrinErrorOf([&] { transport.send(post(dropping.url())); }), kUnreachable);
    EXPECT_EQ(tavrinErrorOf([&] { transport.send(post("ftp://127.0.0.1/x")); }), kUnreachable);
    EXPECT_EQ(tavrinErrorOf([&] { transport.send(post(dropping.url()), stopped.get_token()); }), kUnreachable);
}

TEST(URLSessionAccountTransport, AStopEndsABlockedLoadWithTheTransportError) {
    LoopbackHttpServer server;
    HttpReply silent;
    silent.silent = true;
    server.respondWith(silent);

    // Written by the load thread and read by the test only after join, which orders the two
    // accesses, so no lock is needed. It is declared before the thread because the thread refers
    // to it.
    std::optional<TavrinError> failure;
    // std::jthread passes its own stop token to the callable, so request_stop below reaches the
    // running send.
    std::jthread load([&](std::stop_token stop) {
        failure = tavrinErrorOf([&] { URLSessionAccountTransport().send(post(server.url()), stop); });
    });
    // Once the server has the request, the load is waiting for a reply that does not come. Without
    // this wait the stop could arrive before the load began, which is the case the previous test
    // covers.
    ASSERT_TRUE(server.waitForRequests(1));
    load.request_stop();
    load.join();
    EXPECT_EQ(failure, kUnreachable);
}

TEST(URLSessionAccountTransport, TheSharedSessionsHaveTheirTimeOutsAndAreChosenByTheRequestTimeOut) {
    const auto& shortSession = *URLSessionAccountTransport::sharedShortSession();
    const auto& longSession = *URLSessionAccountTransport::sharedLongSession();
    EXPECT_EQ(shortSession.requestTimeout(), 15s);
    EXPECT_EQ(shortSession.resourceTimeout(), 20s);
    EXPECT_EQ(longSession.requestTimeout(), 180s);
    EXPECT_EQ(longSession.resourceTimeout(), 240s);

    const URLSessionAccountTransport transport;
    // The boundary belongs to the short session: 30 s still goes there, 30.001 s is the first to
    // go to the long one.
    const struct {
        std::chrono::duration<double> timeout;
        const AccountHttpSession* session;
    } cases[] = {{10s, &shortSession}, {15s, &shortSession}, {30s, &shortSession},
                 {30.001s, &longSession}, {60s, &longSession}, {180s, &longSession}};
    for (const auto& c : cases) {
        // Addresses are compared, since two sessions with equal time-outs would still be different
        // sessions.
        EXPECT_EQ(&transport.sessionFor(c.timeout), c.session) << c.timeout.count();
    }
    // Every transport shares the same two sessions.
    EXPECT_EQ(&URLSessionAccountTransport().sessionFor(60s), &longSession);
}

TEST(URLSessionAccountTransport, ALoadIsBoundedByItsSessionAndByItsOwnTimeOut) {
    LoopbackHttpServer server;
    HttpReply late = HttpReply::ok("late");
    late.delay = 500ms;
    server.respondWith(late);

    // The reply comes after 500 ms. The quick session gives up after 200 ms of silence and the
    // patient one waits up to 5 s, so the outcome shows which limit was in force.
    const auto quick = std::make_shared<const AccountHttpSession>(200ms, 300ms);
    const auto patient = std::make_shared<const AccountHttpSession>(5s, 5s);
    // In the first row 30 s selects the quick session, and the shorter of 30 s and 200 ms ends the
    // load. In the third, 200 ms selects the patient session in the short place, and there the
    // request's own 200 ms is the shorter.
    const struct {
        std::chrono::duration<double> requestTimeout;
        std::shared_ptr<const AccountHttpSession> shortSession, longSession;
        bool answered;
    } cases[] = {
        {30s, quick, patient, false},   // short session: silent past its limit
        {31s, quick, patient, true},    // long session
        {200ms, patient, patient, false},  // the request's own time-out is shorter
    };
    for (const auto& c : cases) {
        const URLSessionAccountTransport transport(c.shortSession, c.longSession);
        if (c.answered) {
            EXPECT_EQ(transport.send(post(server.url(), c.requestTimeout)).first, "late");
        } else {
            EXPECT_EQ(tavrinErrorOf([&] { transport.send(post(server.url(), c.requestTimeout)); }), kUnreachable)
                << c.requestTimeout.count();
        }
    }
}

TEST(URLSessionAccountTransport, AReplyPastTheBodyLimitFailsWithoutBeingReadOn) {
    constexpr std::size_t kLimit = 4096;
    // One session fills both places, so the small limit holds whatever time-out a request has. The
    // 4 is the usual number of connections, spelled out only because the body limit follows it.
    const auto limited = std::make_shared<const AccountHttpSession>(5s, 5s, 4, kLimit);
    const URLSessionAccountTransport transport(limited, limited);
    LoopbackHttpServer server;
    const struct {
        const char* name;
        HttpReply reply;
        std::optional<std::size_t> accepted;  // none: refused
    } cases[] = {
        {"exactly the limit", HttpReply::ok(std::string(kLimit, 'a')), kLimit},
        {"one byte more", HttpReply::ok(std::string(kLimit + 1, 'a')), std::nullopt},
        {"a failure page past the limit", HttpReply::withStatus(502, std::string(kLimit * 4, '<')), std::nullopt},
        // Refused at the head, before any of the body comes.
        {"declared far too long", HttpReply::declaring(std::uint64_t{1} << 40), std::nullopt},
        // Without a length and without an end: reading stops at the limit, long before the time-out.
        {"never ending", HttpReply::endlessChunks(kLimit * 64, 512), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.respondWith(c.reply);
        const auto started = std::chrono::steady_clock::now();
        if (c.accepted) {
            EXPECT_EQ(transport.send(post(server.url())).first.size(), *c.accepted);
        } else {
            // The 502 page gives this error too: past the limit the size decides and the status is
            // not reported.
            EXPECT_EQ(tavrinErrorOf([&] { transport.send(post(server.url())); }), kTooLarge);
            // The bound of 3 s is below the session's 5 s, so a load that ended only by running
            // out of time would not pass.
            EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        }
    }
}

TEST(URLSessionAccountTransport, TheSharedSessionsTakeAHistoryPageOfTheLongestRowsAndNoMoreThan32MiB) {
    constexpr std::size_t k32MiB = std::size_t{32} * 1024 * 1024;
    EXPECT_EQ(URLSessionAccountTransport::sharedShortSession()->maxReplyBytes(), k32MiB);
    EXPECT_EQ(URLSessionAccountTransport::sharedLongSession()->maxReplyBytes(), k32MiB);

    // A full page of the longest dictations: 20 000 characters of four bytes each.
    std::string longest;
    // This character takes four bytes in UTF-8, so each text has 20 000 * 4 = 80 000 bytes. dump()
    // leaves it unescaped by default, so the size on the wire stays the same.
    for (int i = 0; i < 20000; ++i) longest += "\U0001F600";
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < SupabaseAccountClient::historyPageSize; ++i) {
        char id[40];
        // Gives every row an id of its own: i = 255 becomes 000000ff-0000-4000-8000-000000000000.
        // That is 36 characters and the terminator, which fits the 40 of the buffer.
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", i);
        rows.push_back({{"id", id},
                        {"text", longest},
                        {"application_name", std::string(120, 'A')},
                        {"outcome", "success"},
                        {"method", std::string(40, 'm')},
                        {"word_count", 20000},
                        {"device_id", id},
                        {"created_at", "2026-12-28T09:00:00.123Z"},
                        {"updated_at", "2026-12-28T09:00:00.123456+00:00"},
                        {"deleted_at", nullptr}});
    }
    const std::string page = rows.dump();
    // Checks the test's own data: 300 texts of 80 000 bytes make 24 000 000, and the other columns
    // push the page past that. A smaller page would prove little about the limit of 33 554 432
    // bytes.
    ASSERT_GT(page.size(), 24'000'000u);
    LoopbackHttpServer server;
    server.respondWith(HttpReply::ok(page, "application/json"));
    const URLSessionAccountTransport transport;
    const auto [body, status] = transport.send(post(server.url("/rest/v1/dictation_history")));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body.size(), page.size());
    EXPECT_EQ(SupabaseAccountClient::historyRows(body).size(), 300u);

    // One byte more than the limit fails on either session.
    server.respondWith(HttpReply::ok(std::string(k32MiB + 1, ' ')));
    // 10 s selects the short session and 60 s the long one, so both shared limits are met.
    EXPECT_EQ(tavrinErrorOf([&] { transport.send(post(server.url(), 10s)); }), kTooLarge);
    EXPECT_EQ(tavrinErrorOf([&] { transport.send(post(server.url(), 60s)); }), kTooLarge);
}

TEST(URLSessionAccountTransport, AnAccountCallWhoseReplyIsPastTheLimitFailsWithTheTooLargeText) {
    testsupport::LoopbackAccountService service;
    const auto small = std::make_shared<const AccountHttpSession>(5s, 5s, 4, 64 * 1024);
    const SupabaseAccountClient client(SupabaseConfig{service.baseURL(), service.publishableKey()},
                                       std::make_shared<URLSessionAccountTransport>(small, small),
                                       [] { return std::chrono::system_clock::now(); });
    const auto issued = service.issueSession(service.addUser("ada@example.com").id);
    const AuthSession session{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    nlohmann::json rows = nlohmann::json::array();
    // Each row takes 229 bytes and a comma, so the loop ends at 285 rows with 65 551 bytes, just
    // over the limit of 65 536.
    while (rows.dump().size() <= 64 * 1024) {
        rows.push_back({{"canonical", std::string(200, 'k')}, {"aliases", nlohmann::json::array()}});
    }
    // The status is 200, so only the size can make the pull fail. The reply is used once, which
    // lets the second pull succeed.
    service.failNextRaw("/rest/v1/dictionary_entries", 200, rows.dump());
    EXPECT_EQ(tavrinErrorOf([&] { client.pullDictionary(session); }), kTooLarge);
    // The next, ordinary pull goes through.
    EXPECT_TRUE(client.pullDictionary(session).empty());
}

TEST(HostConnectionLimit, AFullOriginWaitsForAFreedPlaceWhileOthersGoAhead) {
    const HostConnectionLimit limit(4);
    // Slots point back to the limit without owning it, so they must be destroyed first; declaring
    // them after it ensures that.
    std::vector<std::unique_ptr<HostConnectionLimit::Slot>> held;
    for (int i = 0; i < 4; ++i) held.push_back(limit.acquire("https://a:443", {}));
    EXPECT_EQ(limit.inUse("https://a:443"), 4);

    std::stop_source stopped;
    stopped.request_stop();
    // A stopped wait gives up at once on a full origin, and is not needed on another one.
    EXPECT_THROW(limit.acquire("https://a:443", stopped.get_token()), platform::CancellationError);
    // A free place is handed out even though a stop was requested. The returned slot is a
    // temporary that dies at the end of this statement, hence the count of 0 on the next line.
    EXPECT_NE(limit.acquire("https://b:443", stopped.get_token()), nullptr);
    EXPECT_EQ(limit.inUse("https://b:443"), 0);

    // The latch shows only that the thread has started, not that it is already blocked in acquire.
    // The result is the same either way, because the origin is full until pop_back.
    std::latch waiting(1);
    std::unique_ptr<HostConnectionLimit::Slot> fifth;
    std::thread waiter([&] {
        waiting.count_down();
        fifth = limit.acquire("https://a:443", {});
    });
    waiting.wait();
    // Destroying one slot frees its place and lets the fifth acquire finish: three still held and
    // the new one make 4 again.
    held.pop_back();
    waiter.join();
    EXPECT_NE(fifth, nullptr);
    EXPECT_EQ(limit.inUse("https://a:443"), 4);
    held.clear();
    fifth.reset();
    EXPECT_EQ(limit.inUse("https://a:443"), 0);
}

}  // namespace
}  // namespace velmar
