/*
 * Loads the pronunciation data into lookup tables and answers word lookups from them. A
 * raw-deflate lexicon is decompressed, checked as UTF-8 and split into rows; a JSON file then
 * supplies phrases, homograph readings, word flags and letter names. Shape errors found here are
 * thrown as `LuxTtsError::tokenizerFailed` during construction, so a lookup needs no checks of its
 * own. The character sets at the end are independent of the loaded data and are built on first
 * use.
 */
#include "engine/tts-luxtts/luxtts_g2p.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "engine/tts-luxtts/luxtts_constants.h"
#include "platform/compression/raw_deflate.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// Room made for the bundled lexicon before its lines are parsed.
constexpr std::size_t kLuxTtsLexiconReserve = 140'000;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool luxTtsIsWellFormedUtf8(std::string_view text) {
    // Plain `char` may be signed, which would make bytes from 0x80 up negative and break the range
    // comparisons below.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Skip ASCII eight bytes at a time: the lexicon is mostly ASCII spellings.
        while (end - p >= 8) {
            std::uint64_t word;
            // Copying through `memcpy` permits a read at an unaligned address. The mask tests the
            // top bit of all eight bytes, so byte order does not matter.
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        // The block skip can stop exactly at the end, where reading `*p` would overrun the text.
        if (p >= end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        // These bounds apply to the second byte alone; a few lead bytes narrow them to shut out
        // invalid ranges.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could start nothing but overlong forms, and 80 to BF are continuation bytes,
        // so as lead bytes they fall through to the rejection.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // E0 followed by a byte below A0 would encode a value under U+0800, which fits in two
            // bytes. ED followed by A0 or more would be a surrogate.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Must come before `p[1]` is read: a sequence cut off at the end of the text is rejected
        // here.
        if (static_cast<std::size_t>(end - p) < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += length;
    }
    return true;
}

// Fills `entries` from the decompressed lexicon: one row per line of two or more TAB fields.
void luxTtsParseLexicon(std::string_view text, std::unordered_map<std::string, LuxTtsG2p::Row>& entries) {
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // Advanced before the line is examined, so a skipped line still moves on. After a last
        // line without a newline it lands past the size, which ends the loop.
        lineStart = lineEnd + 1;
        const std::size_t firstTab = line.find('\t');
        if (firstTab == std::string_view::npos) continue;  // also the empty lines

        LuxTtsG2p::Row row;
        // Listed in file order for columns 3 to 8, so `column - 3` is the index; reordering them
        // would swap pronunciations silently.
        std::optional<std::string>* const variants[] = {&row.final, &row.unstr, &row.vowel,
                                                          &row.pause, &row.start, &row.rvar};
        std::size_t fieldStart = firstTab + 1;
        std::size_t column = 2;
        while (column <= 8) {
            std::size_t fieldEnd = line.find('\t', fieldStart);
            const bool last = fieldEnd == std::string_view::npos;
            if (last) fieldEnd = line.size();
            const std::string_view field = line.substr(fieldStart, fieldEnd - fieldStart);
            // `mid` is stored even when empty, while an empty later field leaves its variant
            // unset. A line with the fields "word", "A", "" and "B" gives mid A, no `final`, and
            // `unstr` B. Fields past the eighth are ignored.
            if (column == 2) {
                row.mid.assign(field);
            } else if (!field.empty()) {
                variants[column - 3]->emplace(field);
            }
            if (last) break;
            fieldStart = fieldEnd + 1;
            ++column;
        }
        // When a spelling occurs twice, the later line replaces the earlier row.
        entries.insert_or_assign(std::string(line.substr(0, firstTab)), std::move(row));
    }
}

// Being `[[noreturn]]`, it lets callers use the value right after a failed check has branched
// here.
[[noreturn]] void luxTtsMalformedAux() { throw LuxTtsError::tokenizerFailed("malformed G2P aux JSON"); }

// An empty array passes.
bool luxTtsIsStringArray(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    for (const auto& item : value) {
        if (!item.is_string()) return false;
    }
    return true;
}

