/*
 * Turns pinyin text into Syllable values, a toneless base plus a numeric tone. parseDigitForm is
 * strict and returns none for input it cannot read, while normalize accepts whatever it is given.
 * Both try a plain ASCII path first and cut the text into grapheme clusters only when they must.
 * normalize has a middle path that scans the constant array directly; its cluster path looks
 * letters up in toneMarkTable, which is built from the same array, so the two agree.
 */
#include "engine/tts-frontend/mandarin_pinyin.h"

#include <array>

#include "platform/text/text.h"

namespace coravox {

namespace {

// replacement holds one ASCII letter. The scalar path of normalize reads only replacement[0],
// while the cluster path appends the whole string, so a longer replacement would make the two
// differ.
struct PinyinToneMarkEntry {
    char32_t letter;
    const char* replacement;
    std::int64_t tone;
};

// The size must match the rows: a row too few would leave a zeroed entry whose null replacement
// toneMarkTable would turn into a std::string.
constexpr std::array<PinyinToneMarkEntry, 29> pinyinToneMarkEntries{{
    {U'\u0101', "a", 1}, {U'\u00E1', "a", 2}, {U'\u01CE', "a", 3}, {U'\u00E0', "a", 4},
    {U'\u0113', "e", 1}, {U'\u00E9', "e", 2}, {U'\u011B', "e", 3}, {U'\u00E8', "e", 4},
    {U'\u012B', "i", 1}, {U'\u00ED', "i", 2}, {U'\u01D0', "i", 3}, {U'\u00EC', "i", 4},
    {U'\u014D', "o", 1}, {U'\u00F3', "o", 2}, {U'\u01D2', "o", 3}, {U'\u00F2', "o", 4},
    {U'\u016B', "u", 1}, {U'\u00FA', "u", 2}, {U'\u01D4', "u", 3}, {U'\u00F9', "u", 4},
    {U'\u01D6', "v", 1}, {U'\u01D8', "v", 2}, {U'\u01DA', "v", 3}, {U'\u01DC', "v", 4},
    {U'\u00FC', "v", 0},
    {U'\u0144', "n", 2}, {U'\u0148', "n", 3}, {U'\u01F9', "n", 4},
    {U'\u1E3F', "m", 2},
}};

// The result points into the constant array, so it stays valid; null means the scalar is not a
// table letter.
const PinyinToneMarkEntry* pinyinToneMarkForScalar(char32_t c) {
    for (const auto& entry : pinyinToneMarkEntries) {
        if (entry.letter == c) return &entry;
    }
    return nullptr;
}

bool pinyinIsAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Below U+0300 no scalar extends or joins a grapheme cluster except CR LF, which holds no table
// letter; such texts can be read scalar by scalar against the precomposed letters.
bool readsScalarByScalar(const std::u32string& scalars) {
    for (char32_t c : scalars) {
        // U+1E3F is the one table letter above the limit, so it is let through by name.
        if (c >= 0x300 && c != U'\u1E3F') return false;
    }
    return true;
}

bool basesCanonicallyEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // NFC leaves ASCII unchanged, so two different ASCII bases cannot be equivalent and need no
    // normalizing.
    if (pinyinIsAscii(a) && pinyinIsAscii(b)) return false;
    return platform::text::normalizedNFC(a) == platform::text::normalizedNFC(b);
}

}  // namespace

bool operator==(const MandarinPinyinNormalizer::Syllable& a,
                const MandarinPinyinNormalizer::Syllable& b) {
    return a.tone == b.tone && a.erhua == b.erhua && a.isErhuaSuffix == b.isErhuaSuffix &&
           basesCanonicallyEqual(a.base, b.base);
}

const std::unordered_map<std::string, MandarinPinyinNormalizer::ToneMark>&
MandarinPinyinNormalizer::toneMarkTable() {
    static const std::unordered_map<std::string, ToneMark> table = [] {
        std::unordered_map<std::string, ToneMark> built;
        for (const auto& entry : pinyinToneMarkEntries) {
            // Lookups use the NFC form too, so "a" followed by U+0301 finds the entry of U+00E1.
            const std::string key =
                platform::text::normalizedNFC(platform::text::fromScalars(std::u32string(1, entry.letter)));
            built.emplace(key, ToneMark{entry.replacement, entry.tone});
        }
        return built;
    }();
    return table;
}

