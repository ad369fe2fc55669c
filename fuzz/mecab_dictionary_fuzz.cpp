// libFuzzer harness of the MeCab dictionary reader. The valid files come from the folder named by
// MECAB_FUZZ_DICTIONARY (a compiled Kokoro-layout or ipadic dictionary). The first input byte picks
// what the rest becomes:
//   0: "sys.dic", the others valid;  1: "unk.dic", the others valid;
//   2: "char.bin" and 3: "matrix.bin": the valid file resized by a signed 16-bit count of bytes
//      (two input bytes) and overwritten from its start with the remaining input;
//   4: all four files, split by a header of three little-endian u32 lengths (the rest is matrix.bin).
// Whatever loads is then searched with texts taken from the input and fixed Japanese text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mecab_dictionary.h"

namespace {

using coravox::JapaneseMecabDictionary;
using FileBytes = JapaneseMecabDictionary::FileBytes;

// Files read once at start-up and shared by the whole run. An input replaces at most some of them,
// so the rest must stay as read from disk; patched() therefore edits a string copy.
struct ValidFiles {
    FileBytes system, unknown, charBin, matrix;
};

// Null until LLVMFuzzerInitialize has run, which libFuzzer does before the first input;
// LLVMFuzzerTestOneInput dereferences it without a check.
const ValidFiles* validFiles = nullptr;

// Little-endian; bytes beyond the end count as zero, so callers need no length check. The two
// bytes 01 02 alone give 0x0201.
std::uint32_t fuzzU32(std::string_view bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended over
        // the higher bits.
        v |= std::uint32_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return v;
}

// The valid file resized and overwritten from the start.
FileBytes patched(const FileBytes& valid, std::string_view input) {
    // Too short to hold the count: the valid file goes in unchanged.
    if (input.size() < 2) return FileBytes::copy(std::string(valid.view()));
    // Low byte first, then read as signed: FF FF is -1 and cuts the last byte, 10 00 is 16 and
    // appends 16 zero bytes.
    const auto delta = static_cast<std::int16_t>(std::uint16_t(static_cast<unsigned char>(input[0])) |
                                                 std::uint16_t(static_cast<unsigned char>(input[1])) << 8);
    std::string bytes(valid.view());
    // Signed and wide, because a negative delta may exceed the file's size; the result is then
    // clamped to an empty file.
    const long long size = static_cast<long long>(bytes.size()) + delta;
    bytes.resize(size < 0 ? 0 : static_cast<std::size_t>(size), '\0');
    const std::string_view overlay = input.substr(2);
    // An overlay longer than the resized file is cut, not appended. Behind a shorter one the valid
    // bytes remain, so a small input can alter just the header.
    std::memcpy(bytes.data(), overlay.data(), std::min(overlay.size(), bytes.size()));
    return FileBytes::copy(std::move(bytes));
}

// Collects something from each result so that it is used; the total means nothing, and unsigned
// wrap-around is harmless.
std::uint64_t sink = 0;

// Uses the text twice: as characters to search, and as raw 4-byte words that become feature
// offsets, code points and connection ids no lookup has returned. It runs outside the caller's
// try, so an exception from a lookup ends the run as a crash.
void exercise(const JapaneseMecabDictionary& dictionary, std::string_view text) {
    for (const JapaneseMecabDictionary::Lexicon* lexicon : {&dictionary.system(), &dictionary.unknown()}) {
        // Steps by bytes and includes the end itself, so searches also start inside a multi-byte
        // character and on an empty rest.
        for (std::size_t begin = 0; begin <= text.size(); ++begin) {
            for (const auto& match : lexicon->commonPrefixSearch(text, begin, text.size())) {
                // begin never exceeds the size, so the subtraction cannot wrap. With 10 bytes and
                // begin 7, a length of 3 passes and 4 aborts.
                if (match.length > text.size() - begin) std::abort();
                sink += match.value;
            }
            for (const auto& entry : lexicon->lookup(text, begin, text.size())) {
                if (entry.byteLength > text.size() - begin) std::abort();
                for (const auto& field : lexicon->features(entry.featureOffset)) sink += field.size();
                // The ids come from the lexicon, which may be fuzzed and disagree with the matrix;
                // each is tried in both argument positions.
                sink += static_cast<std::uint64_t>(dictionary.connectionCost(entry.rightID, entry.leftID));
                sink += static_cast<std::uint64_t>(dictionary.connectionCost(entry.leftID, entry.rightID));
            }
        }
        // A tail of fewer than four bytes is dropped: 10 bytes give the words at 0 and 4. The cast
        // makes offsets from 0x80000000 up negative.
        for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
            const auto offset = static_cast<std::int32_t>(fuzzU32(text, i));
            for (const auto& field : lexicon->features(offset)) sink += field.size();
        }
    }
    for (const auto& name : dictionary.categoryNames()) {
        for (const auto& entry : dictionary.unknown().exactEntries(name)) {
            // Unlike a prefix match, an exact one has to cover the whole name.
            if (entry.byteLength != name.size()) std::abort();
            for (const auto& field : dictionary.unknown().features(entry.featureOffset)) sink += field.size();
        }
    }
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        // Takes any 32-bit value, including surrogates and values above U+10FFFF.
        const char32_t codePoint = fuzzU32(text, i);
        const auto info = dictionary.charInfo(codePoint);
        sink += dictionary.categoryName(info.defaultType).size() + info.typeMask;
        // The low half is one id and the high half the other: 0x00030005 asks for 5 and 3, and a
        // half of 0xFFFF becomes -1.
        sink += static_cast<std::uint64_t>(
            dictionary.connectionCost(static_cast<std::int16_t>(codePoint), static_cast<std::int16_t>(codePoint >> 16)));
    }
    sink += dictionary.categoryName(-1).size() + dictionary.categoryName(1 << 20).size();
    // MeCab's character table has 0xFFFF entries, for 0 to 0xFFFE, so 0xFFFF is the first code
    // point past it and 0x1F600 lies well beyond.
    sink += dictionary.charInfo(0x1F600).typeMask + dictionary.charInfo(0xFFFF).typeMask;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("MECAB_FUZZ_DICTIONARY");
    if (!folder) folder = "/var/lib/mecab/dic/ipadic-utf8";
    const std::string base(folder);
    validFiles = new ValidFiles{FileBytes::read(base + "/sys.dic"), FileBytes::read(base + "/unk.dic"),
                                FileBytes::read(base + "/char.bin"), FileBytes::read(base + "/matrix.bin")};
    return 0;
}

