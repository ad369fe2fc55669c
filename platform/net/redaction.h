#pragma once

#include <string>
#include <string_view>

#include "platform/net/http_headers.h"
#include "platform/net/http_request.h"

namespace platform {

// Secrets travel in header values and URLs; everything that logs a request goes through these
// so that no log line shows one.
inline constexpr std::string_view kRedacted = "<redacted>";

// The URL as a log line may show it: scheme, host, port and path. User info, query and fragment
// are left out: they carry keys, and a query also the user's own words (key terms of a
// dictation). Text that is not a URL becomes kRedacted.
std::string redactedUrl(std::string_view url);

// The headers with every secret header's value (isSecretHeader) replaced by kRedacted.
HttpHeaders redactedHeaders(const HttpHeaders& headers);

// One line for a log: method, redacted URL and the header names with their redacted values.
// The body is left out: it may hold a key too.
std::string describeForLog(const HttpRequest& request);

}  // namespace platform
