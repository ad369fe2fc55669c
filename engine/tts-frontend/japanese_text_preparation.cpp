#include "engine/tts-frontend/japanese_text_preparation.h"

#include <memory>
#include <optional>
#include <utility>

#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace coravox::JapaneseCutlet {

namespace {

using Digits = std::vector<std::string>;

// Numeric type decimal is exactly general category Nd (a Unicode stability guarantee).
bool isDecimalDigitScalarJa(char32_t c) {
    static const std::shared_ptr<const platform::Regex> decimal =
        platform::Regex::compileFixed(R"(^\p{Nd}$)");
    return decimal->found(std::string_view(platform::text::fromScalars(std::u32string(1, c))));
}

const std::string& readingOfJa(const std::string& key) {
    static const std::string none;
    const auto& table = digitReadings();
    auto it = table.find(key);
    return it == table.end() ? none : it->second;
}

// The parts with single spaces between them; empty parts leave no gap.
std::string joinedReadingJa(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

bool allZeroJa(const Digits& digits, std::size_t from) {
    for (std::size_t i = from; i < digits.size(); ++i)
        if (digits[i] != "0") return false;
    return true;
}

Digits sliceJa(const Digits& digits, std::size_t from, std::size_t to) {
    return Digits(digits.begin() + static_cast<std::ptrdiff_t>(from),
                  digits.begin() + static_cast<std::ptrdiff_t>(to));
}

bool endsWithJa(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// `reading` with its ending `from` replaced by `to`, or nothing when it does not end so.
std::optional<std::string> replacingEndJa(const std::string& reading, std::string_view from, std::string_view to) {
    if (!endsWithJa(reading, from)) return std::nullopt;
    return reading.substr(0, reading.size() - from.size()) + std::string(to);
}

using EndingChangesJa = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// `reading` with the first of `changes` whose ending it has applied, or nothing.
std::optional<std::string> changedEndingJa(const std::string& reading, EndingChangesJa changes) {
    for (const auto& [from, to] : changes)
        if (auto changed = replacingEndJa(reading, from, to)) return changed;
    return std::nullopt;
}

// The number's last part geminated before a counter that starts with k, s, t or h.
std::optional<std::string> geminatedJa(const std::string& reading) {
    return changedEndingJa(reading, {{"いち", "いっ"}, {"ろく", "ろっ"}, {"はち", "はっ"}, {"じゅう", "じゅっ"},
                                     {"ゃく", "ゃっ"}});
}

std::string dayReadingJa(const std::string& reading, bool afterMonth) {
    static const std::unordered_map<std::string, std::string> days = {
        {"に", "ふつか"},       {"さん", "みっか"},        {"よん", "よっか"},   {"ご", "いつか"},
        {"ろく", "むいか"},     {"なな", "なのか"},        {"はち", "ようか"},   {"きゅう", "ここのか"},
        {"じゅう", "とおか"},   {"じゅうよん", "じゅうよっか"}, {"にじゅう", "はつか"},
        {"にじゅうよん", "にじゅうよっか"},
    };
    if (reading == "いち") return afterMonth ? "ついたち" : "いちにち";
    const auto it = days.find(reading);
    return it == days.end() ? reading + "にち" : it->second;
}

bool isIdeographJa(const std::string& character) {
    const std::u32string scalars = platform::text::scalars(character);
    if (scalars.empty()) return false;
    const char32_t c = scalars[0];
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3134F) || c == 0x3005;
}

bool isAsciiDigitJa(const std::string& character) {
    return character.size() == 1 && character[0] >= '0' && character[0] <= '9';
}

}  // namespace

std::optional<std::string> readNumberWithCounter(std::string_view digits, std::string_view counter,
                                                 bool afterMonth) {
    const std::string reading = readNumber(digits);
    if (reading.empty()) return std::nullopt;
    if (counter == "年") return changedEndingJa(reading, {{"よん", "よ"}}).value_or(reading) + "ねん";
    if (counter == "月")
        return changedEndingJa(reading, {{"よん", "し"}, {"なな", "しち"}, {"きゅう", "く"}}).value_or(reading) + "がつ";
    if (counter == "時")
        return changedEndingJa(reading, {{"よん", "よ"}, {"なな", "しち"}, {"きゅう", "く"}}).value_or(reading) + "じ";
    if (counter == "日") return dayReadingJa(reading, afterMonth);
    if (counter == "人") {
        if (reading == "いち") return std::string("ひとり");
        if (reading == "に") return std::string("ふたり");
        return changedEndingJa(reading, {{"よん", "よ"}}).value_or(reading) + "にん";
    }
    if (counter == "分") {
        if (auto geminated = geminatedJa(reading)) return *geminated + "ぷん";
        return reading + (endsWithJa(reading, "ん") ? "ぷん" : "ふん");
    }
    if (counter == "本") {
        if (auto geminated = geminatedJa(reading)) return *geminated + "ぽん";
        if (endsWithJa(reading, "よん")) return reading + "ほん";
        return reading + (endsWithJa(reading, "ん") ? "ぼん" : "ほん");
    }
    if (counter == "歳") {
        if (reading == "にじゅう") return std::string("はたち");
        return changedEndingJa(reading, {{"いち", "いっ"}, {"はち", "はっ"}, {"じゅう", "じゅっ"}}).value_or(reading) +
               "さい";
    }
    if (counter == "つ") {
        // Native numerals count things only up to ten, which takes no つ.
        static const std::unordered_map<std::string, std::string> things = {
            {"いち", "ひとつ"}, {"に", "ふたつ"},   {"さん", "みっつ"}, {"よん", "よっつ"},     {"ご", "いつつ"},
            {"ろく", "むっつ"}, {"なな", "ななつ"}, {"はち", "やっつ"}, {"きゅう", "ここのつ"}, {"じゅう", "とお"},
        };
        const auto it = things.find(reading);
        if (it == things.end()) return std::nullopt;
        return it->second;
    }
    if (counter == "個" || counter == "回") {
        const std::string word = counter == "個" ? "こ" : "かい";
        return geminatedJa(reading).value_or(reading) + word;
    }
    return std::nullopt;
}

const std::unordered_map<char32_t, char32_t>& smallKatakanaFolding() {
    static const std::unordered_map<char32_t, char32_t> table = {
        {U'ㇰ', U'ク'}, {U'ㇱ', U'シ'}, {U'ㇲ', U'ス'}, {U'ㇳ', U'ト'},
        {U'ㇴ', U'ヌ'}, {U'ㇵ', U'ハ'}, {U'ㇶ', U'ヒ'}, {U'ㇷ', U'フ'},
        {U'ㇸ', U'ヘ'}, {U'ㇹ', U'ホ'}, {U'ㇺ', U'ム'}, {U'ㇻ', U'ラ'},
        {U'ㇼ', U'リ'}, {U'ㇽ', U'ル'}, {U'ㇾ', U'レ'}, {U'ㇿ', U'ロ'},
    };
    return table;
}

const std::unordered_map<std::string, std::string>& digitReadings() {
    static const std::unordered_map<std::string, std::string> table = {
        {".", "てん"},         {"0", "ゼロ"},         {"1", "いち"},
        {"2", "に"},           {"3", "さん"},         {"4", "よん"},
        {"5", "ご"},           {"6", "ろく"},         {"7", "なな"},
        {"8", "はち"},         {"9", "きゅう"},       {"10", "じゅう"},
        {"100", "ひゃく"},     {"1000", "せん"},      {"10000", "まん"},
        {"100000000", "おく"}, {"300", "さんびゃく"}, {"600", "ろっぴゃく"},
        {"800", "はっぴゃく"}, {"3000", "さんぜん"},  {"8000", "はっせん"},
        {"01000", "いっせん"},
    };
    return table;
}

std::string normalizeHalfwidth(std::string_view text) {
    const std::u32string input = platform::text::scalars(text);
    std::u32string out;
    out.reserve(input.size());
    std::u32string pending;
    auto flush = [&] {
        if (pending.empty()) return;
        out += platform::text::scalars(
            platform::text::normalizedNFKC(platform::text::fromScalars(pending)));
        pending.clear();
    };
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char32_t c = input[i];
        if (c >= 0xFF61 && c <= 0xFF9F) {
            pending += c;
            continue;
        }
        flush();
        if (c == 0xFF5E && i + 1 < input.size() && isDecimalDigitScalarJa(input[i + 1]))
            out += char32_t{0x301C};
        else
            out += c;
    }
    flush();
    return platform::text::fromScalars(out);
}

