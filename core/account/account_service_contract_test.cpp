// The frame against the loopback account service over HTTP: what the client sends is what the
// service reads, and the service's failure forms map to the client's messages.
#include <gtest/gtest.h>

#include "core/account/supabase_account_client.h"
#include "core/account/url_session_account_transport.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using nlohmann::json;
using testsupport::AccountServiceCall;
using testsupport::AccountServiceReply;
using testsupport::LoopbackAccountService;
using testsupport::tavrinErrorOf;

// Gives each test its own service and a client that talks to it over HTTP. Accounts, rows,
// procedures and armed failures therefore do not carry over from one test to the next.
class AccountServiceContract : public ::testing::Test {
protected:
    // Takes the key as a parameter so that a test can build a second client for the same service
    // with a key it rejects. The clock stands at the epoch.
    SupabaseAccountClient clientWithKey(std::string key) const {
        return SupabaseAccountClient(SupabaseConfig{service.baseURL(), std::move(key)},
                                     std::make_shared<URLSessionAccountTransport>(),
                                     [] { return std::chrono::system_clock::time_point{}; });
    }
    AuthSession signIn(const std::string& email) {
        const auto issued = service.issueSession(service.addUser(email).id);
        return AuthSession{.accessToken = issued.accessToken,
                           .refreshToken = issued.refreshToken,
                           .expiresAt = issued.expiresAt,
                           .userID = issued.userID,
                           .email = issued.email};
    }

    LoopbackAccountService service;
    // Has to stay below `service`: members are initialised in declaration order, and this
    // initialiser reads the service's key and address.
    SupabaseAccountClient client = clientWithKey(service.publishableKey());
};

TEST_F(AccountServiceContract, AProcedureGetsItsParametersAsAnObjectAndTheBearersUser) {
    // The procedure answers with the user and parameters it received, so the reply shows what
    // arrived on the service's side.
    service.onProcedure("echo", [](const AccountServiceCall& call) {
        return AccountServiceReply::ok(json{{"user", call.userID}, {"params", call.params}});
    });
    const auto session = signIn("a@example.cz");

    const struct {
        json params;
        json received;
    } cases[] = {
        {json{{"p_words", 12}, {"p_note", "C++ & ž"}}, json{{"p_words", 12}, {"p_note", "C++ & ž"}}},
        {json::object(), json::object()},
    };
    for (const auto& c : cases) {
        const json reply = json::parse(client.perform(client.rpcRequest("echo", c.params, session), 200, 300));
        EXPECT_EQ(reply, (json{{"user", session.userID}, {"params", c.received}}));
    }
}

TEST_F(AccountServiceContract, FilterValuesArriveAsWrittenAndReadsAreTheUsersOwn) {
    const auto session = signIn("a@example.cz");
    const auto other = signIn("b@example.cz");
    // "C" is never asked for: it is a near match that the "C++" filter must not return. The other
    // user gets the same terms, so a read that ignored the owner would return two rows.
    for (const char* term : {"C++", "C", "a&b=c"}) {
        service.seedRow("dictionary_entries", session.userID, json{{"term", term}});
        service.seedRow("dictionary_entries", other.userID, json{{"term", term}});
    }

    for (const char* term : {"C++", "a&b=c"}) {
        // The values need percent-encoding. A bare plus in a query can be read as a space, and an
        // unescaped "a&b=c" would split into the filter "a" and a separate parameter "b". No user
        // filter is sent here, so the restriction to the user's own rows comes from the bearer
        // token.
        const auto request = client.request("rest/v1/dictionary_entries", "GET",
                                            {{"term", std::string("eq.") + term}, {"select", "term,user_id"}},
                                            std::nullopt, &session, {});
        EXPECT_EQ(json::parse(client.perform(request, 200, 300)),
                  json::array({json{{"term", term}, {"user_id", session.userID}}}))
            << term;
    }
}

TEST_F(AccountServiceContract, TheServicesFailuresMapToTheClientsMessages) {
    const auto session = signIn("a@example.cz");
    // The procedure itself succeeds, so each error below comes from the key, the session or the
    // failure armed just before the call.
    service.onProcedure("f", [](const AccountServiceCall&) { return AccountServiceReply::ok(json::object()); });
    const auto expired = TavrinError::message("Přihlášení vypršelo. Přihlaste se znovu.");
    // Uses `request` and not `rpcRequest` because it takes the session as a pointer, which can be
    // null for a call without a user.
    const auto call = [&](const SupabaseAccountClient& through, const AuthSession* as) {
        return tavrinErrorOf([&] {
            through.perform(through.request("rest/v1/rpc/f", "POST", {}, json::object(), as, {}), 200, 300);
        });
    };

    EXPECT_EQ(call(client, nullptr), expired);                   // no user behind the bearer
    EXPECT_EQ(call(clientWithKey("wrong"), &session), expired);  // a key the service does not know

    // The specific "error_code" picks the message about the code; the service's own "msg" text
    // does not appear in it.
    service.failNext("rpc/f", 400, json{{"code", 400}, {"error_code", "otp_expired"}, {"msg", "expired"}});
    EXPECT_EQ(call(client, &session), TavrinError::message("Kód je neplatný nebo vypršel. Nechte si poslat nový."));

    // The body is not JSON and offers no message to quote, so the status number takes its place.
    service.failNextRaw("rpc/f", 502, "<html>Bad gateway</html>");
    EXPECT_EQ(call(client, &session), TavrinError::message("Server účtu odpověděl chybou: HTTP 502"));

    // The connection ends without an HTTP reply, which gives a transport error and not a message
    // error.
    service.dropNext("rpc/f");
    EXPECT_EQ(call(client, &session),
              TavrinError::transport("Server účtu není dostupný. Zkontrolujte připojení k internetu."));

    // No procedure of this name was registered, and the service's own explanation is passed on
    // after the client's prefix.
    EXPECT_EQ(tavrinErrorOf([&] { client.perform(client.rpcRequest("missing", json::object(), session), 200, 300); }),
              TavrinError::message("Server účtu odpověděl chybou: Could not find the function public.missing in the "
                                   "schema cache"));
}

}  // namespace
}  // namespace velmar
