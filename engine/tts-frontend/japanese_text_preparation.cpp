#include "engine/tts-frontend/japanese_text_preparation.h"

#include <algorithm>
#include <cstdint>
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

// The number's last part geminated before a counter that starts with s or t: only いち, はち and
// じゅう change (ろくさい, ひゃくてん).
std::optional<std::string> geminatedBeforeSJa(const std::string& reading) {
    return changedEndingJa(reading, {{"いち", "いっ"}, {"はち", "はっ"}, {"じゅう", "じゅっ"}});
}

// A counter that starts with h: p after a geminated ending (いっぽん), b after ん (さんぼん) but
// not after よん (よんほん), h otherwise.
std::string hRowCounterJa(const std::string& reading, std::string_view h, std::string_view b, std::string_view p) {
    if (auto geminated = geminatedJa(reading)) return *geminated + std::string(p);
    if (endsWithJa(reading, "よん") || !endsWithJa(reading, "ん")) return reading + std::string(h);
    return reading + std::string(b);
}

// A counter that starts with k and is voiced after さん (さんがい, さんげん).
std::string kRowVoicedAfterThreeJa(const std::string& reading, std::string_view k, std::string_view g) {
    if (auto geminated = geminatedJa(reading)) return *geminated + std::string(k);
    return reading + std::string(endsWithJa(reading, "さん") ? g : k);
}

