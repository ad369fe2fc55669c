/*
 * Builds the Mandarin test data in memory and writes it out as two binary dictionaries and one
 * text catalogue. Lines of the Unihan file become lists of pinyin per code point, cached on first
 * use; that map feeds both the single-character records and the polyphone catalogue, while the
 * phrase records come from a fixed list. Pinyin is brought to NFC before it is compared or
 * converted, because duplicates are found byte by byte and the vowel table holds precomposed
 * letters. The binary records carry byte lengths and no overall header, so a reader has to walk
 * them from the start.
 */
#include "engine/tts-frontend/testing/unihan_fixtures.h"

#include <array>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>

#include "platform/text/text.h"
#include "tests/support/unicode_data_files.h"

namespace coravox::unihantest {

namespace {

// Scans the list instead of using a set, so the first occurrence keeps its place and the order of
// preference survives. Dropping empty strings matters to polyphoneCatalogText, which passes in the
// "" that bopomofoOfPinyin returns for a syllable it can't convert.
void appendUnique(std::vector<std::string>& readings, std::string reading) {
    if (reading.empty()) return;
    for (const auto& existing : readings) {
        if (existing == reading) return;
    }
    readings.push_back(std::move(reading));
}

// Empty pieces are dropped, so "a  b" split at spaces gives "a" and "b". The pieces are copies and
// stay valid after `text` is gone.
std::vector<std::string> splitOn(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The last piece sets `end` to the text's size, which puts `start` one past it and ends the
    // loop. A trailing separator costs one more pass whose empty piece is dropped.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The readings of a kXHC1983 or kHanyuPinyin value: "loc[,loc]:r[,r] loc:r ...".
std::vector<std::string> locatedReadings(std::string_view value) {
    std::vector<std::string> readings;
    for (const std::string& entry : splitOn(value, ' ')) {
        // Locations may hold commas too, so the entry is cut at its colon before the readings are
        // split: "1,2:a,b 3:c" gives a, b, c. An entry without a colon adds nothing.
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;
        for (std::string& reading : splitOn(std::string_view(entry).substr(colon + 1), ',')) {
            readings.push_back(std::move(reading));
        }
    }
    return readings;
}

// One character's readings by source field. They stay apart until the whole file is read, so the
// order of preference doesn't depend on the order of the lines.
struct Collected {
    std::vector<std::string> mandarin, xhc, hanyu;
};

CharReadings buildReadings() {
    const auto lines = testsupport::unicodeDataLines("Unihan_Readings.txt.bz2");
    std::map<std::uint32_t, Collected> collected;
    for (const std::string& line : lines) {
        // With position 0, rfind tests only the start of the line; comments and blank lines fall
        // out here.
        if (line.rfind("U+", 0) != 0) continue;
        const auto fields = testsupport::splitFields(line, '\t');
        // Guards the access to fields[2] below.
        if (fields.size() < 3) continue;
        const std::string& field = fields[1];
        if (field != "kMandarin" && field != "kXHC1983" && field != "kHanyuPinyin") continue;
        // "U+4E00" loses its first two characters and is read as hexadecimal, giving 19968.
        const auto codePoint = static_cast<std::uint32_t>(std::stoul(fields[0].substr(2), nullptr, 16));
        Collected& entry = collected[codePoint];
        if (field == "kMandarin") {
            // Each field is assigned, not appended: a second line with the same character and
            // field would replace the first.
            entry.mandarin = splitOn(fields[2], ' ');
        } else if (field == "kXHC1983") {
            entry.xhc = locatedReadings(fields[2]);
        } else {
            entry.hanyu = locatedReadings(fields[2]);
        }
    }
    CharReadings readings;
    for (auto& [codePoint, entry] : collected) {
        std::vector<std::string> list;
        // Normalising before the comparison makes a composed and a decomposed spelling of one
        // reading count as the same.
        for (auto& reading : entry.mandarin) appendUnique(list, platform::text::normalizedNFC(reading));
        for (auto& reading : entry.xhc) appendUnique(list, platform::text::normalizedNFC(reading));
        // The test is on the merged list, so kHanyuPinyin is a fallback and never adds to readings
        // found in the other two fields.
        if (list.empty()) {
            for (auto& reading : entry.hanyu) appendUnique(list, platform::text::normalizedNFC(reading));
        }
        if (!list.empty()) readings.emplace(codePoint, std::move(list));
    }
    if (readings.empty()) {
        throw std::runtime_error("no Mandarin readings in " + testsupport::kUnicodeDataFolder +
                                 "/Unihan_Readings.txt.bz2 (is unicode-data installed?)");
    }
    return readings;
}

// Writes a count byte, then a length byte and the UTF-8 bytes of each reading. The single reading
// "yī" becomes 01 03 79 C4 AB: the length counts bytes, not letters.
void appendReadings(std::string& out, const std::vector<std::string>& readings) {
    // A count of 256 would be cast to 0 and shift everything a reader takes after it, so it
    // throws. The same holds for the length below.
    if (readings.size() > 255) throw std::invalid_argument("more than 255 readings");
    out.push_back(static_cast<char>(readings.size()));
    for (const auto& reading : readings) {
        if (reading.size() > 255) throw std::invalid_argument("a reading of more than 255 bytes: " + reading);
        out.push_back(static_cast<char>(reading.size()));
        out += reading;
    }
}

// Tone-marked vowels: the plain letter and the tone.
struct MarkedVowel {
    // One precomposed scalar; a letter followed by a separate combining mark would not match,
    // hence the NFC step in bopomofoOfPinyin.
    char32_t marked;
    char plain;
    // 0 means the letter sets no tone, as for a bare ü, which is stored as 'v'.
    int tone;
};
constexpr std::array<MarkedVowel, 29> kMarkedVowels{{
    {U'\u0101', 'a', 1}, {U'\u00E1', 'a', 2}, {U'\u01CE', 'a', 3}, {U'\u00E0', 'a', 4},
    {U'\u0113', 'e', 1}, {U'\u00E9', 'e', 2}, {U'\u011B', 'e', 3}, {U'\u00E8', 'e', 4},
    {U'\u012B', 'i', 1}, {U'\u00ED', 'i', 2}, {U'\u01D0', 'i', 3}, {U'\u00EC', 'i', 4},
    {U'\u014D', 'o', 1}, {U'\u00F3', 'o', 2}, {U'\u01D2', 'o', 3}, {U'\u00F2', 'o', 4},
    {U'\u016B', 'u', 1}, {U'\u00FA', 'u', 2}, {U'\u01D4', 'u', 3}, {U'\u00F9', 'u', 4},
    {U'\u01D6', 'v', 1}, {U'\u01D8', 'v', 2}, {U'\u01DA', 'v', 3}, {U'\u01DC', 'v', 4},
    {U'\u00FC', 'v', 0}, {U'\u0144', 'n', 2}, {U'\u0148', 'n', 3}, {U'\u01F9', 'n', 4},
    {U'\u1E3F', 'm', 2},
}};

// Keys are finals in full form with v for ü. Short spellings such as "iu", "ui" and "un" are
// absent, so bopomofoOfPinyin must expand them before the lookup, and a miss marks the syllable as
// invalid.
const std::map<std::string, std::string>& finalsTable() {
    static const std::map<std::string, std::string> table = {
        {"a", "ㄚ"},       {"o", "ㄛ"},       {"e", "ㄜ"},       {"ai", "ㄞ"},       {"ei", "ㄟ"},
        {"ao", "ㄠ"},      {"ou", "ㄡ"},      {"an", "ㄢ"},      {"en", "ㄣ"},       {"ang", "ㄤ"},
        {"eng", "ㄥ"},     {"ong", "ㄨㄥ"},   {"er", "ㄦ"},      {"i", "ㄧ"},        {"ia", "ㄧㄚ"},
        {"io", "ㄧㄛ"},    {"ie", "ㄧㄝ"},    {"iai", "ㄧㄞ"},   {"iao", "ㄧㄠ"},    {"iou", "ㄧㄡ"},
        {"ian", "ㄧㄢ"},   {"in", "ㄧㄣ"},    {"iang", "ㄧㄤ"},  {"ing", "ㄧㄥ"},    {"iong", "ㄩㄥ"},
        {"u", "ㄨ"},       {"ua", "ㄨㄚ"},    {"uo", "ㄨㄛ"},    {"uai", "ㄨㄞ"},    {"uei", "ㄨㄟ"},
        {"uan", "ㄨㄢ"},   {"uen", "ㄨㄣ"},   {"uang", "ㄨㄤ"},  {"ueng", "ㄨㄥ"},   {"v", "ㄩ"},
        {"ve", "ㄩㄝ"},    {"van", "ㄩㄢ"},   {"vn", "ㄩㄣ"},
    };
    return table;
}

// Initials, longest first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kInitials{{
    {"zh", "ㄓ"}, {"ch", "ㄔ"}, {"sh", "ㄕ"}, {"b", "ㄅ"}, {"p", "ㄆ"}, {"m", "ㄇ"}, {"f", "ㄈ"},
    {"d", "ㄉ"},  {"t", "ㄊ"},  {"n", "ㄋ"},  {"l", "ㄌ"}, {"g", "ㄍ"}, {"k", "ㄎ"}, {"h", "ㄏ"},
    {"j", "ㄐ"},  {"q", "ㄑ"},  {"x", "ㄒ"},  {"r", "ㄖ"}, {"z", "ㄗ"}, {"c", "ㄘ"}, {"s", "ㄙ"},
}};

// The final as written after y or w, in its full form.
std::string unabbreviatedGlide(const std::string& syllable) {
    // The syllable must not be empty, and whatever doesn't start with y is handled as w. "yuan"
    // gives "van", "you" gives "iou" and "wen" gives "uen". A lone "y" or "w" gives "", which the
    // caller rejects.
    if (syllable[0] == 'y') {
        const std::string rest = syllable.substr(1);
        if (rest.empty()) return "";
        if (rest[0] == 'u' || rest[0] == 'v') return "v" + rest.substr(1);  // yu, yue, yuan, yun
        if (rest[0] == 'i') return rest;                                     // yi, yin, ying
        if (rest == "ou") return "iou";
        return "i" + rest;  // ya, ye, yao, yan, yang, yong, yo
    }
    const std::string rest = syllable.substr(1);  // after w
    if (rest.empty()) return "";
    if (rest[0] == 'u') return rest;  // wu
    if (rest == "ei") return "uei";
    if (rest == "en") return "uen";
    return "u" + rest;  // wa, wo, wai, wan, wang, weng
}

}  // namespace