std::vector<PreparedText> prepareText(std::string_view text) {
    const std::vector<std::string> characters = platform::text::graphemes(text);
    std::string folded;
    folded.reserve(text.size());
    const auto& folding = smallKatakanaFolding();
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& ch = characters[i];
        if ((ch == "〜" || ch == "～") && i + 1 < characters.size()) {
            const std::u32string next = platform::text::scalars(characters[i + 1]);
            if (next.size() == 1 && isDecimalDigitScalarJa(next[0])) {
                folded += "から";
                continue;
            }
        }
        const std::u32string scalars = platform::text::scalars(ch);
        if (scalars.size() == 1) {
            auto it = folding.find(scalars[0]);
            if (it != folding.end()) {
                folded += platform::text::fromScalars(std::u32string(1, it->second));
                continue;
            }
        }
        folded += ch;
    }

    const std::string normalized = platform::text::normalizedNFKC(folded);
    std::vector<PreparedText> pieces;
    auto addPlain = [&pieces](const std::string& ch) {
        if (pieces.empty() || pieces.back().spelledNumber) pieces.push_back({std::string(), false});
        pieces.back().text += ch;
    };
    std::string buffer;
    auto flush = [&] {
        if (buffer.empty()) return;
        pieces.push_back({readNumber(buffer), true});
        buffer.clear();
    };
    const std::vector<std::string> prepared = platform::text::graphemes(normalized);
    bool afterMonth = false;  // the digits in the buffer follow 月
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const std::string& ch = prepared[i];
        if (isAsciiDigitJa(ch)) {
            if (buffer.empty()) afterMonth = i > 0 && prepared[i - 1] == "月";
            buffer += ch;
            continue;
        }
        if (!buffer.empty()) {
            const std::string* next = i + 1 < prepared.size() ? &prepared[i + 1] : nullptr;
            // A counter that begins a longer word (時間, 年生) is left to the dictionary, as is
            // the 分 of a fraction (3分の1); 歳 and つ count before any word (5歳以上, 1つ目).
            const bool startsWord = ch != "つ" && ch != "歳" && next && isIdeographJa(*next);
            const bool fraction = ch == "分" && next && *next == "の" && i + 2 < prepared.size() &&
                                  isAsciiDigitJa(prepared[i + 2]);
            if (!startsWord && !fraction) {
                if (auto counted = readNumberWithCounter(buffer, ch, afterMonth)) {
                    pieces.push_back({std::move(*counted), true});
                    buffer.clear();
                    continue;
                }
            }
        }
        flush();
        addPlain(ch);
    }
    flush();
    return pieces;
}

