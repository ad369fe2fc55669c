#pragma once

#include <string>

namespace velmar {

// The secret of one request and the HTTP authorization scheme it is sent under. Never logged or
// put into an error text.
struct STTCredential {
    std::string secret;           // the key or token; empty for the on-device provider
    std::string scheme = "Bearer";  // "Token" for a Deepgram developer key

    // The value of the "Authorization" header.
    std::string authorization() const { return scheme + " " + secret; }

    bool operator==(const STTCredential&) const = default;
};

}  // namespace velmar