const CharReadings& unihanReadings() {
    // If the build throws, the static stays uninitialised and the next call tries again.
    static const CharReadings readings = buildReadings();
    return readings;
}

// The order here is the order in the file, since phrasesRecords doesn't sort. Neutral syllables
// carry no mark, as "you" in 朋友.
const PhraseRecords& samplePhrases() {
    static const PhraseRecords phrases = {
        {"银行", {"yín", "háng"}},
        {"行走", {"xíng", "zǒu"}},
        {"的确", {"dí", "què"}},
        {"目的", {"mù", "dì"}},
        {"一个", {"yī", "gè"}},
        {"中国", {"zhōng", "guó"}},
        {"朋友", {"péng", "you"}},
        {"我们", {"wǒ", "men"}},
        {"音乐", {"yīn", "yuè"}},
        {"快乐", {"kuài", "lè"}},
        {"长城", {"cháng", "chéng"}},
        {"成长", {"chéng", "zhǎng"}},
        {"重要", {"zhòng", "yào"}},
        {"重新", {"chóng", "xīn"}},
        {"觉得", {"jué", "de"}},
        {"睡觉", {"shuì", "jiào"}},
        {"还是", {"hái", "shì"}},
        {"统一", {"tǒng", "yī"}},
        {"唯一", {"wéi", "yī"}},
        {"中华人民共和国", {"zhōng", "huá", "rén", "mín", "gòng", "hé", "guó"}},
    };
    return phrases;
}

