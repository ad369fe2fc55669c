/*
 * Tests the raw DEFLATE pair against fixed streams from another compressor, against each other,
 * and against input that must be refused. The fixed streams keep a mistake shared by both
 * directions from passing unnoticed. Refusals are checked by reason and by message, with the error
 * caught through thrownBy.
 */
#include "platform/compression/raw_deflate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/thrown_by.h"

namespace {

using platform::RawDeflateError;
using RawDeflateReason = platform::RawDeflateError::Reason;

// Takes ints so that values above 0x7f need no cast at the call, and appends them one by one so
// that zero bytes are kept.
std::string rawDeflateBytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

// These 31 bytes become 23 in the raw stream below; the zlib wrapping adds a 2-byte header and a
// 4-byte trailer, 29 in all.
const std::string kRawDeflatePlain = "hello, hello, hello raw deflate";
// Python: zlib.compressobj(level=9, wbits=-15) of kRawDeflatePlain.
const std::string kRawDeflatePython =
    rawDeflateBytes({0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xd7, 0x51, 0xc8, 0x40, 0xa2, 0x14, 0x8a,
                     0x12, 0xcb, 0x15, 0x52, 0x52, 0xd3, 0x72, 0x12, 0x4b, 0x52, 0x01});
// Python: zlib.compress(kRawDeflatePlain, 9), the same stream inside a zlib header and Adler-32 trailer.
const std::string kRawDeflatePythonZlibWrapped =
    rawDeflateBytes({0x78, 0xda, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xd7, 0x51, 0xc8, 0x40, 0xa2, 0x14, 0x8a, 0x12,
                     0xcb, 0x15, 0x52, 0x52, 0xd3, 0x72, 0x12, 0x4b, 0x52, 0x01, 0xb0, 0xbb, 0x0b, 0x34});

TEST(RawDeflate, InflatesAStreamMadeByAnotherCompressor) {
    EXPECT_EQ(platform::inflateRaw(kRawDeflatePython), kRawDeflatePlain);
    // An empty text compresses to one final empty block.
    EXPECT_EQ(platform::inflateRaw(rawDeflateBytes({0x03, 0x00})), "");
}

TEST(RawDeflate, RoundTripsAtEveryLevel) {
    // Mixed text: repetitive runs and noise, large enough that the output buffer grows many times.
    std::string large;
    // A fixed seed gives the same text on every run. Unsigned arithmetic wraps by definition, and
    // the top byte is taken because the low bits of such a generator repeat soonest.
    std::uint32_t state = 12345;
    for (int i = 0; i < 100'000; ++i) {
        state = state * 1664525u + 1013904223u;
        large.push_back(i % 7 == 0 ? static_cast<char>(state >> 24) : "ðəˈkæt\t\n"[i % 9]);
    }
    // The megabyte of 'z' exercises buffer growth: at the default level it packs into under 2000
    // bytes, so inflating starts with at most 1999 * 4 + 64 = 8060 bytes and must double at least
    // eight times.
    const std::vector<std::string> texts = {"", "a", kRawDeflatePlain, std::string(1 << 20, 'z'), large};
    for (int level : {-1, 0, 1, 9}) {
        for (const auto& text : texts) {
            const std::string compressed = platform::deflateRaw(text, level);
            EXPECT_EQ(platform::inflateRaw(compressed), text) << "level " << level << ", " << text.size() << " bytes";
        }
    }
    // A megabyte of one byte shrinks: the writer really compresses at its default level.
    EXPECT_LT(platform::deflateRaw(std::string(1 << 20, 'z')).size(), 2000u);
}

TEST(RawDeflate, RefusesWhatIsNotOneWholeRawStream) {
    struct Case {
        const char* name;
        std::string input;
        RawDeflateReason reason;
        const char* says;
    };
    // Ends at the bracket because zlib's own detail follows and differs between inputs.
    const char* const notRaw = "the data is not a raw DEFLATE stream (";
    const std::vector<Case> cases = {
        {"empty", "", RawDeflateReason::emptyInput, "the data is empty, not a raw DEFLATE stream"},
        {"zlib-wrapped", kRawDeflatePythonZlibWrapped, RawDeflateReason::invalidData, notRaw},
        {"plain text", "cat\tkæt\ndog\tdɑɡ\n", RawDeflateReason::invalidData, notRaw},
        {"gzip", rawDeflateBytes({0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xff, 0x03, 0x00}),
         RawDeflateReason::invalidData, notRaw},
        {"cut short", kRawDeflatePython.substr(0, kRawDeflatePython.size() - 4), RawDeflateReason::truncated,
         "the raw DEFLATE stream ends before its final block"},
        {"trailing bytes", kRawDeflatePython + "xyz", RawDeflateReason::trailingData,
         "3 bytes follow the end of the raw DEFLATE stream"},
    };
    for (const auto& c : cases) {
        const auto error = testsupport::thrownBy<RawDeflateError>([&] { (void)platform::inflateRaw(c.input); });
        EXPECT_EQ(error.reason(), c.reason) << c.name;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(std::string(error.what()).rfind(c.says, 0), 0u) << c.name << ": " << error.what();
    }
}

// Read as raw DEFLATE, the header byte 0x78 opens a stored block. Its length field is then 0xcbda,
// whose complement 0x3425 should follow, but 0xcd48 does. The exact comparison relies on zlib's
// wording.
TEST(RawDeflate, InvalidDataSaysZlibsReason) {
    const auto error =
        testsupport::thrownBy<RawDeflateError>([] { (void)platform::inflateRaw(kRawDeflatePythonZlibWrapped); });
    EXPECT_STREQ(error.what(), "the data is not a raw DEFLATE stream (invalid stored block lengths)");
}

}  // namespace
