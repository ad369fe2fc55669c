#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/account/supabase_account_client.h"
#include "core/account/url_session_account_transport.h"
#include "tests/support/loopback_account_service.h"

namespace testsupport {

// The account client over real HTTP against a loopback account service; the client and the
// service share the fixed clock `now`. For the core's tests only (it needs the core).
struct LoopbackAccountClient {
    explicit LoopbackAccountClient(std::chrono::system_clock::time_point now)
        : service(LoopbackAccountServiceOptions{.now = [now] { return now; }}),
          client(velmar::SupabaseConfig{service.baseURL(), service.publishableKey()},
                 std::make_shared<velmar::URLSessionAccountTransport>(), [now] { return now; }) {}

    LoopbackAccountService service;
    velmar::SupabaseAccountClient client;

    // A new user of the service with a live session.
    velmar::AuthSession signIn(const std::string& email, nlohmann::json metadata = nlohmann::json::object()) {
        const auto user = service.addUser(email, std::move(metadata));
        const auto issued = service.issueSession(user.id);
        return velmar::AuthSession{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID,
                                   issued.email};
    }
};

}  // namespace testsupport