bool luxTtsIsStringObject(const nlohmann::json& value) {
    if (!value.is_object()) return false;
    for (const auto& item : value) {
        if (!item.is_string()) return false;
    }
    return true;
}

// The member `name` of the root when it and every value inside it have the stated type.
const nlohmann::json& luxTtsAuxMember(const nlohmann::json& root, const char* name,
                                      bool (*valueFits)(const nlohmann::json&)) {
    // The returned reference points into `root`, which must outlive its use. Iterating a JSON
    // object visits the values, not the keys.
    const auto found = root.find(name);
    if (found == root.end() || !found->is_object()) luxTtsMalformedAux();
    for (const auto& value : *found) {
        if (!valueFits(value)) luxTtsMalformedAux();
    }
    return *found;
}

// A missing or wrongly typed field counts as absent, whereas the top-level members are mandatory.
std::optional<std::string> luxTtsStringMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Repeated, leading and trailing blanks yield no empty words: "a  b" gives two. An empty key gives
// none.
std::vector<std::string> luxTtsBlankSeparatedWords(const std::string& key) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find(' ', start);
        if (end == std::string::npos) end = key.size();
        if (end > start) words.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Several names can feed one set, and a name missing from the file is skipped. The unchecked `get`
// relies on `luxTtsIsStringArray` having passed for the members.
void luxTtsAddWords(std::unordered_set<std::string>& set, const nlohmann::json& flagSets,
                    std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const auto found = flagSets.find(name);
        if (found == flagSets.end()) continue;
        for (const auto& word : *found) set.insert(word.get<std::string>());
    }
}

std::filesystem::path luxTtsBundledFile(std::string_view name, std::string_view extension) {
    auto path = LuxTtsG2p::resourceDirectory() / (std::string(name) + "." + std::string(extension));
    if (!platform::fileExists(path)) throw LuxTtsError::tokenizerFailed("bundled G2P resources missing");
    return path;
}

// Splitting by grapheme, not by byte, keeps a multi-byte phonetic symbol in one piece.
std::unordered_set<std::string> luxTtsClusterSet(std::string_view characters) {
    const auto clusters = platform::text::graphemes(characters);
    return {clusters.begin(), clusters.end()};
}

}  // namespace

// Both paths are resolved before the other constructor starts, so a missing resource is reported
// before a file is read.
LuxTtsG2p::LuxTtsG2p()
    : LuxTtsG2p(luxTtsBundledFile(lexiconResourceName, lexiconResourceExtension),
                luxTtsBundledFile(auxResourceName, auxResourceExtension)) {}

