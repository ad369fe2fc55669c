#pragma once

#include <string>
#include <string_view>

#include "platform/net/http_headers.h"
#include "platform/net/http_request.h"

namespace platform {

// Secrets travel in header values and URL queries; everything that logs a request goes through
// these so that no log line shows one.
inline constexpr std::string_view kRedacted = "<redacted>";

// Whether a header carries a credential ("Authorization", "Proxy-Authorization", the API-key
// headers of the language-model services, cookies).
bool isSecretHeader(std::string_view name);

// The URL with the values of its secret query items ("api_key", "token", "key", "access_token",
// names compared without case) and any user-info password replaced by kRedacted.
std::string redactedUrl(std::string_view url);

// The headers with every secret header's value replaced by kRedacted.
HttpHeaders redactedHeaders(const HttpHeaders& headers);

// One line for a log: method, redacted URL and the header names with their redacted values.
// The body is left out: it may hold a key too.
std::string describeForLog(const HttpRequest& request);

}  // namespace platform
