/*
 * Turns a pinyin syllable with its tone into a short string of symbols: one for the initial, one
 * for the final, then an optional ㄦ and the tone digit. encode first rewrites syllables spelled
 * with y or w, then splits off the initial, brings the final into the spelling of the final table
 * and looks it up. The tables are function-local statics, built on first use and never changed
 * afterwards.
 */
#include "engine/tts-frontend/mandarin_bopomofo_map.h"

#include <string_view>
#include <unordered_map>

namespace coravox {

namespace {

using BopomofoRow = MandarinBopomofoMap::SymbolRow;

// The index holds views and copies no text, so the rows must outlive it; both callers pass static
// tables. If a key came twice, emplace would keep the first row.
std::unordered_map<std::string_view, std::string_view> bopomofoIndexRows(const std::vector<BopomofoRow>& rows) {
    std::unordered_map<std::string_view, std::string_view> index;
    index.reserve(rows.size());
    for (const auto& row : rows) index.emplace(row.pinyin, row.symbol);
    return index;
}

const std::unordered_map<std::string_view, std::string_view>& bopomofoFinalIndex() {
    static const auto index = bopomofoIndexRows(MandarinBopomofoMap::finalSymbols());
    return index;
}

const std::unordered_map<std::string_view, std::string_view>& bopomofoRewriteIndex() {
    static const auto index = bopomofoIndexRows(MandarinBopomofoMap::wholeSyllableRewrites());
    return index;
}

bool bopomofoIsOneOf(std::string_view value, std::initializer_list<std::string_view> options) {
    for (const auto option : options) {
        if (value == option) return true;
    }
    return false;
}

}  // namespace

// Order matters: encode takes the first row that is a prefix, so "zh", "ch" and "sh" must stand
// before "z", "c" and "s". Otherwise "zhang" would split into "z" and "hang".
const std::vector<BopomofoRow>& MandarinBopomofoMap::initialSymbols() {
    static const std::vector<BopomofoRow> rows = {
        {"zh", "ㄓ"}, {"ch", "ㄔ"}, {"sh", "ㄕ"}, {"b", "ㄅ"}, {"p", "ㄆ"}, {"m", "ㄇ"}, {"f", "ㄈ"},
        {"d", "ㄉ"},  {"t", "ㄊ"},  {"n", "ㄋ"},  {"l", "ㄌ"}, {"g", "ㄍ"}, {"k", "ㄎ"}, {"h", "ㄏ"},
        {"j", "ㄐ"},  {"q", "ㄑ"},  {"x", "ㄒ"},  {"r", "ㄖ"}, {"z", "ㄗ"}, {"c", "ㄘ"}, {"s", "ㄙ"},
    };
    return rows;
}

// Keys are the spellings encode ends up with, so "uei" is here and "ui" isn't. "ii" and "iii" are
// its names for the "i" after z, c, s and after zh, ch, sh, r.
const std::vector<BopomofoRow>& MandarinBopomofoMap::finalSymbols() {
    static const std::vector<BopomofoRow> rows = {
        {"a", "ㄚ"},     {"o", "ㄛ"},    {"e", "ㄜ"},    {"ie", "ㄝ"},   {"ai", "ㄞ"},   {"ei", "ㄟ"},
        {"ao", "ㄠ"},    {"ou", "ㄡ"},   {"an", "ㄢ"},   {"en", "ㄣ"},   {"ang", "ㄤ"},  {"eng", "ㄥ"},
        {"er", "ㄦ"},    {"i", "ㄧ"},    {"u", "ㄨ"},    {"v", "ㄩ"},    {"ii", "ㄭ"},   {"iii", "十"},
        {"ve", "月"},    {"ia", "压"},   {"ian", "言"},  {"iang", "阳"}, {"iao", "要"},  {"in", "阴"},
        {"ing", "应"},   {"iong", "用"}, {"iou", "又"},  {"ong", "中"},  {"ua", "穵"},   {"uai", "外"},
        {"uan", "万"},   {"uang", "王"}, {"uei", "为"},  {"uen", "文"},  {"ueng", "瓮"}, {"uo", "我"},
        {"van", "元"},   {"vn", "云"},
    };
    return rows;
}

// None of the results starts with an initial, so a rewritten syllable goes to the final table
// whole: "yuan" becomes "van" and then 元.
const std::vector<BopomofoRow>& MandarinBopomofoMap::wholeSyllableRewrites() {
    static const std::vector<BopomofoRow> rows = {
        {"yi", "i"},     {"ya", "ia"},     {"ye", "ie"},     {"yao", "iao"},   {"you", "iou"},
        {"yan", "ian"},  {"yin", "in"},    {"yang", "iang"}, {"ying", "ing"},  {"yong", "iong"},
        {"wu", "u"},     {"wa", "ua"},     {"wo", "uo"},     {"wai", "uai"},   {"wei", "uei"},
        {"wan", "uan"},  {"wen", "uen"},   {"wang", "uang"}, {"weng", "ueng"}, {"yu", "v"},
        {"yue", "ve"},   {"yuan", "van"},  {"yun", "vn"},
    };
    return rows;
}

const std::set<std::string, std::less<>>& MandarinBopomofoMap::allowedPunctuation() {
    static const std::set<std::string, std::less<>> characters = {
        ";", ":", ",", ".", "!", "?", "/", "\u2014", "\u2026", "\"", "(", ")", "\u201C", "\u201D", " ",
    };
    return characters;
}

bool MandarinBopomofoMap::isAllowedPunctuation(std::string_view character) {
    const auto& characters = allowedPunctuation();
    // std::less<> lets the set compare with a string_view directly, without building a
    // std::string.
    return characters.find(character) != characters.end();
}

// For example, "zhuang" with tone 1 splits into "zh" and "uang" and gives ㄓ王1, and "shi" with tone
// 4 gives ㄕ十4.
std::optional<std::string> MandarinBopomofoMap::encode(std::string_view syllable, std::int64_t tone, bool erhua) {
    if (syllable.empty()) return std::nullopt;

    std::string_view spelled = syllable;
    if (const auto rewrite = bopomofoRewriteIndex().find(spelled); rewrite != bopomofoRewriteIndex().end()) {
        spelled = rewrite->second;
    }

    const BopomofoRow* initial = nullptr;
    for (const auto& row : initialSymbols()) {
        if (spelled.starts_with(row.pinyin)) {
            initial = &row;
            break;
        }
    }
    const std::string_view initialPinyin = initial != nullptr ? std::string_view(initial->pinyin) : std::string_view();
    // With no initial the view is empty and the whole spelling is the final.
    std::string final(spelled.substr(initialPinyin.size()));

    if (final == "i") {
        if (bopomofoIsOneOf(initialPinyin, {"z", "c", "s"})) {
            final = "ii";
        } else if (bopomofoIsOneOf(initialPinyin, {"zh", "ch", "sh", "r"})) {
            final = "iii";
        }
    }
    // ju, xue, quan, jun are read with ü.
    if (bopomofoIsOneOf(initialPinyin, {"j", "q", "x"}) && final.starts_with('u')) final[0] = 'v';
    // The short spellings stand only after an initial: "liu" is looked up as "iou" and gives ㄌ又.
    if (initial != nullptr) {
        if (final == "ui") {
            final = "uei";
        } else if (final == "un") {
            final = "uen";
        } else if (final == "iu") {
            final = "iou";
        }
    }

    std::string result;
    if (initial != nullptr) result += initial->symbol;
    // A syllable that is just an initial, such as "n", has no final to look up and gives its one
    // symbol.
    if (!final.empty()) {
        const auto symbol = bopomofoFinalIndex().find(final);
        // An unknown final rejects the whole syllable, even when its initial was found.
        if (symbol == bopomofoFinalIndex().end()) return std::nullopt;
        result += symbol->second;
    }
    if (erhua) result += "ㄦ";
    // The digit comes last, after ㄦ: "hua" with tone 1 and erhua gives ㄏ穵ㄦ1. A tone outside 1 to 5
    // adds no digit and isn't an error.
    if (tone >= 1 && tone <= 5) result.push_back(static_cast<char>('0' + tone));
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace coravox