// `counter` is one of the written counters below; `phraseEnds` is false when a word goes on
// after it (20歳以上), where 20 keeps its plain reading.
std::optional<std::string> countedReading(const std::string& reading, std::string_view counter, bool afterMonth,
                                          bool phraseEnds) {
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
    if (counter == "本") return hRowCounterJa(reading, "ほん", "ぼん", "ぽん");
    if (counter == "匹") return hRowCounterJa(reading, "ひき", "びき", "ぴき");
    if (counter == "杯") return hRowCounterJa(reading, "はい", "ばい", "ぱい");
    if (counter == "歳") {
        if (reading == "にじゅう" && phraseEnds) return std::string("はたち");
        return geminatedBeforeSJa(reading).value_or(reading) + "さい";
    }
    // The counters that only add their word, to the plain reading or to a geminated one.
    enum class EndingJa { plain, geminated, geminatedBeforeS };
    static const struct {
        std::string_view counter, word;
        EndingJa ending;
    } regular[] = {
        {"個", "こ", EndingJa::geminated},          {"回", "かい", EndingJa::geminated},
        {"件", "けん", EndingJa::geminated},        {"巻", "かん", EndingJa::geminated},
        {"ヶ月", "かげつ", EndingJa::geminated},    {"ヶ所", "かしょ", EndingJa::geminated},
        {"ヶ国", "かこく", EndingJa::geminated},    {"冊", "さつ", EndingJa::geminatedBeforeS},
        {"週", "しゅう", EndingJa::geminatedBeforeS}, {"点", "てん", EndingJa::geminatedBeforeS},
        {"章", "しょう", EndingJa::geminatedBeforeS}, {"節", "せつ", EndingJa::geminatedBeforeS},
        {"勝", "しょう", EndingJa::geminatedBeforeS}, {"等", "とう", EndingJa::geminatedBeforeS},
        {"頭", "とう", EndingJa::geminatedBeforeS}, {"兆", "ちょう", EndingJa::geminatedBeforeS},
        {"丁目", "ちょうめ", EndingJa::geminatedBeforeS}, {"位", "い", EndingJa::plain},
        {"名", "めい", EndingJa::plain},            {"問", "もん", EndingJa::plain},
    };
    for (const auto& r : regular) {
        if (r.counter != counter) continue;
        const std::optional<std::string> changed = r.ending == EndingJa::geminated          ? geminatedJa(reading)
                                                   : r.ending == EndingJa::geminatedBeforeS ? geminatedBeforeSJa(reading)
                                                                                            : std::nullopt;
        return changed.value_or(reading) + std::string(r.word);
    }
    if (counter == "泊") {
        // p after a geminated ending and after ん (いっぱく, さんぱく, よんぱく).
        if (auto geminated = geminatedJa(reading)) return *geminated + "ぱく";
        return reading + (endsWithJa(reading, "ん") ? "ぱく" : "はく");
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
    if (counter == "階") return kRowVoicedAfterThreeJa(reading, "かい", "がい");
    if (counter == "軒") return kRowVoicedAfterThreeJa(reading, "けん", "げん");
    if (counter == "円") return changedEndingJa(reading, {{"よん", "よ"}}).value_or(reading) + "えん";
    if (counter == "%") return changedEndingJa(reading, {{"じゅう", "じゅっ"}}).value_or(reading) + "ぱーせんと";
    return std::nullopt;
}

using CharactersJa = std::vector<std::string>;

// Whether the characters from `at` spell `word` (UTF-8).
bool spellsAtJa(const CharactersJa& chars, std::size_t at, std::string_view word, std::size_t& end) {
    std::size_t k = at;
    std::size_t offset = 0;
    while (offset < word.size()) {
        if (k >= chars.size() || word.substr(offset, chars[k].size()) != chars[k]) return false;
        offset += chars[k++].size();
    }
    end = k;
    return true;
}

// A counter as written (才 is 歳, the ways of writing かげつ, かしょ and かこく are one) and where
// it ends.
struct WrittenCounterJa {
    std::string counter;
    std::size_t end = 0;
};

std::optional<WrittenCounterJa> counterAtJa(const CharactersJa& chars, std::size_t at) {
    static const std::pair<std::string_view, std::string_view> written[] = {
        {"ヶ月", "ヶ月"}, {"か月", "ヶ月"}, {"カ月", "ヶ月"}, {"ヵ月", "ヶ月"}, {"ケ月", "ヶ月"}, {"箇月", "ヶ月"},
        {"ヶ所", "ヶ所"}, {"か所", "ヶ所"}, {"カ所", "ヶ所"}, {"ヵ所", "ヶ所"}, {"ケ所", "ヶ所"}, {"箇所", "ヶ所"},
        {"ヶ国", "ヶ国"}, {"か国", "ヶ国"}, {"カ国", "ヶ国"}, {"ヵ国", "ヶ国"}, {"ケ国", "ヶ国"},
        {"年", "年"}, {"月", "月"}, {"時", "時"}, {"日", "日"}, {"人", "人"}, {"分", "分"}, {"本", "本"},
        {"匹", "匹"}, {"杯", "杯"}, {"歳", "歳"}, {"才", "歳"}, {"冊", "冊"}, {"週", "週"}, {"点", "点"},
        {"つ", "つ"}, {"個", "個"}, {"回", "回"}, {"件", "件"}, {"階", "階"}, {"軒", "軒"}, {"円", "円"},
        {"%", "%"}, {"丁目", "丁目"}, {"位", "位"}, {"章", "章"}, {"等", "等"}, {"名", "名"}, {"泊", "泊"},
        {"頭", "頭"}, {"問", "問"}, {"巻", "巻"}, {"勝", "勝"}, {"兆", "兆"}, {"節", "節"},
    };
    for (const auto& [spelling, counter] : written) {
        std::size_t end = 0;
        if (spellsAtJa(chars, at, spelling, end)) return WrittenCounterJa{std::string(counter), end};
    }
    return std::nullopt;
}

// Words that the character after a counter begins with the characters after it (2019年来日
// らいにち, 2023年中国 ちゅうごく, 2年後期 こうき, 3月中止 ちゅうし, 1993年生まれ うまれ): the
// character is no part of the counter's word and is left to the dictionary.
bool beginsAWordAfterCounterJa(const std::vector<std::string>& chars, std::size_t at) {
    static constexpr std::string_view words[] = {
        "来日", "来週", "来月", "来年", "来場", "来客", "来店", "来社", "中国", "中止", "中心", "中学", "中央",
        "中間", "中身", "中継", "中断", "中部", "中東", "中古", "中級", "中盤", "中年", "中華", "中毒", "後期",
        "後者", "後悔", "後輩", "後方", "後日", "後援", "後継", "生まれ", "生産", "生活", "生徒", "生命", "生誕",
        "生存", "目標", "目的", "目指", "目前", "組織", "組合", "末尾", "次第", "間違", "玉子"};
    for (const std::string_view word : words) {
        std::size_t end = 0;
        if (spellsAtJa(chars, at, word, end)) return true;
    }
    return false;
}

// Words a counter begins that are read as one word with it (3日間 みっかかん, 1人目 ひとりめ,
// 2024年末 ねんまつ, 100円玉 えんだま): the character after the counter and what it adds.
std::optional<std::string_view> compoundEndingJa(std::string_view counter, const std::string& next) {
    static const struct {
        std::string_view counter, next, reading;
    } compounds[] = {
        {"時", "間", "かん"}, {"年", "生", "せい"}, {"分", "間", "かん"}, {"日", "間", "かん"},
        {"年", "間", "かん"}, {"週", "間", "かん"}, {"人", "目", "め"},   {"歳", "児", "じ"},
        {"歳", "代", "だい"}, {"ヶ月", "間", "かん"}, {"名", "様", "さま"}, {"ヶ国", "語", "ご"},
        {"年", "末", "まつ"}, {"月", "末", "まつ"}, {"年", "来", "らい"}, {"年", "次", "じ"}, {"人", "組", "ぐみ"},
        {"円", "玉", "だま"},
    };
    for (const auto& c : compounds)
        if (c.counter == counter && c.next == next) return c.reading;
    return std::nullopt;
}

// Words the minute counter's character begins where it means a part (3分割 さんぶんかつ): they are
// left to the dictionary.
bool partWordJa(const CharactersJa& chars, std::size_t at) {
    if (chars[at] != "分" || at + 1 >= chars.size()) return false;
    const std::string& next = chars[at + 1];
    return next == "割" || next == "野" || next == "類";
}

// After a counter the dictionary, seeing no number, would read 後 as のち, 中 as なか and 頃 as
// ころ; the words they begin are its own (3月中旬 ちゅうじゅん, 5月中ごろ なかごろ, 5年後半 こうはん).
std::optional<std::string_view> suffixAfterCounterJa(std::string_view counter, const CharactersJa& chars,
                                                     std::size_t at) {
    for (const std::string_view word : {"中旬", "中頃", "中ごろ", "後半"}) {
        std::size_t end = 0;
        if (spellsAtJa(chars, at, word, end)) return std::nullopt;
    }
    if (chars[at] == "後") return "ご";
    if (chars[at] == "頃") return "ごろ";
    if (chars[at] == "中") return counter == "日" || counter == "年" ? "じゅう" : "ちゅう";
    return std::nullopt;
}

std::size_t digitRunEndJa(const CharactersJa& chars, std::size_t at) {
    while (at < chars.size() && isAsciiDigitJa(chars[at])) ++at;
    return at;
}

// The powers the magnitude characters after a number stand for: 千 3, 万 4, 億 8, 千万 7.
std::optional<std::pair<int, std::size_t>> magnitudeAtJa(const CharactersJa& chars, std::size_t at) {
    if (at >= chars.size()) return std::nullopt;
    if (chars[at] == "万") return std::pair{4, at + 1};
    if (chars[at] == "億") return std::pair{8, at + 1};
    if (chars[at] != "千") return std::nullopt;
    if (at + 1 < chars.size() && chars[at + 1] == "万") return std::pair{7, at + 2};
    if (at + 1 < chars.size() && chars[at + 1] == "億") return std::pair{11, at + 2};
    return std::pair{3, at + 1};
}

std::uint64_t powerOfTenJa(int exponent) {
    std::uint64_t value = 1;
    for (int k = 0; k < exponent; ++k) value *= 10;
    return value;
}

std::uint64_t valueOfJa(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char d : digits) value = value * 10 + static_cast<std::uint64_t>(d - '0');
    return value;
}

