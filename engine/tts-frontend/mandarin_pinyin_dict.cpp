/*
 * Parses the two binary record formats into maps of readings and wraps them in an immutable,
 * shared dictionary. load parses the singles, then the phrases, and passes both maps to the
 * constructor, which also works out the longest phrase. Each parser moves a cursor p through the
 * bytes, checks what is left before it reads, and lends the cursor to readReadings, which leaves
 * it at the next record. Empty input is zero records and gives an empty map.
 */
#include "engine/tts-frontend/mandarin_pinyin_dict.h"

#include <utility>

#include "platform/files/file_access.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

bool isValidUtf8(std::string_view bytes) {
    return platform::text::wellFormedUtf8(bytes) == bytes;
}

// Does no bounds check and copies nothing: callers check the length first, and the view is good
// only while data is.
std::string_view asText(std::span<const std::uint8_t> data, std::size_t begin, std::size_t length) {
    return {reinterpret_cast<const char*>(data.data()) + begin, length};
}

// The N readings after a count byte; `part` names the record kind in the errors. p moves past them.
MandarinPinyinDict::Readings readReadings(std::span<const std::uint8_t> data, std::size_t& p, std::size_t count,
                                          const std::string& part) {
    const std::size_t n = data.size();
    MandarinPinyinDict::Readings readings;
    readings.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // This must come before data[p] is read, as the count byte may promise more readings than
        // there are bytes.
        if (p >= n) throw MandarinPinyinDict::LoadError::truncated(part + " pinyin");
        const std::size_t length = data[p];
        // p < n here, so n - p - 1 cannot wrap.
        if (length > n - p - 1) throw MandarinPinyinDict::LoadError::truncated(part + " pinyin payload");
        const std::string_view text = asText(data, p + 1, length);
        // Bad UTF-8 is reported through truncated as well, Kind having no other value; the part
        // name tells the cases apart.
        if (!isValidUtf8(text)) throw MandarinPinyinDict::LoadError::truncated(part + " pinyin utf8");
        readings.emplace_back(text);
        p += 1 + length;
    }
    return readings;
}

std::span<const std::uint8_t> bytesOf(std::string_view data) {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

}  // namespace

// description_ is built from part_, as part has been moved from by then. This relies on part_
// being declared before description_.
MandarinPinyinDict::LoadError::LoadError(Kind kind, std::string part)
    : kind_(kind), part_(std::move(part)), description_("Mandarin G2P dict " + part_ + " is truncated") {}

MandarinPinyinDict::LoadError MandarinPinyinDict::LoadError::truncated(std::string part) {
    return LoadError(Kind::truncated, std::move(part));
}

// Even an empty dictionary owns a Storage, so the accessors can dereference storage_ without a
// null check.
MandarinPinyinDict::MandarinPinyinDict() : storage_(std::make_shared<const Storage>()) {}

MandarinPinyinDict::MandarinPinyinDict(PhraseMap phrases, SingleMap singles) {
    auto storage = std::make_shared<Storage>();
    storage->singles = std::move(singles);
    storage->phrases.reserve(phrases.size());
    for (auto& [key, readings] : phrases) {
        // Keys are normalized here too, since a caller may pass a map that did not come from
        // parsePhrases.
        std::string normalized = platform::text::normalizedNFC(key);
        const auto count = static_cast<std::int64_t>(platform::text::graphemeCount(normalized));
        // The maximum starts at 1, so an empty key, which counts 0, does not lower it.
        if (count > storage->maxPhraseCharCount) storage->maxPhraseCharCount = count;
        storage->phrases.insert_or_assign(std::move(normalized), std::move(readings));
    }
    storage_ = std::move(storage);
}

MandarinPinyinDict::SingleMap MandarinPinyinDict::parseSingles(std::span<const std::uint8_t> data) {
    const std::string part = "singles";
    const std::size_t n = data.size();
    SingleMap singles;
    std::size_t p = 0;
    while (p < n) {
        if (n - p < 5) throw LoadError::truncated(part);
        // Little-endian: bytes 4C 88 00 00 give 0x884C. Each byte is widened to unsigned before
        // the shift, as a top byte of 0x80 or more would not fit a signed int after << 24.
        const std::uint32_t codePoint = std::uint32_t(data[p]) | std::uint32_t(data[p + 1]) << 8 |
                                        std::uint32_t(data[p + 2]) << 16 | std::uint32_t(data[p + 3]) << 24;
        const std::size_t count = data[p + 4];
        p += 5;
        singles.insert_or_assign(codePoint, readReadings(data, p, count, part));
    }
    return singles;
}

MandarinPinyinDict::SingleMap MandarinPinyinDict::parseSingles(std::string_view data) {
    return parseSingles(bytesOf(data));
}

MandarinPinyinDict::PhraseMap MandarinPinyinDict::parsePhrases(std::span<const std::uint8_t> data) {
    const std::string part = "phrases";
    const std::size_t n = data.size();
    PhraseMap phrases;
    std::size_t p = 0;
    while (p < n) {
        // Three bytes: the two length bytes and at least the count byte of an empty key.
        if (n - p < 3) throw LoadError::truncated(part);
        const std::size_t keyLength = std::size_t(data[p]) | std::size_t(data[p + 1]) << 8;
        // n - p >= 3, so n - p - 3 cannot wrap.
        if (keyLength > n - p - 3) throw LoadError::truncated(part + " payload");
        const std::string_view key = asText(data, p + 2, keyLength);
        if (!isValidUtf8(key)) throw LoadError::truncated(part + " utf8");
        // In range because the key length check kept back one byte for the count.
        const std::size_t count = data[p + 2 + keyLength];
        p += 3 + keyLength;
        Readings readings = readReadings(data, p, count, part);
        // Stored only once the whole record has been read; equivalent spellings of a key fall on
        // one entry.
        phrases.insert_or_assign(platform::text::normalizedNFC(key), std::move(readings));
    }
    return phrases;
}

MandarinPinyinDict::PhraseMap MandarinPinyinDict::parsePhrases(std::string_view data) {
    return parsePhrases(bytesOf(data));
}

MandarinPinyinDict MandarinPinyinDict::load(const std::filesystem::path& singlesFile,
                                            const std::filesystem::path& phrasesFile) {
    // The file contents live until the end of this statement, which covers the parse; the map
    // holds its own strings.
    SingleMap singles = parseSingles(std::string_view(platform::readRegularFile(singlesFile)));
    PhraseMap phrases = parsePhrases(std::string_view(platform::readRegularFile(phrasesFile)));
    return MandarinPinyinDict(std::move(phrases), std::move(singles));
}

}  // namespace coravox
