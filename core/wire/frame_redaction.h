#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A configuration frame can hold a key ("api_key"), so frames are logged only
// through these. Handshake URLs and headers go through platform/net/redaction.h.
namespace velmar {

// The text frame with the values of credential members ("api_key",
// "access_token", "client_secret", …, any letter case, at any depth) replaced,
// in compact form. Text that is not JSON may be a cut-off frame that still
// holds a key, so only its length is shown.
std::string redactedFrame(std::string_view text);

// A binary frame is audio: only its length is shown.
std::string describedBinaryFrame(std::size_t byteCount);

}  // namespace velmar
