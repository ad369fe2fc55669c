/*
 * Turns Czech number words into values and gives values their written form. The word tables feed
 * everything else: Cardinal::parse walks the tokens and looks each word up in them, while one-word
 * compounds and ordinals are split into a prefix or stem and a known tail. Grouping of digits and
 * the choice between ‹v› and ‹ve› work from the finished value. The tables are function-local
 * statics, built once on first use and handed out as const references, so threads can share them
 * without a lock.
 */
#include "core/text/czech_numbers.h"

#include <limits>

#include "core/text/czech_normalizer.h"

namespace velmar {

std::optional<int64_t> decimalInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        // Bytes of multi-byte UTF-8 characters fall outside this range as well, so digits of other
        // scripts are refused.
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Checked before multiplying, since signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits and gives the largest 64-bit value, but an 8 lowers the
        // limit to 922337203685477579 and is refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

const CzechNormalizer::WordValues& CzechNormalizer::unitWords() {
    static const WordValues table{
        {"nula", 0},
        {"jedna", 1}, {"jeden", 1}, {"jedno", 1}, {"jedné", 1}, {"jednu", 1}, {"jednoho", 1}, {"jednom", 1},
        {"jedním", 1},
        {"dva", 2}, {"dvě", 2}, {"dvou", 2}, {"dvěma", 2},
        {"tři", 3}, {"tří", 3}, {"třech", 3}, {"třem", 3}, {"třemi", 3},
        {"čtyři", 4}, {"čtyř", 4}, {"čtyřech", 4}, {"čtyřem", 4}, {"čtyřmi", 4},
        {"pět", 5}, {"pěti", 5},
        {"šest", 6}, {"šesti", 6},
        {"sedm", 7}, {"sedmi", 7},
        {"osm", 8}, {"osmi", 8},
        {"devět", 9}, {"devíti", 9},
    };
    return table;
}

// Ten belongs here and not with the tens, because no units word may follow it: ‹dvacet pět› is one
// number, ‹deset pět› is two.
const CzechNormalizer::WordValues& CzechNormalizer::teenWords() {
    static const WordValues table{
        {"deset", 10}, {"desíti", 10}, {"deseti", 10},
        {"jedenáct", 11}, {"jedenácti", 11},
        {"dvanáct", 12}, {"dvanácti", 12},
        {"třináct", 13}, {"třinácti", 13},
        {"čtrnáct", 14}, {"čtrnácti", 14},
        {"patnáct", 15}, {"patnácti", 15},
        {"šestnáct", 16}, {"šestnácti", 16},
        {"sedmnáct", 17}, {"sedmnácti", 17},
        {"osmnáct", 18}, {"osmnácti", 18},
        {"devatenáct", 19}, {"devatenácti", 19},
    };
    return table;
}

const CzechNormalizer::WordValues& CzechNormalizer::tensWords() {
    static const WordValues table{
        {"dvacet", 20}, {"dvaceti", 20},
        {"třicet", 30}, {"třiceti", 30},
        {"čtyřicet", 40}, {"čtyřiceti", 40},
        {"padesát", 50}, {"padesáti", 50},
        {"šedesát", 60}, {"šedesáti", 60},
        {"sedmdesát", 70}, {"sedmdesáti", 70},
        {"osmdesát", 80}, {"osmdesáti", 80},
        {"devadesát", 90}, {"devadesáti", 90},
    };
    return table;
}

// These carry their full value and multiply nothing before them, unlike the separate words in
// hundredForms.
const CzechNormalizer::WordValues& CzechNormalizer::fusedHundreds() {
    static const WordValues table{
        {"dvěstě", 200}, {"třista", 300}, {"čtyřista", 400}, {"pětset", 500},
        {"šestset", 600}, {"sedmset", 700}, {"osmset", 800}, {"devětset", 900},
    };
    return table;
}

// Of these only ‹sto› can open a number; the others need a count before them. ‹stům› is not
// listed, so ‹dvěma stům› reads as 2.
const CzechNormalizer::WordSet& CzechNormalizer::hundredForms() {
    static const WordSet table{"sto", "sta", "stu", "stě", "set"};
    return table;
}

// Narrower than unitWords: forms such as ‹pěti› or ‹dvou› are left out. Cardinal::parse does not
// use this table.
const CzechNormalizer::WordValues& CzechNormalizer::digitWords() {
    static const WordValues table{
        {"nula", 0}, {"jedna", 1}, {"jeden", 1}, {"dva", 2}, {"dvě", 2},  {"tři", 3},
        {"čtyři", 4}, {"pět", 5},  {"šest", 6},  {"sedm", 7}, {"osm", 8}, {"devět", 9},
    };
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::thousandForms() {
    static const WordSet table{"tisíc", "tisíce", "tisíci", "tisíců", "tisícem"};
    return table;
}

// The unit with its linking ‹a›, as it stands before a tens word: ‹pěta› + ‹dvacet› is 5 + 20.
const CzechNormalizer::PrefixValues& CzechNormalizer::compoundPrefixes() {
    static const PrefixValues table{
        {"jedna", 1}, {"jedena", 1}, {"dvaa", 2}, {"dvěa", 2}, {"třia", 3}, {"čtyřia", 4},
        {"pěta", 5}, {"šesta", 6}, {"sedma", 7}, {"osma", 8}, {"devěta", 9},
    };
    return table;
}

const CzechNormalizer::PrefixValues& CzechNormalizer::ordinalStems() {
    // Longer stems first where one begins another ("osmnáct" before "osm").
    static const PrefixValues table{
        {"devatenáct", 19}, {"osmnáct", 18}, {"sedmnáct", 17}, {"šestnáct", 16}, {"patnáct", 15},
        {"čtrnáct", 14}, {"třináct", 13}, {"dvanáct", 12}, {"jedenáct", 11}, {"desát", 10},
        {"devát", 9}, {"osm", 8}, {"sedm", 7}, {"šest", 6}, {"pát", 5}, {"čtvrt", 4},
        {"třet", 3}, {"druh", 2}, {"prvn", 1}, {"jedn", 1}, {"dvacát", 20}, {"třicát", 30},
    };
    return table;
}

// The empty ending is not listed, which keeps the bare stems ‹osm›, ‹sedm› and ‹šest› cardinals.
const CzechNormalizer::WordSet& CzechNormalizer::ordinalEndings() {
    static const WordSet table{"ího", "ého", "ýho", "ým", "ém", "ých", "ími", "ou", "ý", "á", "é", "í"};
    return table;
}

namespace {

// An empty result means the word is missing, which is not the same as the value 0 that ‹nula›
// yields.
template <typename Table>
std::optional<int> lookup(const Table& table, std::string_view word) {
    auto it = table.find(word);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// Tells whether a word can be part of a number, not whether one starts there: ‹sta› and ‹tisíce›
// count, although Cardinal::parse finds nothing when they stand alone. Ordinals such as ‹pátého›
// do not count.
bool CzechNormalizer::isNumberWord(std::string_view word) {
    return unitWords().contains(word) || teenWords().contains(word) || tensWords().contains(word) ||
           fusedHundreds().contains(word) || hundredForms().contains(word) || thousandForms().contains(word) ||
           compoundTens(word).has_value();
}

std::optional<int> CzechNormalizer::compoundTens(std::string_view word) {
    for (const auto& [prefix, unit] : compoundPrefixes()) {
        if (!word.starts_with(prefix)) continue;
        // What follows the prefix must be a whole tens word: ‹pětadvaceti› gives 5 + 20, but
        // ‹pětadva› gives nothing.
        if (auto tens = lookup(tensWords(), word.substr(prefix.size()))) return unit + *tens;
    }
    return std::nullopt;
}

std::optional<int> CzechNormalizer::ordinalValue(std::string_view word) {
    for (const auto& [stem, value] : ordinalStems()) {
        if (!word.starts_with(stem)) continue;
        const std::string_view rest = word.substr(stem.size());
        // A stem with a wrong tail only moves the search on. ‹osmnáctého› cannot pass as 8,
        // because ‹náctého› is no ending.
        if (!ordinalEndings().contains(rest)) continue;
        // Only the feminine genitive ‹jedné› is an ordinal use of "jedn".
        if (stem == "jedn") return rest == "é" ? std::optional<int>(1) : std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<int> CzechNormalizer::compoundOrdinal(std::string_view word) {
    for (const auto& [prefix, unit] : compoundPrefixes()) {
        if (!word.starts_with(prefix)) continue;
        auto tens = ordinalValue(word.substr(prefix.size()));
        // ordinalValue also accepts units and teens, so the tail is limited to 20 and 30.
        // Otherwise ‹pětadesátého› would come out as 5 + 10.
        if (tens && (*tens == 20 || *tens == 30)) return unit + *tens;
    }
    return std::nullopt;
}

std::string CzechNormalizer::groupedDigits(int64_t value) {
    const std::string digits = std::to_string(value);
    // Up to four digits stay unbroken: 2500, but 12 500.
    if (digits.size() <= 4) return digits;
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // Counts the digits still to come, so groups line up from the right: in 12500 the blank
        // falls before the third digit, with three left. The test for k keeps a six-digit value
        // from starting with a blank.
        if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ' ';
        grouped += digits[k];
    }
    return grouped;
}

// Only the leading group of three digits decides, as it is spoken first: 21500 is cut to 21 and
// takes ‹ve›, 1989 is cut to 1 and takes ‹v›.
std::optional<std::string_view> CzechNormalizer::prepositionBefore(int64_t value) {
    while (value >= 1000) value /= 1000;
    // No form is chosen for a leading ‹sto›, as in 120 or 150 000; agreePreposition then leaves
    // the speaker's word alone.
    if (value >= 100 && value < 200) return std::nullopt;
    const bool ve = (value >= 200 && value < 500) || (value >= 2 && value <= 4) || (value >= 12 && value <= 14) ||
                    (value >= 20 && value <= 49);
    return ve ? "ve" : "v";
}

void CzechNormalizer::agreePreposition(Tokens& tokens, std::size_t i, int64_t value) {
    // An index equal to the token count is allowed, because only the token before it is read and
    // changed.
    if (i == 0 || i > tokens.size()) return;
    Token& before = tokens[i - 1];
    if (before.kind != Token::Kind::word) return;
    const std::string w = word(tokens, i - 1);
    if (w != "v" && w != "ve") return;
    const auto form = prepositionBefore(value);
    if (!form) return;
    std::string agreed(*form);
    // Keeps the capital at the start of a sentence: ‹Ve čtvrt na osm› becomes ‹V 7:15›.
    if (before.text.front() == 'V') agreed.front() = 'V';
    before.text = std::move(agreed);
}

std::optional<NumberMatch> Cardinal::parse(const std::vector<Token>& tokens, std::size_t start) {
    if (start >= tokens.size()) return std::nullopt;
    const Token& first = tokens[start];
    if (first.kind == Token::Kind::number) {
        // A number in digits stands alone: ‹5 set› is 5.
        auto value = decimalInteger(first.text);
        // Six digits is the same limit of 999 999 as for words, so the cast to int loses nothing.
        // A longer number falls through to the loop, which stops at once on a token that is no
        // word, and nothing is returned.
        if (value && first.text.size() < 7) return NumberMatch{static_cast<int>(*value), 1};
    }

    // The finished thousands are kept in total and the part still being read in group; last
    // decides which words may come next. ‹dva tisíce pět set› leaves 2000 in total and 500 in
    // group.
    int total = 0;
    int group = 0;
    Kind last = Kind::none;
    // One number holds one thousand group: a second one starts the next number
    // (‹dva tisíce tři tisíce› is 2000 and 3000, never 5000), which also keeps
    // the value within 999 999.
    std::optional<std::size_t> lengthAtThousand;
    std::size_t length = 0;
    // Any token that is not a word ends the phrase, so ‹dvacet, pět› is 20 with the 5 left for the
    // next call.
    for (std::size_t j = start; j < tokens.size() && tokens[j].kind == Token::Kind::word; ++j) {
        const std::string w = CzechNormalizer::word(tokens, j);
        // Teens, tens and compounds may open a number or follow something bigger, never a unit:
        // ‹pět dvacet› is 5, then 20.
        const bool afterNothingOrBigger = last == Kind::none || last == Kind::hundred || last == Kind::thousand;
        if (auto v = CzechNormalizer::compoundTens(w); v && afterNothingOrBigger) {
            group += *v;
            last = Kind::units;
        } else if (auto v = lookup(CzechNormalizer::fusedHundreds(), w);
                   v && (last == Kind::none || last == Kind::thousand)) {
            group += *v;
            last = Kind::hundred;
        } else if (auto v = lookup(CzechNormalizer::unitWords(), w);
                   v && (afterNothingOrBigger || last == Kind::tens) && (*v != 0 || last == Kind::none) &&
                   !(last == Kind::hundred &&
                     CzechNormalizer::hundredForms().contains(CzechNormalizer::word(tokens, j + 1)))) {
            // A units word after hundreds that its own hundred word follows
            // starts the next number: ‹sto dvě stě› is 100 and 200.
            // ‹nula› is a number of its own: ‹sto nula nula› is no 100 and a lost word.
            group += *v;
            last = Kind::units;
        } else if (auto v = lookup(CzechNormalizer::teenWords(), w); v && afterNothingOrBigger) {
            group += *v;
            last = Kind::teens;
        } else if (auto v = lookup(CzechNormalizer::tensWords(), w); v && afterNothingOrBigger) {
            group += *v;
            last = Kind::tens;
        } else if (CzechNormalizer::hundredForms().contains(w) &&
                   (last == Kind::none || last == Kind::units || last == Kind::thousand) && group < 10 &&
                   (w == "sto" || last == Kind::units)) {
            // A bare ‹sto› has no count before it and stands for one hundred; ‹dvě stě› multiplies
            // its 2.
            group = (group == 0 || group == 1) ? 100 : group * 100;
            last = Kind::hundred;
        } else if (w == "set" && group >= 11 && group <= 99 && !lengthAtThousand) {
            // Hundreds counted past ten: ‹patnáct set› 1500, ‹devatenáct set
            // osmdesát devět› 1989.
            group *= 100;
            // Marked as a hundred so that tens and units may still follow: 19 becomes 1900, then
            // 80 and 9 make 1989. After a thousand this branch is closed, so ‹tisíc patnáct set›
            // stops at 1015.
            last = Kind::hundred;
        } else if (CzechNormalizer::thousandForms().contains(w) && lengthAtThousand) {
            // The words read since the first thousand belong to the next number.
            length = *lengthAtThousand;
            // Drops the count that belongs to the second thousand: ‹tisíc sto tisíc› returns 1000
            // over one token, and the next number starts at ‹sto›.
            group = 0;
            break;
        } else if (CzechNormalizer::thousandForms().contains(w) && group < 1000 &&
                   (last != Kind::none || w == "tisíc")) {
            // ‹tisíc› alone counts once, but after ‹nula› the count stays 0, and the check after
            // the loop then rejects the phrase.
            const int multiplier = group != 0 ? group : (last == Kind::none ? 1 : 0);
            total = multiplier * 1000;
            group = 0;
            last = Kind::thousand;
            // One is added because the thousand word itself is counted only at the end of this
            // pass.
            lengthAtThousand = length + 1;
        } else {
            break;
        }
        ++length;
    }

    if (length == 0) return std::nullopt;
    // ‹nula› on its own is a valid 0; only several words that add up to 0 are refused.
    if (group == 0 && total == 0 && length >= 2) return std::nullopt;
    return NumberMatch{total + group, length};
}

}  // namespace velmar
