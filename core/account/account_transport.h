#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "platform/net/http_request.h"

namespace velmar {

// The one text of every failure to reach the account service.
inline constexpr const char* accountServiceUnreachableText =
    "Server účtu není dostupný. Zkontrolujte připojení k internetu.";
// A reply of the account service that cannot be decoded. The JSON reader's own text quotes what it
// read last, which can be a token, so it is never passed on.
inline constexpr const char* accountReplyUnreadableText = "Odpovědi serveru účtu se nepodařilo porozumět.";
// A reply whose body is larger than the transport accepts.
inline constexpr const char* accountReplyTooLargeText = "Odpověď serveru účtu je příliš velká.";

// A reply with the one field of its head the client reads besides the status.
struct AccountReply {
    std::string body;
    int status = 0;
    // The "Date" header as sent: the service's clock when it answered.
    std::optional<std::string> date;
};

// The one operation under the account client, so the network can be replaced.
class AccountTransport {
public:
    virtual ~AccountTransport() = default;
    // The reply body and HTTP status (0 for a reply that is not HTTP). A body past the
    // transport's limit is TavrinError::transport(accountReplyTooLargeText); any other failure
    // to load, a stop included, TavrinError::transport(accountServiceUnreachableText).
    virtual std::pair<std::string, int> send(const platform::HttpRequest& request, std::stop_token stop = {}) const = 0;
    // The same with the reply's "Date"; a transport that does not see the head gives none.
    virtual AccountReply exchange(const platform::HttpRequest& request, std::stop_token stop = {}) const {
        auto [body, status] = send(request, std::move(stop));
        return AccountReply{std::move(body), status, std::nullopt};
    }
};

}  // namespace velmar
