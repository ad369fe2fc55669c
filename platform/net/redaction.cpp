/*
 * Builds the loggable form of a request: describeForLog joins the method, the URL as redactedUrl
 * cuts it and the headers as redactedHeaders masks them.
 */
#include "platform/net/redaction.h"

#include "platform/net/parsed_url.h"

namespace platform {

std::string redactedUrl(std::string_view url) {
    if (url.empty()) return {};
    std::optional<ParsedURL> parsed = ParsedURL::parse(url);
    if (!parsed) return std::string(kRedacted);
    parsed->user.reset();
    parsed->password.reset();
    parsed->query.reset();
    // The fragment is not reset above; the URL rebuilt here comes out without it.
    return parsed->withPath(parsed->path);
}

HttpHeaders redactedHeaders(const HttpHeaders& headers) {
    HttpHeaders out;
    for (const auto& [name, value] : headers) {
        out.add(name, isSecretHeader(name) ? kRedacted : std::string_view(value));
    }
    return out;
}

std::string describeForLog(const HttpRequest& request) {
    std::string out = request.method + " " + redactedUrl(request.url);
    if (!request.headers.empty()) {
        out += " [";
        bool first = true;
        // The masked copy is a temporary, which the loop keeps alive until it ends.
        for (const auto& [name, value] : redactedHeaders(request.headers)) {
            if (!first) out += ", ";
            first = false;
            out += name + ": " + value;
        }
        out += "]";
    }
    return out;
}

}  // namespace platform