// The largest number read in groups of four (with 億); longer grouped numbers are read digit by
// digit as a plain run is.
constexpr std::uint64_t largestGroupedJa = 999'999'999'999;

// A whole number written with group commas or magnitudes, up to largestGroupedJa: 10,000,000,000
// じゅうおく, where a plain run that long reads one digit after the other.
std::string readWholeValueJa(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    if (digits.size() <= 9) return readNumber(digits);
    auto group = [&digits](std::size_t from, std::size_t to) {
        Digits out;
        for (std::size_t k = from; k < to; ++k) out.push_back(std::string(1, digits[k]));
        while (out.size() < 4) out.insert(out.begin(), "0");
        return out;
    };
    const std::size_t headLength = digits.size() - 8;
    const Digits man = group(headLength, headLength + 4);
    std::string reading = joinedReadingJa({readFourDigits(group(0, headLength), false), readingOfJa("100000000"),
                                           readFourDigits(man, false),
                                           allZeroJa(man, 0) ? std::string() : readingOfJa("10000"),
                                           readFourDigits(group(headLength + 4, digits.size()), false)});
    std::string out;
    for (char c : reading)
        if (c != ' ') out += c;
    return out;
}

// A number as written from `at`: digits with thousands commas (1,000), a decimal point (3.5)
// and magnitudes (2万5千, 100万, 1億2000万), read out in kana; `end` is the character after it.
struct SpelledNumberJa {
    std::string reading;
    std::size_t end = 0;
};