// KokoroAneError is the accepted way to refuse a broken file and ends the input quietly. Other
// exceptions are not caught and count as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const ValidFiles& valid = *validFiles;
    std::optional<JapaneseMecabDictionary> dictionary;
    std::string text;
    try {
        // The remainder gives each byte value a case: 7 acts as 2.
        switch (data[0] % 5) {
        case 0:
            dictionary.emplace(FileBytes::copy(std::string(input)), valid.unknown, valid.charBin, valid.matrix);
            // Kept short because exercise() searches from every byte of it.
            text = std::string(input.substr(0, 24));
            break;
        case 1:
            dictionary.emplace(valid.system, FileBytes::copy(std::string(input)), valid.charBin, valid.matrix);
            text = std::string(input.substr(0, 24));
            break;
        case 2:
            dictionary.emplace(valid.system, valid.unknown, patched(valid.charBin, input), valid.matrix);
            // Skips the two count bytes. The min matters for inputs under two bytes, as substr
            // throws when its start lies past the end.
            text = std::string(input.substr(std::min<std::size_t>(2, input.size()), 32));
            break;
        case 3:
            dictionary.emplace(valid.system, valid.unknown, valid.charBin, patched(valid.matrix, input));
            text = std::string(input.substr(std::min<std::size_t>(2, input.size()), 32));
            break;
        default: {
            std::size_t lengths[3];
            std::size_t at = 12;
            std::string_view parts[4];
            for (int i = 0; i < 3; ++i) {
                lengths[i] = fuzzU32(input, 4 * std::size_t(i));
                // A length claiming more than is left takes only the rest. Lengths 5, 3 and 100
                // before 20 bytes of data give parts of 5, 3 and 12 bytes and an empty matrix.bin;
                // an input of 12 bytes or fewer gives four empty parts.
                const std::size_t available = input.size() > at ? input.size() - at : 0;
                const std::size_t take = std::min(lengths[i], available);
                parts[i] = input.substr(std::min(at, input.size()), take);
                at += take;
            }
            parts[3] = input.substr(std::min(at, input.size()));
            dictionary.emplace(FileBytes::copy(std::string(parts[0])), FileBytes::copy(std::string(parts[1])),
                               FileBytes::copy(std::string(parts[2])), FileBytes::copy(std::string(parts[3])));
            text = std::string(parts[3].substr(0, 24));
            break;
        }
        }
    } catch (const coravox::KokoroAneError&) {
        return 0;
    }
    exercise(*dictionary, text);
    // Mixes kanji, hiragana, half-width katakana, ASCII and a four-byte emoji, since text cut from
    // the input is often not valid UTF-8.
    exercise(*dictionary, "東京都に住む猫は日本語を話す。ｶﾀｶﾅ abc 123 😀");
    return 0;
}
