#include "speech/providers/soniox_endpoint.h"

#include <optional>
#include <string>
#include <utility>

#include "core/wire/tavrin_error.h"
#include "platform/net/parsed_url.h"

namespace velmar {

namespace {

bool usableEndpoint(const std::optional<platform::ParsedURL>& url) {
    return url && url->schemeIs("wss") && url->host && !url->hostName().empty() && !url->user && !url->fragment;
}

}  // namespace

WebSocketConnectionFactory sonioxConnectionFactory(WebSocketConnectionFactory factory, const char* endpoint) {
    if (endpoint == nullptr || *endpoint == '\0') return factory;
    const std::optional<platform::ParsedURL> url = platform::ParsedURL::parse(endpoint);
    if (!usableEndpoint(url)) {
        return [](const platform::HttpRequest&) -> std::shared_ptr<WebSocketConnection> {
            throw TavrinError::message(std::string("Proměnná ") + kSonioxEndpointVariable +
                                       " musí obsahovat úplnou adresu služby Soniox začínající wss://.");
        };
    }
    return [factory = std::move(factory), address = url->text](const platform::HttpRequest& request) {
        platform::HttpRequest aimed = request;
        aimed.url = address;
        return factory(aimed);
    };
}

}  // namespace velmar
