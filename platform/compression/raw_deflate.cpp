/*
 * Converts between plain bytes and bare DEFLATE streams held whole in memory. Inflating cannot
 * know its output size, so it loops with a growing buffer; deflating asks zlib for an upper bound
 * first and finishes in one call. Both use the same negative window bits, so what one writes the
 * other reads, and both turn zlib's status codes into RawDeflateError.
 */
#include "platform/compression/raw_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

// Negative window bits: zlib reads and writes the bare RFC 1951 stream without header or checksum.
constexpr int kRawDeflateWindowBits = -15;

// zlib leaves msg null when it has no text for a failure, and a std::string must not be built from
// null.
std::string rawDeflateZlibDetail(const z_stream& stream, const char* fallback) {
    return stream.msg ? std::string(stream.msg) : std::string(fallback);
}

}  // namespace

RawDeflateError::RawDeflateError(Reason reason, const std::string& description)
    : std::runtime_error(description), reason_(reason) {}

std::string inflateRaw(std::string_view compressed) {
    using Reason = RawDeflateError::Reason;
    // Even an empty DEFLATE stream holds one final block, so no bytes cannot be a stream.
    if (compressed.empty()) {
        throw RawDeflateError(Reason::emptyInput, "the data is empty, not a raw DEFLATE stream");
    }
    // Zeroing leaves the allocator hooks null, which makes zlib use its default ones.
    z_stream stream{};
    if (inflateInit2(&stream, kRawDeflateWindowBits) != Z_OK) {
        throw RawDeflateError(Reason::outOfMemory, "not enough memory to start inflating");
    }
    std::string out;
    // Guesses fourfold expansion: 23 input bytes give 23 * 4 + 64 = 156. The comparison keeps the
    // multiplication from overflowing. The size is never zero here, so the later doubling always
    // adds room.
    out.resize(compressed.size() < (std::numeric_limits<std::size_t>::max() / 4) ? compressed.size() * 4 + 64
                                                                                : compressed.size());
    std::size_t produced = 0;
    std::size_t consumed = 0;
    int status = Z_OK;
    while (true) {
        // zlib's counters are uInt, so input goes in pieces of at most 1 GiB. `consumed` counts
        // bytes handed over, not bytes zlib has already read.
        if (stream.avail_in == 0 && consumed < compressed.size()) {
            const std::size_t chunk = std::min<std::size_t>(compressed.size() - consumed, 1u << 30);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
            stream.avail_in = static_cast<uInt>(chunk);
            consumed += chunk;
        }
        if (produced == out.size()) out.resize(out.size() * 2);
        const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
        // Set again on each round because a resize may have moved the string's storage.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END) break;
        if (status == Z_OK) continue;
        // There was output room, so no progress with all input used up means the final block never
        // came.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && consumed == compressed.size()) {
            inflateEnd(&stream);
            throw RawDeflateError(Reason::truncated, "the raw DEFLATE stream ends before its final block");
        }
        if (status == Z_BUF_ERROR) continue;  // output was full; grown on the next round
        const std::string detail = rawDeflateZlibDetail(stream, "corrupt data");
        inflateEnd(&stream);
        if (status == Z_MEM_ERROR) throw RawDeflateError(Reason::outOfMemory, "not enough memory to inflate");
        throw RawDeflateError(Reason::invalidData, "the data is not a raw DEFLATE stream (" + detail + ")");
    }
    // Unread bytes of the current piece plus those never handed over. With "xyz" after a 23-byte
    // stream, consumed is 26 and avail_in 3, giving 3 + 0 = 3.
    const std::size_t leftover = stream.avail_in + (compressed.size() - consumed);
    inflateEnd(&stream);
    if (leftover != 0) {
        throw RawDeflateError(Reason::trailingData,
                              std::to_string(leftover) + " bytes follow the end of the raw DEFLATE stream");
    }
    out.resize(produced);
    return out;
}

std::string deflateRaw(std::string_view bytes, int level) {
    using Reason = RawDeflateError::Reason;
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, kRawDeflateWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw RawDeflateError(Reason::outOfMemory, "cannot start compressing (level " + std::to_string(level) + ")");
    }
    std::string out;
    // deflateBound needs the initialised stream, since the bound depends on its settings.
    out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const std::size_t written = out.size() - stream.avail_out;
    deflateEnd(&stream);
    // Z_STREAM_END alone means the final block was written; Z_OK would mean that output was still
    // pending.
    if (status != Z_STREAM_END) {
        throw RawDeflateError(Reason::outOfMemory, "cannot compress the data");
    }
    out.resize(written);
    return out;
}

}  // namespace platform
