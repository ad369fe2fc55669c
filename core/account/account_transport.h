#pragma once

#include <stop_token>
#include <string>
#include <utility>

#include "platform/net/http_request.h"

namespace velmar {

// The one text of every failure to reach the account service.
inline constexpr const char* accountServiceUnreachableText =
    "Server účtu není dostupný. Zkontrolujte připojení k internetu.";

// The one operation under the account client, so the network can be replaced.
class AccountTransport {
public:
    virtual ~AccountTransport() = default;
    // The reply body and HTTP status (0 for a reply that is not HTTP). Any failure to load, a
    // stop included, is TavrinError::transport(accountServiceUnreachableText).
    virtual std::pair<std::string, int> send(const platform::HttpRequest& request, std::stop_token stop = {}) const = 0;
};

}  // namespace velmar