std::string singlesRecords(const SingleRecords& records) {
    std::string out;
    for (const auto& [codePoint, readings] : records) {
        // Four bytes, lowest first, whatever the host's byte order: U+4E00 is written as 00 4E 00
        // 00.
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((codePoint >> shift) & 0xFF));
        appendReadings(out, readings);
    }
    return out;
}

// The map iterates by key, so these records come out in ascending code point order. Pass
// SingleRecords for another order or for duplicates.
std::string singlesRecords(const CharReadings& readings) {
    return singlesRecords(SingleRecords(readings.begin(), readings.end()));
}

std::string phrasesRecords(const PhraseRecords& records) {
    std::string out;
    for (const auto& [key, readings] : records) {
        if (key.size() > 0xFFFF) throw std::invalid_argument("a phrase key of more than 65535 bytes");
        // The key length takes two bytes, low byte first: 银行 is six bytes in UTF-8, so its record
        // starts 06 00.
        out.push_back(static_cast<char>(key.size() & 0xFF));
        out.push_back(static_cast<char>(key.size() >> 8));
        out += key;
        appendReadings(out, readings);
    }
    return out;
}

// Reduces the syllable to plain letters and a tone, splits off the initial, expands the final and
// looks it up. "xué" becomes "xue" with tone 2, then ㄒ and "ve", then ㄒㄩㄝˊ.
std::string bopomofoOfPinyin(std::string_view toneMarked) {
    std::string syllable;
    // Neutral unless a marked letter says otherwise.
    int tone = 5;
    for (char32_t c : platform::text::scalars(platform::text::normalizedNFC(toneMarked))) {
        if (c >= U'a' && c <= U'z') {
            syllable.push_back(static_cast<char>(c));
            continue;
        }
        bool found = false;
        for (const auto& vowel : kMarkedVowels) {
            if (vowel.marked == c) {
                syllable.push_back(vowel.plain);
                // A bare ü must not reset a tone already found.
                if (vowel.tone != 0) tone = vowel.tone;
                found = true;
                break;
            }
        }
        // Capitals, digits, spaces and punctuation end up here, so the caller has to pass one
        // lowercase syllable.
        if (!found) return "";
    }
    if (syllable.empty()) return "";

    std::string initial;
    std::string final;
    if (syllable[0] == 'y' || syllable[0] == 'w') {
        final = unabbreviatedGlide(syllable);
    } else {
        std::string_view rest = syllable;
        // The first match wins, which is why the order of the table counts: with "s" ahead of
        // "sh", "shi" would leave "hi".
        for (const auto& [latin, symbol] : kInitials) {
            if (rest.substr(0, latin.size()) == latin) {
                initial = symbol;
                rest.remove_prefix(latin.size());
                break;
            }
        }
        final = rest;
        const bool palatal = initial == "ㄐ" || initial == "ㄑ" || initial == "ㄒ";
        const bool sibilant = initial == "ㄓ" || initial == "ㄔ" || initial == "ㄕ" || initial == "ㄖ" ||
                              initial == "ㄗ" || initial == "ㄘ" || initial == "ㄙ";
        // After j, q and x a written u stands for ü. This has to come before the "un" rule: "jun"
        // becomes "vn" and ㄐㄩㄣ, whereas "uen" would turn into "ven", which the table lacks.
        if (palatal && !final.empty() && final[0] == 'u') final[0] = 'v';
        // The short forms exist only after an initial; a bare "iu" stays as it is and fails the
        // lookup.
        if (!initial.empty()) {
            if (final == "iu") final = "iou";
            else if (final == "ui") final = "uei";
            else if (final == "un") final = "uen";
        }
        // zhi, chi, shi, ri, zi, ci, si are the initial alone.
        if (sibilant && final == "i") final.clear();
        if (initial.empty() && final.empty()) return "";
    }
    std::string bopomofo = initial;
    if (!final.empty()) {
        const auto found = finalsTable().find(final);
        if (found == finalsTable().end()) return "";
        bopomofo += found->second;
    } else if (initial.empty() || !(initial == "ㄓ" || initial == "ㄔ" || initial == "ㄕ" || initial == "ㄖ" ||
                                    initial == "ㄗ" || initial == "ㄘ" || initial == "ㄙ")) {
        // Only the sibilant initials can stand without a final, so "m" or "n" alone has no
        // bopomofo here.
        return "";
    }
    switch (tone) {
        case 2: bopomofo += "ˊ"; break;
        case 3: bopomofo += "ˇ"; break;
        case 4: bopomofo += "ˋ"; break;
        case 5: bopomofo += "˙"; break;
        default: break;
    }
    return bopomofo;
}