LuxTtsG2p::LuxTtsG2p(const std::filesystem::path& lexiconPath, const std::filesystem::path& auxPath) {
    const std::string compressed = platform::readFile(lexiconPath);
    std::string text;
    // Just the decompression error is translated; other exceptions pass through unchanged.
    try {
        text = platform::inflateRaw(compressed);
    } catch (const platform::RawDeflateError& error) {
        throw LuxTtsError::tokenizerFailed(std::string("cannot decompress lexicon: ") + error.what());
    }
    // Comes before parsing so that the stored strings are valid: tab and newline are ASCII, and
    // cutting there cannot split a character.
    if (!luxTtsIsWellFormedUtf8(text)) throw LuxTtsError::tokenizerFailed("lexicon is not UTF-8");
    entries_.reserve(kLuxTtsLexiconReserve);
    luxTtsParseLexicon(text, entries_);

    // Kept in a local for the rest of the constructor because the four references below point into
    // it.
    const nlohmann::json root = platform::parseBoundedJson(platform::readFile(auxPath));
    if (!root.is_object()) luxTtsMalformedAux();
    const auto& phrases = luxTtsAuxMember(root, "phrases", [](const nlohmann::json& v) { return v.is_object(); });
    const auto& homographs = luxTtsAuxMember(root, "homographs", luxTtsIsStringObject);
    const auto& flagSets = luxTtsAuxMember(root, "flag_sets", luxTtsIsStringArray);
    const auto& letters = luxTtsAuxMember(root, "letters", [](const nlohmann::json& v) { return v.is_string(); });

    for (const auto& [key, members] : phrases.items()) {
        PhraseEntry entry;
        entry.mid = luxTtsStringMember(members, "mid");
        entry.midcap = luxTtsStringMember(members, "midcap");
        entry.final = luxTtsStringMember(members, "final");
        entry.vowel = luxTtsStringMember(members, "vowel");
        entry.start = luxTtsStringMember(members, "start");
        entry.startcap = luxTtsStringMember(members, "startcap");
        entry.rvar = luxTtsStringMember(members, "r");
        const auto flags = members.find("flags");
        // Flags that are not an array of strings are ignored as a whole, leaving `atEndOnly`
        // untouched.
        if (flags != members.end() && luxTtsIsStringArray(*flags)) {
            for (const auto& flag : *flags) {
                if (flag.get_ref<const std::string&>() == "$atend") entry.atEndOnly = true;
            }
        }
        entry.flagWords = luxTtsBlankSeparatedWords(key);
        // Counts words, not characters, and is read before `entry` is moved into the map.
        maxPhraseLength_ = std::max(maxPhraseLength_, static_cast<std::int64_t>(entry.flagWords.size()));
        phrases_.insert_or_assign(key, std::move(entry));
    }
    for (const auto& [word, readings] : homographs.items()) {
        // Creates the entry even when a homograph has no readings.
        auto& tags = homographs_[word];
        for (const auto& [tag, phonemes] : readings.items()) tags.emplace(tag, phonemes.get<std::string>());
    }
    luxTtsAddWords(verbf_, flagSets, {"verbf"});
    luxTtsAddWords(verbsf_, flagSets, {"verbsf"});
    luxTtsAddWords(nounf_, flagSets, {"nounf"});
    luxTtsAddWords(pastf_, flagSets, {"pastf"});
    luxTtsAddWords(verbextend_, flagSets, {"verbextend"});
    luxTtsAddWords(pauseWords_, flagSets, {"pause", "brk"});
    luxTtsAddWords(allcapsWords_, flagSets, {"allcaps", "abbrev"});
    for (const auto& [letter, phonemes] : letters.items()) letters_.emplace(letter, phonemes.get<std::string>());
}

// Returns null for an unknown word. The pointer refers to a row inside `entries_` and holds as
// long as that row stays there.
const LuxTtsG2p::Row* LuxTtsG2p::lexiconRow(std::string_view word) const {
    const std::string key = platform::text::replacingAll(std::string(word), "\u2019", "'");
    // The spelling as written is tried first, so a capitalized entry wins over its lower-case
    // form; the lower-case lookup catches words such as those at a sentence start.
    if (const auto exact = entries_.find(key); exact != entries_.end()) return &exact->second;
    if (const auto lower = entries_.find(platform::text::lowercased(key)); lower != entries_.end()) {
        return &lower->second;
    }
    return nullptr;
}

namespace LuxTtsCharacterSets {

// The function-local static is initialized once, even with concurrent first calls, and the
// reference stays usable until program exit.
const std::unordered_set<std::string>& punctuationMarks() {
    static const auto set = luxTtsClusterSet(".!?,;:");
    return set;
}

// All 19 symbols of the string (34 bytes in UTF-8).
const std::unordered_set<std::string>& phonemeVowels() {
    static const auto set = luxTtsClusterSet("aeiouæɑɐɔəɛɜɪʊʌʉɒɚᵻ");
    return set;
}

const std::unordered_set<std::string>& stressMarks() {
    static const auto set = luxTtsClusterSet("\u02C8\u02CC");
    return set;
}

const std::unordered_set<std::string>& voicelessConsonants() {
    static const auto set = luxTtsClusterSet("ptkfθsʃ");
    return set;
}

// "s" and "ʃ" are also in the voiceless set, so code testing both sets has to choose which one to
// ask first.
const std::unordered_set<std::string>& sibilants() {
    static const auto set = luxTtsClusterSet("szʃʒ");
    return set;
}

}  // namespace LuxTtsCharacterSets

}  // namespace coravox
