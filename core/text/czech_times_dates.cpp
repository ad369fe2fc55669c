#include <algorithm>
#include <string>

#include "core/text/czech_normalizer.h"
#include "core/text/regex_cache.h"
#include "core/text/word_borders.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar {

namespace {

using Kind = Token::Kind;
using Role = Token::Role;

bool isText(const CzechNormalizer::Tokens& tokens, std::size_t j, std::string_view text) {
    return j < tokens.size() && tokens[j].text == text;
}

// The integer value of a digit token, or nothing.
std::optional<int64_t> integerOf(const Token& token) {
    if (token.kind != Kind::number) return std::nullopt;
    return decimalInteger(token.text);
}

bool between(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

template <typename Integer>
bool between(const std::optional<Integer>& value, int64_t low, int64_t high) {
    return value && between(int64_t{*value}, low, high);
}

std::optional<int> valueOf(const std::optional<NumberMatch>& match) {
    return match ? std::optional<int>(match->value) : std::nullopt;
}

std::size_t lengthOf(const std::optional<NumberMatch>& match) { return match ? match->length : 0; }

// Replaces tokens [i, end) by one token that keeps the spacing before token i.
void replaceRange(CzechNormalizer::Tokens& tokens, std::size_t i, std::size_t end, std::string text, Role role) {
    Token token{std::move(text), tokens[i].space, Kind::number, role};
    const auto first = tokens.begin() + static_cast<std::ptrdiff_t>(i);
    tokens.erase(first + 1, tokens.begin() + static_cast<std::ptrdiff_t>(end));
    tokens[i] = std::move(token);
}

// An ordinal in a masculine case, the form of a day (‹do patnáctého›, ‹po
// patnáctém›, ‹před patnáctým›); an hour takes the feminine (‹do patnácté›).
bool isDayOrdinal(std::string_view word) {
    if (!CzechNormalizer::ordinalValue(word) && !CzechNormalizer::compoundOrdinal(word)) return false;
    for (std::string_view ending : {"ého", "ího", "ýho", "ém", "ým"}) {
        if (word.ends_with(ending)) return true;
    }
    return false;
}

// Whether the token before i, or before a comma there, is a number said or
// written: the digits of a longer number, not a time, go on from it.
bool followsNumber(const CzechNormalizer::Tokens& tokens, std::size_t i) {
    if (i == 0) return false;
    std::size_t k = i - 1;
    if (tokens[k].text == "," && k > 0) --k;
    const Token& before = tokens[k];
    if (before.role != Role::plain) return false;
    if (before.kind == Kind::number) return decimalInteger(before.text).has_value();
    if (before.kind != Kind::word) return false;
    return CzechNormalizer::isNumberWord(CzechNormalizer::word(tokens, k));
}

// Whether token i is a number said or written just before, with nothing between.
bool rightAfterNumber(const CzechNormalizer::Tokens& tokens, std::size_t i) {
    return i > 0 && tokens[i - 1].text != "," && followsNumber(tokens, i);
}

// Feminine nouns that a feminine ordinal counts (‹od šesté do deváté třídy›,
// ‹mezi osmou a devátou třídou›): the ordinal before them is no hour.
bool isOrdinalNoun(const CzechNormalizer::Tokens& tokens, std::size_t j) {
    static const CzechNormalizer::WordSet nouns{
        "třída", "třídy", "třídě", "třídu", "třídou", "kapitola", "kapitoly", "kapitole", "kapitolu", "kapitolou",
        "lekce", "lekci", "lekcí", "řada", "řady", "řadě", "řadu", "řadou", "strana", "strany", "straně", "stranu",
        "stranou", "stránka", "stránky", "stránce", "stránku", "stránkou", "verze", "verzi", "verzí", "sezóna",
        "sezóny", "sezóně", "sezónu", "sezónou", "sezona", "sezony", "sezoně", "sezonu", "sezonou", "etapa", "etapy",
        "etapě", "etapu", "etapou", "úroveň", "úrovně", "úrovni", "úrovní", "část", "části", "částí", "fáze", "fázi",
        "fází", "série", "sérii", "sérií", "liga", "ligy", "lize", "ligu", "ligou", "generace", "generaci", "generací",
        "vlna", "vlny", "vlně", "vlnu", "vlnou", "kategorie", "kategorii", "kategorií", "skupina", "skupiny",
        "skupině", "skupinu", "skupinou", "zastávka", "zastávky", "zastávce", "zastávku", "zastávkou", "sloka",
        "sloky", "sloce", "sloku", "slokou", "scéna", "scény", "scéně", "scénu", "scénou", "epizoda", "epizody",
        "epizodě", "epizodu", "epizodou", "otázka", "otázky", "otázce", "otázku", "otázkou", "úloha", "úlohy",
        "úloze", "úlohu", "úlohou", "věta", "věty", "větě", "větu", "větou", "kolej", "koleje", "koleji", "kolejí",
        "místnost", "místnosti", "místností", "učebna", "učebny", "učebně", "učebnu", "učebnou", "brána", "brány",
        "bráně", "bránu", "bránou"};
    return j < tokens.size() && nouns.contains(CzechNormalizer::word(tokens, j));
}

// How many words said for single digits (‹nula›, ‹jedna› … ‹devět›) run from token i on.
std::size_t digitWordsFrom(const CzechNormalizer::Tokens& tokens, std::size_t i) {
    const auto& digits = CzechNormalizer::digitWords();
    std::size_t count = 0;
    while (i + count < tokens.size() && tokens[i + count].kind == Kind::word &&
           tokens[i + count].role == Role::plain && digits.contains(CzechNormalizer::word(tokens, i + count))) {
        ++count;
    }
    return count;
}

// The hour of a time token (‹8:00›, ‹08.00›).
std::optional<int> hourOf(const Token& time) {
    int hour = 0;
    std::size_t digits = 0;
    for (char c : time.text) {
        if (c < '0' || c > '9' || digits == 2) break;
        hour = hour * 10 + (c - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return hour;
}

// The minute of a time token (‹8:30›, ‹08.30›).
std::optional<int> minuteOf(const Token& time) {
    const std::size_t mark = time.text.find_first_of(":.");
    if (mark == std::string::npos) return std::nullopt;
    auto minute = decimalInteger(std::string_view(time.text).substr(mark + 1));
    if (!minute) return std::nullopt;
    return static_cast<int>(*minute);
}

// Whether a morning hour said after a start at noon or later is an
// afternoon one: it comes after the start only so.
bool laterInAfternoon(int start, int hour) { return start >= 12 && hour >= 1 && hour < 12 && hour + 12 > start; }

}  // namespace

const CzechNormalizer::WordSet& CzechNormalizer::hourNouns() {
    static const WordSet table{"hodin", "hodiny", "hodinu", "hod"};
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::minuteNouns() {
    static const WordSet table{"minut", "minuty", "minutu", "min"};
    return table;
}

// Seconds are no minutes of a time: two numbers before them are an estimate.
const CzechNormalizer::WordSet& CzechNormalizer::secondNouns() {
    static const WordSet table{"sekund", "sekundy", "sekundu", "vteřin", "vteřiny", "vteřinu"};
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::dayparts() {
    static const WordSet table{"ráno", "dopoledne", "odpoledne", "večer", "odpo"};
    return table;
}

const CzechNormalizer::WordValues& CzechNormalizer::afternoonOffsets() {
    static const WordValues table{{"odpoledne", 12}, {"odpo", 12}, {"večer", 12}};
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::timeConnectors() {
    static const WordSet table{"a", "nebo", "až", "do", "od", "hodin", "hodiny", "hod",
                               "v", "ve", "na", "u", "před", "po", "případně"};
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::rangePrepositions() {
    static const WordSet table{"od", "do", "kolem", "okolo", "před", "po", "mezi"};
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::hourWords() {
    static const WordSet table{"jednu", "dvě", "tři", "čtyři", "pět", "šest", "sedm",
                               "osm", "devět", "deset", "jedenáct", "dvanáct", "třináct", "čtrnáct",
                               "patnáct", "šestnáct", "sedmnáct", "osmnáct", "devatenáct", "dvacet"};
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::hourWordsGenitive() {
    static const WordSet table{"jedné", "dvou", "tří", "čtyř", "pěti", "šesti", "sedmi",
                               "osmi", "devíti", "desíti", "deseti", "jedenácti", "dvanácti", "třinácti",
                               "čtrnácti", "patnácti", "šestnácti", "sedmnácti", "osmnácti", "devatenácti",
                               "dvaceti"};
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::plainHourWords() {
    static const WordSet table = [] {
        WordSet words = hourWords();
        words.insert({"jedna", "dva", "nula"});
        return words;
    }();
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::weekdays() {
    static const WordSet table{"pondělí", "úterý", "středa", "středu", "středy", "čtvrtek", "čtvrtku",
                               "pátek", "pátku", "sobota", "sobotu", "soboty", "neděle", "neděli"};
    return table;
}

const CzechNormalizer::WordValues& CzechNormalizer::monthWords() {
    static const WordValues table{
        {"ledna", 1}, {"leden", 1}, {"lednu", 1},
        {"února", 2}, {"únor", 2}, {"únoru", 2},
        {"března", 3}, {"březen", 3}, {"březnu", 3},
        {"dubna", 4}, {"duben", 4}, {"dubnu", 4},
        {"května", 5}, {"květen", 5}, {"květnu", 5},
        {"června", 6}, {"červen", 6}, {"červnu", 6},
        {"července", 7}, {"červenec", 7}, {"červenci", 7},
        {"srpna", 8}, {"srpen", 8}, {"srpnu", 8},
        {"září", 9},
        {"října", 10}, {"říjen", 10}, {"říjnu", 10},
        {"listopadu", 11}, {"listopad", 11},
        {"prosince", 12}, {"prosinec", 12}, {"prosinci", 12},
    };
    return table;
}

// --- Times ---

std::optional<std::pair<int, int>> CzechNormalizer::clockTime(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t colon = text.find(':', from);
        const std::size_t to = colon == std::string_view::npos ? text.size() : colon;
        if (to > from) pieces.push_back(text.substr(from, to - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    auto hour = decimalInteger(pieces[0]);
    auto minute = decimalInteger(pieces[1]);
    if (!hour || !minute || *hour > 24 || *minute >= 60) return std::nullopt;
    return std::pair{static_cast<int>(*hour), static_cast<int>(*minute)};
}

bool CzechNormalizer::isDaypart(const Tokens& tokens, std::size_t j) {
    return j < tokens.size() && dayparts().contains(word(tokens, j));
}

bool CzechNormalizer::isTimeContext(const Tokens& tokens, std::size_t j) {
    if (j >= tokens.size() || tokens[j].kind == Kind::punct) return true;
    const std::string w = word(tokens, j);
    return dayparts().contains(w) || timeConnectors().contains(w);
}

std::optional<CzechNormalizer::TimeMatch> CzechNormalizer::matchTime(const Tokens& tokens, std::size_t i) {
    if (i >= tokens.size()) return std::nullopt;
    const std::size_t n = tokens.size();
    const Token& t = tokens[i];
    const std::string w = word(tokens, i);
    const std::string p = i > 0 ? word(tokens, i - 1) : std::string();

    // 1. A written time: ‹9:30›.
    if (t.kind == Kind::number && t.role == Role::plain) {
        if (auto clock = clockTime(t.text)) return TimeMatch{clock->first, clock->second, 1};
    }

    // Four or more digits said one by one are a number, no time (‹šest nula
    // dva jedna dva tři …› is a phone number, ‹dva nula dva pět› 2025).
    if (std::size_t run = digitWordsFrom(tokens, i); run > 0) {
        for (std::size_t b = i; b > 0 && digitWordsFrom(tokens, b - 1) > run; --b) ++run;
        if (run >= 4) return std::nullopt;
        // A group of them that a comma and more such digits follow is part of a
        // number said in groups (‹šest nula dva, jedna dva tři, …›).
        if (run >= 2 && isText(tokens, i + run, ",") && digitWordsFrom(tokens, i + run + 1) >= 2) return std::nullopt;
    }

    // A half or quarter hour ending a range that began in the morning or at
    // noon is in the afternoon when it would come before the start (‹od sedmi
    // do půl čtvrté› is until 15:30), unless a daypart after it says when.
    auto afterStart = [&](TimeMatch time) {
        if ((p != "do" && p != "až") || i < 2 || tokens[i - 2].role != Role::time) return time;
        const std::optional<int> start = hourOf(tokens[i - 2]);
        if (start && time.hour < 12 && !afternoonOffsets().contains(word(tokens, i + time.length)) &&
            ((*start <= 12 && time.hour * 60 + time.minute < *start * 60) || laterInAfternoon(*start, time.hour))) {
            time.hour += 12;
        }
        return time;
    };

    // 2. Half past: ‹půl třetí› is 2:30.
    if (w == "půl" && i + 1 < n) {
        auto h = ordinalValue(word(tokens, i + 1));
        if (between(h, 1, 24)) return afterStart(TimeMatch{*h == 1 ? 12 : *h - 1, 30, 2});
    }

    // 3. Quarters: ‹čtvrt na osm› is 7:15, ‹tři čtvrtě na jednu› 12:45.
    std::size_t k = 0;
    int quarterMinute = 0;
    if (w == "čtvrt") {
        k = 1;
        quarterMinute = 15;
    } else if (w == "tři" && word(tokens, i + 1) == "čtvrtě") {
        k = 2;
        quarterMinute = 45;
    }
    if (k > 0) {
        const std::size_t j = i + k;
        if (j + 1 < n && word(tokens, j) == "na") {
            auto v = Cardinal::parse(tokens, j + 1);
            if (v && v->value >= 1 && v->value <= 12) {
                return afterStart(TimeMatch{v->value == 1 ? 12 : v->value - 1, quarterMinute, k + 1 + v->length});
            }
        }
    }

    // 4. Context from the word before.
    const bool rangeContext = rangePrepositions().contains(p) ||
                              ((p == "a" || p == "až") && i >= 2 && tokens[i - 2].role == Role::time);
    const bool vContext = p == "v" || p == "ve";
    const bool strongContext = rangeContext || vContext;
    // The second half of a range whose first half is a time is a time too,
    // whatever follows it (‹od osmi do devíti jsem tady›), unless a count
    // noun makes the range a count (‹do deseti lidí›). A second ‹v› follows
    // the first (‹v sedm a v osm volám›).
    const bool secondHalf = ((p == "do" || p == "až" || p == "a") && i >= 2 && tokens[i - 2].role == Role::time) ||
                            (vContext && i >= 3 && tokens[i - 3].role == Role::time &&
                             (word(tokens, i - 2) == "a" || word(tokens, i - 2) == "nebo" ||
                              word(tokens, i - 2) == "až"));
    auto countAt = [&](std::size_t at) {
        const std::string next = word(tokens, at);
        return isCountOrUnit(next) && !hourNouns().contains(next);
    };
    auto endsHour = [&](std::size_t at) {
        return isTimeContext(tokens, at) || (secondHalf && !countAt(at) && !isOrdinalNoun(tokens, at));
    };
    // The hour of the first half, when this is a second one.
    const std::optional<int> firstHour =
        !secondHalf ? std::nullopt : hourOf(tokens[tokens[i - 2].role == Role::time ? i - 2 : i - 3]);

    // 5. An ordinal hour: ‹o deváté›, ‹kolem desáté›, ‹do šestnácté hodiny›. An
    // ordinal before a noun it counts is no hour, nor is the first half of a
    // range whose second half counts one (‹od šesté do deváté třídy›).
    if ((rangeContext || p == "o") && t.kind == Kind::word && !isDayOrdinal(w)) {
        auto h = ordinalValue(w);
        const std::string after = word(tokens, i + 1);
        const bool hourNoun = hourNouns().contains(after) || after == "hodinou" || after == "hodině";
        const bool rangeGoesOn = after == "do" || after == "až" || after == "a";
        const bool countsInRange = rangeGoesOn && ordinalValue(word(tokens, i + 2)) && isOrdinalNoun(tokens, i + 3);
        // An early hour starts a range whose end a daypart sets (‹mezi třetí a čtvrtou odpoledne›).
        const bool endsInDaypart = rangeGoesOn && !isDayOrdinal(word(tokens, i + 2)) &&
                                   between(ordinalValue(word(tokens, i + 2)), 1, 24) && isDaypart(tokens, i + 3);
        if (between(h, 1, 24) && endsHour(i + 1) && !countsInRange &&
            (*h >= 6 || hourNoun || isDaypart(tokens, i + 1) || endsInDaypart)) {
            return TimeMatch{*h, 0, hourNoun ? std::size_t{2} : std::size_t{1}};
        }
    }

    // 6. A cardinal hour, perhaps with an hour noun and minutes.
    if (t.role != Role::plain) return std::nullopt;
    auto cardinal = Cardinal::parse(tokens, i);
    if (!cardinal || cardinal->value < 0 || cardinal->value > 24) return std::nullopt;
    const int v = cardinal->value;
    const std::size_t j = i + cardinal->length;
    // A "nula" that goes on with a number just said is a digit, not midnight:
    // ‹sedm set dvacet jedna, nula nula nula›.
    if (w == "nula" && !strongContext && !hourNouns().contains(word(tokens, j)) && followsNumber(tokens, i)) {
        return std::nullopt;
    }
    // Without time context an hour word right after a number word goes on
    // with that number (‹sedm set dvacet jedna nula nula›), and ‹nula nula›
    // are digits said one by one.
    if (!strongContext && (rightAfterNumber(tokens, i) || (w == "nula" && word(tokens, j) == "nula"))) {
        return std::nullopt;
    }

    // 7. An hour noun without minutes: ‹v devět hodin›.
    auto hourNounOnly = [&](std::size_t afterNoun) -> std::optional<TimeMatch> {
        if (strongContext || isDaypart(tokens, afterNoun)) return TimeMatch{v, 0, afterNoun - i};
        return std::nullopt;
    };
    // 8. A bare hour: ‹v deset›, ‹od devíti›.
    auto bareHour = [&]() -> std::optional<TimeMatch> {
        if (t.kind != Kind::word || !endsHour(j)) return std::nullopt;
        if (v <= 5 && !isDaypart(tokens, j) && !firstHour) return std::nullopt;
        // The first half of a range of counts: ‹od osmi do deseti lidí›.
        if (const std::string separator = word(tokens, j); separator == "do" || separator == "až") {
            if (auto to = Cardinal::parse(tokens, j + 1); to && countAt(j + 1 + to->length)) return std::nullopt;
        }
        if ((vContext && hourWords().contains(w)) || (rangeContext && hourWordsGenitive().contains(w))) {
            // After a morning hour or noon a smaller one, or the same morning
            // one, is in the afternoon: ‹od osmi do čtyř›, ‹od dvanácti do jedné›,
            // ‹od osmi do osmi›. A daypart after it sets the hour itself (‹od
            // sedmi do tří odpoledne›).
            // After an afternoon or evening start a later hour is one too (‹od
            // šesti večer do osmi›, ‹od dvou odpoledne do pěti›).
            const bool afternoon = firstHour && v >= 1 && !afternoonOffsets().contains(word(tokens, j)) &&
                                   ((*firstHour <= 12 && (v < *firstHour || (v == *firstHour && v < 12))) ||
                                    laterInAfternoon(*firstHour, v));
            return TimeMatch{afternoon ? v + 12 : v, 0, cardinal->length};
        }
        return std::nullopt;
    };

    if (j >= n) return bareHour();
    const bool hourNoun = hourNouns().contains(word(tokens, j));
    k = hourNoun ? j + 1 : j;
    if (hourNoun && k >= n) return hourNounOnly(k);

    // Minutes at k. Single minute words from 1 to 9 are no minutes: ‹devět pět›
    // is not a time. ‹nula nula› are the minutes of a time in context (‹v sedm
    // nula nula›, ‹budík na šest nula nula›, ‹sedm nula nula ráno›), and
    // otherwise digits said one by one (‹jedna nula nula›).
    const bool twoZeros = word(tokens, k) == "nula" && word(tokens, k + 1) == "nula";
    if (twoZeros && !strongContext && p != "na" && !isDaypart(tokens, k + 2)) return std::nullopt;
    std::optional<NumberMatch> minutes;
    if (twoZeros) {
        minutes = NumberMatch{0, 2};
    } else if (word(tokens, k) == "nula") {
        auto unit = k + 1 < n ? unitWords().find(word(tokens, k + 1)) : unitWords().end();
        if (unit != unitWords().end() && unit->second >= 1 && unit->second <= 9) {
            minutes = NumberMatch{unit->second, 2};
        }
    }
    if (!minutes) {
        auto mv = Cardinal::parse(tokens, k);
        if (mv && mv->value < 60) {
            const Token& at = tokens[k];
            const bool twoDigits = at.kind == Kind::number && at.text.size() == 2 && at.role == Role::plain;
            const bool wordMinutes = at.kind == Kind::word && (mv->value > 9 || word(tokens, k) == "nula");
            if (twoDigits || wordMinutes) minutes = mv;
        }
    }

    if (minutes) {
        // Two numbers said before minutes or a count, without time context or
        // an hour noun, are an estimate (‹za deset patnáct minut›, ‹deset
        // dvanáct lidí›), which the number pass writes as a range.
        const std::string afterMinutes = word(tokens, k + minutes->length);
        if (!strongContext && !hourNoun && tokens[k].kind == Kind::word && word(tokens, k) != "nula" &&
            (minuteNouns().contains(afterMinutes) || secondNouns().contains(afterMinutes) ||
             (isCountOrUnit(afterMinutes) && !hourNouns().contains(afterMinutes)))) {
            return std::nullopt;
        }
        std::size_t length = (k - i) + minutes->length;
        if (i + length < n && minuteNouns().contains(word(tokens, i + length))) ++length;
        const bool plainHour = t.kind == Kind::word && plainHourWords().contains(w) && v <= 12;
        if (strongContext || hourNoun || isDaypart(tokens, i + length) || plainHour) {
            return TimeMatch{v, minutes->value, length};
        }
        return std::nullopt;
    }
    if (hourNoun) return hourNounOnly(k);
    return bareHour();
}

void CzechNormalizer::applyTimes(Tokens& tokens) const {
    // The spoken times made so far, by token: a daypart after the second half
    // of a range may move the first.
    std::vector<std::size_t> spoken;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (isWrittenCode(tokens, i)) continue;
        auto match = matchTime(tokens, i);
        if (!match) continue;
        int hour = match->hour;
        std::size_t end = i + match->length;
        bool offsetTaken = false;
        // ‹ve tři odpoledne› is 15:00; the daypart goes into the time.
        if (end < tokens.size() && hour >= 1 && hour <= 11) {
            auto offset = afternoonOffsets().find(word(tokens, end));
            if (offset != afternoonOffsets().end()) {
                hour += offset->second;
                ++end;
                offsetTaken = true;
            }
        }
        // A spoken time is now read by its digits; a written one stays as the
        // recogniser gave it.
        const bool said = end - i > 1 || tokens[i].kind == Kind::word;
        if (said) {
            agreePreposition(tokens, i, hour);
            spoken.push_back(i);
        }
        replaceRange(tokens, i, end, options.time(hour, match->minute), Role::time);
        if (offsetTaken) moveRangeStartIntoAfternoon(tokens, i, hour * 60 + match->minute, spoken);
    }
}

// ‹od šesti do osmi večer› is from 18:00, ‹od dvou do pěti odpoledne› from
// 14:00, ‹mezi šestou a sedmou večer› from 18:00: the daypart after the end of
// a range holds for its start, when the start said alone would not come
// before the end in the afternoon (‹od sedmi do tří odpoledne› starts at 7:00).
void CzechNormalizer::moveRangeStartIntoAfternoon(Tokens& tokens, std::size_t end, int endMinutes,
                                                  const std::vector<std::size_t>& spoken) const {
    if (end < 3) return;
    const std::string separator = word(tokens, end - 1);
    const std::size_t start = end - 2;
    const std::string opening = word(tokens, start - 1);
    const bool range = ((separator == "do" || separator == "až") && opening == "od") || (separator == "a" && opening == "mezi");
    if (!range) return;
    std::optional<int> hour;
    int minute = 0;
    if (tokens[start].role == Role::time) {
        // Only a time said as words, with no daypart of its own.
        if (std::find(spoken.begin(), spoken.end(), start) == spoken.end()) return;
        hour = hourOf(tokens[start]);
        minute = minuteOf(tokens[start]).value_or(0);
    } else if (tokens[start].kind == Kind::word && tokens[start].role == Role::plain) {
        const std::string w = word(tokens, start);
        if (opening == "od" && hourWordsGenitive().contains(w)) {
            hour = valueOf(Cardinal::parse(tokens, start));
        } else if (opening == "mezi" && !isDayOrdinal(w)) {
            hour = ordinalValue(w);
        }
    }
    if (!between(hour, 1, 11) || (*hour + 12) * 60 + minute > endMinutes) return;
    replaceRange(tokens, start, start + 1, options.time(*hour + 12, minute), Role::time);
}

// --- Dates ---

std::optional<int> CzechNormalizer::monthNumber(std::string_view word) {
    auto it = monthWords().find(word);
    if (it == monthWords().end()) return std::nullopt;
    return it->second;
}

std::optional<NumberMatch> CzechNormalizer::ordinalDay(const Tokens& tokens, std::size_t i) {
    if (i >= tokens.size()) return std::nullopt;
    const Token& t = tokens[i];
    if (t.kind == Kind::word) {
        const std::string w = word(tokens, i);
        if (auto v = compoundOrdinal(w)) return NumberMatch{*v, 1};
        auto v = ordinalValue(w);
        if (!v) return std::nullopt;
        // ‹dvacátého pátého› is 25.
        if ((*v == 20 || *v == 30) && i + 1 < tokens.size()) {
            auto u = ordinalValue(word(tokens, i + 1));
            if (between(u, 1, 9)) return NumberMatch{*v + *u, 2};
        }
        return NumberMatch{*v, 1};
    }
    if (t.kind == Kind::number && t.role == Role::plain) {
        auto v = decimalInteger(t.text);
        if (between(v, 1, 31) && isText(tokens, i + 1, ".")) return NumberMatch{static_cast<int>(*v), 2};
    }
    return std::nullopt;
}

std::optional<NumberMatch> CzechNormalizer::matchYear(const Tokens& tokens, std::size_t j) {
    if (j >= tokens.size()) return std::nullopt;
    const Token& t = tokens[j];
    if (t.kind == Kind::word) {
        auto year = Cardinal::parse(tokens, j);
        if (year && year->value >= 1900 && year->value <= 2199) return year;
        return std::nullopt;
    }
    if (t.kind == Kind::number && t.text.size() == 4) {
        if (auto value = decimalInteger(t.text)) return NumberMatch{static_cast<int>(*value), 1};
    }
    return std::nullopt;
}

std::optional<CzechNormalizer::DateMatch> CzechNormalizer::matchDate(const Tokens& tokens, std::size_t i) {
    const std::size_t n = tokens.size();
    if (i >= n) return std::nullopt;
    const Token& t = tokens[i];

    // 1. Digits: ‹16.10.2026›, ‹16. 10.›, ‹16. října›.
    if (t.kind == Kind::number && t.role == Role::plain) {
        auto day = decimalInteger(t.text);
        if (between(day, 1, 31) && isText(tokens, i + 1, ".") && i + 2 < n) {
            std::optional<int> month;
            std::size_t used = 0;
            // A close dotted pair whose period ends the text or a sentence is no
            // date (‹verze 4.2.›, ‹verze 4.2. Pak›): the recogniser's own dates
            // come spaced from the assembler (‹16. 10.›), so that period was added.
            const bool endsSentence = i + 4 == n || (i + 4 < n && !tokens[i + 4].space.empty() && tokens[i + 4].kind == Kind::word &&
                                                     platform::text::isUppercase(platform::text::firstGrapheme(tokens[i + 4].text)));
            const bool closedByLastPeriod = endsSentence && tokens[i + 1].space.empty() && tokens[i + 2].space.empty() &&
                                            tokens[i + 3].space.empty();
            if (auto m = integerOf(tokens[i + 2]); between(m, 1, 12) && isText(tokens, i + 3, ".") &&
                                                   !isWrittenCode(tokens, i + 2) && !closedByLastPeriod) {
                month = static_cast<int>(*m);
                used = 4;
            } else if (auto named = monthNumber(word(tokens, i + 2))) {
                month = named;
                used = 3;
            }
            if (month) {
                std::optional<int> year;
                if (i + used < n) {
                    const Token& next = tokens[i + used];
                    if (next.kind == Kind::number && next.text.size() == 4 && !isWrittenCode(tokens, i + used)) {
                        if (auto y = decimalInteger(next.text)) {
                            year = static_cast<int>(*y);
                            ++used;
                        }
                    }
                }
                return DateMatch{static_cast<int>(*day), *month, year, used};
            }
        }
    }

    // 2. Ordinal words: ‹dvacátého pátého prosince›, ‹pátého šestého›.
    const bool context = i > 0 && (weekdays().contains(word(tokens, i - 1)) || word(tokens, i - 1) == "dne");
    if (auto day = ordinalDay(tokens, i)) {
        const std::size_t j = i + day->length;
        if (j >= n) return std::nullopt;
        if (auto month = monthNumber(word(tokens, j))) {
            auto year = matchYear(tokens, j + 1);
            return DateMatch{day->value, *month, valueOf(year),
                             day->length + 1 + lengthOf(year)};
        }
        if (auto month = ordinalDay(tokens, j); month && between(month->value, 1, 12) && tokens[j].kind == Kind::word) {
            auto year = matchYear(tokens, j + month->length);
            return DateMatch{day->value, month->value, valueOf(year),
                             day->length + month->length + lengthOf(year)};
        }
    }

    // 3. Cardinals after a weekday or "dne": ‹dne dvacet dvanáct›.
    if (!context || t.kind != Kind::word) return std::nullopt;
    auto day = Cardinal::parse(tokens, i);
    if (!day || day->value < 1 || day->value > 31) return std::nullopt;
    const std::size_t j = i + day->length;
    if (j >= n || tokens[j].kind != Kind::word) return std::nullopt;
    auto month = Cardinal::parse(tokens, j);
    if (!month || month->value < 1 || month->value > 12) return std::nullopt;
    auto year = matchYear(tokens, j + month->length);
    return DateMatch{day->value, month->value, valueOf(year),
                     day->length + month->length + lengthOf(year)};
}

void CzechNormalizer::replaceWithDate(Tokens& tokens, std::size_t i, std::size_t length, std::string text) {
    std::size_t end = i + length;
    // A full stop right after the phrase merges with the date's own:
    // ‹pátého.› gives ‹5.›.
    if (text.ends_with('.') && end < tokens.size() && tokens[end].text == "." && tokens[end].space.empty()) {
        ++end;
    }
    replaceRange(tokens, i, end, std::move(text), Role::date);
}

void CzechNormalizer::applyDates(Tokens& tokens) const {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (isWrittenCode(tokens, i)) continue;
        if (auto date = matchDate(tokens, i)) {
            replaceWithDate(tokens, i, date->length, options.date(date->day, date->month, date->year));
            continue;
        }
        // A lone ordinal day after a weekday or "dne" (‹v pondělí pátého›), or
        // a day's ordinal ending a phrase after a range preposition (‹do
        // patnáctého›, ‹od osmého do dvanáctého›).
        if (i == 0 || tokens[i].kind != Kind::word) continue;
        const std::string before = word(tokens, i - 1);
        const bool afterDayWord = weekdays().contains(before) || before == "dne";
        const bool afterRange = rangePrepositions().contains(before) ||
                                ((before == "a" || before == "až") && i >= 2 && tokens[i - 2].role == Role::date);
        if (!afterDayWord && !afterRange) continue;
        auto day = ordinalDay(tokens, i);
        if (!day) continue;
        // After a written day and ‹do› or ‹až›, the second ordinal is a day
        // whatever follows it (‹od pátého do desátého jsem na horách›).
        const bool secondDay = i >= 2 && tokens[i - 2].role == Role::date &&
                               (before == "do" || before == "až" ||
                                (before == "a" && i >= 3 && word(tokens, i - 3) == "mezi"));
        if (!afterDayWord && (!isDayOrdinal(word(tokens, i)) || !between(day->value, 1, 31) ||
                              (!secondDay && !isTimeContext(tokens, i + day->length)))) {
            continue;
        }
        replaceWithDate(tokens, i, day->length, std::to_string(day->value) + ".");
    }
}

// --- Self-corrections ---

namespace {

struct CorrectionPatterns {
    std::string time;
    std::string date;
};

const CorrectionPatterns& correctionPatterns() {
    static const CorrectionPatterns patterns = [] {
        const std::string phrases =
            "(?:teda ne|ne[ ,]+počkej|vlastně(?: ne)?|oprava|pardon|respektive|ne[ ,]+myslel jsem|nebo spíš|teda)";
        // The preposition belongs to the time it stands before, and neither
        // half may start inside a word or a number, so that the text before
        // the first time or date keeps its last letter, digits and space.
        const std::string time =
            std::string(WordBorders::before) + R"((?:(?:v|ve|od|do|kolem|okolo|o)\s*)?\d{1,2}[:.]\d{2})";
        std::string months;
        for (std::string_view name : NormalizationOptions::genitiveMonthNames()) {
            if (!months.empty()) months += "|";
            months += name;
        }
        const std::string monthPart = R"((?:\s?(?:\d{1,2}\.|)" + months + "))";
        const std::string firstDate =
            std::string(WordBorders::before) + R"(\d{1,2}\.)" + monthPart + R"(?(?:\s?\d{4})?)";
        const std::string secondDate = R"(\d{1,2}\.)" + monthPart + R"((?:\s?\d{4})?)";
        auto pattern = [&](const std::string& first, const std::string& second) {
            return "(?i)" + first + R"(\s*,?\s*)" + phrases + R"(\s*,?\s*()" + second + ")";
        };
        return CorrectionPatterns{pattern(time, time), pattern(firstDate, secondDate)};
    }();
    return patterns;
}

}  // namespace

std::string CzechNormalizer::collapseCorrections(std::string_view text) {
    const CorrectionPatterns& patterns = correctionPatterns();
    std::u16string utf16 = platform::toUtf16(text);
    const std::u16string keepSecond = u"$1";
    // Three rounds each, so that chains of corrections collapse to the last.
    // A round that changes nothing ends them: the next would not either.
    for (const std::string* pattern : {&patterns.time, &patterns.date}) {
        auto expression = RegexCache::shared().regex(*pattern);
        if (!expression) continue;
        for (int round = 0; round < 3; ++round) {
            std::u16string next = expression->replacing(std::u16string_view(utf16), keepSecond);
            if (next == utf16) break;
            utf16 = std::move(next);
        }
    }
    return platform::toUtf8(utf16);
}

}  // namespace velmar
