#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Why a raw DEFLATE stream (RFC 1951: no zlib header, no checksum) could not be inflated.
// what() says why in plain English, e.g. "the data is not a raw DEFLATE stream (invalid block type)".
class RawDeflateError : public std::runtime_error {
public:
    enum class Reason {
        emptyInput,    // no bytes at all: not even an empty stream's final block
        invalidData,   // not DEFLATE: a wrapped (zlib, gzip) stream, plain text, corrupt bits
        truncated,     // the stream ends before its final block
        trailingData,  // bytes follow the stream's final block
        outOfMemory,
    };

    RawDeflateError(Reason reason, const std::string& description);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Inflates one whole raw DEFLATE stream held in memory. Throws RawDeflateError.
std::string inflateRaw(std::string_view compressed);

// Compresses bytes into one raw DEFLATE stream (level 0 to 9, -1 for zlib's default).
std::string deflateRaw(std::string_view bytes, int level = -1);

}  // namespace platform