SpelledNumberJa scanNumberJa(const CharactersJa& chars, std::size_t at) {
    std::size_t end = digitRunEndJa(chars, at);
    std::string whole;
    for (std::size_t k = at; k < end; ++k) whole += chars[k];
    bool grouped = false;
    // Groups of exactly three digits after a first group of one to three.
    if (end - at <= 3) {
        while (end + 4 <= chars.size() && chars[end] == "," && digitRunEndJa(chars, end + 1) == end + 4) {
            for (std::size_t k = end + 1; k < end + 4; ++k) whole += chars[k];
            end += 4;
            grouped = true;
        }
    }
    // A decimal point between digits; a second point makes a version or a date (1.2.3), left as
    // it is.
    std::optional<std::string> fraction;
    const bool afterDottedPart = at >= 2 && chars[at - 1] == "." && isAsciiDigitJa(chars[at - 2]);
    if (!afterDottedPart && end + 1 < chars.size() && chars[end] == "." && isAsciiDigitJa(chars[end + 1])) {
        const std::size_t fractionEnd = digitRunEndJa(chars, end + 1);
        const bool dotted = fractionEnd + 1 < chars.size() && chars[fractionEnd] == "." &&
                            isAsciiDigitJa(chars[fractionEnd + 1]);
        if (!dotted) {
            fraction = std::string();
            for (std::size_t k = end + 1; k < fractionEnd; ++k) *fraction += chars[k];
            end = fractionEnd;
        }
    }

    const std::size_t significant = whole.size() - std::min(whole.size(), whole.find_first_not_of('0'));
    const bool fitsValue = significant <= 12;
    std::string reading;
    if (fraction) {
        reading = grouped && fitsValue && valueOfJa(whole) <= largestGroupedJa ? readWholeValueJa(valueOfJa(whole))
                                                                                : readNumber(whole);
        // The point, てん, starts with t.
        reading = geminatedBeforeSJa(reading).value_or(reading) + readingOfJa(".");
        for (const char d : *fraction) reading += readingOfJa(std::string(1, d));
        // 3.5万: the magnitude follows the decimal.
        if (const auto magnitude = magnitudeAtJa(chars, end)) {
            static const std::unordered_map<int, std::string> names = {
                {3, "せん"}, {4, "まん"}, {7, "せんまん"}, {8, "おく"}, {11, "せんおく"}};
            reading += names.at(magnitude->first);
            end = magnitude->second;
        }
        return {reading, end};
    }

    // Magnitudes: each part below the one before it (2万5千), trailing digits below the last.
    if (fitsValue) {
        std::uint64_t value = valueOfJa(whole);
        int lastPower = -1;
        std::size_t at2 = end;
        if (const auto magnitude = magnitudeAtJa(chars, at2);
            magnitude && value != 0 && value <= largestGroupedJa / powerOfTenJa(magnitude->first)) {
            value *= powerOfTenJa(magnitude->first);
            lastPower = magnitude->first;
            at2 = magnitude->second;
            while (at2 < chars.size() && isAsciiDigitJa(chars[at2])) {
                const std::size_t runEnd = digitRunEndJa(chars, at2);
                // Digits that go on with a comma or a point are a number of their own (2万 5,000).
                const bool goesOn = runEnd + 1 < chars.size() && (chars[runEnd] == "," || chars[runEnd] == ".") &&
                                    isAsciiDigitJa(chars[runEnd + 1]);
                if (runEnd - at2 > 12 || goesOn) break;
                std::string run;
                for (std::size_t k = at2; k < runEnd; ++k) run += chars[k];
                const std::uint64_t part = valueOfJa(run);
                const auto next = magnitudeAtJa(chars, runEnd);
                const int power = next ? next->first : 0;
                if (power >= lastPower || part >= powerOfTenJa(lastPower - power)) break;
                value += part * powerOfTenJa(power);
                at2 = next ? next->second : runEnd;
                if (!next) break;
                lastPower = power;
            }
            return {readWholeValueJa(value), at2};
        }
        if (grouped && value <= largestGroupedJa) return {readWholeValueJa(value), end};
    }
    return {readNumber(whole), end};
}

}  // namespace

