#include "engine/tts-frontend/romance_number_readers.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace coravox {

namespace {

using Characters = std::vector<std::string>;
using DigitNames = std::array<const char*, 10>;

bool isAsciiDigitCharacter(const std::string& ch) { return ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9'; }

bool isWordCharacter(const std::string& ch) { return isAsciiDigitCharacter(ch) || platform::text::isLetter(ch); }

// One number as written: its sign, its whole digits without group separators, and the digits
// after a decimal comma or point.
struct WrittenNumber {
    bool negative = false;
    std::string whole;
    std::optional<std::string> fraction;
    bool point = false;  // the fraction follows a decimal point
    bool dollarBefore = false;  // written after a dollar sign ("$100")
    std::size_t end = 0;  // the character after the number
};

std::size_t digitRunEnd(const Characters& chars, std::size_t at) {
    while (at < chars.size() && isAsciiDigitCharacter(chars[at])) ++at;
    return at;
}

// A minus sign starts a number only where a word could start: "-3", "(-3)", not "2-3".
bool startsNegativeNumber(const Characters& chars, std::size_t at) {
    if (chars[at] != "-" && chars[at] != "\u2212") return false;
    if (at + 1 >= chars.size() || !isAsciiDigitCharacter(chars[at + 1])) return false;
    if (at == 0) return true;
    static const std::set<std::string> opening = {"(", "[", "{", "¿", "¡", "«", "“", "\"", "=", ":"};
    return platform::text::isWhitespace(chars[at - 1]) || opening.count(chars[at - 1]) != 0;
}

// The digits [from, to) as the number's fraction; returns where the number now ends.
std::size_t takeFraction(const Characters& chars, std::size_t from, std::size_t to, WrittenNumber& number) {
    std::string fraction;
    for (std::size_t k = from; k < to; ++k) fraction += chars[k];
    number.fraction = std::move(fraction);
    return to;
}

// Whether one of the three words before `at` names a telephone: "Mi teléfono es", "Llámame al",
// "téléphone"; the groups of the same number before `at` ("612 345" before "678") are passed over.
bool afterTelephoneWord(const Characters& chars, std::size_t at) {
    static const std::set<std::string> words = {
        "teléfono", "telefono", "número", "numero", "tel", "tlf", "móvil", "movil", "celular", "fax", "llámame", "llamame", "llama",
        "llámanos", "llamar", "marca", "whatsapp", "téléphone", "telephone", "tél", "portable", "appelez", "appelle"};
    std::size_t k = at;
    for (int seen = 0; seen < 3; ++seen) {
        while (k > 0 && !platform::text::isLetter(chars[k - 1])) {
            while (k > 0 && isAsciiDigitCharacter(chars[k - 1])) --k;
            if (k > 0 && !platform::text::isLetter(chars[k - 1])) --k;
        }
        if (k == 0) return false;
        std::size_t start = k;
        while (start > 0 && platform::text::isLetter(chars[start - 1])) --start;
        std::string word;
        for (std::size_t c = start; c < k; ++c) word += chars[c];
        if (words.count(platform::text::lowercased(word)) != 0) return true;
        k = start;
    }
    return false;
}

WrittenNumber scanNumber(const Characters& chars, std::size_t at, bool (*isGroupSeparator)(const std::string&)) {
    WrittenNumber number;
    const bool afterListItem = at >= 2 && chars[at - 1] == "," && isAsciiDigitCharacter(chars[at - 2]);
    const bool afterDottedPart = at >= 2 && chars[at - 1] == "." && isAsciiDigitCharacter(chars[at - 2]);
    if (!isAsciiDigitCharacter(chars[at])) {
        number.negative = true;
        ++at;
    }
    std::size_t end = digitRunEnd(chars, at);
    for (std::size_t k = at; k < end; ++k) number.whole += chars[k];
    // Groups of exactly three digits after a first group of one to three. Groups parted by
    // blanks are one number only where every group has three digits and no telephone word stands
    // before them: "612 345 678" after "teléfono" and "91 123 45 67" are read group by group.
    if (end - at <= 3) {
        const std::size_t firstEnd = end;
        const std::string first = number.whole;
        bool blanks = false;
        while (end + 3 < chars.size() && isGroupSeparator(chars[end]) && digitRunEnd(chars, end + 1) == end + 4) {
            blanks = blanks || chars[end] != ".";
            for (std::size_t k = end + 1; k < end + 4; ++k) number.whole += chars[k];
            end += 4;
        }
        const bool moreDigits = end + 1 < chars.size() && platform::text::isWhitespace(chars[end]) &&
                                isAsciiDigitCharacter(chars[end + 1]);
        if (blanks && (moreDigits || afterTelephoneWord(chars, at))) {
            end = firstEnd;
            number.whole = first;
        }
    }
    // A decimal comma, unless the digits after it are one item of a list (1,2,3).
    if (end + 1 < chars.size() && chars[end] == "," && isAsciiDigitCharacter(chars[end + 1])) {
        const std::size_t fractionEnd = digitRunEnd(chars, end + 1);
        const bool list = afterListItem || (fractionEnd + 1 < chars.size() && chars[fractionEnd] == "," &&
                                            isAsciiDigitCharacter(chars[fractionEnd + 1]));
        if (!list) end = takeFraction(chars, end + 1, fractionEnd, number);
    }
    // A decimal point ("1.5", "1234.25"), read as one number rather than two halves. Three digits
    // after it may group thousands, and a second point makes a version or a section ("1.2.3"):
    // both stay as written.
    if (!number.fraction && !afterDottedPart && end + 1 < chars.size() && chars[end] == "." &&
        isAsciiDigitCharacter(chars[end + 1])) {
        const std::size_t fractionEnd = digitRunEnd(chars, end + 1);
        const bool dotted = fractionEnd + 1 < chars.size() && chars[fractionEnd] == "." &&
                            isAsciiDigitCharacter(chars[fractionEnd + 1]);
        if (fractionEnd - (end + 1) != 3 && !dotted) {
            end = takeFraction(chars, end + 1, fractionEnd, number);
            number.point = true;
        }
    }
    number.end = end;
    return number;
}

// The words after `at`, lower-cased, across white space only; punctuation ends the list.
std::vector<std::string> followingWords(const Characters& chars, std::size_t at, std::size_t count) {
    std::vector<std::string> words;
    while (words.size() < count) {
        while (at < chars.size() && platform::text::isWhitespace(chars[at])) ++at;
        if (at >= chars.size() || !platform::text::isLetter(chars[at])) break;
        std::string word;
        while (at < chars.size() && platform::text::isLetter(chars[at])) word += chars[at++];
        words.push_back(platform::text::lowercased(word));
    }
    return words;
}

std::string digitByDigit(std::string_view digits, const DigitNames& names) {
    std::string out;
    for (const char d : digits) {
        if (!out.empty()) out += ' ';
        out += names[static_cast<std::size_t>(d - '0')];
    }
    return out;
}

bool tooLongOrCode(const std::string& whole, std::uint64_t largest) {
    if (whole.size() > 1 && whole[0] == '0') return true;
    return whole.size() > std::to_string(largest).size();
}

std::uint64_t valueOf(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char d : digits) value = value * 10 + static_cast<std::uint64_t>(d - '0');
    return value;
}

// Digits after the decimal comma: leading zeros one by one, then up to three digits as a
// number ("3,05" → "tres coma cero cinco"), longer tails digit by digit.
template <typename Cardinal>
std::string fractionWords(const std::string& fraction, const DigitNames& names, Cardinal cardinal) {
    std::size_t zeros = 0;
    while (zeros < fraction.size() && fraction[zeros] == '0') ++zeros;
    std::string out = digitByDigit(std::string_view(fraction).substr(0, zeros), names);
    const std::string rest = fraction.substr(zeros);
    if (rest.empty()) return out;
    if (!out.empty()) out += ' ';
    out += rest.size() <= 3 ? cardinal(valueOf(rest)) : digitByDigit(rest, names);
    return out;
}

// The text with every number replaced by what `speak` says for it. `speak` may move the end
// of the number past a suffix it reads (1er).
template <typename Speak>
std::string spellNumbers(std::string_view text, bool (*isGroupSeparator)(const std::string&), Speak speak) {
    const Characters chars = platform::text::graphemes(text);
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t i = 0;
    while (i < chars.size()) {
        // "$100": the sign is said after the amount.
        const bool dollar = chars[i] == "$" && i + 1 < chars.size() && isAsciiDigitCharacter(chars[i + 1]);
        if (!dollar && !isAsciiDigitCharacter(chars[i]) && !startsNegativeNumber(chars, i)) {
            out += chars[i++];
            continue;
        }
        if (dollar) ++i;
        const bool joinedBefore = i > 0 && isWordCharacter(chars[i - 1]);
        WrittenNumber number = scanNumber(chars, i, isGroupSeparator);
        number.dollarBefore = dollar;
        const std::string words = speak(number, chars);
        if (joinedBefore) out += ' ';
        out += words;
        i = number.end;
        if (i < chars.size() && platform::text::isLetter(chars[i])) out += ' ';
    }
    return out;
}

// ---- Spanish ----

constexpr DigitNames spanishDigits = {"cero", "uno", "dos", "tres", "cuatro",
                                      "cinco", "seis", "siete", "ocho", "nueve"};

std::string spanishBelowHundred(std::uint64_t n, bool shortOne) {
    static const std::array<const char*, 30> small = {
        "cero",       "uno",        "dos",        "tres",       "cuatro",     "cinco",
        "seis",       "siete",      "ocho",       "nueve",      "diez",       "once",
        "doce",       "trece",      "catorce",    "quince",     "dieciséis",  "diecisiete",
        "dieciocho",  "diecinueve", "veinte",     "veintiuno",  "veintidós",  "veintitrés",
        "veinticuatro", "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve",
    };
    static const std::array<const char*, 7> tens = {"treinta", "cuarenta", "cincuenta", "sesenta",
                                                    "setenta", "ochenta", "noventa"};
    if (n == 1 && shortOne) return "un";
    if (n == 21 && shortOne) return "veintiún";
    if (n < 30) return small[n];
    std::string out = tens[n / 10 - 3];
    if (n % 10 != 0) out += " y " + spanishBelowHundred(n % 10, shortOne);
    return out;
}

std::string spanishBelowThousand(std::uint64_t n, bool shortOne) {
    static const std::array<const char*, 9> hundreds = {"ciento",     "doscientos", "trescientos",
                                                        "cuatrocientos", "quinientos", "seiscientos",
                                                        "setecientos", "ochocientos", "novecientos"};
    if (n == 100) return "cien";
    if (n < 100) return spanishBelowHundred(n, shortOne);
    std::string out = hundreds[n / 100 - 1];
    if (n % 100 != 0) out += " " + spanishBelowHundred(n % 100, shortOne);
    return out;
}

std::string spanishBelowMillion(std::uint64_t n, bool shortOne) {
    const std::uint64_t thousands = n / 1000;
    const std::uint64_t rest = n % 1000;
    std::string out;
    if (thousands == 1) {
        out = "mil";
    } else if (thousands > 1) {
        out = spanishBelowThousand(thousands, true) + " mil";
    }
    if (rest != 0) {
        if (!out.empty()) out += ' ';
        out += spanishBelowThousand(rest, shortOne);
    }
    return out;
}

// Words after which a number stands on its own and keeps its full form ("uno de cada diez").
bool spanishKeepsFullForm(const std::string& nextWord) {
    static const std::set<std::string> words = {
        "de", "del", "y", "e", "o", "u", "a", "al", "en", "por", "para", "entre", "sobre", "con",
        "sin", "que", "más", "menos", "es", "son", "era", "fue", "coma", "hasta", "desde",
    };
    return words.count(nextWord) != 0;
}

// Spanish groups thousands with a point or, as its academy advises, a space ("1 000 000").
bool spanishIsGroupSeparator(const std::string& ch) {
    return ch == "." || ch == " " || ch == "\u00A0" || ch == "\u202F";
}

// ---- French ----

constexpr DigitNames frenchDigits = {"zéro", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf"};

// `final`: nothing follows, so quatre-vingts keeps its s.
std::string frenchBelowHundred(std::uint64_t n, bool final) {
    static const std::array<const char*, 17> small = {"zéro", "un",  "deux",  "trois",    "quatre", "cinq",
                                                      "six",  "sept", "huit", "neuf",     "dix",    "onze",
                                                      "douze", "treize", "quatorze", "quinze", "seize"};
    static const std::array<const char*, 7> tens = {"", "", "vingt", "trente", "quarante", "cinquante", "soixante"};
    if (n < 17) return small[n];
    if (n < 20) return std::string("dix-") + small[n - 10];
    if (n < 70) {
        std::string out = tens[n / 10];
        if (n % 10 == 1) return out + " et un";
        if (n % 10 != 0) out += std::string("-") + small[n % 10];
        return out;
    }
    if (n < 80) return n == 71 ? "soixante et onze" : "soixante-" + frenchBelowHundred(n - 60, final);
    if (n == 80) return final ? "quatre-vingts" : "quatre-vingt";
    return "quatre-vingt-" + frenchBelowHundred(n - 80, final);
}

std::string frenchBelowThousand(std::uint64_t n, bool final) {
    if (n < 100) return frenchBelowHundred(n, final);
    const std::uint64_t hundreds = n / 100;
    const std::uint64_t rest = n % 100;
    std::string out = hundreds == 1 ? "cent" : frenchBelowHundred(hundreds, false) + " cent";
    if (rest != 0) return out + " " + frenchBelowHundred(rest, final);
    return hundreds > 1 && final ? out + "s" : out;
}

bool frenchIsGroupSeparator(const std::string& ch) { return ch == " " || ch == "\u00A0" || ch == "\u202F"; }

bool frenchIsMonth(const std::string& word) {
    static const std::set<std::string> months = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                                 "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
    return months.count(word) != 0;
}

bool spanishIsMonth(const std::string& word) {
    static const std::set<std::string> months = {"enero",  "febrero", "marzo",     "abril",     "mayo",
                                                 "junio",  "julio",   "agosto",    "septiembre", "setiembre",
                                                 "octubre", "noviembre", "diciembre"};
    return months.count(word) != 0;
}

// The day of a date: one or two digits, no sign, no decimals ("01 de mayo", "1 mai").
bool isDayDigits(const WrittenNumber& number) {
    return !number.negative && !number.fraction && !number.whole.empty() && number.whole.size() <= 2 &&
           valueOf(number.whole) >= 1 && valueOf(number.whole) <= 31;
}

// Where `letters` (one character each, matched in lower case) end when they are spelled at `at`
// and no letter follows them.
std::optional<std::size_t> suffixEnd(const Characters& chars, std::size_t at, const std::vector<std::string>& letters) {
    std::size_t k = at;
    while (k - at < letters.size() && k < chars.size() && platform::text::lowercased(chars[k]) == letters[k - at]) ++k;
    if (k - at != letters.size() || (k < chars.size() && platform::text::isLetter(chars[k]))) return std::nullopt;
    return k;
}

struct FrenchFirst {
    std::size_t end = 0;
    bool feminine = false;
};

// "1er", "1re", "1ère" right after the digits, ending there.
std::optional<FrenchFirst> frenchFirstSuffix(const Characters& chars, std::size_t at) {
    static const std::pair<std::vector<std::string>, bool> suffixes[] = {
        {{"e", "r"}, false}, {{"r", "e"}, true}, {{"è", "r", "e"}, true}};
    for (const auto& [letters, feminine] : suffixes)
        if (const auto end = suffixEnd(chars, at, letters)) return FrenchFirst{*end, feminine};
    return std::nullopt;
}

// The blanks a sign or a unit may stand after: a space, a no-break space or a narrow one.
std::size_t afterBlanks(const Characters& chars, std::size_t at) {
    while (at < chars.size() && (chars[at] == " " || chars[at] == "\u00A0" || chars[at] == "\u202F")) ++at;
    return at;
}

// The sign `sign` after the number, with or without a blank before it: where it ends.
std::optional<std::size_t> signAfter(const Characters& chars, std::size_t at, std::string_view sign) {
    const std::size_t k = afterBlanks(chars, at);
    if (k < chars.size() && chars[k] == sign) return k + 1;
    return std::nullopt;
}

// A unit or a currency after a number, in the words of one language: the plural, the singular
// (for a whole one) and where it ends.
struct UnitWords {
    std::string_view written;
    std::string_view plural;
    std::string_view singular;
};

struct SpokenUnit {
    std::string_view plural;
    std::string_view singular;
    std::size_t end = 0;
};

// The units after a number as written, and their words in Spanish and in French.
struct UnitRow {
    std::string_view written;
    std::string_view spanishPlural, spanishSingular, frenchPlural, frenchSingular;
};

constexpr UnitRow unitRows[] = {
    {"°C", "grados", "grado", "degrés", "degré"},
    {"ºC", "grados", "grado", "degrés", "degré"},
    {"° C", "grados", "grado", "degrés", "degré"},
    {"℃", "grados", "grado", "degrés", "degré"},
    {"°F", "grados Fahrenheit", "grado Fahrenheit", "degrés Fahrenheit", "degré Fahrenheit"},
    {"°", "grados", "grado", "degrés", "degré"},
    {"km/h", "kilómetros por hora", "kilómetro por hora", "kilomètres heure", "kilomètre heure"},
    {"km", "kilómetros", "kilómetro", "kilomètres", "kilomètre"},
    {"kg", "kilos", "kilo", "kilos", "kilo"},
    {"cm", "centímetros", "centímetro", "centimètres", "centimètre"},
    {"mm", "milímetros", "milímetro", "millimètres", "millimètre"},
    {"ml", "mililitros", "mililitro", "millilitres", "millilitre"},
    {"mg", "miligramos", "miligramo", "milligrammes", "milligramme"},
    {"m", "metros", "metro", "mètres", "mètre"},
    {"g", "gramos", "gramo", "grammes", "gramme"},
    {"l", "litros", "litro", "litres", "litre"},
    {"L", "litros", "litro", "litres", "litre"},
};

// The unit words of one language; Spanish also reads a dollar sign after the amount (French says
// dollars as it says euros).
std::vector<UnitWords> unitWords(bool spanish) {
    std::vector<UnitWords> units;
    for (const UnitRow& row : unitRows) {
        units.push_back({row.written, spanish ? row.spanishPlural : row.frenchPlural,
                         spanish ? row.spanishSingular : row.frenchSingular});
    }
    if (spanish) {
        units.push_back({"$", "dólares", "dólar"});
        units.push_back({"US$", "dólares", "dólar"});
    }
    return units;
}

const std::vector<UnitWords>& spanishUnits() {
    static const std::vector<UnitWords> units = unitWords(true);
    return units;
}

const std::vector<UnitWords>& frenchUnits() {
    static const std::vector<UnitWords> units = unitWords(false);
    return units;
}

// The amount's words followed by its unit's, singular for a whole one; the number ends after it.
std::string withUnit(std::string amount, const SpokenUnit& unit, WrittenNumber& number) {
    const bool one = !number.fraction && number.whole == "1";
    amount += ' ';
    amount += one ? unit.singular : unit.plural;
    number.end = unit.end;
    return amount;
}


// The unit written after the number (with or without a blank), no letter after it: "25 °C",
// "10 km", "1,5 kg", "200 m", "5 $".
std::optional<SpokenUnit> unitAfter(const Characters& chars, std::size_t at, const std::vector<UnitWords>& units) {
    const std::size_t k = afterBlanks(chars, at);
    for (const UnitWords& unit : units) {
        const Characters letters = platform::text::graphemes(unit.written);
        std::size_t end = k;
        bool spelled = true;
        for (const std::string& letter : letters) {
            if (end < chars.size() && letter == " ") {
                end = afterBlanks(chars, end);
                continue;
            }
            if (end >= chars.size() || chars[end] != letter) {
                spelled = false;
                break;
            }
            ++end;
        }
        if (!spelled || (end < chars.size() && platform::text::isLetter(chars[end]))) continue;
        return SpokenUnit{unit.plural, unit.singular, end};
    }
    return std::nullopt;
}

// A date written with slashes after the day's digits ("12/05/2024"): month 1 to 12 and a
// four-digit year, and where it ends.
struct SlashDate {
    std::uint64_t month = 0;
    std::uint64_t year = 0;
    std::size_t end = 0;
};

std::optional<SlashDate> slashDateAfter(const WrittenNumber& number, const Characters& chars) {
    if (number.negative || number.fraction || number.whole.empty() || number.whole.size() > 2) return std::nullopt;
    const std::uint64_t day = valueOf(number.whole);
    std::size_t at = number.end;
    if (day < 1 || day > 31 || at >= chars.size() || chars[at] != "/") return std::nullopt;
    const std::size_t monthEnd = digitRunEnd(chars, at + 1);
    if (monthEnd == at + 1 || monthEnd - (at + 1) > 2 || monthEnd >= chars.size() || chars[monthEnd] != "/") {
        return std::nullopt;
    }
    const std::size_t yearEnd = digitRunEnd(chars, monthEnd + 1);
    if (yearEnd - (monthEnd + 1) != 4 || (yearEnd < chars.size() && (chars[yearEnd] == "/" || platform::text::isLetter(chars[yearEnd])))) {
        return std::nullopt;
    }
    std::string month;
    for (std::size_t k = at + 1; k < monthEnd; ++k) month += chars[k];
    std::string year;
    for (std::size_t k = monthEnd + 1; k < yearEnd; ++k) year += chars[k];
    const std::uint64_t m = valueOf(month);
    if (m < 1 || m > 12) return std::nullopt;
    return SlashDate{m, valueOf(year), yearEnd};
}

// The value of a Roman numeral in capitals (I V X L C D M), or nothing.
std::optional<std::uint64_t> romanValue(std::string_view numeral) {
    if (numeral.empty()) return std::nullopt;
    std::uint64_t total = 0;
    std::uint64_t largest = 0;
    for (auto it = numeral.rbegin(); it != numeral.rend(); ++it) {
        std::uint64_t value = 0;
        switch (*it) {
            case 'I': value = 1; break;
            case 'V': value = 5; break;
            case 'X': value = 10; break;
            case 'L': value = 50; break;
            case 'C': value = 100; break;
            case 'D': value = 500; break;
            case 'M': value = 1000; break;
            default: return std::nullopt;
        }
        if (value < largest) {
            total -= value;
        } else {
            total += value;
            largest = value;
        }
    }
    return total;
}

// Titles and abbreviations said as words: each is replaced where it stands as a word of its own
// and, when `beforeName`, only before a capitalised word ("M. Dupont", not an initial at the end);
// `beforeNumber` ones only before a number ("n° 5").
struct Abbreviation {
    std::string_view written;
    std::string_view said;
    enum class Before { anything, name, number } before = Before::anything;
};

std::string expandAbbreviations(std::string_view text, const std::vector<Abbreviation>& abbreviations) {
    const Characters chars = platform::text::graphemes(text);
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < chars.size()) {
        const bool wordStart = i == 0 || !(platform::text::isLetter(chars[i - 1]) || isAsciiDigitCharacter(chars[i - 1]) ||
                                           chars[i - 1] == ".");
        bool replaced = false;
        if (wordStart) {
            for (const Abbreviation& abbreviation : abbreviations) {
                const Characters letters = platform::text::graphemes(abbreviation.written);
                if (i + letters.size() > chars.size()) continue;
                if (!std::equal(letters.begin(), letters.end(), chars.begin() + static_cast<std::ptrdiff_t>(i))) continue;
                const std::size_t end = i + letters.size();
                if (end < chars.size() && (platform::text::isLetter(chars[end]) || isAsciiDigitCharacter(chars[end]))) {
                    if (abbreviation.before != Abbreviation::Before::number || !isAsciiDigitCharacter(chars[end])) continue;
                }
                const std::size_t next = afterBlanks(chars, end);
                const bool nameNext = next > end && next < chars.size() && platform::text::isUppercase(chars[next]);
                const bool numberNext = next < chars.size() && isAsciiDigitCharacter(chars[next]);
                if (abbreviation.before == Abbreviation::Before::name && !nameNext) continue;
                if (abbreviation.before == Abbreviation::Before::number && !numberNext) continue;
                out += abbreviation.said;
                if (abbreviation.before == Abbreviation::Before::number && next == end) out += ' ';
                i = end;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += chars[i++];
    }
    return out;
}

// Exactly two digits at `at` that no further digit follows, as a value.
std::optional<std::uint64_t> twoDigitsAt(const Characters& chars, std::size_t at) {
    if (digitRunEnd(chars, at) != at + 2) return std::nullopt;
    return valueOf(chars[at] + chars[at + 1]);
}

// A clock time after the hour's digits: "10h30", "10 h", "10:30" (hours to 23, two-digit
// minutes, no seconds after). The minutes, or none for a full hour, and where the time ends.
struct ClockTime {
    std::optional<std::uint64_t> minutes;
    std::size_t end = 0;
};

std::optional<ClockTime> clockTimeAfter(const WrittenNumber& number, const Characters& chars) {
    if (number.negative || number.fraction || number.whole.empty() || number.whole.size() > 2) return std::nullopt;
    const std::size_t at = number.end;
    const auto minutesAt = [&chars](std::size_t k) -> std::optional<std::uint64_t> {
        const auto minutes = twoDigitsAt(chars, k);
        if (!minutes || *minutes > 59) return std::nullopt;
        return minutes;
    };
    if (at < chars.size() && chars[at] == ":" && valueOf(number.whole) <= 23) {
        // The minutes and seconds of a longer time (2:01:09) are no hour of their own.
        const std::size_t start = at - number.whole.size();
        if (start >= 2 && chars[start - 1] == ":" && isAsciiDigitCharacter(chars[start - 2])) return std::nullopt;
        const auto minutes = minutesAt(at + 1);
        const bool seconds = at + 4 < chars.size() && chars[at + 3] == ":" && isAsciiDigitCharacter(chars[at + 4]);
        if (!minutes || seconds) return std::nullopt;
        return ClockTime{*minutes == 0 ? std::nullopt : minutes, at + 3};
    }
    const std::size_t h = afterBlanks(chars, at);
    if (h >= chars.size() || chars[h] != "h") return std::nullopt;
    const std::size_t minutesStart = afterBlanks(chars, h + 1);
    if (const auto minutes = minutesAt(minutesStart)) {
        const std::size_t end = minutesStart + 2;
        if (end < chars.size() && platform::text::isLetter(chars[end])) return std::nullopt;
        return ClockTime{*minutes == 0 ? std::nullopt : minutes, end};
    }
    if (h + 1 < chars.size() && (platform::text::isLetter(chars[h + 1]) || isAsciiDigitCharacter(chars[h + 1])))
        return std::nullopt;
    return ClockTime{std::nullopt, h + 1};
}

// Money after a number and a euro sign: the whole euros and, with one or two digits after the
// decimal mark, the cents ("2,5 €" is 2 euros 50).
struct EuroAmount {
    std::uint64_t euros = 0;
    std::uint64_t cents = 0;
    std::size_t end = 0;
};

std::optional<EuroAmount> moneyAfter(const WrittenNumber& number, const Characters& chars, std::string_view sign) {
    const auto end = signAfter(chars, number.end, sign);
    if (!end || number.whole.size() > 12) return std::nullopt;
    if (number.fraction && (number.fraction->empty() || number.fraction->size() > 2)) return std::nullopt;
    EuroAmount amount{valueOf(number.whole), 0, *end};
    if (number.fraction) amount.cents = valueOf(*number.fraction) * (number.fraction->size() == 1 ? 10 : 1);
    return amount;
}

std::optional<EuroAmount> euroAmountAfter(const WrittenNumber& number, const Characters& chars) {
    return moneyAfter(number, chars, "€");
}

// The words of a "%" or "€" after the number read in words, which then ends after the sign; an
// amount with more decimals than cents is the number, then the currency. Nothing without a sign.
std::string signWordsAfter(WrittenNumber& number, const Characters& chars, std::string_view percentWords) {
    if (const auto percent = signAfter(chars, number.end, "%")) {
        number.end = *percent;
        return std::string(percentWords);
    }
    if (const auto euro = signAfter(chars, number.end, "€")) {
        number.end = *euro;
        return " euros";
    }
    return {};
}

}  // namespace

namespace SpanishNumberReader {

std::string cardinal(std::uint64_t value, bool beforeNoun) {
    if (value == 0) return "cero";
    const std::uint64_t millions = value / 1'000'000;
    const std::uint64_t rest = value % 1'000'000;
    std::string out;
    if (millions == 1) {
        out = "un millón";
    } else if (millions > 1) {
        out = spanishBelowMillion(millions, true) + " millones";
    }
    if (rest != 0) {
        if (!out.empty()) out += ' ';
        out += spanishBelowMillion(rest, beforeNoun);
    }
    return out;
}


namespace {

// "primero" … "noningentésimo noveno" for 1 to 999; each word agrees with a feminine noun, and a
// final primero or tercero drops its o before a masculine one ("el 1.er piso", "el 3º piso").
std::optional<std::string> spanishOrdinal(std::uint64_t value, bool feminine, bool shortForm) {
    if (value == 0 || value > 999) return std::nullopt;
    static const std::array<const char*, 10> units = {"",      "primero", "segundo", "tercero", "cuarto",
                                                      "quinto", "sexto",   "séptimo", "octavo",  "noveno"};
    static const std::array<const char*, 10> teens = {"décimo",        "undécimo",      "duodécimo",
                                                      "decimotercero", "decimocuarto",  "decimoquinto",
                                                      "decimosexto",   "decimoséptimo", "decimoctavo",
                                                      "decimonoveno"};
    static const std::array<const char*, 10> tens = {"",           "décimo",         "vigésimo",
                                                     "trigésimo",  "cuadragésimo",   "quincuagésimo",
                                                     "sexagésimo", "septuagésimo",   "octogésimo",
                                                     "nonagésimo"};
    static const std::array<const char*, 10> hundreds = {"",           "centésimo",       "ducentésimo",
                                                         "tricentésimo", "cuadringentésimo", "quingentésimo",
                                                         "sexcentésimo", "septingentésimo", "octingentésimo",
                                                         "noningentésimo"};
    std::vector<std::string> words;
    if (value >= 100) words.push_back(hundreds[value / 100]);
    const std::uint64_t rest = value % 100;
    if (rest >= 10 && rest <= 19) {
        words.push_back(teens[rest - 10]);
    } else {
        if (rest >= 20) words.push_back(tens[rest / 10]);
        if (rest % 10 != 0) words.push_back(units[rest % 10]);
    }
    std::string out;
    for (std::string& word : words) {
        if (feminine) word.back() = 'a';
        if (!out.empty()) out += ' ';
        out += word;
    }
    if (!feminine && shortForm && (out.ends_with("primero") || out.ends_with("tercero"))) out.pop_back();
    return out;
}

// An ordinal sign after the digits ("1º", "1.ª", "1.er") and the number in words.
std::optional<std::string> spanishOrdinalAfter(WrittenNumber& number, const Characters& chars) {
    if (number.negative || number.fraction || number.whole.empty() || number.whole[0] == '0') return std::nullopt;
    static const struct {
        std::vector<std::string> letters;
        bool feminine;
        bool shortOnly;
    } signs[] = {
        {{"º"}, false, false},      {{"ª"}, true, false},      {{".", "º"}, false, false},
        {{".", "ª"}, true, false},  {{"e", "r"}, false, true}, {{".", "e", "r"}, false, true},
    };
    const std::uint64_t value = number.whole.size() <= 3 ? valueOf(number.whole) : 0;
    for (const auto& sign : signs) {
        const auto end = suffixEnd(chars, number.end, sign.letters);
        if (!end) continue;
        const std::vector<std::string> next = followingWords(chars, *end, 1);
        const bool beforeNoun = sign.shortOnly || (!next.empty() && !spanishKeepsFullForm(next[0]));
        auto words = spanishOrdinal(value, sign.feminine, beforeNoun);
        if (!words || (sign.shortOnly && words->ends_with("o"))) return std::nullopt;
        number.end = *end;
        return words;
    }
    return std::nullopt;
}

// "diez y treinta", "la una y cinco", "veintiuna y quince", "doce" on the hour: an hour is
// feminine (la hora).
std::string spanishClockTime(std::uint64_t hours, std::optional<std::uint64_t> minutes) {
    std::string out = cardinal(hours, false);
    if (out.ends_with("uno")) out.back() = 'a';
    if (minutes) out += " y " + cardinal(*minutes, false);
    return out;
}

// "dos euros con cincuenta céntimos", "un millón de euros", "cincuenta céntimos".
std::string spanishEuros(const EuroAmount& money) {
    std::string out;
    if (money.euros != 0 || money.cents == 0) {
        const bool roundMillions = money.euros >= 1'000'000 && money.euros % 1'000'000 == 0;
        out = cardinal(money.euros, true) + (roundMillions ? " de euros" : money.euros == 1 ? " euro" : " euros");
    }
    if (money.cents != 0) {
        if (!out.empty()) out += " con ";
        out += cardinal(money.cents, true) + (money.cents == 1 ? " céntimo" : " céntimos");
    }
    return out;
}


// Whether a Spanish noun is feminine: "personas", "páginas", "niñas", "mesa", "canciones",
// "ciudades", "veces", and the words in -e that are ("noches", "calles"), not the masculine ones in
// -a ("días", "problemas", "mapas").
bool spanishNounIsFeminine(const std::string& noun) {
    static const std::set<std::string> masculine = {
        "día", "días", "mapa", "mapas", "problema", "problemas", "programa", "programas", "sistema", "sistemas",
        "tema", "temas", "idioma", "idiomas", "clima", "climas", "planeta", "planetas", "sofá", "sofás",
        "poema", "poemas", "drama", "dramas", "esquema", "esquemas", "dilema", "dilemas", "telegrama",
        "kilogramas", "gramas", "pijama", "pijamas", "cometa", "cometas", "tranvía", "tranvías", "guía", "guías"};
    static const std::set<std::string> feminine = {
        "mujer", "mujeres", "noche", "noches", "calle", "calles", "clase", "clases", "parte", "partes", "llave",
        "llaves", "gente", "flor", "flores", "vez", "veces", "imagen", "imágenes", "fuente", "fuentes", "torre",
        "torres", "nube", "nubes", "red", "redes", "ley", "leyes", "luz", "luces", "voz", "voces", "razón",
        "razones", "mano", "manos", "foto", "fotos", "moto", "motos", "radio", "leche", "carne", "carnes",
        "nave", "naves", "madre", "madres", "frase", "frases", "base", "bases", "especie", "especies", "serie",
        "series", "tarde", "tardes", "muerte", "muertes", "sal", "miel", "piel", "cárcel", "sede", "sedes"};
    if (masculine.count(noun) != 0) return false;
    if (feminine.count(noun) != 0) return true;
    for (const std::string_view ending : {"a", "as", "ción", "ciones", "sión", "siones", "dad", "dades", "tad",
                                          "tades", "tud", "tudes", "umbre", "umbres"}) {
        if (noun.size() > ending.size() + 1 && noun.ends_with(ending)) return true;
    }
    return false;
}

// The cardinal in the feminine, agreeing with a feminine noun after it: "doscientas", "una",
// "veintiuna", "treinta y una"; millions are a noun of their own and stay ("dos millones").
std::string spanishFeminine(std::string words) {
    std::size_t from = 0;
    for (const std::string_view noun : {"millones", "millón"}) {
        const std::size_t at = words.rfind(noun);
        if (at != std::string::npos) from = std::max(from, at + noun.size());
    }
    for (std::size_t at = words.find("ientos", from); at != std::string::npos; at = words.find("ientos", at + 1)) {
        words.replace(at, 6, "ientas");
    }
    if (words.size() >= from + 2 && (words == "un" || words.ends_with(" un"))) {
        words += 'a';
    } else if (words.ends_with("veintiún")) {
        words.replace(words.size() - std::string_view("veintiún").size(), std::string_view("veintiún").size(), "veintiuna");
    }
    return words;
}

const std::vector<std::string>& spanishMonths() {
    static const std::vector<std::string> months = {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio",
                                                    "agosto", "septiembre", "octubre", "noviembre", "diciembre"};
    return months;
}

// "El Sr. García", "La Dra. López", "Ud.", "núm. 5"; "el siglo XXI".
std::string spanishWords(std::string_view text) {
    using Before = Abbreviation::Before;
    static const std::vector<Abbreviation> abbreviations = {
        {"Srta.", "señorita", Before::name}, {"Sra.", "señora", Before::name}, {"Sr.", "señor", Before::name},
        {"Dra.", "doctora", Before::name},   {"Dr.", "doctor", Before::name},  {"Uds.", "ustedes"},
        {"Ud.", "usted"},                    {"núm.", "número", Before::number}, {"Núm.", "Número", Before::number},
        {"nº", "número", Before::number},    {"n.º", "número", Before::number}};
    const std::string expanded = expandAbbreviations(text, abbreviations);
    // A century in Roman numerals after "siglo": its cardinal ("el siglo XXI", "siglo veintiuno").
    const Characters chars = platform::text::graphemes(expanded);
    std::string out;
    std::string lastWord;
    bool centuryList = false;  // a century was just read and a list of them may go on
    for (std::size_t i = 0; i < chars.size();) {
        const bool afterCentury = lastWord == "siglo" || lastWord == "siglos" || centuryList;
        if (chars[i] >= "A" && chars[i] <= "Z" && chars[i].size() == 1 && afterCentury && (i == 0 || chars[i - 1] == " ")) {
            std::size_t end = i;
            std::string numeral;
            while (end < chars.size() && chars[end].size() == 1 && std::string_view("IVXLCDM").find(chars[end][0]) != std::string_view::npos) {
                numeral += chars[end++];
            }
            const auto value = romanValue(numeral);
            if (value && *value >= 1 && *value <= 30 && (end >= chars.size() || !platform::text::isLetter(chars[end]))) {
                out += SpanishNumberReader::cardinal(*value, false);
                i = end;
                lastWord.clear();
                centuryList = true;
                continue;
            }
        }
        if (platform::text::isLetter(chars[i])) {
            std::string word;
            while (i < chars.size() && platform::text::isLetter(chars[i])) word += chars[i++];
            out += word;
            lastWord = platform::text::lowercased(word);
            // "los siglos XV y XVI": the list goes on across "y", "o", "al".
            centuryList = centuryList && (lastWord == "y" || lastWord == "e" || lastWord == "o" || lastWord == "u" ||
                                          lastWord == "al" || lastWord == "a");
            continue;
        }
        if (chars[i] != " ") {
            lastWord.clear();
            centuryList = centuryList && chars[i] == ",";
        }
        out += chars[i++];
    }
    return out;
}
}  // namespace

std::string spellOut(std::string_view text) {
    return spellNumbers(spanishWords(text), spanishIsGroupSeparator, [](WrittenNumber& number, const Characters& chars) {
        if (const auto date = slashDateAfter(number, chars)) {
            number.end = date->end;
            return cardinal(valueOf(number.whole), false) + " de " + spanishMonths()[date->month - 1] + " de " +
                   cardinal(date->year, false);
        }
        if (auto ordinal = spanishOrdinalAfter(number, chars)) return std::move(*ordinal);
        // Spanish writes a clock time with a colon only ("10:30").
        if (number.end < chars.size() && chars[number.end] == ":") {
            if (const auto time = clockTimeAfter(number, chars)) {
                number.end = time->end;
                return spanishClockTime(valueOf(number.whole), time->minutes);
            }
        }
        std::string out = number.negative ? "menos " : "";
        if (const auto money = euroAmountAfter(number, chars)) {
            number.end = money->end;
            return out + spanishEuros(*money);
        }
        const std::vector<std::string> next = followingWords(chars, number.end, 2);
        const bool day = isDayDigits(number) && next.size() == 2 && next[0] == "de" && spanishIsMonth(next[1]);
        const std::optional<SpokenUnit> unit =
            number.dollarBefore ? SpokenUnit{"dólares", "dólar", number.end} : unitAfter(chars, number.end, spanishUnits());
        if (!day && tooLongOrCode(number.whole, largestCardinal)) {
            out += digitByDigit(number.whole, spanishDigits);
        } else {
            const bool beforeNoun = !number.fraction && (unit || (!next.empty() && !spanishKeepsFullForm(next[0])));
            std::string words = cardinal(valueOf(number.whole), beforeNoun);
            if (beforeNoun && !unit && spanishNounIsFeminine(next[0])) words = spanishFeminine(std::move(words));
            out += words;
        }
        if (number.fraction) {
            out += (number.point ? " punto " : " coma ") + fractionWords(*number.fraction, spanishDigits,
                                            [](std::uint64_t v) { return cardinal(v, false); });
        }
        if (unit) return withUnit(std::move(out), *unit, number);
        out += signWordsAfter(number, chars, " por ciento");
        return out;
    });
}

}  // namespace SpanishNumberReader

namespace FrenchNumberReader {

std::string cardinal(std::uint64_t value) {
    if (value == 0) return "zéro";
    const std::uint64_t milliards = value / 1'000'000'000;
    const std::uint64_t millions = value / 1'000'000 % 1000;
    const std::uint64_t thousands = value / 1000 % 1000;
    const std::uint64_t rest = value % 1000;
    std::string out;
    const auto add = [&out](const std::string& part) {
        if (!out.empty()) out += ' ';
        out += part;
    };
    // Millions and milliards are nouns: the number before them ends (deux cents millions).
    if (milliards != 0) add(milliards == 1 ? "un milliard" : frenchBelowThousand(milliards, true) + " milliards");
    if (millions != 0) add(millions == 1 ? "un million" : frenchBelowThousand(millions, true) + " millions");
    if (thousands != 0) add(thousands == 1 ? "mille" : frenchBelowThousand(thousands, false) + " mille");
    if (rest != 0) add(frenchBelowThousand(rest, true));
    return out;
}


namespace {

// The feminine of a number that ends in one ("vingt et une heures", "une heure").
std::string frenchFeminine(std::string words) {
    if (words == "un" || words.ends_with(" un") || words.ends_with("-un")) words += 'e';
    return words;
}

// "dix heures trente", "une heure", "vingt et une heures cinq".
std::string frenchClockTime(std::uint64_t hours, std::optional<std::uint64_t> minutes) {
    std::string out = frenchFeminine(cardinal(hours)) + (hours <= 1 ? " heure" : " heures");
    if (minutes) out += " " + frenchFeminine(cardinal(*minutes));
    return out;
}

// "2e", "2ème", "2ᵉ" right after the digits: where the sign ends.
std::optional<std::size_t> frenchOrdinalSuffixEnd(const Characters& chars, std::size_t at) {
    static const std::vector<std::string> signs[] = {{"e"}, {"è", "m", "e"}, {"e", "m", "e"}, {"ᵉ"}};
    for (const auto& letters : signs)
        if (const auto end = suffixEnd(chars, at, letters)) return end;
    return std::nullopt;
}

// "deuxième", "cinquième", "neuvième", "vingt et unième", "quatre-vingtième", "millième".
std::string frenchOrdinal(std::uint64_t value) {
    std::string words = cardinal(value);
    // The noun alone: le millionième, not un millionième (a fraction).
    if (words == "un million" || words == "un milliard") words.erase(0, 3);
    if (words.ends_with("cinq")) return words + "uième";
    if (words.ends_with("neuf")) return words.substr(0, words.size() - 1) + "vième";
    if (words.ends_with("vingts") || words.ends_with("cents") || words.ends_with("ons") || words.ends_with("ards"))
        words.pop_back();  // quatre-vingts, deux cents, millions, milliards; not trois
    if (words.ends_with("e")) words.pop_back();  // quatre, onze, trente, mille
    return words + "ième";
}

// "deux euros cinquante", "un million d'euros", "cinquante centimes".
std::string frenchEuros(const EuroAmount& money) {
    if (money.euros == 0 && money.cents != 0)
        return cardinal(money.cents) + (money.cents == 1 ? " centime" : " centimes");
    const bool roundMillions = money.euros >= 1'000'000 && money.euros % 1'000'000 == 0;
    std::string out = cardinal(money.euros) + (roundMillions ? " d'euros" : money.euros <= 1 ? " euro" : " euros");
    if (money.cents != 0) out += " " + cardinal(money.cents);
    return out;
}


// Whether a French noun is feminine, for "une" and "vingt et une": "personnes", "filles", "page",
// "chienne", "heures", "fois", and the endings of feminine nouns ("-tion", "-ette", "-ienne").
bool frenchNounIsFeminine(const std::string& noun) {
    static const std::set<std::string> feminine = {
        "personne", "personnes", "fille", "filles", "femme", "femmes", "page", "pages", "fois", "heure", "heures",
        "minute", "minutes", "seconde", "secondes", "semaine", "semaines", "année", "années", "journée",
        "journées", "voiture", "voitures", "maison", "maisons", "chienne", "chiennes", "chatte", "chattes",
        "pomme", "pommes", "cousine", "cousines", "sœur", "sœurs", "tante", "tantes", "fleur", "fleurs", "table",
        "tables", "chaise", "chaises", "chambre", "chambres", "ville", "villes", "rue", "rues", "place", "places",
        "lettre", "lettres", "photo", "photos", "idée", "idées", "étoile", "étoiles", "bouteille", "bouteilles",
        "tasse", "tasses", "classe", "classes", "nuit", "nuits", "mère", "mères", "amie", "amies", "pièce",
        "pièces", "question", "questions", "réponse", "réponses", "voix", "langue", "langues", "porte", "portes",
        "fenêtre", "fenêtres", "salle", "salles", "école", "écoles", "entreprise", "entreprises", "chose",
        "choses", "vache", "vaches", "poule", "poules", "élève", "élèves", "étudiante", "étudiantes", "carte",
        "cartes", "tonne", "tonnes", "fille", "victoire", "victoires", "équipe", "équipes", "boîte", "boîtes",
        "bière", "bières", "part", "parts", "fois", "livre sterling", "nièce", "nièces", "reine", "reines"};
    if (feminine.count(noun) != 0) return true;
    for (const std::string_view ending : {"tion", "tions", "sion", "sions", "ette", "ettes", "ienne", "iennes",
                                          "euse", "euses", "ance", "ances", "ence", "ences", "itude", "itudes"}) {
        if (noun.size() > ending.size() + 1 && noun.ends_with(ending)) return true;
    }
    return false;
}

const std::vector<std::string>& frenchMonths() {
    static const std::vector<std::string> months = {"janvier", "février", "mars", "avril", "mai", "juin", "juillet",
                                                    "août", "septembre", "octobre", "novembre", "décembre"};
    return months;
}

// "M. Dupont", "Mme Martin", "Mlle", "Dr", "n° 5"; "au XXIe siècle" (vingt et unième).
std::string frenchWords(std::string_view text) {
    using Before = Abbreviation::Before;
    static const std::vector<Abbreviation> abbreviations = {
        {"Mlles", "Mesdemoiselles", Before::name}, {"Mlle", "Mademoiselle", Before::name},
        {"Mmes", "Mesdames", Before::name},        {"Mme", "Madame", Before::name},
        {"MM.", "Messieurs", Before::name},        {"M.", "Monsieur", Before::name},
        {"Dr.", "Docteur", Before::name},          {"Dr", "Docteur", Before::name},
        {"Pr", "Professeur", Before::name},        {"n°", "numéro", Before::number},
        {"N°", "Numéro", Before::number},          {"nº", "numéro", Before::number}};
    const std::string expanded = expandAbbreviations(text, abbreviations);
    // A Roman numeral with an ordinal sign before "siècle" or "millénaire": "XXIe siècle".
    const Characters chars = platform::text::graphemes(expanded);
    std::string out;
    for (std::size_t i = 0; i < chars.size();) {
        const bool start = i == 0 || !platform::text::isLetter(chars[i - 1]);
        if (start && chars[i].size() == 1 && std::string_view("IVXLCDM").find(chars[i][0]) != std::string_view::npos) {
            std::size_t end = i;
            std::string numeral;
            while (end < chars.size() && chars[end].size() == 1 && std::string_view("IVXLCDM").find(chars[end][0]) != std::string_view::npos) {
                numeral += chars[end++];
            }
            const auto first = numeral == "I" ? frenchFirstSuffix(chars, end) : std::nullopt;
            const auto sign = first ? std::optional<std::size_t>(first->end) : frenchOrdinalSuffixEnd(chars, end);
            const auto value = romanValue(numeral);
            if (sign && value && *value >= 1 && *value <= 30) {
                const std::vector<std::string> next = followingWords(chars, *sign, 1);
                if (!next.empty() && (next[0] == "siècle" || next[0] == "siècles" || next[0] == "millénaire")) {
                    out += first ? std::string("premier") : frenchOrdinal(*value);
                    i = *sign;
                    continue;
                }
            }
        }
        out += chars[i++];
    }
    return out;
}
}  // namespace

std::string spellOut(std::string_view text) {
    return spellNumbers(frenchWords(text), frenchIsGroupSeparator, [](WrittenNumber& number, const Characters& chars) {
        std::string out = number.negative ? "moins " : "";
        if (const auto date = slashDateAfter(number, chars)) {
            number.end = date->end;
            const std::uint64_t day = valueOf(number.whole);
            return (day == 1 ? std::string("premier") : cardinal(day)) + " " + frenchMonths()[date->month - 1] + " " +
                   cardinal(date->year);
        }
        // Dollars are said as euros are: "1,50 $" is "un dollar cinquante".
        if (const auto dollars = moneyAfter(number, chars, "$"); dollars || number.dollarBefore) {
            const EuroAmount money = dollars ? *dollars : EuroAmount{valueOf(number.whole), 0, number.end};
            if (!dollars && number.fraction) return out + cardinal(money.euros) + " virgule " + *number.fraction + " dollars";
            number.end = money.end;
            std::string words = cardinal(money.euros) + (money.euros <= 1 ? " dollar" : " dollars");
            if (money.cents != 0) words += " " + cardinal(money.cents);
            return out + words;
        }
        const bool plainWhole = !number.negative && !number.fraction;
        if (plainWhole && number.whole == "1") {
            if (const auto first = frenchFirstSuffix(chars, number.end)) {
                number.end = first->end;
                return std::string(first->feminine ? "première" : "premier");
            }
        }
        if (const auto time = clockTimeAfter(number, chars)) {
            number.end = time->end;
            return frenchClockTime(valueOf(number.whole), time->minutes);
        }
        if (plainWhole && number.whole != "1" && !tooLongOrCode(number.whole, largestCardinal)) {
            if (const auto end = frenchOrdinalSuffixEnd(chars, number.end)) {
                number.end = *end;
                return frenchOrdinal(valueOf(number.whole));
            }
        }
        if (const auto money = euroAmountAfter(number, chars)) {
            number.end = money->end;
            return out + frenchEuros(*money);
        }
        const std::vector<std::string> next = followingWords(chars, number.end, 1);
        const bool day = isDayDigits(number) && !next.empty() && frenchIsMonth(next[0]);
        if (day && valueOf(number.whole) == 1) return std::string("premier");
        const std::optional<SpokenUnit> unit = unitAfter(chars, number.end, frenchUnits());
        if (!day && tooLongOrCode(number.whole, largestCardinal)) {
            out += digitByDigit(number.whole, frenchDigits);
        } else {
            std::string words = cardinal(valueOf(number.whole));
            if (!number.fraction && !unit && !next.empty() && frenchNounIsFeminine(next[0])) {
                words = frenchFeminine(std::move(words));
            }
            out += words;
        }
        if (number.fraction) {
            out += (number.point ? " point " : " virgule ") + fractionWords(*number.fraction, frenchDigits, cardinal);
        }
        if (unit) return withUnit(std::move(out), *unit, number);
        out += signWordsAfter(number, chars, " pour cent");
        return out;
    });
}

}  // namespace FrenchNumberReader

}  // namespace coravox