std::optional<MandarinPinyinNormalizer::Syllable> MandarinPinyinNormalizer::parseDigitForm(
    std::string_view text) {
    if (text.empty()) return std::nullopt;

    if (pinyinIsAscii(text)) {
        const char digit = text.back();
        if (digit < '1' || digit > '5') return std::nullopt;
        // A lone digit such as "3" has no base.
        if (text.size() < 2) return std::nullopt;
        std::string base;
        base.reserve(text.size() - 1);
        for (char c : text.substr(0, text.size() - 1)) {
            // Lower-casing comes before the range check, so "Zhong1" gives base "zhong" and tone
            // 1, while "zh0ng1" gives none.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c < 'a' || c > 'z') return std::nullopt;
            base.push_back(c);
        }
        return Syllable{std::move(base), digit - '0', false, false};
    }

    const auto characters = platform::text::graphemes(text);
    if (characters.empty()) return std::nullopt;
    const std::string& last = characters.back();
    // The last cluster must be a single byte, which refuses a digit carrying a combining mark.
    if (last.size() != 1 || last[0] < '0' || last[0] > '9') return std::nullopt;
    const std::int64_t tone = last[0] - '0';
    if (tone < 1 || tone > 5) return std::nullopt;
    if (characters.size() < 2) return std::nullopt;

    std::string before;
    for (std::size_t i = 0; i + 1 < characters.size(); ++i) before += characters[i];
    const std::string lowered = platform::text::lowercased(before);
    const auto loweredCharacters = platform::text::graphemes(lowered);
    if (loweredCharacters.empty()) return std::nullopt;

    std::string base;
    for (const auto& character : loweredCharacters) {
        if (character.size() == 1 && character[0] >= 'a' && character[0] <= 'z') {
            // NFC lets both U+00FC and "u" with U+0308 through: "lü4" gives "lv" and tone 4. A
            // letter that already has a tone mark gives none.
            base += character;
        } else if (platform::text::normalizedNFC(character) == "\u00FC") {
            base += 'v';
        } else {
            return std::nullopt;
        }
    }
    return Syllable{std::move(base), tone, false, false};
}

MandarinPinyinNormalizer::Syllable MandarinPinyinNormalizer::normalize(std::string_view text) {
    Syllable result{std::string(), 5, false, false};
    // No table letter is ASCII, so there is nothing to replace. A tone digit is not read here:
    // "zhong1" keeps its digit in the base and gets tone 5.
    if (pinyinIsAscii(text)) {
        result.base.assign(text);
        return result;
    }

    const std::u32string scalars = platform::text::scalars(text);
    if (readsScalarByScalar(scalars)) {
        std::u32string base;
        base.reserve(scalars.size());
        for (char32_t c : scalars) {
            if (const auto* entry = pinyinToneMarkForScalar(c)) {
                base += static_cast<char32_t>(entry->replacement[0]);
                // Tone 0 must not overwrite a tone: in "lüè" the ü leaves the tone alone and è
                // sets 4, giving "lve".
                if (entry->tone != 0) result.tone = entry->tone;
            } else {
                base += c;
            }
        }
        result.base = platform::text::fromScalars(base);
        return result;
    }

    // Text with combining marks comes here. In "zho", U+0304, "ng" the o and its mark form one
    // cluster that composes to ō; read scalar by scalar, the mark would stay in the base.
    const auto& table = toneMarkTable();
    for (const auto& character : platform::text::graphemes(text)) {
        const auto found = table.find(platform::text::normalizedNFC(character));
        if (found != table.end()) {
            result.base += found->second.replacement;
            if (found->second.tone != 0) result.tone = found->second.tone;
        } else {
            // The original bytes are kept, not the NFC form, which is why Syllable equality
            // normalizes bases.
            result.base += character;
        }
    }
    return result;
}

}  // namespace coravox