std::optional<std::string> readNumberWithCounter(std::string_view digits, std::string_view counter,
                                                 bool afterMonth) {
    return countedReading(readNumber(digits), counter, afterMonth, true);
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

namespace {

bool isAsciiLetterJa(const std::string& character) {
    return character.size() == 1 && ((character[0] >= 'a' && character[0] <= 'z') || (character[0] >= 'A' && character[0] <= 'Z'));
}

// Groups of digits joined by "-" whose first starts with 0 are a telephone number (090-1234-5678,
// 03-1234-5678, 0120-123-456): each group is read digit by digit, its 0 included.
std::optional<std::pair<std::vector<std::string>, std::size_t>> telephoneGroupsJa(const CharactersJa& chars,
                                                                                   std::size_t at) {
    if (chars[at] != "0") return std::nullopt;
    std::vector<std::string> groups;
    std::size_t k = at;
    while (true) {
        const std::size_t end = digitRunEndJa(chars, k);
        if (end == k) return std::nullopt;
        std::string group;
        for (std::size_t d = k; d < end; ++d) group += readingOfJa(chars[d]);
        groups.push_back(std::move(group));
        k = end;
        if (k + 1 < chars.size() && chars[k] == "-" && isAsciiDigitJa(chars[k + 1])) {
            ++k;
            continue;
        }
        break;
    }
    if (groups.size() < 2 || (k < chars.size() && (isAsciiDigitJa(chars[k]) || isAsciiLetterJa(chars[k])))) {
        return std::nullopt;
    }
    return std::make_pair(std::move(groups), k);
}

// H:MM (and H:MM:SS) is a clock time read with 時, 分 and 秒; :00 is not said (12:30 じゅうにじ
// さんじゅっぷん, 9:00 くじ).
std::optional<std::pair<std::vector<std::string>, std::size_t>> clockTimeJa(const CharactersJa& chars, std::size_t at) {
    const std::size_t hourEnd = digitRunEndJa(chars, at);
    if (hourEnd - at > 2 || hourEnd + 2 >= chars.size() || chars[hourEnd] != ":") return std::nullopt;
    const auto twoDigitsAt = [&](std::size_t k) -> std::optional<std::string> {
        if (k + 1 >= chars.size() || digitRunEndJa(chars, k) != k + 2) return std::nullopt;
        if (chars[k][0] > '5') return std::nullopt;
        return chars[k] + chars[k + 1];
    };
    std::string hour;
    for (std::size_t k = at; k < hourEnd; ++k) hour += chars[k];
    const auto minutes = twoDigitsAt(hourEnd + 1);
    if (!minutes || valueOfJa(hour) > 24) return std::nullopt;
    std::size_t end = hourEnd + 3;
    std::optional<std::string> seconds;
    if (end + 2 < chars.size() + 1 && end < chars.size() && chars[end] == ":") {
        seconds = twoDigitsAt(end + 1);
        if (seconds) end += 3;
    }
    if (end < chars.size() && (isAsciiDigitJa(chars[end]) || chars[end] == ":")) return std::nullopt;
    std::vector<std::string> parts;
    parts.push_back(countedReading(readNumber(hour), "時", false, true).value_or(readNumber(hour)));
    if (*minutes != "00") parts.push_back(countedReading(readNumber(*minutes), "分", false, true).value_or(""));
    if (seconds && *seconds != "00") parts.push_back(readNumber(*seconds) + "びょう");
    return std::make_pair(std::move(parts), end);
}

// A unit after a number, in the katakana it is said in: 25°C にじゅうごど, 60kg キロ, 5cm センチ.
std::optional<std::pair<std::string_view, std::size_t>> unitAtJa(const CharactersJa& chars, std::size_t at) {
    static constexpr std::pair<std::string_view, std::string_view> units[] = {
        {"°C", "ど"}, {"°", "ど"},    {"km", "キロ"}, {"kg", "キロ"}, {"cm", "センチ"}, {"mm", "ミリ"},
        {"mg", "ミリグラム"}, {"ml", "ミリリットル"}, {"mL", "ミリリットル"}, {"m", "メートル"},
        {"g", "グラム"}, {"L", "リットル"}};
    for (const auto& [written, said] : units) {
        std::size_t end = 0;
        if (!spellsAtJa(chars, at, written, end)) continue;
        if (end < chars.size() && isAsciiLetterJa(chars[end])) continue;
        return std::make_pair(said, end);
    }
    return std::nullopt;
}

// "(火)" after a date: the day of the week it names, and where the bracket closes.
std::optional<std::pair<std::string_view, std::size_t>> weekdayInBracketsJa(const CharactersJa& chars, std::size_t at) {
    static constexpr std::pair<std::string_view, std::string_view> days[] = {
        {"月", "げつようび"}, {"火", "かようび"}, {"水", "すいようび"}, {"木", "もくようび"},
        {"金", "きんようび"}, {"土", "どようび"}, {"日", "にちようび"}};
    if (at + 2 >= chars.size() || chars[at] != "(" || chars[at + 2] != ")") return std::nullopt;
    for (const auto& [day, said] : days)
        if (chars[at + 1] == day) return std::make_pair(said, at + 3);
    return std::nullopt;
}

}  // namespace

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
    const CharactersJa prepared = platform::text::graphemes(normalized);
    std::size_t i = 0;
    while (i < prepared.size()) {
        // A yen sign or a minus sign before a number is read with it: ¥1,000 せんえん, -5℃
        // マイナスごど; a hyphen between digits is none.
        const bool beforeDigit = i + 1 < prepared.size() && isAsciiDigitJa(prepared[i + 1]);
        const bool yen = beforeDigit && (prepared[i] == "¥" || prepared[i] == "￥");
        const bool minus = beforeDigit && (prepared[i] == "-" || prepared[i] == "−") &&
                           (i == 0 || !(isAsciiDigitJa(prepared[i - 1]) || isAsciiLetterJa(prepared[i - 1])));
        if (!isAsciiDigitJa(prepared[i]) && !yen && !minus) {
            addPlain(prepared[i++]);
            continue;
        }
        if (yen || minus) ++i;
        const std::string sign = minus ? "マイナス" : "";
        if (!minus && !yen) {
            if (auto groups = telephoneGroupsJa(prepared, i)) {
                for (std::string& group : groups->first) pieces.push_back({std::move(group), true});
                i = groups->second;
                continue;
            }
        }
        if (auto clock = clockTimeJa(prepared, i)) {
            for (std::string& part : clock->first) pieces.push_back({std::move(part), true});
            i = clock->second;
            continue;
        }
        const bool afterMonth = i > 0 && prepared[i - 1] == "月";  // a day of that month
        SpelledNumberJa number = scanNumberJa(prepared, i);
        std::size_t at = number.end;
        // The counter after the number is read with it, and so is the word it begins when that
        // is one of the compounds; the rest goes to the tokenizer. The 分 of a fraction (3分の1)
        // and of a part (3分割) is no counter.
        const bool fraction = at + 2 < prepared.size() && prepared[at] == "分" && prepared[at + 1] == "の" &&
                              isAsciiDigitJa(prepared[at + 2]);
        const auto counter = fraction || (at < prepared.size() && partWordJa(prepared, at))
                                 ? std::nullopt
                                 : counterAtJa(prepared, at);
        if (counter) {
            const std::string* next = counter->end < prepared.size() ? &prepared[counter->end] : nullptr;
            const bool wordAfter = next && beginsAWordAfterCounterJa(prepared, counter->end);
            const auto compound = next && !wordAfter ? compoundEndingJa(counter->counter, *next) : std::nullopt;
            const bool phraseEnds = !next || !isIdeographJa(*next);
            // A day of a month counts no span (3日間 みっかかん).
            if (auto counted = countedReading(number.reading, counter->counter, afterMonth && !compound, phraseEnds)) {
                number.reading = std::move(*counted);
                at = counter->end;
                if (compound) {
                    number.reading += *compound;
                    ++at;
                }
                if (at < prepared.size() && !wordAfter) {
                    if (const auto suffix = suffixAfterCounterJa(counter->counter, prepared, at)) {
                        number.reading += *suffix;
                        ++at;
                    }
                }
                // A day of the week in brackets after a date: 5日(火) いつか かようび.
                if (counter->counter == "日") {
                    if (const auto weekday = weekdayInBracketsJa(prepared, at)) {
                        pieces.push_back({sign + std::move(number.reading), true});
                        pieces.push_back({std::string(weekday->first), true});
                        i = weekday->second;
                        continue;
                    }
                }
            }
        } else if (const auto unit = unitAtJa(prepared, at)) {
            number.reading += std::string(unit->first);
            at = unit->second;
        }
        if (yen && !counter) number.reading = countedReading(number.reading, "円", false, true).value_or(number.reading);
        pieces.push_back({sign + std::move(number.reading), true});
        i = at;
    }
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