std::string polyphoneCatalogText(const CharReadings& readings, const std::vector<std::uint32_t>& only) {
    const std::set<std::uint32_t> wanted(only.begin(), only.end());
    std::string out = "# Polyphonic characters of Unihan_Readings.txt: hanzi, then one bopomofo reading\n";
    for (const auto& [codePoint, list] : readings) {
        if (!wanted.empty() && !wanted.contains(codePoint)) continue;
        std::vector<std::string> labels;
        // Duplicates are judged after conversion, and unconvertible readings vanish, so a
        // character with two pinyin readings may still have one label and be left out.
        for (const auto& reading : list) appendUnique(labels, bopomofoOfPinyin(reading));
        if (labels.size() < 2) continue;
        const std::string character = platform::text::fromScalars(std::u32string(1, static_cast<char32_t>(codePoint)));
        for (const auto& label : labels) out += character + " " + label + "\n";
    }
    return out;
}

FixtureFiles writeUnihanFixtures(const std::filesystem::path& directory) {
    const FixtureFiles files{directory / "pinyin_single.bin", directory / "pinyin_phrases.bin",
                             directory / "POLYPHONIC_CHARS.txt"};
    const auto write = [](const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Output is buffered, so a full disk may show only at the flush; a file that couldn't be
        // opened is caught here too.
        if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    };
    // The readings are loaded before the first file is opened, so missing Unihan data leaves no
    // files behind. A later failure leaves those already written.
    write(files.singles, singlesRecords(unihanReadings()));
    write(files.phrases, phrasesRecords(samplePhrases()));
    write(files.catalog, polyphoneCatalogText(unihanReadings()));
    return files;
}

}  // namespace coravox::unihantest
