/*
 * Opens the four binary files of a MeCab dictionary and answers lookups straight from their bytes,
 * without building tables of entries. Construction checks each file's size against its own header,
 * derives the section offsets, and finally compares the context counts of both lexicons with the
 * matrix. A text lookup walks the double array to get packed matches, expands those into token
 * records, and leaves the feature text to be fetched by offset on request. Character categories
 * and connection costs are computed positions in their own tables. Nothing is written after
 * construction, so the lookups share no changing state.
 */
#include "engine/tts-frontend/mecab_dictionary.h"

#include <cstring>
#include <utility>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/audio/mapped_file.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// Also the offset at which the double array starts, since the sections follow the header without
// gaps.
constexpr std::size_t mecabHeaderSize = 72;
constexpr std::uint32_t mecabVersion = 102;
constexpr std::size_t charCodePoints = 65535;
constexpr std::size_t charNameSize = 32;

// Every read goes through these: a position outside the bytes reads as 0, so even a missed
// range check above can never read past the file.
std::uint32_t readU32(std::string_view bytes, std::size_t offset) {
    // Subtracting after the first comparison avoids `offset + 4`, which could wrap for a huge
    // offset. With 12 bytes and offset 10 only 2 remain, so the result is 0.
    if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
    // Unsigned bytes keep values above 127 from being sign-extended, and assembling them by shifts
    // gives the little-endian value on any host and at any alignment.
    unsigned char b[4];
    std::memcpy(b, bytes.data() + offset, 4);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint16_t readU16(std::string_view bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return 0;
    unsigned char b[2];
    std::memcpy(b, bytes.data() + offset, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::int32_t readI32(std::string_view bytes, std::size_t offset) {
    return static_cast<std::int32_t>(readU32(bytes, offset));
}

// Needed for costs, which may be negative: the bytes FF FF read as -1, not 65535.
std::int16_t readI16(std::string_view bytes, std::size_t offset) {
    return static_cast<std::int16_t>(readU16(bytes, offset));
}

// Being marked as never returning, it lets the code after a failed check assume that the check
// held.
[[noreturn]] void refuse(std::string message) {
    throw KokoroAneError::modelNotLoaded(std::move(message));
}

std::string mecabLastComponent(const std::filesystem::path& path) {
    return path.filename().string();
}

}  // namespace

// MARK: - FileBytes

JapaneseMecabDictionary::FileBytes JapaneseMecabDictionary::FileBytes::read(const std::filesystem::path& path) {
    auto mapped = platform::MappedFile::open(path);
    FileBytes result;
    const auto span = mapped->bytes();
    result.view_ = std::string_view(reinterpret_cast<const char*>(span.data()), span.size());
    // Moving the owner hands over the mapping without relocating its bytes, so the view taken
    // above stays valid. Copies of the result share this owner.
    result.owner_ = std::move(mapped);
    return result;
}

JapaneseMecabDictionary::FileBytes JapaneseMecabDictionary::FileBytes::copy(std::string bytes) {
    // The string goes to its final place on the heap before the view is taken. A short string may
    // hold its characters inside the object itself, so a view of the parameter would dangle after
    // the move.
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    FileBytes result;
    result.view_ = *owned;
    result.owner_ = std::move(owned);
    return result;
}

// MARK: - Validation

void JapaneseMecabDictionary::validateDictionaryFile(std::string_view bytes, std::string_view name) {
    const std::string prefix = "MeCab dictionary " + std::string(name);
    // The size comes first: without it a short file would read its missing header fields as 0 and
    // be reported under the wrong message.
    if (bytes.size() < mecabHeaderSize) refuse(prefix + " is truncated");
    const std::uint32_t version = readU32(bytes, 4);
    if (version != mecabVersion) refuse(prefix + " has version " + std::to_string(version) + ", expected 102");
    const std::uint32_t lexiconSize = readU32(bytes, 12);
    const std::uint32_t left = readU32(bytes, 16);
    const std::uint32_t right = readU32(bytes, 20);
    const std::uint32_t d = readU32(bytes, 24);
    const std::uint32_t t = readU32(bytes, 28);
    const std::uint32_t f = readU32(bytes, 32);
    // A double-array unit takes 8 bytes and a token record 16, so a section that is not a multiple
    // of these would end in a partial record.
    if (lexiconSize == 0 || left == 0 || right == 0 || d == 0 || t == 0 || f == 0 || d % 8 != 0 || t % 16 != 0) {
        refuse(prefix + " has an empty section");
    }
    // Added in 64 bits because three 32-bit sizes can exceed 32 bits and wrap to a matching total.
    // Sections of 16, 32 and 10 bytes imply a file of 130.
    const std::uint64_t implied = std::uint64_t(mecabHeaderSize) + d + t + f;
    if (implied != bytes.size()) {
        refuse(prefix + " is " + std::to_string(bytes.size()) + " bytes, header implies " + std::to_string(implied));
    }
}

void JapaneseMecabDictionary::validateCharFile(std::string_view bytes) {
    if (bytes.size() < 4) refuse("MeCab char.bin is truncated");
    const std::uint32_t n = readU32(bytes, 0);
    // The constant covers the 4-byte count and 65535 map words of 4 bytes: 4 + 262140 = 262144.
    // Two categories add 64 bytes of names, giving 262208.
    const std::uint64_t expected = std::uint64_t(charNameSize) * n + 262144;
    if (n == 0 || expected != bytes.size()) {
        refuse("MeCab char.bin is " + std::to_string(bytes.size()) + " bytes with " + std::to_string(n) + " categories");
    }
}

void JapaneseMecabDictionary::validateMatrixFile(std::string_view bytes) {
    if (bytes.size() < 4) refuse("MeCab matrix.bin is truncated");
    const std::uint16_t l = readU16(bytes, 0);
    const std::uint16_t r = readU16(bytes, 2);
    // The leading 64-bit factor widens the whole product, which for two counts of 65535 needs more
    // than 32 bits. A matrix of 3 by 2 contexts takes 2 * 3 * 2 + 4 = 16 bytes.
    const std::uint64_t expected = std::uint64_t(2) * l * r + 4;
    if (l == 0 || r == 0 || expected != bytes.size()) {
        refuse("MeCab matrix.bin is " + std::to_string(bytes.size()) + " bytes for " + std::to_string(l) + "\u00D7" +
               std::to_string(r) + " contexts");
    }
}

void JapaneseMecabDictionary::validateAsset(std::string_view name, const std::filesystem::path& url) {
    // The file stays open for this call alone; the checks work on a view and keep nothing of it.
    const FileBytes file = FileBytes::read(url);
    const std::string_view bytes = file.view();
    if (name == "sys.dic" || name == "unk.dic") {
        validateDictionaryFile(bytes, name);
    } else if (name == "char.bin") {
        validateCharFile(bytes);
    } else if (name == "matrix.bin") {
        validateMatrixFile(bytes);
    } else if (bytes.empty()) {
        refuse("Japanese G2P asset " + std::string(name) + " is empty");
    }
}

// MARK: - Lexicon

JapaneseMecabDictionary::Lexicon::Lexicon(const std::filesystem::path& url)
    : Lexicon(FileBytes::read(url), mecabLastComponent(url)) {}

JapaneseMecabDictionary::Lexicon::Lexicon(FileBytes bytes, std::string_view name) : bytes_(std::move(bytes)) {
    const std::string_view data = bytes_.view();
    // Must run before the offsets are derived, because they are trusted to tile the file exactly.
    // With d = 16 and t = 32 the tokens start at 88 and the features at 120.
    validateDictionaryFile(data, name);
    const std::size_t d = readU32(data, 24);
    const std::size_t t = readU32(data, 28);
    const std::size_t f = readU32(data, 32);
    dartsOffset_ = mecabHeaderSize;
    dartsUnits_ = d / 8;
    tokensOffset_ = mecabHeaderSize + d;
    tokenCount_ = t / 16;
    featuresOffset_ = mecabHeaderSize + d + t;
    featuresLength_ = f;
    leftSize_ = readU32(data, 16);
    rightSize_ = readU32(data, 20);
}

// Follows one transition per input byte and tests for a finished key before each byte, which is
// why matches come out by increasing length. The walk stops at the first missing transition and
// keeps the matches found so far.
std::vector<JapaneseMecabDictionary::PrefixMatch> JapaneseMecabDictionary::Lexicon::commonPrefixSearch(
    std::string_view bytes, std::size_t begin, std::size_t end) const {
    std::vector<PrefixMatch> results;
    if (end > bytes.size()) end = bytes.size();
    if (begin > end || dartsUnits_ < 1) return results;
    const std::string_view data = bytes_.view();
    const auto units = static_cast<std::int64_t>(dartsUnits_);
    // Callers only pass indexes in [0, units), so each unit lies inside the double array.
    auto baseOf = [&](std::int64_t unit) { return readI32(data, dartsOffset_ + 8 * std::size_t(unit)); };
    auto checkOf = [&](std::int64_t unit) { return readU32(data, dartsOffset_ + 8 * std::size_t(unit) + 4); };
    auto accept = [&](std::int64_t b, std::size_t length) {
        // A key ends at the unit whose index equals the current base and whose check holds that
        // same number. Byte transitions add 1 to the byte value, so they never land on this slot.
        if (b < 0 || b >= units || checkOf(b) != std::uint64_t(b)) return;
        const std::int32_t n = baseOf(b);
        // A negative base carries the match value as -value - 1, so -1 means 0 and -1284 means
        // 1283. Widening before the negation keeps the lowest 32-bit number from overflowing.
        if (n < 0) results.push_back(PrefixMatch{static_cast<std::uint32_t>(-std::int64_t(n) - 1), length});
    };

    std::int64_t b = baseOf(0);
    for (std::size_t i = begin; i < end; ++i) {
        accept(b, i - begin);
        // For base 1 and byte 97 the next unit is 99, and it belongs to this path only if its
        // check is 1. The cast matters for UTF-8 bytes above 127, which could otherwise turn
        // negative.
        const std::int64_t p = b + static_cast<unsigned char>(bytes[i]) + 1;
        if (p < 0 || p >= units) return results;
        if (b < 0 || checkOf(p) != std::uint64_t(b)) return results;
        b = baseOf(p);
    }
    // The loop tests before consuming a byte, so a key that ends exactly at `end` is found here.
    accept(b, end - begin);
    return results;
}

std::vector<JapaneseMecabDictionary::Entry> JapaneseMecabDictionary::Lexicon::lookup(std::string_view bytes,
                                                                                     std::size_t begin,
                                                                                     std::size_t end) const {
    std::vector<Entry> entries;
    const std::string_view data = bytes_.view();
    for (const PrefixMatch& match : commonPrefixSearch(bytes, begin, end)) {
        // The value packs a start and a count: 1283 is 0x503, meaning 3 records from record 5,
        // that is 5, 6 and 7.
        const std::size_t first = match.value >> 8;
        const std::size_t count = match.value & 0xFF;
        for (std::size_t t = first; t < first + count; ++t) {
            // The packed numbers come from the file and may point past the token section, so such
            // records are skipped and the rest are kept.
            if (t >= tokenCount_) continue;
            const std::size_t record = tokensOffset_ + 16 * t;
            // Only part of the 16-byte record is used: the context ids at 0 and 2, the cost at 6
            // and the feature offset at 8.
            entries.push_back(Entry{match.length, readU16(data, record), readU16(data, record + 2),
                                    readI16(data, record + 6), readU32(data, record + 8)});
        }
    }
    return entries;
}

std::vector<JapaneseMecabDictionary::Entry> JapaneseMecabDictionary::Lexicon::exactEntries(
    std::string_view surface) const {
    std::vector<Entry> entries = lookup(surface, 0, surface.size());
    // The prefix search also returns shorter words. For the surface "ab" an entry for "a" has
    // length 1 and is dropped.
    std::erase_if(entries, [&](const Entry& entry) { return entry.byteLength != surface.size(); });
    return entries;
}

std::array<std::string, 3> JapaneseMecabDictionary::Lexicon::features(std::int64_t featureOffset) const {
    std::array<std::string, 3> fields;
    if (featureOffset < 0 || std::uint64_t(featureOffset) >= featuresLength_) return fields;
    // Cutting out the feature area first means that a string without a closing NUL ends with the
    // section at the latest.
    const std::string_view area = bytes_.view().substr(featuresOffset_, featuresLength_);
    std::string_view raw = area.substr(static_cast<std::size_t>(featureOffset));
    if (const auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
    const std::string text = platform::text::wellFormedUtf8(raw);
    std::size_t start = 0;
    for (std::size_t field = 0; field < fields.size(); ++field) {
        const std::size_t comma = text.find(',', start);
        const std::string_view value =
            std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The value is copied because it points into the local `text`. For "a,*,c,d" the fields
        // become "a", "" and "c", and the loop ends before reaching "d".
        if (value != "*") fields[field] = std::string(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

// MARK: - Dictionary

JapaneseMecabDictionary::JapaneseMecabDictionary(const std::filesystem::path& directory)
    : system_(directory / std::string(KokoroAneConstants::japaneseSystemDictionaryFile)),
      unknown_(directory / std::string(KokoroAneConstants::japaneseUnknownDictionaryFile)) {
    charData_ = FileBytes::read(directory / std::string(KokoroAneConstants::japaneseCharCategoryFile));
    // Both lexicons are already checked by the initializer list. This check has to precede
    // `finish`, which slices the category names without testing the size again.
    validateCharFile(charData_.view());
    matrix_ = FileBytes::read(directory / std::string(KokoroAneConstants::japaneseConnectionMatrixFile));
    finish();
}

JapaneseMecabDictionary::JapaneseMecabDictionary(FileBytes system, FileBytes unknown, FileBytes charBin,
                                                 FileBytes matrixBin)
    : system_(std::move(system), KokoroAneConstants::japaneseSystemDictionaryFile),
      unknown_(std::move(unknown), KokoroAneConstants::japaneseUnknownDictionaryFile) {
    charData_ = std::move(charBin);
    validateCharFile(charData_.view());
    matrix_ = std::move(matrixBin);
    finish();
}

void JapaneseMecabDictionary::finish() {
    const std::string_view chars = charData_.view();
    const std::size_t n = readU32(chars, 0);
    // The size check ties n to the real file length, so a damaged count cannot ask for a huge
    // reservation here.
    categoryNames_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view name = chars.substr(4 + charNameSize * i, charNameSize);
        // A name that fills all 32 bytes has no NUL and is taken whole.
        if (const auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
        categoryNames_.push_back(platform::text::wellFormedUtf8(name));
    }
    // The map follows the names directly: two categories put it at 4 + 64 = 68.
    charMapOffset_ = 4 + charNameSize * n;

    validateMatrixFile(matrix_.view());
    leftSize_ = readU16(matrix_.view(), 0);
    rightSize_ = readU16(matrix_.view(), 2);

    // Both lexicons must have been numbered for this matrix. With other counts their context ids
    // would select the wrong cells, or fall outside and cost 0.
    for (const Lexicon* lexicon : {&system_, &unknown_}) {
        if (lexicon->leftSize() != leftSize_ || lexicon->rightSize() != rightSize_) {
            refuse("MeCab dictionary contexts " + std::to_string(lexicon->leftSize()) + "\u00D7" +
                   std::to_string(lexicon->rightSize()) + " do not match matrix.bin " + std::to_string(leftSize_) +
                   "\u00D7" + std::to_string(rightSize_));
        }
    }
}

std::string JapaneseMecabDictionary::categoryName(int categoryId) const {
    if (categoryId < 0 || std::size_t(categoryId) >= categoryNames_.size()) return "DEFAULT";
    return categoryNames_[std::size_t(categoryId)];
}

CharInfo JapaneseMecabDictionary::charInfo(char32_t codePoint) const {
    // The table has 65535 words, for U+0000 to U+FFFE, so U+FFFF is already outside. A code point
    // such as U+1F600 therefore takes word 0.
    const std::size_t index = codePoint < 0xFFFF ? std::size_t(codePoint) : 0;
    static_assert(charCodePoints == 0xFFFF);
    const std::uint32_t word = readU32(charData_.view(), charMapOffset_ + 4 * index);
    CharInfo info;
    // The fields fill the 32 bits from the bottom: 18, 8, 4, 1 and 1. The word 0x44040002 gives
    // mask 2, default type 1, length 1, group true and invoke false.
    info.typeMask = word & 0x3FFFF;
    info.defaultType = static_cast<int>((word >> 18) & 0xFF);
    info.length = static_cast<int>((word >> 26) & 0xF);
    info.group = (word >> 30) & 1;
    info.invoke = (word >> 31) & 1;
    return info;
}

int JapaneseMecabDictionary::connectionCost(int left, int right) const {
    // The signs are tested before the casts, which would turn a negative id into a huge index.
    if (left < 0 || right < 0 || std::size_t(left) >= leftSize_ || std::size_t(right) >= rightSize_) return 0;
    // The left id varies fastest, after the 4 bytes of counts. With 3 left contexts, left 2 and
    // right 1 read at 4 + 2 * (3 + 2) = 14.
    return readI16(matrix_.view(), 4 + 2 * (std::size_t(right) * leftSize_ + std::size_t(left)));
}

}  // namespace coravox