std::string normalizeText(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const PreparedText& piece : prepareText(text)) {
        if (piece.spelledNumber) out += ' ';
        out += piece.text;
    }
    return out;
}

std::string readNumber(std::string_view digits) {
    std::string kept;
    kept.reserve(digits.size());
    for (char c : digits)
        if (c != ',') kept += c;
    if (kept.empty()) return "";

    Digits characters = platform::text::graphemes(kept);
    std::string reading;
    if (characters.size() >= 10) {
        for (const std::string& ch : characters) reading += readingOfJa(ch);
    } else {
        std::size_t leading = 0;
        while (characters.size() - leading > 1 && characters[leading] == "0") ++leading;
        characters.erase(characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(leading));
        switch (characters.size()) {
            case 1: reading = readOneDigit(characters); break;
            case 2: reading = readTwoDigits(characters); break;
            case 3: reading = readThreeDigits(characters); break;
            case 4: reading = readFourDigits(characters, true); break;
            default: reading = readUpToNineDigits(characters); break;
        }
    }
    std::string out;
    out.reserve(reading.size());
    for (char c : reading)
        if (c != ' ') out += c;
    return out;
}

// Each reader answers nothing for a list of the wrong length rather than reading past it.

std::string readOneDigit(const Digits& digits) {
    if (digits.size() != 1) return "";
    return readingOfJa(digits[0]);
}

std::string readTwoDigits(const Digits& digits) {
    if (digits.size() != 2) return "";
    const std::string& ten = readingOfJa("10");
    if (digits[0] == "0") return readOneDigit({digits[1]});
    if (digits[0] == "1" && digits[1] == "0") return ten;
    if (digits[0] == "1") return joinedReadingJa({ten, readOneDigit({digits[1]})});
    if (digits[1] == "0") return joinedReadingJa({readOneDigit({digits[0]}), ten});
    return joinedReadingJa({readOneDigit({digits[0]}), ten, readOneDigit({digits[1]})});
}

std::string readThreeDigits(const Digits& digits) {
    if (digits.size() != 3) return "";
    std::string hundreds;
    const std::string& d0 = digits[0];
    if (d0 == "1")
        hundreds = readingOfJa("100");
    else if (d0 == "3" || d0 == "6" || d0 == "8")
        hundreds = readingOfJa(d0 + "00");
    else
        hundreds = joinedReadingJa({readOneDigit({d0}), readingOfJa("100")});
    if (digits[1] == "0" && digits[2] == "0") return hundreds;
    if (digits[1] == "0") return joinedReadingJa({hundreds, readOneDigit({digits[2]})});
    return joinedReadingJa({hundreds, readTwoDigits(sliceJa(digits, 1, 3))});
}

std::string readFourDigits(const Digits& digits, bool plainThousand) {
    if (digits.size() != 4) return "";
    if (allZeroJa(digits, 0)) return "";
    if (digits[0] == "0") {
        std::size_t leading = 0;
        while (digits[leading] == "0") ++leading;
        const Digits rest = sliceJa(digits, leading, 4);
        switch (rest.size()) {
            case 3: return readThreeDigits(rest);
            case 2: return readTwoDigits(rest);
            default: return readOneDigit(rest);
        }
    }
    std::string thousands;
    const std::string& d0 = digits[0];
    if (d0 == "1")
        thousands = readingOfJa(plainThousand ? "1000" : "01000");
    else if (d0 == "3" || d0 == "8")
        thousands = readingOfJa(d0 + "000");
    else
        thousands = joinedReadingJa({readOneDigit({d0}), readingOfJa("1000")});
    if (allZeroJa(digits, 1)) return thousands;
    if (digits[1] == "0") return joinedReadingJa({thousands, readTwoDigits(sliceJa(digits, 2, 4))});
    return joinedReadingJa({thousands, readThreeDigits(sliceJa(digits, 1, 4))});
}

std::string readUpToNineDigits(const Digits& digits) {
    if (digits.size() < 5 || digits.size() > 9) return "";
    const std::size_t headLength = digits.size() - 4;
    const Digits head = sliceJa(digits, 0, headLength);
    const Digits tail = sliceJa(digits, headLength, digits.size());
    const std::string& man = readingOfJa("10000");
    std::string headReading;
    switch (headLength) {
        case 1: headReading = joinedReadingJa({readOneDigit(head), man}); break;
        case 2: headReading = joinedReadingJa({readTwoDigits(head), man}); break;
        case 3: headReading = joinedReadingJa({readThreeDigits(head), man}); break;
        case 4: headReading = joinedReadingJa({readFourDigits(head, false), man}); break;
        default: {
            const Digits rest = sliceJa(head, 1, 5);
            const bool noMan = allZeroJa(rest, 0);
            headReading = joinedReadingJa({readOneDigit({head[0]}), readingOfJa("100000000"),
                                           readFourDigits(rest, false), noMan ? std::string() : man});
            break;
        }
    }
    return joinedReadingJa({headReading, readFourDigits(tail, false)});
}

}  // namespace coravox::JapaneseCutlet
